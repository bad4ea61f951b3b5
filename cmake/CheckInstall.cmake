# Installs the build tree into a fresh prefix, then configures, builds and
# runs a small program that finds the package with find_package(mapgrid).
# Run with -DBINARY_DIR=... -DSOURCE_DIR=... -DCXX=...
set(prefix ${BINARY_DIR}/install-check/prefix)
set(work ${BINARY_DIR}/install-check/consumer)
file(REMOVE_RECURSE ${BINARY_DIR}/install-check)

execute_process(COMMAND ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix ${prefix}
                RESULT_VARIABLE rc OUTPUT_QUIET)
if(rc)
  message(FATAL_ERROR "cmake --install failed: ${rc}")
endif()
foreach(f lib/libmapgrid-baseutil.so include/baseutil/baseutil.h
          lib/libmapgrid-config.so include/config/config.h
          lib/libmapgrid-compress.so include/compress/compress.h
          lib/libmapgrid-grid.so include/grid/grid.h
          lib/cmake/mapgrid/mapgridConfig.cmake)
  if(NOT EXISTS ${prefix}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
file(GLOB internal_dirs ${prefix}/include/*/internal ${prefix}/include/*/testing)
if(internal_dirs)
  message(FATAL_ERROR "internal headers were installed")
endif()

execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR}/testsupport/install_consumer -B ${work}
                        -G Ninja -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_CXX_COMPILER=${CXX}
                RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer configure failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${work} RESULT_VARIABLE rc)
if(rc)
  message(FATAL_ERROR "consumer build failed")
endif()
execute_process(COMMAND ${work}/consumer RESULT_VARIABLE rc OUTPUT_VARIABLE out)
if(rc OR NOT out STREQUAL "ok\n")
  message(FATAL_ERROR "consumer run failed: ${rc} ${out}")
endif()

# Writes a C++ source that holds a file's bytes as a character array:
#   cmake -DINPUT=<file> -DOUTPUT=<source> -DNAME=<variable> -P embed_file.cmake
# The source defines `extern const char NAME[]` (the bytes and a closing
# NUL) and `extern const unsigned long NAME_size` (the bytes without it) in
# namespace mapgrid::gridtool.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
# Thirty-two bytes a line (CMake's expressions have no {n}).
set(line "")
foreach(i RANGE 31)
  string(APPEND line "[0-9a-f][0-9a-f]")
endforeach()
string(REGEX REPLACE "(${line})" "\\1\n" hex "${hex}")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
get_filename_component(from "${INPUT}" NAME)
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${from} by embed_file.cmake; do not edit.\n"
  "namespace mapgrid::gridtool {\n"
  "extern const char ${NAME}[];\n"
  "extern const unsigned long ${NAME}_size;\n"
  "const char ${NAME}[] = {\n${bytes}'\\0'};\n"
  "const unsigned long ${NAME}_size = ${size};\n"
  "}  // namespace mapgrid::gridtool\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")

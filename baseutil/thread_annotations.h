// Lock annotations checked by clang's -Wthread-safety; empty elsewhere.
#pragma once

#if defined(__clang__)
#define MAPGRID_TSA(x) __attribute__((x))
#else
// The argument vanishes in preprocessing, so other compilers never see the attribute names.
#define MAPGRID_TSA(x)
#endif

#define MAPGRID_CAPABILITY(x) MAPGRID_TSA(capability(x))
#define MAPGRID_SCOPED_CAPABILITY MAPGRID_TSA(scoped_lockable)
#define MAPGRID_GUARDED_BY(x) MAPGRID_TSA(guarded_by(x))
// Covers the data a pointer leads to; MAPGRID_GUARDED_BY covers the variable itself.
#define MAPGRID_PT_GUARDED_BY(x) MAPGRID_TSA(pt_guarded_by(x))
#define MAPGRID_ACQUIRE(...) MAPGRID_TSA(acquire_capability(__VA_ARGS__))
#define MAPGRID_RELEASE(...) MAPGRID_TSA(release_capability(__VA_ARGS__))
#define MAPGRID_ACQUIRE_SHARED(...) MAPGRID_TSA(acquire_shared_capability(__VA_ARGS__))
#define MAPGRID_RELEASE_SHARED(...) MAPGRID_TSA(release_shared_capability(__VA_ARGS__))
// The caller must already hold the lock, and still holds it afterwards; MAPGRID_EXCLUDES demands
// the opposite, that it is not held on entry.
#define MAPGRID_REQUIRES(...) MAPGRID_TSA(requires_capability(__VA_ARGS__))
#define MAPGRID_REQUIRES_SHARED(...) MAPGRID_TSA(requires_shared_capability(__VA_ARGS__))
#define MAPGRID_EXCLUDES(...) MAPGRID_TSA(locks_excluded(__VA_ARGS__))
#define MAPGRID_NO_TSA MAPGRID_TSA(no_thread_safety_analysis)

# The static libraries the Windows module links: zlib from the cross sysroot (libz-mingw-w64-dev),
# minizip, libbz2 and libarchive from scripts/build-windows-deps, and the system's cabinet library.
set(LUMATREE_DEPS_PREFIX "${LUMATREE_WINDOWS_DEPS}")
foreach(library minizip bz2 archive)
  if(NOT EXISTS "${LUMATREE_DEPS_PREFIX}/lib/lib${library}.a")
    message(FATAL_ERROR "${LUMATREE_DEPS_PREFIX}/lib/lib${library}.a is missing: "
                        "run scripts/build-windows-deps first")
  endif()
endforeach()
# The static archive, never the import library of a zlib DLL.
find_library(LUMATREE_ZLIB_STATIC NAMES libz.a REQUIRED)

add_library(lumatree_windows_deps INTERFACE)
target_include_directories(lumatree_windows_deps SYSTEM INTERFACE "${LUMATREE_DEPS_PREFIX}/include")
target_compile_definitions(lumatree_windows_deps INTERFACE LIBARCHIVE_STATIC)
target_link_libraries(lumatree_windows_deps INTERFACE
  "${LUMATREE_DEPS_PREFIX}/lib/libminizip.a"
  "${LUMATREE_DEPS_PREFIX}/lib/libarchive.a"
  "${LUMATREE_DEPS_PREFIX}/lib/libbz2.a"
  "${LUMATREE_ZLIB_STATIC}"
  cabinet bcrypt)

# The static libraries the Windows module links: zlib from the cross sysroot (libz-mingw-w64-dev),
# minizip, libbz2, liblzma, zstd, lz4, expat and libarchive from scripts/build-windows-deps, and the
# system's cabinet library.
set(LUMATREE_DEPS_PREFIX "${LUMATREE_WINDOWS_DEPS}")
set(LUMATREE_DEPS_LIBRARIES minizip archive bz2 lzma zstd lz4 expat)
foreach(library ${LUMATREE_DEPS_LIBRARIES})
  if(NOT EXISTS "${LUMATREE_DEPS_PREFIX}/lib/lib${library}.a")
    message(FATAL_ERROR "${LUMATREE_DEPS_PREFIX}/lib/lib${library}.a is missing: "
                        "run scripts/build-windows-deps first")
  endif()
endforeach()
# The static archive, never the import library of a zlib DLL.
find_library(LUMATREE_ZLIB_STATIC NAMES libz.a REQUIRED)

add_library(lumatree_windows_deps INTERFACE)
target_include_directories(lumatree_windows_deps SYSTEM INTERFACE "${LUMATREE_DEPS_PREFIX}/include")
# The libraries' headers declare their functions for static linking (no dllimport) only when told
# so: the module includes archive.h and lzma.h itself, and expat.h is told the same for any user.
target_compile_definitions(lumatree_windows_deps INTERFACE LIBARCHIVE_STATIC LZMA_API_STATIC
                           XML_STATIC)
# Each library before the ones it needs, so that one pass of the linker resolves them: minizip
# and libarchive need zlib; libarchive also needs libbz2, liblzma, zstd, lz4 and expat, and the
# system's CryptoAPI (advapi32) for the checksums of XAR's table of contents.
list(TRANSFORM LUMATREE_DEPS_LIBRARIES REPLACE "(.+)" "${LUMATREE_DEPS_PREFIX}/lib/lib\\1.a")
target_link_libraries(lumatree_windows_deps INTERFACE
  ${LUMATREE_DEPS_LIBRARIES}
  "${LUMATREE_ZLIB_STATIC}"
  cabinet bcrypt advapi32)

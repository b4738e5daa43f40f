# Cross-compiling for Windows with Debian's mingw-w64 compilers. Included by the two target files,
# which set LUMATREE_MINGW_TRIPLET first.
#
# The "-posix" compilers use winpthreads for std::thread and std::mutex (GCC 12's "-win32" ones
# have no std::mutex); the module links it statically, like the C and C++ run-times, so that it
# stays one file.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${LUMATREE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LUMATREE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LUMATREE_MINGW_TRIPLET}-windres)

# Libraries and headers come from the cross sysroot (zlib) and from the prefix that
# scripts/build-windows-deps fills (minizip, libbz2, liblzma, zstd, lz4, expat, libarchive);
# programs from the build machine.
set(LUMATREE_WINDOWS_DEPS "${CMAKE_CURRENT_LIST_DIR}/../build/windows-deps/${LUMATREE_MINGW_TRIPLET}"
    CACHE PATH "Prefix of the Windows builds of the libraries scripts/build-windows-deps makes")
set(CMAKE_FIND_ROOT_PATH "${LUMATREE_WINDOWS_DEPS}" /usr/${LUMATREE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Wine runs the 64-bit programs on this machine (tests, try_run); the 32-bit ones are not run.
find_program(LUMATREE_WINE64 wine64 PATHS /usr/lib/wine)
if(LUMATREE_WINE64 AND LUMATREE_MINGW_TRIPLET MATCHES "^x86_64")
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LUMATREE_WINE64})
endif()

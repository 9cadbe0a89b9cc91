# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread model variant,
# whose C++ library has std::thread). scripts/build-windows.sh passes SPIRAL_WINDOWS_SYSROOT,
# the prefix holding the static SDL2, libpng and pixman it built; zlib comes from the
# toolchain's own tree.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLET}-windres)
set(CMAKE_AR ${MINGW_TRIPLET}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${MINGW_TRIPLET}-gcc-ranlib-posix CACHE FILEPATH "")

# Passed on to try_compile() projects, which read the toolchain file again.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SPIRAL_WINDOWS_SYSROOT)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLET})
if(SPIRAL_WINDOWS_SYSROOT)
    list(PREPEND CMAKE_FIND_ROOT_PATH ${SPIRAL_WINDOWS_SYSROOT})
    list(PREPEND CMAKE_PREFIX_PATH ${SPIRAL_WINDOWS_SYSROOT})
    # pkg-config looks only at the Windows libraries, never at the build machine's.
    set(ENV{PKG_CONFIG_LIBDIR} ${SPIRAL_WINDOWS_SYSROOT}/lib/pkgconfig)
    set(ENV{PKG_CONFIG_SYSROOT_DIR} "")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A static zlib: the program is linked without DLLs of its own.
set(ZLIB_USE_STATIC_LIBS ON)

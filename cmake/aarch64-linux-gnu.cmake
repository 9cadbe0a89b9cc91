# Cross-compiling for 64-bit ARM Linux (a Raspberry Pi 3, 4 or 5 on its 64-bit system, or any
# other arm64 machine) with Debian's cross compiler, against the arm64 packages that multiarch
# installs beside the build machine's own (dpkg --add-architecture arm64; scripts/build-arm64.sh
# does both). The built programs and tests run on the build machine under qemu-user, which CTest
# and gtest_discover_tests start through CMAKE_CROSSCOMPILING_EMULATOR; -L / gives the emulated
# dynamic linker the arm64 libraries where multiarch put them.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)

find_program(SPIRAL_QEMU_AARCH64 qemu-aarch64-static)
if(SPIRAL_QEMU_AARCH64)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SPIRAL_QEMU_AARCH64} -L /)
endif()

# Multiarch keeps the arm64 libraries and their CMake files in /usr/lib/aarch64-linux-gnu, which
# the library architecture makes CMake search before any other, and shares /usr/include between
# the architectures: the search runs in the machine's own tree too, not only under the roots.
set(CMAKE_FIND_ROOT_PATH /usr/${CROSS_TRIPLET} /usr/lib/${CROSS_TRIPLET})
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config looks only at the arm64 packages' files and the architecture-independent ones.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${CROSS_TRIPLET}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

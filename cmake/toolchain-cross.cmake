# Cross build for a Debian architecture with Debian's cross compilers.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x.cmake ...   (or -armhf)
# The thin files set CROSS_ARCH and include this one.
#
# The C library, the C++ runtime and the kernel headers come with the cross
# compiler (/usr/<triplet>).  The other target libraries (LMDB, libxcrypt,
# zlib, GoogleTest, nlohmann-json) are Debian's packages of that
# architecture unpacked into CROSS_TARGET_ROOT (scripts/cross-setup fills
# build-<arch>/target); libraries and CMake packages are looked up there
# only, never among the host's.  Their static (.a) and shared (.so) forms
# are both there, so a static or a dynamic link works alike.
#
# Programs built for the target run under qemu-user: CMake runs the test
# programs it lists (GoogleTest discovery) through CMAKE_CROSSCOMPILING_EMULATOR;
# a program such a test starts in turn needs qemu registered with
# binfmt_misc (scripts/cross-test does that in a private binfmt_misc).

if(CROSS_ARCH STREQUAL "s390x")
  set(CROSS_TRIPLET s390x-linux-gnu)
  set(CMAKE_SYSTEM_PROCESSOR s390x)
  set(CROSS_QEMU qemu-s390x)
elseif(CROSS_ARCH STREQUAL "armhf")
  set(CROSS_TRIPLET arm-linux-gnueabihf)
  set(CMAKE_SYSTEM_PROCESSOR arm)
  set(CROSS_QEMU qemu-arm)
else()
  message(FATAL_ERROR "CROSS_ARCH must be s390x or armhf, not \"${CROSS_ARCH}\"")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${CROSS_TRIPLET})

# The top-level configure sets the default; CMake's trial builds
# (try_compile) get the value passed down.
if(NOT CROSS_TARGET_ROOT)
  set(CROSS_TARGET_ROOT "${CMAKE_BINARY_DIR}/target" CACHE PATH
      "Root of the target's unpacked library packages")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_ARCH CROSS_TARGET_ROOT)

set(CMAKE_FIND_ROOT_PATH "${CROSS_TARGET_ROOT}" "/usr/${CROSS_TRIPLET}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The target's headers before the host's /usr/include, which the cross
# compiler also searches; its libraries on the link path for libraries
# named with -l.
set(CMAKE_C_FLAGS_INIT "-isystem ${CROSS_TARGET_ROOT}/usr/include")
set(CMAKE_CXX_FLAGS_INIT "-isystem ${CROSS_TARGET_ROOT}/usr/include")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-L${CROSS_TARGET_ROOT}/usr/lib/${CROSS_TRIPLET}")

# qemu finds the target's dynamic loader and C library below the cross
# compiler's folder.
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/${CROSS_QEMU} -L /usr/${CROSS_TRIPLET})

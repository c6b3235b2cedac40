# Big-endian 64-bit Linux (IBM Z), a stand-in for the big-endian board.
set(CROSS_ARCH s390x)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)

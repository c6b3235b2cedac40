# 32-bit little-endian ARM (hard float).
set(CROSS_ARCH armhf)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-cross.cmake)

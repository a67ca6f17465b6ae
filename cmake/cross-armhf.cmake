# 32-bit ARM with hardware floating point (Raspberry Pi OS's armhf): cmake
# -DCMAKE_TOOLCHAIN_FILE=this.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(DVS_CROSS_TRIPLET arm-linux-gnueabihf)
set(DVS_CROSS_EMULATOR /usr/bin/qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)

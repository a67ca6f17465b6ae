# 64-bit ARM (a Raspberry Pi 3, 4 or 5 on a 64-bit system): cmake -DCMAKE_TOOLCHAIN_FILE=this.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DVS_CROSS_TRIPLET aarch64-linux-gnu)
set(DVS_CROSS_EMULATOR /usr/bin/qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/cross-debian.cmake)

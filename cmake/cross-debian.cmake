# A cross-build with Debian's own tools, included by the toolchain file of each target
# (cross-arm64.cmake, cross-armhf.cmake), which sets DVS_CROSS_TRIPLET and the processor first:
# the cross compilers of crossbuild-essential-ARCH, the target's libraries and headers installed
# through multiarch (libtelnet-dev:ARCH and the like, in /usr/lib/TRIPLET), its pkg-config, and
# qemu-user-static to run what was built: the test program under ctest, and the door the
# end-to-end tests start.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${DVS_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${DVS_CROSS_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${DVS_CROSS_TRIPLET})
set(PKG_CONFIG_EXECUTABLE ${DVS_CROSS_TRIPLET}-pkg-config CACHE FILEPATH "")
# The target's loader and libraries are where multiarch put them (/lib/ld-linux-*.so, and
# /usr/lib/TRIPLET), so the emulator finds them without a prefix of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${DVS_CROSS_EMULATOR})

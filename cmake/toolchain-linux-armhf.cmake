# 32-bit ARM Linux (hard-float EABI) with Debian's cross compiler and the
# armhf multiarch libraries. Programs run under qemu-user; with its library
# prefix at /, the armhf loader and glibc of the multiarch tree are the only
# ones it sees (the cross toolchain's own copy, /usr/arm-linux-gnueabihf,
# would mix a second glibc build into the process).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7l)

set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-arm -L /)

include(${CMAKE_CURRENT_LIST_DIR}/TavikMultiarch.cmake)

# 32-bit ARM cross build: armeabi-v7a code (ARMv7-A, Thumb-2, VFPv3-D16,
# softfp calling convention) with Debian's arm-linux-gnueabi toolchain.
# Test programs run under qemu-user against the cross sysroot.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)

set(CAMCAL_ARM_FLAGS "-march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=vfpv3-d16")
# -Wno-psabi: GCC notes that std::span and map iterators are passed
# differently than by GCC 6; nothing here is linked against code that old.
set(CMAKE_C_FLAGS_INIT "${CAMCAL_ARM_FLAGS} -Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "${CAMCAL_ARM_FLAGS} -Wno-psabi")

set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabi)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabi)

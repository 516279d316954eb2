# Cross-building for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; its programs run on this machine under
# qemu-aarch64 (Debian's qemu-user) with the cross toolchain's libraries as their system root, which is how CTest
# runs the tests (the cross-compiling emulator). Used by `make arm64`:
# cmake -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake ...
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(HEKA_ARM64_TRIPLET aarch64-linux-gnu)
find_program(CMAKE_C_COMPILER NAMES ${HEKA_ARM64_TRIPLET}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${HEKA_ARM64_TRIPLET}-g++ REQUIRED)

set(HEKA_ARM64_SYSROOT /usr/${HEKA_ARM64_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${HEKA_ARM64_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

find_program(HEKA_QEMU_AARCH64 NAMES qemu-aarch64 qemu-aarch64-static DOC "qemu-aarch64, which runs the ARM64 tests")
if(HEKA_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${HEKA_QEMU_AARCH64} -L ${HEKA_ARM64_SYSROOT})
else()
  set(CMAKE_CROSSCOMPILING_EMULATOR sh -c "echo 'qemu-aarch64 (Debian: qemu-user) is not installed' >&2; exit 1" --)
endif()

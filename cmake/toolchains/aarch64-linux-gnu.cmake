# Cross build for 64-bit Arm Linux with Debian's cross compiler, against the :arm64 builds of the
# Debian platform packages (multiarch: /usr/lib/aarch64-linux-gnu, /usr/include/aarch64-linux-gnu).
# Tests run under qemu-aarch64; ctest and gtest_discover_tests go through the emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Debian's multiarch packages install under /usr with the triplet in the path; the cross
# toolchain's own sysroot is /usr/aarch64-linux-gnu.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian's arm64 libbacktrace (needed by libutils) needs 7z.so from p7zip-full:arm64, which cannot
# be installed beside the host's p7zip-full. scripts/ci-arm64.sh unpacks that package here.
set(MMUTILS_ARM64_UNPACKED_DIR "${CMAKE_BINARY_DIR}/arm64-unpacked" CACHE PATH
    "Where :arm64 packages that cannot be installed are unpacked")
set(MMUTILS_ARM64_EXTRA_LIBRARY_DIR "${MMUTILS_ARM64_UNPACKED_DIR}/usr/lib/p7zip")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-Wl,-rpath-link,${MMUTILS_ARM64_EXTRA_LIBRARY_DIR}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-Wl,-rpath-link,${MMUTILS_ARM64_EXTRA_LIBRARY_DIR}")

# The emulator runs the programs with the multiarch libc6:arm64 (-L /), not the cross toolchain's
# copy under /usr/aarch64-linux-gnu: with that one, qemu-aarch64 7.2 hangs in the first
# pthread_create. The unpacked libraries come from LD_LIBRARY_PATH, set inside the emulated
# process only.
find_program(MMUTILS_QEMU_AARCH64 qemu-aarch64 REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${MMUTILS_QEMU_AARCH64} -L /
    -E LD_LIBRARY_PATH=${MMUTILS_ARM64_EXTRA_LIBRARY_DIR})

#!/usr/bin/env bash
# Cross-builds the library, the host stand-ins and the tests for 64-bit Arm and runs the whole
# suite under qemu-aarch64: the arm64 workflow preset. Installs what it needs first (idempotent).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${root}/build/arm64"

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"

"${root}/scripts/setup.sh"
# As many test jobs as the machine has cores (the test presets name no count).
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

packages=(
    g++-aarch64-linux-gnu qemu-user qemu-user-binfmt
    android-libutils-dev:arm64 android-liblog-dev:arm64 android-libcutils-dev:arm64
    libgtest-dev:arm64 libgmock-dev:arm64 libjsoncpp-dev:arm64 libyuv-dev:arm64 libpng-dev:arm64
    zlib1g-dev:arm64
)
if ! dpkg --print-foreign-architectures | grep -qx arm64; then
    $sudo dpkg --add-architecture arm64
    need_update=1
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ -n "${need_update:-}" ]; then
    echo "installing: ${missing[*]}" >&2
    $sudo apt-get update -q
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# libbacktrace:arm64 (pulled in by libutils) needs 7z.so from p7zip-full:arm64, which cannot be
# installed beside the host's p7zip-full: unpack it into the build tree, where the toolchain file
# points the linker and the emulated loader.
unpacked="${build}/arm64-unpacked"
if [ ! -e "${unpacked}/usr/lib/p7zip/7z.so" ]; then
    mkdir -p "${build}/debs"
    (cd "${build}/debs" && apt-get download p7zip-full:arm64)
    dpkg -x "${build}"/debs/p7zip-full_*_arm64.deb "${unpacked}"
fi

# Tests that start a helper program exec an Arm binary themselves: the kernel must hand it to
# qemu. Register qemu-user-binfmt's aarch64 handler where nothing (systemd) has done so.
binfmt=/proc/sys/fs/binfmt_misc
if [ ! -e "${binfmt}/qemu-aarch64" ]; then
    [ -e "${binfmt}/register" ] || $sudo mount -t binfmt_misc binfmt_misc "${binfmt}"
    if [ -x /usr/lib/systemd/systemd-binfmt ]; then
        $sudo /usr/lib/systemd/systemd-binfmt /usr/lib/binfmt.d/qemu-aarch64.conf
    else
        $sudo update-binfmts --enable qemu-aarch64
    fi
fi

start=$(date +%s)
cmake --workflow --preset arm64
echo "== arm64: $(($(date +%s) - start)) s" >&2

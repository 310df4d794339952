#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as an outside project would: the consumer
# example through find_package, the same source through pkg-config, and the installed tool.
# Usage: scripts/ci-consumer.sh [build dir]   (default build/ci-consumer; configured if missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=$(realpath -m "${1:-build/ci-consumer}")

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMMUTILS_WERROR=ON \
        -DMMUTILS_BUILD_TESTS=OFF -DMMUTILS_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix"

fail() {
    echo "ci-consumer: $*" >&2
    exit 1
}

libdir=$(find "$prefix" -name 'libzeq_mmutils.so.*' -printf '%h\n' | head -n 1)
[ -n "$libdir" ] || fail "libzeq_mmutils not installed"
for file in "$prefix/include/mmutils/IGrallocHelper.h" "$prefix/bin/mmutils-layout" \
    "$libdir/libzeq_mmutils.so" "$libdir/libui.so" "$libdir/libgralloc_extra.so" \
    "$libdir/libproperties_host.so" "$libdir/libsimgralloc.so" \
    "$libdir/cmake/zeq_mmutils/zeq_mmutilsConfig.cmake" "$libdir/pkgconfig/zeq_mmutils.pc"; do
    [ -e "$file" ] || fail "not installed: $file"
done
readelf -d "$libdir/libzeq_mmutils.so" | grep -q 'SONAME.*\[libzeq_mmutils\.so\.1\]' ||
    fail "libzeq_mmutils.so has no SONAME libzeq_mmutils.so.1"
# Nothing installed may still lean on the build tree.
for elf in "$prefix/bin/mmutils-layout" "$libdir"/*.so*; do
    if readelf -d "$elf" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "$elf has a run path into the build tree"
    fi
done

# find_package
cmake -S examples/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/consumer"
"$work/consumer/consumer"

# pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are meant to split
c++ -std=c++17 -Wall -Wextra -Werror examples/consumer/main.cpp -o "$work/consumer-pc" \
    $(pkg-config --cflags --libs zeq_mmutils)
"$work/consumer-pc"

# The installed tool, from somewhere else than the source tree.
(cd "$work" && "$prefix/bin/mmutils-layout" -q --format RGBA_8888 --size 64x64 >/dev/null)
echo "ci-consumer: the installed package builds and runs a consumer (in $root)"

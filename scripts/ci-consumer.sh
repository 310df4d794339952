#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as an outside project would: the consumer
# example through find_package, the same source through pkg-config, and the installed tool.
# Usage: scripts/ci-consumer.sh [build dir]   (default: the plain suite's build/default when it
# is there, so the test command builds the package once; else build/ci-consumer, configured if
# missing)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
default=build/ci-consumer
[ ! -f build/default/CMakeCache.txt ] || default=build/default
build=$(realpath -m "${1:-$default}")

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
hostdir="$libdir/zeq_mmutils"
for file in "$prefix/include/mmutils/IGrallocHelper.h" "$prefix/bin/mmutils-layout" \
    "$libdir/libzeq_mmutils.so" "$hostdir/libui.so" "$hostdir/libgralloc_extra.so" \
    "$hostdir/libproperties_host.so" "$hostdir/libsimgralloc.so" \
    "$prefix/include/zeq_mmutils/host/simgralloc/SimGralloc.h" \
    "$prefix/include/zeq_mmutils/host/ui/GraphicBuffer.h" \
    "$prefix/include/zeq_mmutils/host/ui/GraphicBufferAllocator.h" \
    "$prefix/include/zeq_mmutils/host/hardware/gralloc.h" \
    "$libdir/libzeq_mmutils_dump.so" "$prefix/include/mmutils/dump/Dump.h" \
    "$prefix/include/zeq_mmutils/host/hardware/hardware.h" \
    "$prefix/include/zeq_mmutils/host/ui/Fence.h" "$prefix/include/zeq_mmutils/host/ui/PixelFormat.h" \
    "$libdir/cmake/zeq_mmutils/zeq_mmutilsConfig.cmake" "$libdir/pkgconfig/zeq_mmutils.pc" \
    "$libdir/pkgconfig/zeq_mmutils-dump.pc" \
    "$libdir/pkgconfig/zeq_mmutils-host.pc"; do
    [ -e "$file" ] || fail "not installed: $file"
done
for name in libzeq_mmutils libzeq_mmutils_dump; do
    readelf -d "$libdir/$name.so" | grep -q "SONAME.*\[$name\.so\.1\]" ||
        fail "$name.so has no SONAME $name.so.1"
done
# On a shared prefix the stand-ins and their headers must not shadow the platform's libraries of
# those names: <libdir> holds the library and its package files only, <includedir> no ui/, sys/ or
# hardware/.
unexpected=$(find "$libdir" -maxdepth 1 ! -path "$libdir" ! -name 'libzeq_mmutils.so*' \
    ! -name 'libzeq_mmutils_dump.so*' ! -name zeq_mmutils ! -name cmake ! -name pkgconfig)
[ -z "$unexpected" ] || fail "in $libdir beside the library: $unexpected"
for folder in ui sys nativebase hardware simgralloc; do
    [ ! -e "$prefix/include/$folder" ] || fail "a top-level $prefix/include/$folder"
done
# Nothing installed may still lean on the build tree.
for elf in "$prefix/bin/mmutils-layout" "$libdir"/*.so* "$hostdir"/*.so; do
    if readelf -d "$elf" | grep -E 'R(UN)?PATH' | grep -qF "$build"; then
        fail "$elf has a run path into the build tree"
    fi
done

# find_package
cmake -S examples/consumer -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/consumer"
env -i "$work/consumer/consumer"

# The host kit: a camera project's host tests, linked with zeq_mmutils::host.
cmake -S examples/host-kit -B "$work/host-kit" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/host-kit"
env -i "$work/host-kit/host_kit_tests" --gtest_brief=1

# A camera HAL's frame hand-off on the kit's libui: allocate, draw, hand on, import, read.
cmake -S examples/frame-producer -B "$work/frame-producer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/frame-producer"
env -i "$work/frame-producer/frame_handoff_tests" --gtest_brief=1

# A camera HAL dumping a frame it drew, from its own memory and from a buffer handle, with the
# dump library; FFmpeg reads the dumps back. The tests are given FFmpeg's path, as env -i leaves
# them no PATH to find it by.
ffmpeg=$(command -v ffmpeg) || fail "no ffmpeg: scripts/setup.sh installs it"
cmake -S examples/frame-dump -B "$work/frame-dump" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/frame-dump"
env -i "$work/frame-dump/frame_dump_tests" --gtest_brief=1
# A camera HAL's capture pipeline on the kit: fences, a flexible YUV stream, a JPEG in a BLOB.
cmake -S examples/camera-hal -B "$work/camera-hal" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
cmake --build "$work/camera-hal"
env -i "$work/camera-hal/camera_hal_tests" --gtest_brief=1

# pkg-config
export PKG_CONFIG_PATH="$libdir/pkgconfig"
# shellcheck disable=SC2046 # the flags are meant to split
c++ -std=c++17 -Wall -Wextra -Werror examples/consumer/main.cpp -o "$work/consumer-pc" \
    $(pkg-config --cflags --libs zeq_mmutils)
env -i "$work/consumer-pc"
# shellcheck disable=SC2046 # the flags are meant to split
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror examples/host-kit/*.cpp -o "$work/host-kit-pc" \
    $(pkg-config --cflags --libs zeq_mmutils zeq_mmutils-host gtest_main) -lyuv
env -i "$work/host-kit-pc" --gtest_brief=1
# shellcheck disable=SC2046 # the flags are meant to split
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror examples/frame-producer/*.cpp \
    -o "$work/frame-producer-pc" $(pkg-config --cflags --libs zeq_mmutils zeq_mmutils-host gtest_main)
env -i "$work/frame-producer-pc" --gtest_brief=1
# shellcheck disable=SC2046 # the flags are meant to split
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror -DFRAME_DUMP_FFMPEG="\"$ffmpeg\"" \
    -Iexamples/frame-producer examples/frame-dump/*.cpp examples/frame-producer/FrameProducer.cpp \
    -o "$work/frame-dump-pc" $(pkg-config --cflags --libs zeq_mmutils-dump zeq_mmutils-host gtest_main)
env -i "$work/frame-dump-pc" --gtest_brief=1
c++ -std=c++20 -Wall -Wextra -Wpedantic -Werror examples/camera-hal/*.cpp -o "$work/camera-hal-pc" \
    $(pkg-config --cflags --libs zeq_mmutils zeq_mmutils-host gtest_main libjpeg)
env -i "$work/camera-hal-pc" --gtest_brief=1

# The installed tool, from somewhere else than the source tree, with no environment at all: the
# run paths alone find the library and the stand-ins.
(cd "$work" && env -i "$prefix/bin/mmutils-layout" -q --format RGBA_8888 --size 64x64 >/dev/null)
echo "ci-consumer: the installed package builds and runs a consumer (in $root)"

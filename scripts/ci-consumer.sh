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

# Each example is built against the prefix alone twice, with find_package and with pkg-config, and
# run with no environment at all. Each build is a job: as many run at once as the machine has
# cores, each one's output in its log, shown when it fails.
done_jobs=()
job() {
    local name=$1
    shift
    while [ "$(jobs -rp | wc -l)" -ge "$(nproc)" ]; do
        wait -n || true
    done
    # errexit holds in the job: its first failing command ends it before it is marked done.
    ("$@" >"$work/$name.log" 2>&1; touch "$work/$name.done") &
    done_jobs+=("$name")
}

# find_package: EXAMPLE PROGRAM [ARGUMENTS]
with_cmake() {
    local example=$1 program=$2
    shift 2
    cmake -S "examples/$example" -B "$work/$example" -G Ninja -DCMAKE_PREFIX_PATH="$prefix"
    cmake --build "$work/$example"
    env -i "$work/$example/$program" "$@"
}

# pkg-config: NAME, the program's one argument (or none when empty), the compiler's arguments.
export PKG_CONFIG_PATH="$libdir/pkgconfig"
with_pkg_config() {
    local name=$1 argument=$2
    shift 2
    c++ "$@" -o "$work/$name-pc"
    env -i "$work/$name-pc" ${argument:+"$argument"}
}

job consumer with_cmake consumer consumer
# The host kit: a camera project's host tests, linked with zeq_mmutils::host.
job host-kit with_cmake host-kit host_kit_tests --gtest_brief=1
# A camera HAL's frame hand-off on the kit's libui: allocate, draw, hand on, import, read.
job frame-producer with_cmake frame-producer frame_handoff_tests --gtest_brief=1
# A camera HAL dumping a frame it drew, from its own memory and from a buffer handle, with the
# dump library; FFmpeg reads the dumps back. The tests are given FFmpeg's path, as env -i leaves
# them no PATH to find it by.
ffmpeg=$(command -v ffmpeg) || fail "no ffmpeg: scripts/setup.sh installs it"
job frame-dump with_cmake frame-dump frame_dump_tests --gtest_brief=1
# A camera HAL's capture pipeline on the kit: fences, a flexible YUV stream, a JPEG in a BLOB.
job camera-hal with_cmake camera-hal camera_hal_tests --gtest_brief=1

strict=(-std=c++20 -Wall -Wextra -Wpedantic -Werror)
# shellcheck disable=SC2046 # the flags are meant to split
job consumer-pc with_pkg_config consumer "" -std=c++17 -Wall -Wextra -Werror \
    examples/consumer/main.cpp $(pkg-config --cflags --libs zeq_mmutils)
# shellcheck disable=SC2046
job host-kit-pc with_pkg_config host-kit --gtest_brief=1 "${strict[@]}" examples/host-kit/*.cpp \
    $(pkg-config --cflags --libs zeq_mmutils zeq_mmutils-host gtest_main) -lyuv
# shellcheck disable=SC2046
job frame-producer-pc with_pkg_config frame-producer --gtest_brief=1 "${strict[@]}" \
    examples/frame-producer/*.cpp \
    $(pkg-config --cflags --libs zeq_mmutils zeq_mmutils-host gtest_main)
# shellcheck disable=SC2046
job frame-dump-pc with_pkg_config frame-dump --gtest_brief=1 "${strict[@]}" \
    -DFRAME_DUMP_FFMPEG="\"$ffmpeg\"" -Iexamples/frame-producer examples/frame-dump/*.cpp \
    examples/frame-producer/FrameProducer.cpp \
    $(pkg-config --cflags --libs zeq_mmutils-dump zeq_mmutils-host gtest_main)
# shellcheck disable=SC2046
job camera-hal-pc with_pkg_config camera-hal --gtest_brief=1 "${strict[@]}" \
    examples/camera-hal/*.cpp \
    $(pkg-config --cflags --libs zeq_mmutils zeq_mmutils-host gtest_main libjpeg)

wait
for name in "${done_jobs[@]}"; do
    if [ ! -e "$work/$name.done" ]; then
        cat "$work/$name.log" >&2
        fail "$name: the example did not build or run (its output above)"
    fi
done

# The installed tool, from somewhere else than the source tree, with no environment at all: the
# run paths alone find the library and the stand-ins.
(cd "$work" && env -i "$prefix/bin/mmutils-layout" -q --format RGBA_8888 --size 64x64 >/dev/null)
echo "ci-consumer: the installed package builds and runs a consumer (in $root)"

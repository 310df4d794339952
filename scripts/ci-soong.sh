#!/usr/bin/env bash
# Reads Android.bp with Android's own build tools as Debian packages them: bpfmt finds it parsed
# and formatted, and mini-soong turns it into a Makefile that builds the library and the tool on
# this host, against Debian's platform libraries and the CMake-built host stand-ins (module
# definitions in host/soong.mk). The library built so must pass the exports check, and the tool
# must print byte for byte what the CMake-built tool prints.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
cmake_build="${root}/build/default"
build="${root}/build/soong"

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target \
    mmutils_host_ui mmutils_host_gralloc_extra mmutils_host_properties mmutils-layout

if [ -n "$(bpfmt -l Android.bp)" ]; then
    echo "Android.bp is not formatted as bpfmt formats it:" >&2
    bpfmt -d Android.bp >&2
    exit 1
fi

standards=$(sed -n 's/^ *cpp_std: *"\([^"]*\)".*/\1/p' Android.bp | sort -u)
if [ "$(printf '%s\n' "$standards" | wc -l)" -ne 1 ] || [ -z "$standards" ]; then
    echo "Android.bp must declare one cpp_std, not: ${standards:-none}" >&2
    exit 1
fi

# mini-soong reads the Android.bp of the folder it runs in and builds into that folder: the build
# folder gets links to the sources.
rm -rf "${build}"
mkdir -p "${build}"
for entry in Android.bp dump hardware include tools; do
    ln -s "${root}/${entry}" "${build}/${entry}"
done
cd "${build}"
# This mini-soong writes no variables (sources, flags, libraries) for a cc_binary: a condition
# there empties the list of their names. The list a library gets is given instead. The interpreter
# is the one mini-soong's own command runs on, where its Debian package is.
interpreter=$(sed -n '1s/^#!//p' "$(command -v mini-soong)")
${interpreter} - Android.bp Makefile <<'PYTHON'
import sys
from mini_soong import main
from mini_soong.builders import cc

print_vars = cc.print_vars
cc.print_vars = lambda target, kv, names: print_vars(
    target, kv, names or ['cxxflags', 'cflags', 'ldflags', 'ldlibs', 'srcs'])
sys.argv = ['mini-soong'] + sys.argv[1:]
main.run()
PYTHON
jobs=$(nproc)
[ "${jobs}" -le 8 ] || jobs=8
make -f Makefile -f "${root}/host/soong.mk" -j"${jobs}" \
    MMUTILS_HOST_LIBRARY_DIR="${cmake_build}/host" MMUTILS_CPP_STD="${standards}" build

library="${build}/libzeq_mmutils.so"
tool="${build}/mmutils-layout"
sh "${root}/tests/exports/check_exports.sh" "${library}"
# The tool must run on the libraries built here, not the CMake build's.
for built in "${library}" "${build}/libzeq_mmutils_dump.so"; do
    name=$(basename "${built}" .so)
    loaded=$(ldd "${tool}" | grep -E "${name}\.so" || true)
    if [ "$(readlink -f "$(printf '%s\n' "${loaded}" | awk '{ print $3 }')")" != \
        "$(readlink -f "${built}")" ]; then
        echo "${tool} must load ${built}; ldd: ${loaded:-no ${name}}" >&2
        exit 1
    fi
done

# The built-in requests, and requests from the command line: one in any order, flexible formats
# resolved by usage, sizes off every alignment, refused formats among answered ones (exit status
# 1), usage bit 31, the help with its names grouped by the library's answers, and the picture.
requests=(
    ""
    "--format YCrCb_420_SP --size 4000x3000"
    "--usage HW_VIDEO_ENCODER|SW_READ_OFTEN --size 3840x2160 --format IMPLEMENTATION_DEFINED"
    "--request 0x23:1x1:HW_TEXTURE --request YCbCr_420_888:641x479"
    "--request YV12:33x17 --request RGB_565:64x48 --request RAW16:4000x3000 --request 0x99:64x64"
    "--request BLOB:1048576x1 --request RGB_888:1x1048576"
    "--format NV21 --size 64x64 --usage 0x80000003"
    "--help"
    "--version"
    "--format YV12 --size 640x480 --svg -"
)
unset MMUTILS_PROPERTY_FILE
status=0
for request in "${requests[@]}"; do
    read -r -a arguments <<<"${request}"
    outputs=(--json "")
    # These write no report for --json to change; --json with --svg - is bad input.
    case "${request}" in --help | --version | *--svg*) outputs=("") ;; esac
    for output in "${outputs[@]}"; do
        set +e
        "${cmake_build}/tools/mmutils-layout" ${output} "${arguments[@]}" >expected.out
        expected_status=$?
        "${tool}" ${output} "${arguments[@]}" >actual.out
        actual_status=$?
        set -e
        if [ "${actual_status}" -ne "${expected_status}" ] || ! cmp -s expected.out actual.out; then
            echo "mmutils-layout ${output} ${request:-(built-in requests)}: the mini-soong build" \
                "differs from the CMake build (exit status ${actual_status}, expected" \
                "${expected_status}):" >&2
            diff expected.out actual.out >&2 || true
            status=1
        fi
    done
done
# The dump library as the device's tool links it: a dump unpacked by both builds, byte for byte.
head -c $((33 * 17 + 34 * 9)) /dev/urandom >frame.nv21
"${cmake_build}/tools/mmutils-layout" pack --format NV21 --size 33x17 --raw frame.nv21 \
    --output frame.dump
for build_tool in "${cmake_build}/tools/mmutils-layout" "${tool}"; do
    name=$([ "${build_tool}" = "${tool}" ] && echo soong || echo cmake)
    "${build_tool}" unpack --format NV21 --size 33x17 --y4m "${name}.y4m" --raw "${name}.raw" \
        --png "${name}.png" frame.dump
done
for output in y4m raw png; do
    if ! cmp -s "cmake.${output}" "soong.${output}"; then
        echo "unpack --${output}: the mini-soong build differs from the CMake build" >&2
        status=1
    fi
done
[ "${status}" -eq 0 ] && echo "mini-soong build of Android.bp: exports OK, output identical to the CMake build's"
exit "${status}"

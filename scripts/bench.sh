#!/usr/bin/env bash
# Builds the benchmark suite in Release (-O2) in build/bench and runs it: the times, then each
# ratio with its goal and PASS/FAIL; then the memory benchmark, with its goals; then the tool's
# unpack beside FFmpeg and cp, whole processes timed by this script, and its peak resident memory;
# last the guess of a dump's layout: its accuracy table against its goals, and its time on 100 MB.
# Extra arguments go to both binaries, for example --benchmark_filter=hit or
# --benchmark_repetitions=10. Exit status 1 when a goal is missed.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${root}/build/bench"

cmake -S "${root}" -B "${build}" -G Ninja \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" \
    -DMMUTILS_WERROR=ON \
    -DMMUTILS_BUILD_BENCHMARKS=ON \
    -DMMUTILS_BUILD_TESTS=OFF \
    -DMMUTILS_BUILD_TOOLS=ON >/dev/null
cmake --build "${build}" --target mmutils_benchmarks mmutils_memory_benchmarks mmutils-layout \
    mmutils_guess_benchmark

echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)"
# The library reads its log level once, at load: 0, so the hit path is the quiet one.
properties="${build}/bench.prop"
echo "debug.mmutils.gralloc.loglevel=0" >"${properties}"
status=0
MMUTILS_PROPERTY_FILE="${properties}" "${build}/benchmarks/mmutils_benchmarks" "$@" || status=1
MMUTILS_PROPERTY_FILE="${properties}" "${build}/benchmarks/mmutils_memory_benchmarks" "$@" || status=1

# ---- unpack: whole processes, side by side in one run ----
# Inputs are FFmpeg's synthetic test picture, packed by the tool into the host allocator's padded
# layout. Each command runs `runs` times in turn with the others; the median counts.
"${root}/scripts/setup.sh"
export MMUTILS_PROPERTY_FILE="${properties}"
tool="${build}/tools/mmutils-layout"
# The dumps and outputs go to a scratch folder of this run's own, removed at the end.
work=$(mktemp -d)
trap 'rm -rf "${work}"' EXIT
runs="${MMUTILS_BENCH_RUNS:-9}"
nv21=(--format YCrCb_420_SP --size 1920x1080)
big=(--format YCrCb_420_SP --size 4000x3000)
synthetic() { # frames size file
    ffmpeg -v error -f lavfi -i "testsrc2=size=$2:rate=30" -frames:v "$1" -pix_fmt nv21 \
        -f rawvideo -y "$3"
}
synthetic 30 1920x1080 "${work}/tight30.nv21"
synthetic 100 1920x1080 "${work}/tight100.nv21"
synthetic 1 4000x3000 "${work}/big.nv21"
head -c $((1920 * 1080 * 3 / 2 * 3)) "${work}/tight30.nv21" >"${work}/tight3.nv21"
for frames in 3 30 100; do
    "${tool}" pack "${nv21[@]}" --raw "${work}/tight${frames}.nv21" --output "${work}/dump${frames}"
done
"${tool}" pack "${big[@]}" --raw "${work}/big.nv21" --output "${work}/big.dump"

# Microseconds of one whole run of the command, its output thrown away. Every output goes first,
# so that no run pays for freeing the file it replaces.
elapsed() {
    rm -f "${work}"/ours.* "${work}"/theirs.* "${work}/copy.dump"
    local start=${EPOCHREALTIME/./}
    "$@" >/dev/null
    echo $((${EPOCHREALTIME/./} - start))
}
median() {
    printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"
}
# compare NAME GOAL -- OURS... -- THEIRS...: medians of runs taken in turn, and the ratio
# against its goal.
compare() {
    local name=$1 goal=$2
    shift 3
    local ours=() theirs=()
    while [ "$1" != "--" ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    local a=() b=()
    for ((i = 0; i < runs; i++)); do
        a+=("$(elapsed "${ours[@]}")")
        b+=("$(elapsed "${theirs[@]}")")
    done
    local ma mb
    ma=$(median "${a[@]}")
    mb=$(median "${b[@]}")
    local verdict
    verdict=$(awk -v a="$ma" -v b="$mb" -v g="$goal" \
        'BEGIN { r = a / b; printf "%.2f %s", r, (r <= g ? "PASS" : "FAIL") }')
    printf '%-58s %8.1f ms vs %8.1f ms  ratio %s (goal <= %s)  %s\n' "${name}" \
        "$(awk -v v="$ma" 'BEGIN { print v / 1000 }')" "$(awk -v v="$mb" 'BEGIN { print v / 1000 }')" \
        "${verdict% *}" "${goal}" "${verdict#* }"
    [ "${verdict#* }" = PASS ] || status=1
}
echo
echo "unpack, median of ${runs} whole runs each:"
compare "Y4M of 30 padded 1920x1080 NV21 vs FFmpeg from tight" 0.6 -- \
    "${tool}" unpack "${nv21[@]}" --y4m "${work}/ours.y4m" "${work}/dump30" -- \
    ffmpeg -v error -f rawvideo -pix_fmt nv21 -s 1920x1080 -i "${work}/tight30.nv21" \
    -f yuv4mpegpipe -pix_fmt yuv420p -y "${work}/theirs.y4m"
compare "Y4M of 30 padded 1920x1080 NV21 vs cp of the dump" 2.5 -- \
    "${tool}" unpack "${nv21[@]}" --y4m "${work}/ours.y4m" "${work}/dump30" -- \
    cp "${work}/dump30" "${work}/copy.dump"
compare "PNG of one 4000x3000 NV21 vs FFmpeg" 1.0 -- \
    "${tool}" unpack "${big[@]}" --png "${work}/ours.png" "${work}/big.dump" -- \
    ffmpeg -v error -f rawvideo -pix_fmt nv21 -s 4000x3000 -i "${work}/big.nv21" \
    -y "${work}/theirs.png"

# Peak resident memory (KiB) of unpack to Y4M and raw at once, by the kernel's count.
peak() {
    /usr/bin/time -f %M "${tool}" unpack "${nv21[@]}" --y4m "${work}/mem.y4m" \
        --raw "${work}/mem.nv21" "${work}/dump$1" 2>&1 >/dev/null | tail -n 1
}
buffer_kib=$(($(stat -c %s "${work}/dump3") / 3 / 1024))
peak3=$(peak 3)
peak100=$(peak 100)
limit=$((peak3 + 3 * buffer_kib))
verdict=$([ "${peak100}" -le "${limit}" ] && echo PASS || echo FAIL)
printf '%-58s %8s KiB vs %8s KiB (3 frames %s KiB + 3 buffers)  %s\n' \
    "peak resident memory, 100 frames vs 3" "${peak100}" "${limit}" "${peak3}" "${verdict}"
[ "${verdict}" = PASS ] || status=1

# ---- guess: dumps of known layouts from FFmpeg's test pictures, and a 100 MB dump ----
echo
"${build}/benchmarks/mmutils_guess_benchmark" "${work}" || status=1
exit "${status}"

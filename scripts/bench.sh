#!/usr/bin/env bash
# Builds the benchmark suite in Release (-O2) in build/bench and runs it: the times, then each
# ratio with its goal and PASS/FAIL; then the memory benchmark, with its goals; then the tool's
# unpack beside FFmpeg and cp (and its PNG on two cores beside one thread), whole processes timed
# by this script, and its peak resident memory; compare beside FFmpeg's psnr filter; last the
# guess of a dump's layout: the tool's time on a 100 MB dump, then the guess's accuracy table
# against its goals, and its time on 100 MB in-process.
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
rgba=(--format RGBA_8888 --size 1920x1080)
synthetic() { # frames size file [pixel format]
    ffmpeg -v error -f lavfi -i "testsrc2=size=$2:rate=30" -frames:v "$1" -pix_fmt "${4:-nv21}" \
        -f rawvideo -y "$3"
}
synthetic 30 1920x1080 "${work}/tight30.nv21"
synthetic 100 1920x1080 "${work}/tight100.nv21"
synthetic 1 4000x3000 "${work}/big.nv21"
synthetic 30 1920x1080 "${work}/tight30.rgba" rgba
head -c $((1920 * 1080 * 3 / 2 * 3)) "${work}/tight30.nv21" >"${work}/tight3.nv21"
for frames in 3 30 100; do
    "${tool}" pack "${nv21[@]}" --raw "${work}/tight${frames}.nv21" --output "${work}/dump${frames}"
done
"${tool}" pack "${big[@]}" --raw "${work}/big.nv21" --output "${work}/big.dump"
"${tool}" pack "${rgba[@]}" --raw "${work}/tight30.rgba" --output "${work}/rgba30"

# Microseconds of one whole run of the command, its output thrown away. Every output goes first,
# so that no run pays for freeing the file it replaces.
elapsed() {
    rm -f "${work}"/ours* "${work}"/theirs* "${work}/copy.dump"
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
# PNG: the tool compresses on every processor it may run on (MMUTILS_LAYOUT_THREADS: how many),
# FFmpeg at the tool's compression level where it is set, with its own threads.
echo "PNG threads: $(nproc) (MMUTILS_LAYOUT_THREADS ${MMUTILS_LAYOUT_THREADS:-unset})"
compare "PNG of 30 padded 1920x1080 NV21 vs FFmpeg at level 1" 0.6 -- \
    "${tool}" unpack "${nv21[@]}" --png "${work}/ours-%03d.png" "${work}/dump30" -- \
    ffmpeg -v error -f rawvideo -pix_fmt nv21 -s 1920x1080 -i "${work}/tight30.nv21" \
    -compression_level 1 -y "${work}/theirs-%03d.png"
compare "PNG of 30 1920x1080 RGBA vs FFmpeg at level 1" 0.6 -- \
    "${tool}" unpack "${rgba[@]}" --png "${work}/ours-%03d.png" "${work}/rgba30" -- \
    ffmpeg -v error -f rawvideo -pix_fmt rgba -s 1920x1080 -i "${work}/tight30.rgba" \
    -compression_level 1 -y "${work}/theirs-%03d.png"
compare "PNG of one 4000x3000 NV21 vs FFmpeg at its default" 0.25 -- \
    "${tool}" unpack "${big[@]}" --png "${work}/ours.png" "${work}/big.dump" -- \
    ffmpeg -v error -f rawvideo -pix_fmt nv21 -s 4000x3000 -i "${work}/big.nv21" \
    -y "${work}/theirs.png"
# On two processors, the threads must cost no more than they bring.
compare "PNG of 30 NV21 on 2 cores vs 1 thread on them" 1.1 -- \
    taskset -c 0,1 "${tool}" unpack "${nv21[@]}" --png "${work}/ours-%03d.png" "${work}/dump30" -- \
    taskset -c 0,1 env MMUTILS_LAYOUT_THREADS=1 \
    "${tool}" unpack "${nv21[@]}" --png "${work}/theirs-%03d.png" "${work}/dump30"

# Peak resident memory (KiB) of unpack of the dump of $1 frames to the outputs that follow, by
# the kernel's count.
peak() {
    local frames=$1
    shift
    /usr/bin/time -f %M "${tool}" unpack "${nv21[@]}" "$@" "${work}/dump${frames}" 2>&1 \
        >/dev/null | tail -n 1
}
buffer_kib=$(($(stat -c %s "${work}/dump3") / 3 / 1024))
# memory NAME OUTPUTS...: 100 frames against 3 frames and 3 buffers more.
memory() {
    local name=$1
    shift
    local peak3 peak100 limit verdict
    peak3=$(peak 3 "$@")
    peak100=$(peak 100 "$@")
    limit=$((peak3 + 3 * buffer_kib))
    verdict=$([ "${peak100}" -le "${limit}" ] && echo PASS || echo FAIL)
    printf '%-58s %8s KiB vs %8s KiB (3 frames %s KiB + 3 buffers)  %s\n' \
        "${name}" "${peak100}" "${limit}" "${peak3}" "${verdict}"
    [ "${verdict}" = PASS ] || status=1
}
memory "peak resident memory, 100 frames vs 3" \
    --y4m "${work}/mem.y4m" --raw "${work}/mem.nv21"
memory "peak resident memory of PNG, 100 frames vs 3" --png "${work}/mem-%03d.png"

# ---- compare: two dumps of other layouts beside FFmpeg's psnr on their tight frames ----
# The second dump is the first's frames under noise, as YV12 in the host allocator's layout:
# every sample is read, most differ. compare exits with 1 for dumps that differ, as these do.
ffmpeg -v error -f rawvideo -pix_fmt nv21 -s 1920x1080 -i "${work}/tight30.nv21" \
    -vf noise=alls=12:allf=t:all_seed=5 -f yuv4mpegpipe -pix_fmt yuv420p -y "${work}/noisy30.y4m"
"${tool}" pack --format YV12 --size 1920x1080 --y4m "${work}/noisy30.y4m" \
    --output "${work}/noisy30.dump"
differs() {
    "$@" || [ $? -eq 1 ]
}
echo
echo "compare, median of ${runs} whole runs each:"
compare "compare of 30 1920x1080 NV21 vs YV12 dumps vs FFmpeg psnr" 2.0 -- \
    differs "${tool}" compare "${nv21[@]}" "${work}/dump30" --format YV12 --size 1920x1080 \
    "${work}/noisy30.dump" -- \
    ffmpeg -nostdin -v error -f rawvideo -pix_fmt nv21 -s 1920x1080 -i "${work}/tight30.nv21" \
    -i "${work}/noisy30.y4m" -lavfi '[0:v]format=yuv420p[a];[a][1:v]psnr' -f null -

# ---- guess: a 100 MB dump as the tool reads it; the accuracy table ----
# 32 padded 1920x1080 NV21 buffers, 100.3 MB.
head -c $((3133440 * 32)) "${work}/dump100" >"${work}/dump32"
times=()
for ((i = 0; i < runs; i++)); do
    times+=("$(elapsed "${tool}" guess "${nv21[@]}" "${work}/dump32")")
done
guess_ms=$(awk -v v="$(median "${times[@]}")" 'BEGIN { printf "%.0f", v / 1000 }')
verdict=$([ "${guess_ms}" -le 1000 ] && echo PASS || echo FAIL)
printf '\n%-58s %8s ms (goal <= 1000 ms, median of %s)  %s\n' \
    "mmutils-layout guess of a 100 MB dump, format given" "${guess_ms}" "${runs}" "${verdict}"
[ "${verdict}" = PASS ] || status=1
echo
"${build}/benchmarks/mmutils_guess_benchmark" "${work}" || status=1
exit "${status}"

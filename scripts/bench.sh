#!/usr/bin/env bash
# Builds the benchmark suite in Release (-O2) in build/bench and runs it: the times, then each
# ratio with its goal and PASS/FAIL; then the memory benchmark, with its goals. Extra arguments go
# to both binaries, for example --benchmark_filter=hit or --benchmark_repetitions=10. Exit status
# 1 when a goal is missed.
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
    -DMMUTILS_BUILD_TOOLS=OFF >/dev/null
cmake --build "${build}" --target mmutils_benchmarks mmutils_memory_benchmarks

echo "machine: $(nproc) CPUs, $(lscpu | sed -n 's/^Model name:[[:space:]]*//p' | head -n 1)"
# The library reads its log level once, at load: 0, so the hit path is the quiet one.
properties="${build}/bench.prop"
echo "debug.mmutils.gralloc.loglevel=0" >"${properties}"
status=0
MMUTILS_PROPERTY_FILE="${properties}" "${build}/benchmarks/mmutils_benchmarks" "$@" || status=1
MMUTILS_PROPERTY_FILE="${properties}" "${build}/benchmarks/mmutils_memory_benchmarks" "$@" || status=1
exit "${status}"

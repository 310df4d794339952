#!/usr/bin/env bash
# Runs the libFuzzer targets of scripts/ci-clang.sh's build (clang, the address and
# undefined-behaviour sanitizers, libFuzzer's coverage in the code they drive), each for a bounded
# number of executions from its seed corpus in fuzz/corpus/<target>/. Brings the fuzzers of that
# build up to date first, or makes the build (and runs its suite) when there is none or it has no
# sanitizers. A crash, a failed check or any sanitizer report fails the script. Executions per
# target: MMUTILS_FUZZ_RUNS (default 500000).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${root}/build/clang"
runs="${MMUTILS_FUZZ_RUNS:-500000}"

if grep -qs -- '-fsanitize=address' "${build}/CMakeCache.txt"; then
    cmake --build "${build}" --target \
        mmutils_fuzz_layout mmutils_fuzz_request_parser mmutils_fuzz_dump
else
    bash "${root}/scripts/ci-clang.sh"
fi
runtime_dir=$(clang++ -print-runtime-dir)

# Verbose diagnostics on, so the plane checks and the probe trace run too.
echo "debug.mmutils.gralloc.loglevel=1" > "${build}/fuzz-loglevel.prop"
export MMUTILS_PROPERTY_FILE="${build}/fuzz-loglevel.prop"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"

# New inputs go to a scratch folder of this run's own; the committed seeds stay as they are.
scratch=$(mktemp -d)
trap 'rm -rf "${scratch}"' EXIT

# Longest input per target: a dump's seeds hold a layout document and a few small buffers.
declare -A max_len=([layout]=256 [request_parser]=256 [dump]=4096)
# Processes per target, its runs shared between them: one of the dump target's runs costs several
# of the others', so two processes take its runs, and both cores stay busy once the others end.
declare -A shares=([layout]=1 [request_parser]=1 [dump]=2)
targets=(layout request_parser dump)
# fuzz TARGET SHARE: one process's runs of a target, the first share taking the remainder; its
# output in the scratch folder, shown when it fails. A target's processes share its corpus folder.
fuzz() {
    local target=$1
    local share=$2
    local count=$((runs / shares[${target}]))
    [ "${share}" -gt 1 ] || count=$((runs - (shares[${target}] - 1) * count))
    local work="${scratch}/${target}"
    mkdir -p "${work}"
    # The shared sanitizer runtime must come before every other library of the fuzzer.
    LD_PRELOAD="${runtime_dir}/libclang_rt.asan-x86_64.so" \
        "${build}/fuzz/mmutils_fuzz_${target}" -runs="${count}" -max_len="${max_len[${target}]}" \
            -print_final_stats=1 \
            -artifact_prefix="${build}/crash-${target}-${share}-" "${work}" \
            "${root}/fuzz/corpus/${target}" >"${scratch}/${target}-${share}.log" 2>&1
}
# The processes run side by side.
start=$(date +%s)
names=()
pids=()
for target in "${targets[@]}"; do
    for ((share = 1; share <= shares[${target}]; ++share)); do
        fuzz "${target}" "${share}" &
        names+=("${target}-${share}")
        pids+=($!)
    done
done
status=0
for i in "${!names[@]}"; do
    name=${names[$i]}
    if wait "${pids[$i]}"; then
        echo "== fuzz ${name}: done after $(($(date +%s) - start)) s;" \
            "$(grep '^stat::' "${scratch}/${name}.log" | tr -s ' ' | tr '\n' ' ')" >&2
    else
        tail -n 80 "${scratch}/${name}.log" >&2
        echo "== fuzz ${name} failed after $(($(date +%s) - start)) s" >&2
        status=1
    fi
done
exit "${status}"

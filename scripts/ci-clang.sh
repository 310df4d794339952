#!/usr/bin/env bash
# The whole tree (library, host stand-ins, tool, tests, benchmarks, fuzzers) built with clang as
# C++20 under -Wall -Wextra -Wpedantic -Werror (the project's flags, with MMUTILS_WERROR), with
# AddressSanitizer and UndefinedBehaviorSanitizer (no recovery), and the suite run on it with leaks
# checked at every exit: the other compiler's warnings and code, memory errors, leaks and undefined
# behaviour, in one build. The plain suite builds the same with GCC, the tsan preset with GCC's
# ThreadSanitizer. The code the fuzzers drive carries libFuzzer's coverage too, and
# scripts/ci-fuzz.sh runs the fuzzers of this build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${root}/build/clang"

"${root}/scripts/setup.sh" clang
# As many test jobs as the machine has cores (the test presets name no count).
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# The library and the stand-ins are shared libraries linked with --no-undefined: they take the
# sanitizer runtime as a shared library too.
runtime_dir=$(clang++ -print-runtime-dir)
link_flags="-fsanitize=address,undefined -shared-libasan -Wl,-rpath,${runtime_dir}"
jobs=$(nproc)
[ "${jobs}" -le 8 ] || jobs=8
cmake -S "${root}" -B "${build}" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMMUTILS_WERROR=ON -DMMUTILS_BUILD_FUZZERS=ON \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0 \
    -DCMAKE_C_FLAGS="${flags}" -DCMAKE_CXX_FLAGS="${flags}" \
    -DCMAKE_EXE_LINKER_FLAGS="${link_flags}" -DCMAKE_SHARED_LINKER_FLAGS="${link_flags}"
cmake --build "${build}" -j"${jobs}"
ASAN_OPTIONS="detect_leaks=1:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    ctest --test-dir "${build}" --output-on-failure

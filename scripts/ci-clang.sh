#!/usr/bin/env bash
# The whole tree (library, host stand-ins, tool, tests, benchmarks, fuzzers) built with clang as
# C++20 under -Wall -Wextra -Wpedantic -Werror (the project's flags, with MMUTILS_WERROR). The plain
# suite builds the same with GCC; the fuzz step builds with clang too, but only the fuzzers and what
# they link. The suite then runs on this build as well, so a fault that only one compiler's code
# shows is caught.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${root}/build/clang"

"${root}/scripts/setup.sh" clang
# As many test jobs as the machine has cores (the test presets name no count).
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

jobs=$(nproc)
[ "${jobs}" -le 8 ] || jobs=8
cmake -S "${root}" -B "${build}" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DMMUTILS_WERROR=ON -DMMUTILS_BUILD_FUZZERS=ON \
    -DCMAKE_UNITY_BUILD=ON -DCMAKE_UNITY_BUILD_BATCH_SIZE=0
cmake --build "${build}" -j"${jobs}"
ctest --test-dir "${build}" --output-on-failure

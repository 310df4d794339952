#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer with UndefinedBehaviorSanitizer (no
# recovery, leaks checked at exit) and under ThreadSanitizer: the asan and tsan workflow presets.
# Any sanitizer report fails the test that made it, and so this script.
set -euo pipefail
cd "$(dirname "$0")/.."

"$(dirname "$0")/setup.sh"
# As many test jobs as the machine has cores (the test presets name no count).
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

for preset in asan tsan; do
    echo "== ${preset}" >&2
    start=$(date +%s)
    cmake --workflow --preset "${preset}"
    echo "== ${preset}: $(($(date +%s) - start)) s" >&2
done

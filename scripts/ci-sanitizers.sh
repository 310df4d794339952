#!/usr/bin/env bash
# Builds and runs the whole test suite under ThreadSanitizer: the tsan workflow preset. Any report
# fails the test that made it, and so this script. (AddressSanitizer and UndefinedBehaviorSanitizer
# run in scripts/ci-clang.sh's build.)
set -euo pipefail
cd "$(dirname "$0")/.."

"$(dirname "$0")/setup.sh"
# As many test jobs as the machine has cores (the test presets name no count).
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

start=$(date +%s)
cmake --workflow --preset tsan
echo "== tsan: $(($(date +%s) - start)) s" >&2

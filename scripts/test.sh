#!/usr/bin/env bash
# Builds and runs every test: setup and the plain suite, then each step below, the script
# scripts/<step>.sh (the installed package's consumer, the mini-soong build, the clang build, the
# sanitizer builds, the 64-bit Arm build under QEMU, the fuzzers). Stops at the first failure. The
# last line says whether the whole run passed, or which step failed, and how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=(ci-consumer ci-docs ci-soong ci-clang ci-sanitizers ci-arm64 ci-fuzz)

# As many test jobs as the machine has cores (the test presets name no count).
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

started=$SECONDS

# A step that is gone fails the run before anything is built.
for name in "${steps[@]}"; do
    if [ ! -f "scripts/${name}.sh" ]; then
        echo "==== test.sh failed: step ${name} has no scripts/${name}.sh"
        exit 1
    fi
done

step() {
    local name=$1
    local begun=$SECONDS
    local status=0
    shift
    echo "==== ${name}"
    "$@" || status=$?
    if [ "${status}" -ne 0 ]; then
        echo "==== test.sh failed at step ${name} (exit status ${status}) after" \
            "$((SECONDS - started)) s"
        exit "${status}"
    fi
    echo "==== ${name} done in $((SECONDS - begun)) s"
}

step setup bash scripts/setup.sh
step "plain suite" cmake --workflow --preset default
for name in "${steps[@]}"; do
    step "${name}" bash "scripts/${name}.sh"
done
echo "==== test.sh passed: every step (setup, plain suite, ${steps[*]}) in $((SECONDS - started)) s"

#!/usr/bin/env bash
# Builds and runs every test: the plain suite, the installed package's consumer, the sanitizer
# builds, the 64-bit Arm build under QEMU and the fuzzers. Stops at the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

step() {
    local started=$SECONDS
    echo "==== $1"
    shift
    "$@"
    echo "==== done in $((SECONDS - started)) s"
}

step "setup" bash scripts/setup.sh
step "plain suite" cmake --workflow --preset default
for script in ci-consumer ci-docs ci-soong ci-clang ci-sanitizers ci-arm64 ci-fuzz; do
    if [ -f "scripts/$script.sh" ]; then
        step "$script" bash "scripts/$script.sh"
    fi
done

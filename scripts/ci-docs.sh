#!/usr/bin/env bash
# The examples of README.md and docs/ as a user pastes them: every marked shell block run in the
# pages' order, the C++ programs built and run against the package the README installs, printed
# output compared (docs/testing.md). First the runner itself is checked on two fixtures.
set -euo pipefail
cd "$(dirname "$0")/.."
runner=tests/docs/run-doc-blocks.sh
fixtures=tests/docs/fixtures

fail() {
    echo "ci-docs: $*" >&2
    exit 1
}

if ! log=$(bash "$runner" "$fixtures/good.md" 2>&1); then
    echo "$log"
    fail "the runner fails blocks that are right ($fixtures/good.md)"
fi
expected=$(grep -n '^```.* broken' "$fixtures/bad.md" | cut -d: -f1 | sort -n | tr '\n' ' ')
reported=$(bash "$runner" "$fixtures/bad.md" 2>/dev/null |
    sed -n 's|^tests/docs/fixtures/bad\.md:\([0-9]*\): .*|\1|p' | sort -n -u | tr '\n' ' ') || true
[ "$reported" = "$expected" ] ||
    fail "the runner reports the lines '$reported' of $fixtures/bad.md, not '$expected'"

bash "$runner" README.md docs/*.md

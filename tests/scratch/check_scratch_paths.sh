#!/bin/sh
# Finds scratch paths that are the same in every run in the test sources and the scripts of the
# test command: a name under /tmp, GoogleTest's TempDir() (itself /tmp unless TEST_TMPDIR is set),
# tmpnam. Two runs on one machine (two clones, a build beside CI) would overwrite each other's
# files there, and a name known in advance can be planted by another user. Tests make their files
# in tests/support/ScratchFolder.h's folder, scripts in a `mktemp -d` folder.
# Usage: check_scratch_paths.sh [TOP]   (the repository's top; default: this script's)
# Exit status 1, each place listed, when one is found.
top=${1:-$(dirname "$0")/../..}
cd "$top" || exit 2

found=$(grep -rnE --include='*.cpp' --include='*.h' --include='*.c' --include='*.sh' \
    --include='*.cmake' --include='CMakeLists.txt' --include='run' \
    -e '(^|["'"'"'[:space:]=(:])/tmp([/"'"'"'[:space:]]|$)' -e 'TempDir[[:space:]]*\(' -e '\btmpnam\b|\btempnam\b' \
    tests host/tests tools/tests examples fuzz benchmarks scripts .ci 2>/dev/null |
    grep -v -e '^tests/support/ScratchFolder\.' -e '^tests/scratch/')
if [ -n "$found" ]; then
    echo "scratch paths that are the same in every run (make them in the run's own folder):"
    echo "$found"
    exit 1
fi

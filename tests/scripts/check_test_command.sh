#!/usr/bin/env bash
# The scripts that make up the test command, checked without running what they run: copies of
# scripts/test.sh and scripts/ci-clang.sh run in a scratch tree where every other script, cmake and
# ctest are stubs that write down how they were called. Checks that test.sh runs setup, the plain
# suite and every scripts/ci-*.sh once, stops at the first step that fails, and leaves a caller's
# CTEST_PARALLEL_LEVEL as it is (nproc when unset); and that ci-clang.sh configures its build with
# clang and warnings as errors.
set -euo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
scratch=$(mktemp -d "${TMPDIR:-/tmp}/mmutils-test-command.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
failures=0

fail() {
    echo "check_test_command: $*" >&2
    failures=$((failures + 1))
}

# A stub that logs "NAME|ARGUMENTS|CTEST_PARALLEL_LEVEL" and exits with the status written in
# $scratch/status-NAME (0 when there is none).
stub() {
    local path=$1 name=$2
    cat >"$path" <<EOF
#!/usr/bin/env bash
echo "$name|\$*|\${CTEST_PARALLEL_LEVEL-unset}" >>"$scratch/log"
exit "\$(cat "$scratch/status-$name" 2>/dev/null || echo 0)"
EOF
    chmod +x "$path"
}

mkdir -p "$scratch/bin" "$scratch/tree/scripts"
stub "$scratch/bin/cmake" cmake
stub "$scratch/bin/ctest" ctest
steps=()
for script in "$top"/scripts/*.sh; do
    name=$(basename "$script" .sh)
    [ "$name" != test ] || continue
    stub "$scratch/tree/scripts/$name.sh" "$name"
    [[ "$name" != ci-* ]] || steps+=("$name")
done
cp "$top/scripts/test.sh" "$scratch/tree/scripts/test.sh"

# Runs a script of the scratch tree with env's arguments given; its output in $scratch/out, the
# stubs' calls in $scratch/log, its exit status in status.
run() {
    local script=$1
    shift
    : >"$scratch/log"
    status=0
    (cd "$scratch/tree" && env "$@" PATH="$scratch/bin:$PATH" bash "scripts/$script") \
        >"$scratch/out" 2>&1 || status=$?
}

cores=$(nproc)
level=$((cores + 1)) # a caller's level that is not the default

# Setup and the plain suite first, then every scripts/ci-*.sh once, each step given the caller's
# level (nproc when unset).
all=$(printf '%s\n' "${steps[@]}" | sort | tr '\n' ' ')
for caller in "CTEST_PARALLEL_LEVEL=$level" "-u CTEST_PARALLEL_LEVEL"; do
    expected=$level
    [ "$caller" = "CTEST_PARALLEL_LEVEL=$level" ] || expected=$cores
    # shellcheck disable=SC2086 # the env arguments split on purpose
    run test.sh $caller
    [ "$status" -eq 0 ] || fail "test.sh ($caller) exits with $status: $(cat "$scratch/out")"
    tail -n 1 "$scratch/out" | grep -q '^==== test.sh passed' ||
        fail "test.sh ($caller) does not end with its passing line: $(tail -n 1 "$scratch/out")"
    begins=$(head -n 2 "$scratch/log" | cut -d'|' -f1,2 | tr '\n' ';')
    [ "$begins" = "setup|;cmake|--workflow --preset default;" ] ||
        fail "test.sh ($caller) does not begin with setup and the plain suite: '$begins'"
    ran=$(tail -n +3 "$scratch/log" | cut -d'|' -f1 | sort | tr '\n' ' ')
    [ "$ran" = "$all" ] ||
        fail "test.sh ($caller) runs the steps '$ran', not every scripts/ci-*.sh once: '$all'"
    levels=$(cut -d'|' -f3 "$scratch/log" | sort -u | tr '\n' ' ')
    [ "$levels" = "$expected " ] ||
        fail "test.sh ($caller) gives its steps CTEST_PARALLEL_LEVEL '$levels', not $expected"
done

# A failing step stops the run with its status; the steps after it do not run.
first=$(sed -n 3p "$scratch/log" | cut -d'|' -f1)
echo 7 >"$scratch/status-$first"
run test.sh
rm "$scratch/status-$first"
[ "$status" -eq 7 ] || fail "test.sh exits with $status when $first fails with 7"
[ "$(tail -n 1 "$scratch/log" | cut -d'|' -f1)" = "$first" ] ||
    fail "test.sh runs on after $first fails: $(cut -d'|' -f1 "$scratch/log" | tr '\n' ' ')"
tail -n 1 "$scratch/out" | grep -q "^==== test.sh failed at step $first (exit status 7)" ||
    fail "test.sh does not say that $first failed: $(tail -n 1 "$scratch/out")"

# ci-clang.sh, in a tree without a build: the fresh build is configured with clang and -Werror,
# and its suite run with the caller's level.
cp "$top/scripts/ci-clang.sh" "$scratch/tree/scripts/ci-clang.sh"
run ci-clang.sh "CTEST_PARALLEL_LEVEL=$level"
[ "$status" -eq 0 ] || fail "ci-clang.sh exits with $status: $(cat "$scratch/out")"
configure=$(grep '^cmake|.*-B ' "$scratch/log" | cut -d'|' -f2)
for option in -DMMUTILS_WERROR=ON -DCMAKE_CXX_COMPILER=clang++; do
    [[ " $configure " == *" $option "* ]] ||
        fail "ci-clang.sh configures its build without $option: cmake $configure"
done
grep -q "^ctest|.*|$level\$" "$scratch/log" ||
    fail "ci-clang.sh runs no ctest with the caller's level $level: $(cat "$scratch/log")"

[ "$failures" -eq 0 ] || exit 1
echo "check_test_command: test.sh and ci-clang.sh do what the test command needs"

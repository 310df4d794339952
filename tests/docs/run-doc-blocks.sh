#!/usr/bin/env bash
# Runs the marked blocks of Markdown pages as a user would paste them, in the pages' order: shell
# blocks in one shell session (what a block exports stays for the next; each block starts in its
# page's own folder, or at the repository's top), files written where the page names them, and
# printed output compared. docs/testing.md describes the marks.
# Usage: tests/docs/run-doc-blocks.sh PAGE...   (paths from the repository's top)
# Exit status 0 when every block did what its marks say; 1 otherwise, each failing block listed.
set -o pipefail
__doc_root=$(cd "$(dirname "$0")/../.." && pwd)
__doc_here="$__doc_root/tests/docs"
__doc_work=$(mktemp -d)
trap 'rm -rf "$__doc_work"' EXIT
: >"$__doc_work/failures"

# A home and a temporary folder of the run's own: what the pages install or leave goes there.
export HOME="$__doc_work/home" TMPDIR="$__doc_work/tmp"
mkdir -p "$HOME" "$TMPDIR"
unset MMUTILS_PROPERTY_FILE MMUTILS_LAYOUT_REEXECUTED PKG_CONFIG_PATH CMAKE_PREFIX_PATH

__doc_fail() {
    echo "$1: $2" >>"$__doc_work/failures"
    echo "---- FAILED $1: $2"
}

doc_page() {
    __doc_page_dir="$__doc_work/pages/${1//\//_}"
    mkdir -p "$__doc_page_dir"
    echo "==== $1"
}

doc_file() {
    mkdir -p "$(dirname "$__doc_page_dir/$2")"
    cat >"$__doc_page_dir/$2"
}

doc_error() {
    __doc_fail "$1" "$2"
}

# doc_run LOCATION run|device page|top EXPECTED_STATUS, the block on standard input.
doc_run() {
    local location=$1 mode=$2 where=$3 expected=$4 dir="$__doc_page_dir" status
    cat >"$__doc_work/block.sh"
    [ "$where" = top ] && dir="$__doc_root"
    echo "---- $location"
    sed 's/^/  $ /' "$__doc_work/block.sh"
    rm -f "$__doc_work/env.sh"
    (
        set -eo pipefail
        cd "$dir"
        if [ "$mode" = device ]; then
            PATH="$__doc_here/standin:$PATH"
        fi
        # shellcheck disable=SC1091
        source "$__doc_work/block.sh"
        if [ "$mode" = run ]; then
            # Made global when read back: doc_run is a function.
            export -p | grep -v -E '^declare -[a-zA-Z]*r|^declare -x (PWD|OLDPWD|SHLVL|_)(=|$)' |
                sed 's/^declare -/declare -g/' >"$__doc_work/env.sh"
        fi
    ) </dev/null >"$__doc_work/out"
    status=$?
    cat "$__doc_work/out"
    if [ "$status" -ne "$expected" ]; then
        __doc_fail "$location" "exit status $status, expected $expected"
    elif [ -f "$__doc_work/env.sh" ]; then
        # shellcheck disable=SC1091
        source "$__doc_work/env.sh"
    fi
}

# doc_output LOCATION, the expected standard output of the run block before it on standard input.
doc_output() {
    if ! diff -u - "$__doc_work/out" >"$__doc_work/diff"; then
        sed 's/^/  /' "$__doc_work/diff"
        __doc_fail "$1" "the output differs from what the run block before it printed (diff above)"
    fi
}

for __doc_page in "$@"; do
    if ! (cd "$__doc_root" && awk -v page="$__doc_page" -f "$__doc_here/doc-blocks.awk" \
        "$__doc_page") >"$__doc_work/page.sh"; then
        __doc_fail "$__doc_page" "cannot read its blocks"
        continue
    fi
    # shellcheck disable=SC1091
    source "$__doc_work/page.sh"
done

if [ -s "$__doc_work/failures" ]; then
    echo "==== blocks that failed:"
    cat "$__doc_work/failures"
    exit 1
fi
echo "==== every marked block ran as its marks say"

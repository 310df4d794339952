#!/usr/bin/env bash
# The compiler of mini-soong's Makefile (host/soong.mk makes it CC). The Makefile builds a module
# with one command that compiles its sources one after the other and links them; this runs that
# command's compiles side by side, as many at once as the machine has cores, each source with the
# command's own arguments, then links their objects, in the sources' order, with the same
# arguments. What is built, and with which flags, stays the Makefile's: only a module's sources no
# longer wait for each other (one at a time, the step kept one of two cores idle for most of it).
set -euo pipefail

sources=()
arguments=()
output=
while [ $# -gt 0 ]; do
    case $1 in
        -o)
            output=$2
            shift
            ;;
        *.c | *.cc | *.cpp) sources+=("$1") ;;
        *) arguments+=("$1") ;;
    esac
    shift
done
if [ -z "${output}" ] || [ ${#sources[@]} -eq 0 ]; then
    exec cc ${output:+-o "${output}"} "${sources[@]}" "${arguments[@]}"
fi

folder=$(mktemp -d "${output}.objects.XXXXXX")
trap 'rm -rf "${folder}"' EXIT
objects=()
for i in "${!sources[@]}"; do
    [ "$(jobs -rp | wc -l)" -lt "$(nproc)" ] || wait -n || true
    objects+=("${folder}/${i}.o")
    { cc -c "${sources[$i]}" -o "${folder}/${i}.o" "${arguments[@]}" || touch "${folder}/failed"; } &
done
wait
[ ! -e "${folder}/failed" ]
cc "${objects[@]}" -o "${output}" "${arguments[@]}"

#!/bin/sh
# Checks the library's dynamic symbol table: mmutils::IGrallocHelper::singleton() must be its one
# function of its own. Beside it the platform vector's template instances for the plane record
# may be exported (weak functions, the vtable and typeinfo), as may the standard library's weak
# template instances, data, and whatever the toolchain adds (_init, _fini).
#
# Usage: check_exports.sh path/to/libzeq_mmutils.so
set -eu

library=$1
singleton='mmutils::IGrallocHelper::singleton()'
plane_vector='android::Vector<mmutils::GrallocStaticInfo::Plane>'

symbols=$(nm -D --defined-only "$library" | c++filt)
if [ -z "$symbols" ]; then
    echo "no dynamic symbols in $library" >&2
    exit 1
fi

status=0
found_singleton=0
# nm lines: address, type letter, name (the name may contain blanks after demangling).
while read -r _address type name; do
    case $type in
        T | t | i)
            if [ "$name" = "$singleton" ]; then
                found_singleton=1
            elif [ "$name" != _init ] && [ "$name" != _fini ]; then
                echo "unexpected exported function: $name" >&2
                status=1
            fi
            ;;
        W | w | V | v | u)
            # Weak or unique symbols are template and inline instances. The plane vector's may
            # leave the library, and so may the standard library's own (its headers give them
            # default visibility); anything else is the library's and must stay hidden.
            head=${name%%[(<]*}
            case $name in
                *"$plane_vector"*) ;;
                *mmutils*)
                    echo "unexpected weak symbol ($type): $name" >&2
                    status=1
                    ;;
                *)
                    case $head in
                        std::* | *" std::"*) ;;
                        *)
                            echo "unexpected weak symbol ($type): $name" >&2
                            status=1
                            ;;
                    esac
                    ;;
            esac
            ;;
        *) ;;
    esac
done <<SYMBOLS
$symbols
SYMBOLS

if [ "$found_singleton" -ne 1 ]; then
    echo "$singleton is not exported by $library" >&2
    status=1
fi
[ "$status" -eq 0 ] && echo "exports of $library: OK"
exit "$status"

#!/usr/bin/env bash
# The generated manual page renders without groff warnings and names every key and kind
# of the program's help; the bash completion completes keys, kinds, LIST values and file
# names as a user types them.
#   manual_test.sh <program> <manual page .gz> <completion script>
set -uo pipefail
program=$1
page=$2
completion=$3
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

warnings=$(zcat "$page" | groff -man -Tutf8 -ww -z 2>&1)
[ -z "$warnings" ] || fail "groff warns: $warnings"
text=$(zcat "$page" | groff -man -Tutf8 -P-cbou 2>/dev/null)
for section in NAME SYNOPSIS OPTIONS KEYS "SOURCE KINDS" "EXIT STATUS" ENVIRONMENT FILES EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "no section $section"
done
# Every kind and key the program's own help names is in the page.
kinds=$(NO_COLOR=1 "$program" --version 2>&1 | sed -n '/^Kinds:/,/^Client/p' | sed '1s/^Kinds://;$d' | tr ',' ' ')
[ -n "$kinds" ] || fail "no kinds in --version"
for kind in $kinds; do grep -qE "^ {7}$kind( |\$)" <<<"$text" || fail "kind $kind is not in the page"; done
keys=$(NO_COLOR=1 "$program" help 2>&1 | sed -n '/^Settings/,$p' | sed -n 's/^  \([A-Za-z_][A-Za-z0-9_]*\)  .*/\1/p')
[ "$(wc -w <<<"$keys")" -gt 20 ] || fail "too few keys read from the help: $keys"
for key in $keys; do grep -qE "^ {7}$key( |\$)" <<<"$text" || fail "key $key is not in the page"; done

# complete LINE: what the completion offers with the cursor at the end of LINE.
complete_line() {
    bash -c '. "$1"; COMP_LINE=$2; COMP_POINT=${#COMP_LINE}; _quillon; [ ${#COMPREPLY[@]} = 0 ] || printf "%s\n" "${COMPREPLY[@]}"' _ \
        "$completion" "$1"
}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
touch "$work/orders.csv" "$work/other.txt"
check() {
    local line=$1 expected=$2 got
    got=$(complete_line "$line" | sort | tr '\n' ' ')
    [ "$got" = "$expected" ] || fail "completing '$line' gave '$got', not '$expected'"
}
check 'quillon "DSN=x;TAB' 'TABLE= Tables= TablesMask= '
check 'quillon kin' 'KIND= '
check 'quillon "KIND=qv' 'QVD QVX '
check 'quillon KIND=TEXT LIST=fi' 'fieldcount '
check "quillon \"DSN=x;TABLE=t;FILE=$work/ord" "$work/orders.csv "
check "quillon SourceFile=$work/oth" "$work/other.txt "
check 'quillon "DSN=x;NoSuchKey' ''

[ "$failures" = 0 ] && echo "manual page and completion: all checks passed"
exit $((failures > 0))

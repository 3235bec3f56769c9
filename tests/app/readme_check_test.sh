#!/usr/bin/env bash
# scripts/check-readme on small READMEs: blocks run in order with what earlier blocks
# exported, an expected exit status other than 0, a block that fails, and a fence that is
# never closed.
#   readme_check_test.sh <repository root> <program dir>
set -uo pipefail
root=$1
program_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
check_readme() { python3 "$root/scripts/check-readme" "$program_dir" "$1" >"$work/out" 2>&1; }
f='```'

printf '%s\n' "${f}sh runnable" 'export GREETING=hello' "$f" '' "${f}ini" '[not run]' "$f" '' \
    "${f}sh runnable exit=3" '[ "$GREETING" = hello ] && command -v quillon >/dev/null && exit 3' "$f" >"$work/good.md"
check_readme "$work/good.md" || fail "a good README failed: $(cat "$work/out")"

printf '%s\n' "${f}sh runnable" 'false' 'echo not reached' "$f" >"$work/failing.md"
check_readme "$work/failing.md" && fail "a failing block passed"
grep -q "the block of line 1 exited with 1, not 0" "$work/out" || fail "failing block: $(cat "$work/out")"

printf '%s\n' 'Text.' '' "${f}sh" 'quillon help' '' 'More text.' "${f}sh runnable" 'true' "$f" >"$work/unclosed.md"
check_readme "$work/unclosed.md" && fail "an unclosed fence passed"
grep -q "line 3: the code block opened here is not closed" "$work/out" || fail "unclosed fence: $(cat "$work/out")"

printf '%s\n' 'Text.' "${f}sh" 'quillon help' >"$work/open-at-end.md"
check_readme "$work/open-at-end.md" && fail "a fence open at the end passed"
grep -q "line 2: the code block opened here is never closed" "$work/out" || fail "open at end: $(cat "$work/out")"

[ "$failures" = 0 ] && echo "README check: all checks passed"
exit $((failures > 0))

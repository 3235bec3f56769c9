#!/usr/bin/env bash
# Installs the build under a prefix with a blank in it, moves nothing else along, and
# checks that the installed program finds its own modules, reserved-word list and JDBC
# bridge relative to itself; then takes each away and checks the error names where it
# looked instead of the export quietly going wrong.
#   relocated_install_test.sh <build dir>
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix="$work/my prefix"
failures=0
fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
    cat "$work/install.log"
    echo "FAIL: cmake --install" >&2
    exit 1
}
quillon="$prefix/bin/quillon"
unset QUILLON_DATA_DIR
export NO_COLOR=1

# A table named by a reserved word: listed in quotes only when the list was found.
db="$work/shop db.sqlite"
sqlite3 "$db" 'create table "order" (id integer, name text); insert into "order" values (1, '"'"'one'"'"');'

list=$("$quillon" "KIND=SqLite;\"DataBase=$db\";LIST=tables" 2>"$work/err")
status=$?
[ "$status" = 0 ] && [ "$list" = '"order"' ] || fail "LIST=tables gave status $status and '$list': $(cat "$work/err")"

"$quillon" "KIND=SqLite;\"DataBase=$db\";TABLE=\"order\";\"FILE=$work/order.csv\"" >/dev/null 2>"$work/err" ||
    fail "export of \"order\": $(cat "$work/err")"
[ "$(tr -d '\r' <"$work/order.csv" 2>/dev/null)" = '"1","one"' ] || fail "order.csv holds '$(cat "$work/order.csv")'"

# The bridge jar is found in share/quillon: the JDBC read gets as far as the Java VM or
# the driver, never to a missing bridge.
if [ -f "$prefix/share/quillon/quillon_jdbc_bridge.jar" ]; then
    "$quillon" "KIND=JDBC;Server=jdbc:nosuchdriver:x;LIST=tables" >/dev/null 2>"$work/err"
    if grep -q "JDBC bridge" "$work/err"; then fail "the installed bridge jar was not found: $(cat "$work/err")"; fi
fi

# Without the reserved-word list, a list that needs it says so and where it looked.
mv "$prefix/share/quillon/sql_reserved_words.txt" "$work/"
"$quillon" "KIND=SqLite;\"DataBase=$db\";LIST=tables" >/dev/null 2>"$work/err"
status=$?
[ "$status" = 1 ] || fail "LIST=tables without the reserved words: status $status"
grep -qF "The SQL reserved-word list sql_reserved_words.txt was not found in $prefix/bin, $prefix/bin/../share/quillon" \
    "$work/err" || fail "missing reserved words: $(cat "$work/err")"
! grep -q "Sanitizer" "$work/err" || fail "the failed list leaked or crashed: $(cat "$work/err")"
# $QUILLON_DATA_DIR is the last place looked at.
QUILLON_DATA_DIR="$work" "$quillon" "KIND=SqLite;\"DataBase=$db\";LIST=tables" >"$work/out" 2>"$work/err" ||
    fail "LIST=tables with QUILLON_DATA_DIR: $(cat "$work/err")"
[ "$(cat "$work/out")" = '"order"' ] || fail "LIST=tables with QUILLON_DATA_DIR gave '$(cat "$work/out")'"

# Without its module, a kind says which file it missed and where it looked.
module=$(find "$prefix" -name quillon-source-sqlite.so)
if [ -n "$module" ]; then
    rm "$module"
    "$quillon" "KIND=SqLite;\"DataBase=$db\";TABLE=t;\"FILE=$work/t.csv\"" >/dev/null 2>"$work/err"
    status=$?
    [ "$status" = 1 ] || fail "SqLite without its module: status $status"
    grep -qF "The SqLite source could not be loaded: the module quillon-source-sqlite.so was not found in $prefix/bin/quillon-modules, $prefix/bin/../" \
        "$work/err" || fail "missing module: $(cat "$work/err")"
fi

[ "$failures" = 0 ] && echo "relocated install: all checks passed"
exit $((failures > 0))

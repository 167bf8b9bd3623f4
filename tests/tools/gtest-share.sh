#!/bin/sh
# Runs one share of a GoogleTest program's tests, every COUNT-th test from
# the INDEX-th (0 first) of those its filter (GTEST_FILTER) picks:
#   gtest-share.sh INDEX COUNT PROGRAM [ARGUMENTS...]
# The share is named on the command line (--gtest_filter) rather than by
# GoogleTest's own sharding variables, which the program's children would
# inherit: tests that run their own program again then ran a share of one.
# ZK_GTEST_FILTER_<program's name>, when set, is the program's filter in
# place of GTEST_FILTER (one ctest run can then give programs filters of their
# own).
set -eu
index=$1 count=$2
shift 2
program=$(basename "$1")
case $program in
    *[!A-Za-z0-9_]*) own_filter= ;;
    *) eval "own_filter=\${ZK_GTEST_FILTER_$program:-}" ;;
esac
if [ -n "$own_filter" ]; then
    export GTEST_FILTER="$own_filter"
fi
list=$("$@" --gtest_list_tests)
tests=$(printf '%s\n' "$list" | awk -v i="$index" -v n="$count" '
    /^[^ ]/ { suite = $1; next }
    /^  / { if (k++ % n == i) printf "%s%s%s", (o++ ? ":" : ""), suite, $1 }')
if [ -z "$tests" ]; then
    echo "no test in share $index of $count"
    exit 0
fi
exec "$@" --gtest_filter="$tests"

#!/bin/sh
# Runs one benchmark once, on its smallest input, to see that it still works:
# a smoke run, not a measurement. ctest runs every benchmark so (label
# "bench", bench/CMakeLists.txt).
#   smoke.sh [--peer PROGRAM]... [--display] [--gbench] -- COMMAND [ARGUMENT...]
# --peer       a program the benchmark compares with; where it is missing the
#              run is skipped (exit 77), or fails where every outside program
#              must be installed (ZK_REQUIRE_ORACLES=1 or CI=true).
# --display    runs the command on a virtual display of its own
#              (tests/tools/with-display.sh).
# --gbench     the command is a Google Benchmark program: each benchmark runs
#              for a minimal time, and the run fails when one reports an error
#              or none ran.
# An argument @SCRATCH@ stands for an empty scratch folder the run removes.
# The command runs with ZK_BENCH_SMOKE=1, under which the comparison scripts
# and programs take their smallest input, run each side once, check that both
# produced output and print no times. It fails when it exits non-zero or
# prints nothing.
set -u
here=$(cd "$(dirname "$0")" && pwd)
peers= display= gbench=
while [ $# -gt 0 ]; do
    case $1 in
    --peer) peers="$peers $2"; shift 2 ;;
    --display) display=1; shift ;;
    --gbench) gbench=1; shift ;;
    --) shift; break ;;
    *) echo "smoke.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
[ $# -gt 0 ] || { echo "usage: smoke.sh [--peer PROGRAM]... [--display] [--gbench] -- COMMAND..." >&2; exit 2; }

required() {
    case ${ZK_REQUIRE_ORACLES:-} in
    ''|0) [ "${CI:-}" = true ] ;;
    *) true ;;
    esac
}
for peer in $peers; do
    if ! command -v "$peer" >/dev/null 2>&1 && [ ! -e "$peer" ]; then
        if required; then
            echo "smoke.sh: the peer $peer is not installed" >&2
            exit 1
        fi
        echo "smoke.sh: skipped: the peer $peer is not installed"
        exit 77
    fi
done

ZK_BENCH_SMOKE=1
export ZK_BENCH_SMOKE
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-bench-smoke-XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
mkdir "$work/scratch"
for argument in "$@"; do
    shift
    [ "$argument" = @SCRATCH@ ] && argument=$work/scratch
    set -- "$@" "$argument"
done
[ -n "$display" ] && set -- "$here/../tests/tools/with-display.sh" "$@"

if [ -n "$gbench" ]; then
    # Debian 12's Google Benchmark (1.7) takes the least time per benchmark
    # in seconds; the results go to a file the check below reads, the
    # program's own table (times) to a log shown only on failure.
    "$@" --benchmark_min_time=0.000001 --benchmark_repetitions=1 \
        --benchmark_out="$work/results.json" --benchmark_out_format=json > "$work/log" 2>&1
    status=$?
    if [ $status -ne 0 ] || [ ! -s "$work/results.json" ]; then
        cat "$work/log"
        echo "smoke.sh: the benchmark program failed (exit status $status) or wrote no results" >&2
        exit 1
    fi
    python3 - "$work/results.json" "$work/log" <<'PY'
import json, sys
results = json.load(open(sys.argv[1]))["benchmarks"]
failed = [b["name"] for b in results if b.get("error_occurred")]
if not results or failed:
    sys.stdout.write(open(sys.argv[2], errors="replace").read())
    sys.exit("smoke.sh: " + ("no benchmark ran" if not results else
                             "benchmarks reported errors: " + ", ".join(failed)))
names = sorted({b.get("run_name", b["name"]) for b in results})
print("smoke: %d benchmarks ran without error: %s" % (len(names), ", ".join(names)))
PY
    exit $?
fi

"$@" > "$work/log" 2>&1
status=$?
cat "$work/log"
if [ $status -eq 77 ]; then
    required && { echo "smoke.sh: the benchmark skipped where it must run" >&2; exit 1; }
    exit 77
fi
if [ $status -ne 0 ]; then
    echo "smoke.sh: the benchmark failed (exit status $status)" >&2
    exit 1
fi
if ! grep -q '^smoke: ' "$work/log"; then
    echo "smoke.sh: the benchmark printed no smoke summary (is its smoke mode missing?)" >&2
    exit 1
fi

# Shared by the scripts that time zktex against etex; sourced, not run.
# Both read $repeat, the number of runs of which the best counts.

# best COMMAND...: the shortest CPU time (user + system) of $repeat runs, in
# seconds, and the exit status of the last run. CPU time rather than wall
# time, so that other work on a busy machine counts as little as possible.
best() {
    python3 - "$repeat" "$@" <<'PY'
import os, subprocess, sys
n = int(sys.argv[1])
times = []
status = 0
for _ in range(n):
    child = subprocess.Popen(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, code, usage = os.wait4(child.pid, 0)
    status = os.waitstatus_to_exitcode(code)
    times.append(usage.ru_utime + usage.ru_stime)
print("%.3f %d" % (min(times), status))
PY
}

# report ETEX_SECONDS ZKTEX_SECONDS ZKTEX_STATUS PAGES: both times and their ratio.
report() {
    python3 - "$1" "$2" "$3" "$4" "$repeat" <<'PY'
import sys
t_etex, t_zk = float(sys.argv[1]), float(sys.argv[2])
print("pages (etex): %s, best of %s runs" % (sys.argv[4], sys.argv[5]))
print("etex:  %.3f s CPU" % t_etex)
print("zktex: %.3f s CPU (exit status %s)" % (t_zk, sys.argv[3]))
print("ratio zktex/etex: %.2f" % (t_zk / t_etex if t_etex > 0 else float('nan')))
PY
}

# best_interleaved COMMAND... [::: COMMAND...]...: the shortest CPU time of
# each command over $repeat rounds, one line per command. Every round runs
# each command once, in turn, so that a change in the machine's load falls on
# all of them alike.
best_interleaved() {
    python3 - "$repeat" "$@" <<'PY'
import os, subprocess, sys
n = int(sys.argv[1])
commands, current = [], []
for a in sys.argv[2:]:
    if a == ':::':
        commands.append(current)
        current = []
    else:
        current.append(a)
commands.append(current)
times = [[] for _ in commands]
for _ in range(n):
    for k, c in enumerate(commands):
        child = subprocess.Popen(c, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, code, usage = os.wait4(child.pid, 0)
        times[k].append(usage.ru_utime + usage.ru_stime)
for t in times:
    print("%.3f" % min(t))
PY
}

# A smoke run (ZK_BENCH_SMOKE=1, bench/smoke.sh): each command once.
# smoke_done WHAT FILE...: fails unless every file was written and is not
# empty, else prints WHAT as the run's summary, without times, and ends the
# script.
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && repeat=1
smoke_done() {
    what=$1; shift
    for f in "$@"; do
        [ -s "$f" ] || { echo "smoke: $f was not written" >&2; exit 1; }
    done
    echo "smoke: $what"
    exit 0
}

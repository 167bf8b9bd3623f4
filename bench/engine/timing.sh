# Shared by the scripts that time zktex against etex; sourced, not run.
# Both read $repeat, the number of runs of which the best counts.

# best COMMAND...: the shortest wall time of $repeat runs, in seconds, and
# the exit status of the last run.
best() {
    python3 - "$repeat" "$@" <<'PY'
import subprocess, sys, time
n = int(sys.argv[1])
times = []
status = 0
for _ in range(n):
    t = time.perf_counter()
    status = subprocess.call(sys.argv[2:], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    times.append(time.perf_counter() - t)
print("%.3f %d" % (min(times), status))
PY
}

# report ETEX_SECONDS ZKTEX_SECONDS ZKTEX_STATUS PAGES: both times and their ratio.
report() {
    python3 - "$1" "$2" "$3" "$4" "$repeat" <<'PY'
import sys
t_etex, t_zk = float(sys.argv[1]), float(sys.argv[2])
print("pages (etex): %s, best of %s runs" % (sys.argv[4], sys.argv[5]))
print("etex:  %.3f s" % t_etex)
print("zktex: %.3f s (exit status %s)" % (t_zk, sys.argv[3]))
print("ratio zktex/etex: %.2f" % (t_zk / t_etex if t_etex > 0 else float('nan')))
PY
}

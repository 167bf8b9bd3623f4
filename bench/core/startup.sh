#!/bin/sh
# Times whole process starts of programs that link the core library: each
# program is run N times, interleaved, with its output discarded; the best
# and the median wall time of each are printed, with /bin/true as the floor.
#   startup.sh PROGRAM [PROGRAM...]   (N from $RUNS, default 100)
set -u
[ $# -ge 1 ] || { echo "usage: startup.sh PROGRAM [PROGRAM...]"; exit 2; }
python3 - "${RUNS:-100}" /bin/true "$@" <<'PY'
import statistics, subprocess, sys, time
runs, programs = int(sys.argv[1]), sys.argv[2:]
times = {p: [] for p in programs}
for _ in range(runs):
    for p in programs:
        start = time.perf_counter()
        status = subprocess.call([p], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[p].append(time.perf_counter() - start)
        if status != 0:
            print("%s exited with status %d" % (p, status))
            sys.exit(1)
for p in programs:
    t = times[p]
    print("%-60s best %7.2f ms  median %7.2f ms" % (p, 1000 * min(t), 1000 * statistics.median(t)))
PY

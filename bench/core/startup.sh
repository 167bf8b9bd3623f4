#!/bin/sh
# Times whole process starts of programs that link the core library: each
# command is run N times, interleaved, with its output discarded; the best
# and the median wall time of each are printed, with /bin/true as the floor.
# A command with arguments is one quoted argument ("zktex --help").
#   startup.sh COMMAND [COMMAND...]   (N from $RUNS, default 100)
# With ZK_BENCH_SMOKE=1: each command once; fails when one exits non-zero
# or prints nothing; no times.
set -u
[ $# -ge 1 ] || { echo "usage: startup.sh COMMAND [COMMAND...]"; exit 2; }
python3 - "${RUNS:-100}" /bin/true "$@" <<'PY'
import os, shlex, statistics, subprocess, sys, time
runs, commands = int(sys.argv[1]), sys.argv[2:]
if os.environ.get("ZK_BENCH_SMOKE") == "1":
    for c in commands[1:]:
        out = subprocess.run(shlex.split(c), capture_output=True)
        if out.returncode != 0 or not (out.stdout or out.stderr):
            sys.exit("%s: exit status %d, %d bytes of output" % (c, out.returncode, len(out.stdout + out.stderr)))
        print("smoke: %s started and printed %d bytes" % (c, len(out.stdout + out.stderr)))
    sys.exit(0)
times = {c: [] for c in commands}
status = {}
for _ in range(runs):
    for c in commands:
        start = time.perf_counter()
        status[c] = subprocess.call(shlex.split(c), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        times[c].append(time.perf_counter() - start)
for c in commands:
    t = times[c]
    print("%-60s best %7.2f ms  median %7.2f ms  (exit status %d)"
          % (c, 1000 * min(t), 1000 * statistics.median(t), status[c]))
PY

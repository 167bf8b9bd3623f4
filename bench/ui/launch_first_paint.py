#!/usr/bin/env python3
"""Launch to first paint: marqel opening the sample article beside a bare Qt
main window, in the same run on the same X display (run it under
tests/tools/with-display.sh). Each program is started ROUNDS times (5 by
default), alternating; a launch ends when xdotool finds its window mapped and
visible. Prints the medians and their ratio, and fails when marqel takes more
than 1.5 s or more than three times the bare window. With ZK_BENCH_SMOKE=1:
each program launched once, no times.

    tests/tools/with-display.sh bench/ui/launch_first_paint.py \\
        build/bin/marqel build/bench/ui/bench_ui_bare_window samples/article/article.tex
"""

import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def launch(command, title, env):
    started = time.monotonic()
    process = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", title],
                               env=env, capture_output=True, timeout=30)
        took = time.monotonic() - started
        if found.returncode != 0:
            raise RuntimeError("no window named %r" % title)
        return took
    finally:
        process.terminate()
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            process.kill()


def main():
    marqel, bare, sample = sys.argv[1:4]
    smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
    rounds = 1 if smoke else int(os.environ.get("ROUNDS", "5"))
    if not shutil.which("xdotool") or not os.environ.get("DISPLAY"):
        print("launch_first_paint: needs xdotool and an X display (tests/tools/with-display.sh)")
        return 1
    home = tempfile.mkdtemp(prefix="zk-launch-")
    try:
        project = os.path.join(home, "article")
        os.makedirs(project)
        for name in os.listdir(os.path.dirname(os.path.abspath(sample))):
            shutil.copy(os.path.join(os.path.dirname(os.path.abspath(sample)), name), project)
        source = os.path.join(project, os.path.basename(sample))
        env = dict(os.environ)
        for key in ("DATA", "STATE", "CACHE", "CONFIG"):
            env["XDG_%s_HOME" % key] = os.path.join(home, key.lower())
        env["XDG_RUNTIME_DIR"] = os.path.join(home, "run")
        os.makedirs(env["XDG_RUNTIME_DIR"], mode=0o700)
        # One launch each first: the disk cache warm for both.
        launch([marqel, source], os.path.basename(source), env)
        launch([bare], "bare window", env)
        if smoke:
            print("smoke: marqel and the bare Qt window both showed their windows")
            return 0
        ours, peer = [], []
        for _ in range(rounds):
            ours.append(launch([marqel, source], os.path.basename(source), env))
            peer.append(launch([bare], "bare window", env))
        a, b = statistics.median(ours), statistics.median(peer)
        print("launch to first paint, median of %d: marqel %.3f s, bare window %.3f s, ratio %.2f" %
              (rounds, a, b, a / b))
        return 0 if a <= 1.5 and a <= 3 * b else 1
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

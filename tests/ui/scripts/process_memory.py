"""What a running process uses, read from /proc: its resident memory, its
processor time and its threads' states, for the scripts and benchmarks that
measure the application or wait for its runs."""

import os
import time


def status_kb(pid, field):
    """A field of /proc/PID/status in kB (VmRSS, VmHWM...); 0 once the
    process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def settle(pid, timeout=60.0):
    """Waits until the resident set has moved less than 1 MB over two
    seconds (the window's late work done), at most timeout seconds; answers
    it in MB."""
    samples = []
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        samples.append((time.monotonic(), status_kb(pid, "VmRSS")))
        recent = [kb for t, kb in samples if t >= samples[-1][0] - 2.0]
        if samples[-1][0] - samples[0][0] >= 2.0 and max(recent) - min(recent) < 1024:
            break
        time.sleep(0.2)
    return status_kb(pid, "VmRSS") / 1024.0


def cpu_seconds(pid):
    """The processor time the process has used so far; 0 once it is gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return 0.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def quiet(pid, timeout=120.0):
    """Waits until the process has used less than 5% of a core over a second
    (its runs ended: a run whose files the engine keeps on disk moves no
    memory while it works), at most timeout seconds; whether it got so."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        before = cpu_seconds(pid)
        time.sleep(1.0)
        if cpu_seconds(pid) - before < 0.05:
            return True
    return False


def thread_states(pid):
    """Each thread's scheduler state (R running or waiting for a core, S
    sleeping, ...), by thread id."""
    states = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/stat" % (pid, tid)) as f:
                states[tid] = f.read().rsplit(")", 1)[1].split()[0]
        except OSError:
            pass  # the thread ended meanwhile
    return states


def spinning_threads(pid, seconds=2.0, samples=40):
    """The threads that wanted a core at every look over the seconds: a loop
    that never waits, however little of a core a loaded machine gives it.
    The share of a core it gets would tell a spinning thread from an idle
    one only on an idle machine."""
    always = None
    for _ in range(samples):
        running = {tid for tid, state in thread_states(pid).items() if state == "R"}
        always = running if always is None else always & running
        time.sleep(seconds / samples)
    return always

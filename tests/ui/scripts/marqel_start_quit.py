#!/usr/bin/env python3
"""Starts marqel on Qt's offscreen platform under a throwaway home, waits until
its log file exists and a second more, sends SIGTERM and expects a clean exit
(status 0) once the work of the end has finished (within 15 seconds), with a
log that shows the launch before the termination and no step of the end
left behind."""

import glob
import os
import shutil
import signal
import subprocess
import sys
import time

from marqel_home import throwaway_home


def main():
    program = sys.argv[1]
    home, env = throwaway_home()
    try:
        process = subprocess.Popen([program], env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        log_text = ""
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if process.poll() is not None:
                print("marqel ended before it was asked to, status", process.returncode)
                print(process.stdout.read().decode(errors="replace"))
                return 1
            logs = glob.glob(os.path.join(home, "state", "*", "logs", "log.txt"))
            if logs:
                # The log is written in blocks: give the launch a moment.
                time.sleep(1)
                break
            time.sleep(0.05)
        else:
            process.kill()
            print("marqel wrote no log file")
            return 1
        sent = time.monotonic()
        process.send_signal(signal.SIGTERM)
        # The end waits for its work (the warm-ups' queues, the web work),
        # each step at most 5 s before it is left behind.
        try:
            status = process.wait(timeout=15)
        except subprocess.TimeoutExpired:
            process.kill()
            print("marqel did not end within 15 s of SIGTERM")
            return 1
        took = time.monotonic() - sent
        output = process.stdout.read().decode(errors="replace")
        if status != 0:
            print("marqel ended with status", status, "\n" + output)
            return 1
        with open(logs[0], encoding="utf-8", errors="replace") as f:
            log_text = f.read()
        launched = log_text.find("launched")
        if launched < 0 or log_text.find("terminating", launched) < 0:
            print("the log does not show the launch and then the termination:\n" + log_text)
            return 1
        if "work finished" not in log_text or "ending without waiting" in log_text:
            print("the work of the end did not finish before the process ended:\n" + log_text)
            return 1
        print("marqel launched, logged and quit with status 0 in %.2f s" % took)
        return 0
    finally:
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Runs zkinfo and checks that it ends with status 0 and prints one JSON
document (read by Python's own json module) whose facts agree with what
Python sees of the same machine.

    check_zkinfo.py ZKINFO
"""
import json
import os
import platform
import subprocess
import sys


def main():
    run = subprocess.run([sys.argv[1]], capture_output=True, text=True, timeout=60)
    problems = []
    if run.returncode != 0:
        problems.append(f"exit status {run.returncode}")
    try:
        facts = json.loads(run.stdout)
    except ValueError as error:
        print(f"FAIL: not a JSON document ({error}):\n{run.stdout}")
        return 1
    expected = {
        "application": "Marqel",
        "home_folder": os.path.expanduser("~"),
        "little_endian": sys.byteorder == "little",
        "hardware_model": platform.machine(),
        "computer_name": platform.node().split(".")[0],
    }
    for key, value in expected.items():
        if facts.get(key) != value:
            problems.append(f"{key} is {facts.get(key)!r}, expected {value!r}")
    if not isinstance(facts.get("version"), str) or not facts["version"]:
        problems.append("no version")
    if "Debian" in open("/etc/os-release").read() and "Debian" not in facts.get("os_version", ""):
        problems.append(f"os_version {facts.get('os_version')!r} does not name Debian")
    count = facts.get("environment_variables")
    if not isinstance(count, int) or count <= 0:
        problems.append(f"environment_variables is {count!r}")
    if run.stderr:
        problems.append(f"wrote to standard error: {run.stderr!r}")
    for p in problems:
        print("FAIL:", p)
    if not problems:
        print("ok:", json.dumps(facts, ensure_ascii=False))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

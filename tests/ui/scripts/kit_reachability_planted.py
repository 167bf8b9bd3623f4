#!/usr/bin/env python3
"""The reach check finds a function that no program calls.

A library of two functions, one of which main() calls, is compiled the way
the interface and application libraries are (a section for each function)
and linked with --gc-sections; kit_reachability.py's function check must
name the other one and fail, and pass once it is gone.

    kit_reachability_planted.py <C++ compiler>"""

import io
import os
import shutil
import subprocess
import sys
import tempfile
from contextlib import redirect_stdout

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import kit_reachability  # noqa: E402

LIBRARY = """namespace qd {
int reachedFunction(int x) { return x + 1; }
%s
}
"""
PLANTED = "int plantedFunction(int x) { return x * 3; }"
PROGRAM = """namespace qd { int reachedFunction(int x); }
int main(int argc, char **) { return qd::reachedFunction(argc) == 2 ? 0 : 1; }
"""


def build(compiler, folder, planted):
    library = os.path.join(folder, "library.cpp")
    with open(library, "w") as f:
        f.write(LIBRARY % (PLANTED if planted else ""))
    program = os.path.join(folder, "main.cpp")
    with open(program, "w") as f:
        f.write(PROGRAM)
    objects = os.path.join(folder, "library.o")
    archive = os.path.join(folder, "liblibrary.a")
    executable = os.path.join(folder, "program")
    if os.path.exists(archive):
        os.remove(archive)
    for command in ([compiler, "-O2", "-ffunction-sections", "-fdata-sections", "-c", library, "-o", objects],
                    ["ar", "rcs", archive, objects],
                    [compiler, "-O2", program, archive, "-Wl,--gc-sections", "-o", executable]):
        run = subprocess.run(command, capture_output=True, text=True)
        if run.returncode != 0:
            print("%s failed: %s" % (" ".join(command), run.stderr))
            return None
    return archive, executable


def check(nm, archive, executable):
    out = io.StringIO()
    with redirect_stdout(out):
        failed = kit_reachability.unreached_functions(nm, [archive], [executable])
    return failed, out.getvalue()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    compiler = sys.argv[1]
    nm = shutil.which("nm")
    if nm is None:
        print("nm (binutils) is missing")
        return 1
    with tempfile.TemporaryDirectory() as folder:
        # The product's list of functions still to be wired is not this
        # library's.
        kit_reachability.PENDING_FUNCTIONS = os.path.join(folder, "pending.txt")
        ok = True
        built = build(compiler, folder, True)
        if built is None:
            return 1
        failed, report = check(nm, *built)
        print(report, end="")
        if not failed or "unreached function: qd::plantedFunction(int)" not in report:
            print("the planted function was not reported")
            ok = False
        if "qd::reachedFunction" in report:
            print("the function main() calls was reported")
            ok = False
        built = build(compiler, folder, False)
        if built is None:
            return 1
        failed, report = check(nm, *built)
        print(report, end="")
        if failed:
            print("the check failed with every function reached")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())

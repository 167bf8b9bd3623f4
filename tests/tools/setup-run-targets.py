#!/usr/bin/env python3
"""The README's run command (`tools/setup.sh run`) builds only the targets its
run step names. Every file the build puts among the application's resources
(<build>/share/marqel: the bundle list, the index of bundles, the templates,
icons, ...) must come out of those targets, or the application started by that
command reads a resource that was never made (the bundle list read as missing,
Preferences > Typesetting > Bundles empty). So must every module the build
puts in <build>/lib that the programs open when they first need it (the
engine's PDF module, which finishes every PDF file of the built-in engine; the
guide's web view): without it the application's typeset fails. Ninja's own
graph of the build is the judge: each such file lies below one of the run
targets, however deep.

    setup-run-targets.py SOURCE_DIR BUILD_DIR NINJA
"""
import os
import re
import shlex
import subprocess
import sys


def run_targets(setup):
    """The targets of the run step of tools/setup.sh."""
    text = open(setup, encoding="utf-8").read()
    step = re.search(r"^\s*run\)\s*$(.*?)^\s*;;\s*$", text, re.S | re.M)
    if not step:
        sys.exit("setup-run-targets: tools/setup.sh has no run step")
    call = re.search(r"^\s*configure_and_build_targets\s+(.*)$", step.group(1), re.M)
    if not call:
        sys.exit("setup-run-targets: the run step builds no list of targets")
    words = shlex.split(call.group(1))
    if len(words) < 2:
        sys.exit("setup-run-targets: the run step's target list is missing")
    return words[1].split()


def ninja(ninja_program, build, *arguments):
    run = subprocess.run([ninja_program, "-C", build, *arguments], capture_output=True, text=True, timeout=120)
    if run.returncode != 0:
        sys.exit("setup-run-targets: ninja %s failed: %s" % (" ".join(arguments), run.stderr.strip() or run.stdout))
    return run.stdout.splitlines()


def main():
    source, build, ninja_program = sys.argv[1:4]
    targets = run_targets(os.path.join(source, "tools", "setup.sh"))
    known = set(line.split(":", 1)[0] for line in ninja(ninja_program, build, "-t", "targets", "all"))
    unknown = [t for t in targets if t not in known]
    if unknown:
        print("setup-run-targets: the run step names targets the build does not have: " + " ".join(unknown))
        return 1
    resources = sorted(t for t in known
                       if t.startswith("share/marqel/") or (t.startswith("lib/") and t.endswith(".so")))
    if not resources:
        print("setup-run-targets: the build puts nothing in share/marqel")
        return 1
    # Every node of the graph below the run targets, as ninja names it.
    graph = "\n".join(ninja(ninja_program, build, "-t", "graph", *targets))
    built = set(re.findall(r'\[label="([^"]*)"', graph)) | set(targets)
    missing = [r for r in resources if r not in built]
    if missing:
        print("setup-run-targets: `tools/setup.sh run` builds " + " ".join(targets) +
              ", which leave out these resources of the application:")
        for r in missing:
            print("  " + r)
        return 1
    print("setup-run-targets: %d resources, all built by: %s" % (len(resources), " ".join(targets)))
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""A project whose folder holds virtual fonts that call themselves, opened in
marqel on a virtual display: a copy of TeX Live's ptmr7t.vf whose local font
is itself, and two copies that call each other (made with vftovp and
vptovf). The live typeset on opening used to recurse through the packets
until the engine's thread ran out of stack, which took the whole
application down.

Each time the window comes up, the typeset ends with pdfTeX's message ("TeX
capacity exceeded, sorry [max level recursion of virtual fonts=10]"): the
typeset bar counts the error, pressing the count (as a screen reader does)
shows it in the issue table, and marqel is still running and answers AT-SPI.

    marqel_virtual_font_loop.py <marqel> [screenshot folder]
    (under tests/tools/with-display.sh)"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (screenshot, cannot_run, Checks, Run, display_home, do_action, named, project_window, report,  # noqa: E402
                          text_of, wait_for, walk)

MESSAGE = "TeX capacity exceeded, sorry [max level recursion of virtual fonts=10]"


def run_tool(*arguments, cwd=None):
    return subprocess.run(list(arguments), cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=60).returncode == 0


def make_fonts(folder):
    """zkselfvf calling itself, zkringa and zkringb calling each other; False
    when TeX Live's tools cannot make them."""
    found = subprocess.run(["kpsewhich", "ptmr7t.vf", "ptmr7t.tfm"], stdout=subprocess.PIPE, timeout=60)
    paths = found.stdout.decode().split()
    if len(paths) != 2:
        return False
    scratch = tempfile.mkdtemp(prefix="zk-vf-")
    try:
        if not run_tool("vftovp", paths[0], paths[1], os.path.join(scratch, "ptmr7t.vpl")):
            return False
        with open(os.path.join(scratch, "ptmr7t.vpl")) as f:
            lines = [line for line in f.read().split("\n") if "FONTCHECKSUM" not in line]
        text = "\n".join(lines)
        if "(FONTNAME ptmr8r)" not in text:
            return False
        for name, calls in (("zkselfvf", "zkselfvf"), ("zkringa", "zkringb"), ("zkringb", "zkringa")):
            with open(os.path.join(scratch, name + ".vpl"), "w") as f:
                f.write(text.replace("(FONTNAME ptmr8r)", "(FONTNAME %s)" % calls))
            if not run_tool("vptovf", name + ".vpl", name + ".vf", name + ".tfm", cwd=scratch):
                return False
            for extension in (".vf", ".tfm"):
                shutil.copy(os.path.join(scratch, name + extension), folder)
        return True
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def issue_cells(app):
    table = named(app, "Typeset Issue Table", "tree")
    cells = []
    for node in walk(table) if table is not None else []:
        try:
            if node.getRoleName() == "table cell":
                cells.append(node.name or "")
        except Exception:
            continue
    return cells


def error_count(app):
    button = named(app, "Typeset Errors Count", "push button")
    try:
        return int(text_of(button)) if button is not None else 0
    except (ValueError, Exception):
        return 0


def main():
    status = cannot_run("vftovp", "vptovf", "kpsewhich")
    if status is not None:
        return status
    program = sys.argv[1]
    pictures = sys.argv[2] if len(sys.argv) > 2 else None
    check = Checks()
    home, env = display_home()
    outputs = []
    try:
        for font in ("zkselfvf", "zkringa"):
            folder = os.path.join(home, font)
            os.makedirs(folder)
            if not check(make_fonts(folder), "vftovp and vptovf could not make the fonts"):
                break
            root = os.path.join(folder, "main.tex")
            with open(root, "w") as f:
                f.write("\\documentclass{article}\n\\font\\looped=%s\n\\begin{document}\n"
                        "Before {\\looped Loop} after.\n\\end{document}\n" % font)
            run = Run(program, env, [root])
            try:
                app = run.accessible(60)
                if not check(app is not None, "%s: AT-SPI does not see marqel:\n%s" % (font, run.text()[-3000:])):
                    continue
                if not check(wait_for(lambda: project_window(app, root) is not None, 60),
                             "%s: no project window" % font):
                    continue
                # The live typeset on opening meets the fonts (a crash ends
                # the wait).
                counted = wait_for(lambda: run.process.poll() is not None or error_count(app) > 0, 120) and \
                    run.process.poll() is None
                check(run.process.poll() is None, "%s: marqel ended (status %s):\n%s"
                      % (font, run.process.returncode, run.text()[-3000:]))
                if not check(counted, "%s: the typeset bar counts no error" % font):
                    continue
                do_action(named(app, "Typeset Errors Count", "push button"))
                shown = wait_for(lambda: any(MESSAGE in cell for cell in issue_cells(app)), 30)
                check(shown, "%s: the issue table lacks the message: %r" % (font, issue_cells(app)))
                time.sleep(1)
                screenshot(pictures, "marqel-virtual-font-loop-" + font)
                # Still running and answering, a few seconds on.
                started = time.monotonic()
                answered = app.childCount > 0
                check(answered and time.monotonic() - started < 1.0, "%s: AT-SPI did not answer" % font)
                time.sleep(3)
                check(run.process.poll() is None, "%s: marqel ended after the typeset:\n%s"
                      % (font, run.text()[-3000:]))
                if shown:
                    print("%s: the window shows %r and stays up" %
                          (font, [cell for cell in issue_cells(app) if MESSAGE in cell][0]))
            finally:
                outputs.append((font, run.text()))
                run.close()
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return report(check.failures, outputs, "virtual fonts that call themselves end the typeset with an error")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Projects and support folders that used to take marqel down, opened in
marqel on a virtual display, each made here in a few kilobytes:

- a PDF whose SyncTeX file holds 600,000 sibling records on one page
  (17 KB compressed), and one whose SyncTeX file is a gzip bomb;
- a project that inputs a link to /dev/zero;
- a project that inputs a FIFO and a socket, whose bibliography is a FIFO
  and whose PDF is a FIFO, and a FIFO and a socket opened as the document
  itself;
- a support folder whose autocompletion file, settings file and app state
  are sparse files of 500 MB, and whose priority database is one of 100 MB;
- a support folder whose autocompletion file is a link to /dev/zero, whose
  settings file is a FIFO and whose user defaults are a socket.

Each time the project window comes (or, for a document that cannot be
opened, the application), a screen reader's call (AT-SPI) is answered
within a second, the peak resident memory (VmHWM) stays under 1 GB, and
the reason is logged naming the file; the oversized and special state
files are set aside beside themselves.

    marqel_hostile_files.py <marqel>   (under tests/tools/with-display.sh)"""

import glob
import gzip
import os
import re
import shutil
import socket
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import cannot_run, Checks, Run, display_home, peak_kb, report, wait_for, walk  # noqa: E402

ROOT = "\\documentclass{article}\n\\begin{document}\nHostile files.\n\\end{document}\n"
GIGABYTE_KB = 1024 * 1024


def tiny_pdf(path):
    """A one-page PDF with a correct cross-reference table."""
    objects = [b"<< /Type /Catalog /Pages 2 0 R >>",
               b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>"]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for number, body in enumerate(objects, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % number + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objects) + 1)
    for offset in offsets:
        out += b"%010d 00000 n \n" % offset
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objects) + 1, xref)
    with open(path, "wb") as f:
        f.write(out)


def synctex_page(folder, body):
    return ("SyncTeX Version:1\nInput:1:%s/main.tex\nOutput:pdf\nMagnification:1000\nUnit:1\n"
            "X Offset:0\nY Offset:0\nContent:\n!100\n{1\n[1,1:0,0:100,100,0\n%s]\n}1\n"
            "Postamble:\nCount:1\n!100\nPost scriptum:\n" % (folder, body))


def project(home, name, files):
    folder = os.path.join(home, name)
    os.makedirs(folder)
    with open(os.path.join(folder, "main.tex"), "w") as f:
        f.write(files.pop("main.tex", ROOT))
    for file, make in files.items():
        make(os.path.join(folder, file))
    return os.path.join(folder, "main.tex")


def write_wide(path):
    folder = os.path.dirname(path)
    with gzip.open(path, "wt") as f:
        f.write(synctex_page(folder, "g1,1:0,10\n" * 600000))


def write_bomb(path):
    # 400 gzip members of 1 MiB of blanks: 400 MiB inflated, 400 KB on disk.
    member = gzip.compress(b" " * (1 << 20), 9)
    with open(path, "wb") as f:
        for _ in range(400):
            f.write(member)


def sparse(path, size):
    with open(path, "wb") as f:
        f.truncate(size)


def make_socket(path):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as listener:
        listener.bind(path)


def refused(path, kind):
    """The application's own refusal of a special file, naming it."""
    return re.escape(path) + r"'.*not a regular file but " + kind


def names_under(app):
    names = []
    for node in walk(app):
        try:
            names.append(node.name or "")
        except Exception:
            continue
    return names


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()
    failures = check.failures

    home, env = display_home()
    outputs = []

    def opened(path, label, after=None, window=True):
        """Runs marqel on the path until its window answers (or, without a
        window, the application); then `after`."""
        run = Run(program, env, [path])
        try:
            app = run.accessible(60)
            if not check(app is not None, "%s: AT-SPI does not see marqel:\n%s" % (label, run.text()[-3000:])):
                return
            pattern = r"window made for .*" + re.escape(os.path.basename(os.path.dirname(path)))
            if window and not check(wait_for(lambda: re.search(pattern, run.text()), 60),
                                    "%s: no project window:\n%s" % (label, run.text()[-3000:])):
                return
            # The window is made before the screen reader hears of it.
            if not check(wait_for(lambda: app.childCount > 0 and app.getChildAtIndex(0) is not None, 60),
                         "%s: AT-SPI shows no window:\n%s" % (label, run.text()[-3000:])):
                return
            # The window answers a screen reader at once, while whatever it
            # reads goes on elsewhere; a few times, over some seconds.
            slowest = 0.0
            for _ in range(10):
                for call in (lambda: app.childCount, lambda: app.getChildAtIndex(0).name):
                    started = time.monotonic()
                    call()
                    slowest = max(slowest, time.monotonic() - started)
                time.sleep(0.3)
            check(slowest < 1.0, "%s: an AT-SPI call took %.2f s" % (label, slowest))
            if after:
                after(app, run)
            peak = peak_kb(run.process.pid)
            check(0 < peak < GIGABYTE_KB, "%s: peak resident memory %d KB" % (label, peak))
            check(run.process.poll() is None, "%s: marqel ended:\n%s" % (label, run.text()[-3000:]))
            print("%s: the window answered (slowest AT-SPI call %.2f s), peak %d MB" % (label, slowest, peak // 1024))
        finally:
            outputs.append((label, run.text()))
            run.close()

    def sync_refused(reason):
        # (The jumps' own message is the project controller's test: here the
        # live preview soon replaces the PDF found on disk, with its own data.)
        def after(app, run):
            check(wait_for(lambda: "SyncTeX data of" in run.text() and reason in run.text(), 30),
                  "the refused SyncTeX file was not logged (%s):\n%s" % (reason, run.text()[-3000:]))
        return after

    try:
        wide = project(home, "wide", {"main.pdf": tiny_pdf, "main.synctex.gz": write_wide})
        check(os.path.getsize(os.path.join(home, "wide", "main.synctex.gz")) < 64 * 1024, "the wide file is large")
        opened(wide, "600,000 sibling records", sync_refused("too large"))
        bomb = project(home, "bomb", {"main.pdf": tiny_pdf, "main.synctex.gz": write_bomb})
        opened(bomb, "gzip bomb", sync_refused("too large"))
        def said(*refusals):
            """Each (path, kind) refused in the log, by the application itself."""
            def after(app, run):
                for path, kind in refusals:
                    check(wait_for(lambda: re.search(refused(path, kind), run.text()), 60),
                          "%s was not refused as %s with a message:\n%s" % (path, kind, run.text()[-3000:]))
            return after

        zero = project(home, "zero", {
            "main.tex": "\\documentclass{article}\n\\begin{document}\nZero: \\input{zero}\n\\end{document}\n",
            "zero.tex": lambda path: os.symlink("/dev/zero", path)})
        opened(zero, "\\input of /dev/zero", said((os.path.join(os.path.dirname(zero), "zero.tex"), "a device")))
        specials = project(home, "specials", {
            "main.tex": "\\documentclass{article}\n\\begin{document}\nPipes: \\input{pipe} \\input{plug}\n"
                        "\\bibliographystyle{plain}\\bibliography{refs}\n\\end{document}\n",
            "pipe.tex": os.mkfifo, "plug.tex": make_socket, "refs.bib": os.mkfifo, "main.pdf": os.mkfifo})
        folder = os.path.dirname(specials)
        opened(specials, "\\input of a FIFO and a socket, a FIFO bibliography",
               said((os.path.join(folder, "pipe.tex"), "a FIFO"), (os.path.join(folder, "plug.tex"), "a socket"),
                    (os.path.join(folder, "refs.bib"), "a FIFO"), (os.path.join(folder, "main.pdf"), "a FIFO")))
        # A special file opened as the document: no project window, but the
        # application answers and says why.
        for name, make, kind in (("lone.tex", os.mkfifo, "a FIFO"), ("lone-socket.tex", make_socket, "a socket")):
            path = os.path.join(folder, name)
            make(path)
            opened(path, "%s opened as the document" % kind, said((path, kind)), window=False)

        # The support folder, as the first runs made it.
        support = [p for p in glob.glob(os.path.join(home, "data", "*")) if os.path.isdir(p)]
        if check(len(support) == 1, "no single support folder: %s" % support):
            big = {"autocompleted_commands.txt": 500 << 20, ".marqel.settings.json": 500 << 20,
                   "appstate.json": 500 << 20, "priority.db": 100 << 20}
            for name, size in big.items():
                sparse(os.path.join(support[0], name), size)

            def set_aside(app, run):
                text = run.text()
                check("autocompleted_commands.txt' is larger than" in text,
                      "the large autocompletion file was not logged")
                for name in (".marqel.settings.json", "appstate.json", "priority.db"):
                    check(glob.glob(os.path.join(support[0], name + ".bad-*")),
                          "%s was not set aside: %s" % (name, os.listdir(support[0])))
            plain = project(home, "plain", {})
            opened(plain, "oversized state files", set_aside)

            # Special files in their places: each refused with one line
            # naming it; the settings and user defaults set aside.
            for name in list(big) + ["userdefaults.json"]:
                for stale in glob.glob(os.path.join(support[0], name + "*")):
                    os.unlink(stale)
            commands = os.path.join(support[0], "autocompleted_commands.txt")
            settings = os.path.join(support[0], ".marqel.settings.json")
            defaults = os.path.join(support[0], "userdefaults.json")
            os.symlink("/dev/zero", commands)
            os.mkfifo(settings)
            make_socket(defaults)

            def specials_refused(app, run):
                said((commands, "a device"), (settings, "a FIFO"), (defaults, "a socket"))(app, run)
                text = run.text()
                for path in (commands, settings, defaults):
                    lines = [line for line in text.splitlines() if path + "'" in line]
                    check(len(lines) == 1, "%s: %d log lines name it:\n%s" % (path, len(lines), "\n".join(lines)))
                for name in (".marqel.settings.json", "userdefaults.json"):
                    check(glob.glob(os.path.join(support[0], name + ".bad-*")),
                          "%s was not set aside: %s" % (name, os.listdir(support[0])))
            opened(plain, "special state files", specials_refused)
    finally:
        shutil.rmtree(home, ignore_errors=True)
    return report(failures, outputs, "every hostile file cost only its own feature")


if __name__ == "__main__":
    sys.exit(main())

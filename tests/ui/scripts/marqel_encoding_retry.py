#!/usr/bin/env python3
"""A file that is not UTF-8 opened in marqel on a virtual display, through a
screen reader's eyes (AT-SPI), the files made by python3:

- A Shift-JIS file: marqel asks for its encoding ("Marqel Encoding
  Chooser"); none of its encodings is Japanese, so the user cancels: no
  window, the file's bytes and the settings' encoding as they were.
- A Latin-1 file with \\usepackage[latin1]{inputenc}, handed over by a
  second launch: the chooser comes with "Western (ISO Latin 1)" selected and
  its preview equal to python3's latin-1 reading; Open gives a project window
  whose editor shows that same text; the settings' encoding is now Latin 1
  (python's json reads it), the file's bytes are as they were, and a copy of
  them lies beside it ("-encoding-backup").

    marqel_encoding_retry.py <marqel>   (under tests/tools/with-display.sh)"""

import glob
import json
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (cannot_run, Checks, Run, child_names, close_runs, display_home, do_action, named,  # noqa: E402
                          report, selected_names, text_of, text_view, wait_for)

CHOOSER = "Marqel Encoding Chooser"
LATIN1_TEXT = ("\\documentclass{article}\n\\usepackage[latin1]{inputenc}\n\\begin{document}\n"
               "Caf\u00e9 cr\u00e8me, Gr\u00f6\u00dfe, na\u00efvet\u00e9: \u00bd \u00b0C, \u00a7 3 \u00bf?\n"
               "\\end{document}\n")
SJIS_TEXT = "\\documentclass{article}\n\\begin{document}\n\u65e5\u672c\u8a9e\u306e\u30c6\u30ad\u30b9\u30c8\n\\end{document}\n"
# The platform number of ISO Latin 1 (the settings file keeps it).
LATIN1_NUMBER = 0x0201


def settings_encoding(home):
    found = glob.glob(os.path.join(home, "data", "*", ".marqel.settings.json"))
    if not found:
        return None
    with open(found[0]) as f:
        return json.load(f).get("extended_encoding")


def main():
    status = cannot_run()
    if status is not None:
        return status
    program = sys.argv[1]
    check = Checks()

    home, env = display_home()
    latin1 = os.path.join(home, "latin", "these.tex")
    sjis = os.path.join(home, "nihongo", "ronbun.tex")
    for path, text, codec in ((latin1, LATIN1_TEXT, "latin-1"), (sjis, SJIS_TEXT, "shift_jis")):
        os.makedirs(os.path.dirname(path))
        with open(path, "wb") as f:
            f.write(text.encode(codec))
    latin1_bytes = open(latin1, "rb").read()
    sjis_bytes = open(sjis, "rb").read()
    # The oracle: python3's own readings of the bytes.
    latin1_read = latin1_bytes.decode("latin-1")
    first = Run(program, env, [sjis])
    try:
        app = first.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        chooser = None

        def find_chooser():
            nonlocal chooser
            chooser = named(app, CHOOSER)
            return chooser is not None

        if check(wait_for(find_chooser, 60), "no encoding chooser for the Shift-JIS file:\n" + first.text()):
            offered = child_names(named(chooser, "Encodings"))
            check(offered and not any("Japan" in name for name in offered),
                  "the offered encodings: %s" % offered)
            check(not any("UTF8" in name for name in offered), "UTF-8, which failed, is offered again")
            cancel = named(chooser, "Cancel", "push button")
            check(cancel is not None and do_action(cancel), "Cancel could not be pressed")
            check(wait_for(lambda: named(app, CHOOSER) is None, 20), "the chooser stayed after Cancel")
            check(wait_for(lambda: "was not chosen" in first.text(), 10), "the cancel was not logged")
        check(not re.search(r"window made for .*ronbun\.tex", first.text()), "a window opened on the cancelled file")
        check(open(sjis, "rb").read() == sjis_bytes, "the Shift-JIS file changed")
        check(settings_encoding(home) in (None, 0x08000100, 134217984),
              "the settings' encoding changed on a cancel: %r" % settings_encoding(home))

        # The Latin-1 file through a second launch.
        second = subprocess.run([program, latin1], env=env, capture_output=True, timeout=60)
        check(second.returncode == 0 and b"running already" in second.stdout,
              "the second launch did not hand over: %r" % second.stdout)
        chooser = None
        if check(wait_for(find_chooser, 60), "no encoding chooser for the Latin-1 file:\n" + first.text()):
            check(selected_names(named(chooser, "Encodings")) == ["Western (ISO Latin 1)"],
                  "selected: %s" % selected_names(named(chooser, "Encodings")))
            preview = named(chooser, "Encoding Preview")
            check(preview is not None and text_of(preview) == latin1_read,
                  "the preview differs from python's reading: %r" % (text_of(preview) if preview else None))
            opener = named(chooser, "Open", "push button")
            check(opener is not None and do_action(opener), "Open could not be pressed")
        opened = wait_for(lambda: re.search(r"window made for .*these\.tex", first.text()), 60)
        check(opened, "no window on the Latin-1 file:\n" + first.text())
        view = None

        def editor_shows():
            nonlocal view
            view = text_view(app)
            return view is not None and text_of(view) == latin1_read

        check(wait_for(editor_shows, 30),
              "the editor shows %r, python reads %r" % (text_of(view) if view else None, latin1_read))
        check(wait_for(lambda: settings_encoding(home) == LATIN1_NUMBER, 10),
              "the settings' encoding is %r" % settings_encoding(home))
        check(open(latin1, "rb").read() == latin1_bytes, "the Latin-1 file's bytes changed")
        backup = os.path.join(os.path.dirname(latin1), "these-encoding-backup.tex")
        check(wait_for(lambda: os.path.exists(backup) and open(backup, "rb").read() == latin1_bytes, 10),
              "no backup copy of the Latin-1 bytes")
        check(first.stop() == 0, "marqel did not end cleanly")
    except RuntimeError:
        pass
    finally:
        outputs = close_runs([first], home)
    return report(check.failures, outputs, "the Shift-JIS file was asked about and left alone; the Latin-1 file opened as python reads it", tail=6000)


if __name__ == "__main__":
    sys.exit(main())

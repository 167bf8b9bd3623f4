#!/usr/bin/env python3
"""The chaos run's bookkeeping of the window's insertions, against a stand-in
editor: an insertion whose accessibility call fails after the window made it
(its answer came too late) leaves characters the script must never type
again; a call that fails before (the text's length could not be read) leaves
none. At the end no code point is in the text twice, the confirmed
insertions are all there, and the failed ones are set apart, not counted
as typed.

    check_chaos_marks.py"""

import os
import random
import sys
from collections import Counter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from chaos_marks import WindowTypist  # noqa: E402


class LateAnswer(Exception):
    pass


class StandInEditor:
    """queryText and queryEditableText of one editor; each insertion's
    fate is taken from `fates`: "ok", "late" (made, then the call fails) or
    "unread" (the length cannot be read: nothing is made)."""

    def __init__(self, fates):
        self.text = "\\begin{document}x\\end{document}"
        self.fates = list(fates)
        self.fate = None

    def queryText(self):
        self.fate = self.fates.pop(0) if self.fates else "ok"
        if self.fate == "unread":
            raise LateAnswer("Did not receive a reply")
        return self

    @property
    def characterCount(self):
        return len(self.text.encode("utf-16-le")) // 2

    def queryEditableText(self):
        return self

    def insertText(self, offset, text, units):
        self.text = self.text[:offset] + text + self.text[offset:]
        if self.fate == "late":
            raise LateAnswer("Did not receive a reply")


def main():
    failures = []
    cases = [
        ("every call answered", ["ok"] * 6),
        ("late answers between answered ones", ["ok", "late", "late", "ok", "late", "ok"]),
        ("a length that could not be read", ["ok", "unread", "ok"]),
        ("all late", ["late"] * 4),
    ]
    for name, fates in cases:
        editor = StandInEditor(fates)
        typist = WindowTypist(0xE000)
        rng = random.Random(3)
        for _ in fates:
            typist.insert(editor, rng)
        marks = [ord(c) for c in editor.text if 0xE000 <= ord(c) < 0xF800]
        twice = sorted(p for p, n in Counter(marks).items() if n > 1)
        missing = sorted(typist.confirmed() - set(marks))
        late = sum(1 for f in fates if f == "late")
        unread = sum(1 for f in fates if f == "unread")
        problems = []
        if twice:
            problems.append("characters twice in the text: %s" % [hex(p) for p in twice])
        if missing:
            problems.append("confirmed characters missing: %s" % [hex(p) for p in missing])
        if typist.confirmed() & typist.uncertain:
            problems.append("a character both confirmed and failed")
        if (late or unread) and not typist.uncertain:
            problems.append("failed calls not set apart")
        if not late and not unread and typist.uncertain:
            problems.append("answered calls set apart")
        # A late call's characters are in the text; an unread one's are not.
        if len(typist.uncertain & set(marks)) == 0 and late:
            problems.append("the late insertions are not in the stand-in's text")
        if problems:
            failures.append("%s: %s" % (name, "; ".join(problems)))
    for failure in failures:
        print("FAIL:", failure)
    if not failures:
        print("the window's insertions: %d cases, no character given out twice" % len(cases))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

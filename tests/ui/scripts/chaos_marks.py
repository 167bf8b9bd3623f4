"""The window's insertions in the cloud chaos run: each inserted character
is a code point of its own, never given out twice, so that its fate can be
followed.

An accessibility call whose answer comes too late (the window's main thread
busy for longer than the bridge waits) fails on the caller's side, yet the
window still carries it out when it gets to it: the characters of a failed
insertion may be in the text, once, or not at all. They are never given out
again (else one character would be typed twice by the script itself), and
they are not counted lost when absent."""

import time


class WindowTypist:
    """Inserts blocks of fresh code points into the window's editor."""

    def __init__(self, first_mark, started=None):
        self.next_mark = first_mark
        self.started = time.monotonic() if started is None else started
        # (code point, when shown) of every insertion the window confirmed.
        self.shown = []
        # The code points of insertions whose call failed.
        self.uncertain = set()
        # What the window was given to type: when, where and into how long a
        # text, or why the call failed.
        self.typed = []

    def insert(self, view, rng):
        """One insertion of 1-4 characters at a random offset; true when the
        window confirmed it."""
        count = rng.randint(1, 4)
        first = self.next_mark
        # Given out now, whatever the call's fate.
        self.next_mark += count
        inserted = "".join(chr(first + i) for i in range(count))
        length = None
        try:
            length = view.queryText().characterCount
            offset = rng.randint(0, length)
            # The length is counted as the window's text counts, in UTF-16
            # units: a plane-16 character is two of them (a count of code
            # points would cut the text short).
            units = len(inserted.encode("utf-16-le")) // 2
            view.queryEditableText().insertText(offset, inserted, units)
        except Exception as error:
            self.uncertain.update(range(first, first + count))
            reason = (str(error).splitlines() or [type(error).__name__])[0][:100]
            self.typed.append("%.2f %X+%d failed%s: %s" % (
                time.monotonic() - self.started, first, count,
                "" if length is None else " (into %d)" % length, reason))
            return False
        shown_at = time.monotonic()
        self.typed.append("%.2f %X+%d at %d of %d" % (shown_at - self.started, first, count, offset, length))
        self.shown.extend((first + i, shown_at) for i in range(count))
        return True

    def confirmed(self):
        return set(p for p, _ in self.shown)

    def last_shown(self):
        return max((at for _, at in self.shown), default=0.0)

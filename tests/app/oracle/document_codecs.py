#!/usr/bin/env python3
"""Reference bytes for the document reading and writing tests, made with
python3's own codecs.

  document_codecs.py sample CODEC FOLDER
      writes FOLDER/sample.bin (a text in CODEC), FOLDER/sample.utf8 (the same
      text in UTF-8) and, when CODEC has bytes it cannot decode,
      FOLDER/bad.bin (a valid start followed by such bytes); prints "bad" or
      "nobad".
  document_codecs.py texlive LIMIT
      prints up to LIMIT TeX Live .tex files (sorted) that are UTF-8 in NFC
      and hold characters beyond ASCII that Latin-1 can hold.
  document_codecs.py rewrite PATH TEXT SECONDS
      replaces PATH with TEXT (UTF-8) and moves its time SECONDS ahead.
  document_codecs.py touch PATH SECONDS
      only moves the file's time.
"""
import os
import sys
import unicodedata

UNICODE_SAMPLE = ("Grüße, café, naïve – “quotes” ½ € ß\n"
                  "Ελληνικά, русский, עברית, العربية\n"
                  "中文 日本語 한국어 \U0001F600 \U0001D400\n"
                  "\\section{Ünïcödé} $\\alpha$ % comment\n")


def sample(codec, folder):
    if codec.startswith("utf"):
        text = unicodedata.normalize("NFC", UNICODE_SAMPLE)
    else:
        chars = []
        for byte in [9, 10] + list(range(0x20, 0x7F)) + list(range(0x80, 0x100)):
            try:
                c = bytes([byte]).decode(codec)
            except UnicodeDecodeError:
                continue
            if unicodedata.normalize("NFC", c) == c and unicodedata.category(c) != "Cc" or c in "\t\n":
                chars.append(c)
        text = "".join(chars) + "\n"
        text = unicodedata.normalize("NFC", text)
    data = text.encode(codec)
    with open(os.path.join(folder, "sample.bin"), "wb") as f:
        f.write(data)
    with open(os.path.join(folder, "sample.utf8"), "wb") as f:
        f.write(text.encode("utf-8"))
    bad = None
    if codec == "utf-8":
        bad = b"valid \xff\xfe"
    elif codec in ("utf-16-le", "utf-16-be"):
        lone = b"\x00\xd8" if codec.endswith("le") else b"\xd8\x00"
        bad = "ok".encode(codec) + lone + "a".encode(codec)
    elif codec in ("utf-32-le", "utf-32-be"):
        bad = "ok".encode(codec) + (0x110000).to_bytes(4, "little" if codec.endswith("le") else "big")
    else:
        for byte in range(0x80, 0x100):
            try:
                bytes([byte]).decode(codec)
            except UnicodeDecodeError:
                bad = b"ok " + bytes([byte])
                break
    if bad is not None:
        try:
            bad.decode(codec)
            raise SystemExit("bytes meant to be undecodable decode")
        except UnicodeDecodeError:
            pass
        with open(os.path.join(folder, "bad.bin"), "wb") as f:
            f.write(bad)
        print("bad")
    else:
        print("nobad")


def texlive(limit):
    roots = ["/usr/share/texlive/texmf-dist", "/usr/share/texmf", "/usr/share/doc"]
    found = []
    for root in roots:
        for folder, _, files in os.walk(root):
            for name in files:
                if name.endswith(".tex"):
                    found.append(os.path.join(folder, name))
    chosen = 0
    for path in sorted(found):
        if os.path.islink(path) or not os.path.isfile(path):
            continue
        data = open(path, "rb").read()
        try:
            text = data.decode("utf-8")
        except UnicodeDecodeError:
            continue
        if text.startswith("\ufeff") or unicodedata.normalize("NFC", text) != text:
            continue
        if all(ord(c) < 128 for c in text):
            continue
        try:
            text.encode("latin-1")
        except UnicodeEncodeError:
            continue
        print(path)
        chosen += 1
        if chosen >= limit:
            break


def main():
    mode = sys.argv[1]
    if mode == "sample":
        sample(sys.argv[2], sys.argv[3])
    elif mode == "texlive":
        texlive(int(sys.argv[2]))
    elif mode == "rewrite":
        path, text, seconds = sys.argv[2], sys.argv[3], float(sys.argv[4])
        with open(path, "wb") as f:
            f.write(text.encode("utf-8"))
        now = os.stat(path).st_mtime
        os.utime(path, (now + seconds, now + seconds))
    elif mode == "touch":
        path, seconds = sys.argv[2], float(sys.argv[3])
        now = os.stat(path).st_mtime
        os.utime(path, (now + seconds, now + seconds))


if __name__ == "__main__":
    main()

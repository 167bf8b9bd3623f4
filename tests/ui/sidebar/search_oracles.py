#!/usr/bin/env python3
"""Oracles of the sidebar's search tests, in python's own terms.

make DIR            writes the search project (UTF-8 names, a CRLF file, a
                    Latin-1 file, a binary file, 600 hits of one word)
make-spread DIR     the same with addresses to replace in three files, the
                    CRLF one among them
replace DIR OUT     writes into OUT every .tex file of DIR with
                    re.sub(r'(\\w+)@(\\w+)', r'\\2 at \\1', ...) applied
tags                reads {"entries": [[title, type]...], "lineBreaks": n,
                    "queries": [...]} on stdin, prints {query: [[title, type]...]}
recents FILE        prints the recent text searches kept in the defaults file
"""
import json
import os
import re
import sys
import unicodedata


def make(folder):
    os.makedirs(folder, exist_ok=True)

    def put(name, data):
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)

    put("main.tex", (
        "\\documentclass{article}\n"
        "\\begin{document}\n"
        "\\section{Alpha beginnings}\n"
        "Alpha and ALPHA and alpha: a bat, a bet, a bit.\n"
        "\\input{chapitre-\u00e9t\u00e9}\n"
        "\\input{notes-crlf}\n"
        "\\input{needles}\n"
        "\\input{latin}\n"
        "\\input{people}\n"
        "\\end{document}\n").encode("utf-8"))
    put("chapitre-\u00e9t\u00e9.tex", (
        "\\section{Th\u00e9or\u00e8me de l'\u00e9t\u00e9}\n"
        "Le Th\u00e9or\u00e8me dit: alpha, puis un but et un bot.\n"
        "\u00c9crit en \u00e9t\u00e9 \u2014 alpha encore.\n").encode("utf-8"))
    put("notes-crlf.tex", (
        "\\section{Notes}\r\n"
        "fin de ligne ici\r\n"
        "Alpha on a CRLF line\r\n"
        "\r\n"
        "encore une fin de ligne\r\n").encode("utf-8"))
    lines = []
    for i in range(300):
        lines.append("needle %d and Needle again\n" % i)
    put("needles.tex", "".join(lines).encode("utf-8"))
    put("latin.tex", "Caf\u00e9 cr\u00e8me in Latin-1 bytes\n".encode("latin-1"))
    put("people.tex", (
        "Write to alice@example and bob@host today.\n"
        "nobody here\n"
        "carol@site, dave@place and eve@net.\n").encode("utf-8"))
    put("figure.bin", bytes(range(256)) * 4)


def replace(folder, out):
    os.makedirs(out, exist_ok=True)
    for name in os.listdir(folder):
        if name.endswith(".tex"):
            with open(os.path.join(folder, name), "rb") as f:
                data = f.read()
            text = data.decode("utf-8", "surrogateescape")
            text = re.sub(r"(\w+)@(\w+)", r"\2 at \1", text)
            with open(os.path.join(out, name), "wb") as f:
                f.write(text.encode("utf-8", "surrogateescape"))


def key(text):
    text = unicodedata.normalize("NFC", text.lower())
    return "".join(c for c in text if c.isalnum())


def matches(entry_key, query_key):
    if not entry_key:
        return False
    position = 0
    for c in query_key:
        found = entry_key.find(c, position)
        if found < 0:
            return False
        position = found  # not past the match: a letter may serve twice
    return True


def tags(request):
    out = {}
    entries = [(title, kind, key(title)) for title, kind in request["entries"]]
    for query in request["queries"]:
        trimmed = query.strip()
        rows = []
        if trimmed and trimmed.isdigit() and trimmed.isascii():
            n = int(trimmed)
            if n <= request["lineBreaks"]:
                rows.append(["Line %d" % n, 0])
        if len(trimmed) > 1:
            q = key(trimmed)
            rows.extend([title, kind] for title, kind, k in entries if matches(k, q))
        out[query] = rows
    return out


def main():
    command = sys.argv[1]
    if command == "make":
        make(sys.argv[2])
    elif command == "make-spread":
        make(sys.argv[2])
        for name, line in (("chapitre-\u00e9t\u00e9.tex", "\u00c9crire \u00e0 frank@home.\n"),
                           ("notes-crlf.tex", "gina@lab et hugo@port\r\n")):
            with open(os.path.join(sys.argv[2], name), "ab") as f:
                f.write(line.encode("utf-8"))
    elif command == "replace":
        replace(sys.argv[2], sys.argv[3])
    elif command == "tags":
        print(json.dumps(tags(json.load(sys.stdin))))
    elif command == "recents":
        with open(sys.argv[2], encoding="utf-8") as f:
            defaults = json.load(f)
        print(json.dumps(defaults.get("Project Text Search Menu Recent Austosaves", [])))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Builds the resource database reverselookup.db: for every file that an
installed TeX Live package of the system holds, the file's name (key) and the
package that holds it (value), in the table dictionary(key, value).

Usage: gen_reverselookup.py OUTPUT.db

Packages: the installed ones named texlive-* or tex-common, in name order;
within a package its files in the order dpkg lists them, so a name held by
several packages answers with the first. Writes an empty table when dpkg is
missing, so that the application still finds a database."""

import os
import sqlite3
import subprocess
import sys


def installed_packages():
    try:
        out = subprocess.run(
            ["dpkg-query", "-W", "-f=${Package} ${db:Status-Abbrev}\\n", "texlive*", "tex-common"],
            capture_output=True, text=True, check=False).stdout
    except FileNotFoundError:
        return []
    names = [line.split()[0] for line in out.splitlines() if line.split()[1:2] == ["ii"]]
    return sorted(set(names))


def package_files(package):
    out = subprocess.run(["dpkg", "-L", package], capture_output=True, check=False).stdout
    for raw in out.split(b"\n"):
        path = raw.decode("utf-8", "surrogateescape")
        if path.startswith("/") and os.path.isfile(path) and not os.path.islink(path):
            try:
                path.encode("utf-8")
            except UnicodeEncodeError:
                continue  # a name that is not UTF-8 can never be asked for
            yield path


def main():
    output = sys.argv[1]
    rows = []
    for package in installed_packages():
        for path in package_files(package):
            rows.append((os.path.basename(path), package))
    temporary = output + ".part"
    if os.path.exists(temporary):
        os.remove(temporary)
    db = sqlite3.connect(temporary)
    db.execute("CREATE TABLE dictionary (key TEXT, value TEXT)")
    db.executemany("INSERT INTO dictionary (key, value) VALUES (?, ?)", rows)
    db.execute("CREATE INDEX dictionary_key ON dictionary (key)")
    db.commit()
    db.close()
    os.replace(temporary, output)


if __name__ == "__main__":
    main()

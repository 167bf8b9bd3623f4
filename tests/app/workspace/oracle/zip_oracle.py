#!/usr/bin/python3
"""Reads a zip archive back with Python's zipfile.

  zip_oracle.py ARCHIVE [ENTRY=DISKFILE ...]

Prints "ok" when testzip finds no bad entry, every name is relative without
"." or ".." components, every entry is deflated, the names are exactly the
given entries in the given order, and each entry's bytes equal its disk
file; otherwise one line per problem.
"""
import sys
import zipfile

problems = []
try:
    archive = zipfile.ZipFile(sys.argv[1])
except Exception as error:  # noqa: BLE001 - any failure to open is the finding
    print("cannot open:", error)
    sys.exit(1)
bad = archive.testzip()
if bad is not None:
    problems.append("testzip: bad entry %s" % bad)
infos = archive.infolist()
for info in infos:
    parts = info.filename.split("/")
    if info.filename.startswith("/") or any(p in ("", ".", "..") for p in parts):
        problems.append("unsafe name %r" % info.filename)
    if info.compress_type != zipfile.ZIP_DEFLATED:
        problems.append("%s stored with method %d" % (info.filename, info.compress_type))
expected = [pair.split("=", 1) for pair in sys.argv[2:]]
names = [info.filename for info in infos]
if names != [name for name, _ in expected]:
    problems.append("names %s, expected %s" % (names, [name for name, _ in expected]))
for name, disk in expected:
    if name not in names:
        continue
    with open(disk, "rb") as f:
        if archive.read(name) != f.read():
            problems.append("%s differs from %s" % (name, disk))
print("\n".join(problems) if problems else "ok")

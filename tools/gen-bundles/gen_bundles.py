#!/usr/bin/env python3
"""Writes the bundle list that ships with the application and the bundles'
index files, from the pack and Debian's installed TeX packages.

    gen_bundles.py PACK_FOLDER BUNDLES_FOLDER LIST_FILE

One bundle per installed Debian package that holds a file of the pack: its
index file (an SQLite database, table files of path and hash, the pack's
paths of the package's files) is written to BUNDLES_FOLDER under the
upper-case SHA-1 of its bytes. The bundle "base" is the pack's own index and
is required; every other bundle is optional and needs the bundles of its
package's dependencies. The list is the text of seven-line records after a
line with the SHA-1 of those records."""

import hashlib
import os
import sqlite3
import subprocess
import sys


def sha1_upper(data):
    return hashlib.sha1(data).hexdigest().upper()


def main():
    if len(sys.argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    pack, bundles, list_file = sys.argv[1:]
    index_path = os.path.join(pack, "packinindex.db")
    with open(index_path, "rb") as f:
        base_bytes = f.read()
    db = sqlite3.connect("file:%s?mode=ro" % index_path, uri=True)
    by_name = {}
    for path, digest in db.execute("SELECT path, hash FROM files"):
        by_name.setdefault(os.path.basename(path), []).append((path, digest))
    db.close()

    status = subprocess.run(
        ["dpkg-query", "-W", "-f", "${Package}\t${db:Status-Abbrev}\t${binary:Summary}\t${Depends}\n"],
        capture_output=True, text=True, check=False).stdout
    packages = {}
    for line in status.splitlines():
        fields = line.split("\t")
        if len(fields) == 4 and fields[1].startswith("ii"):
            packages[fields[0]] = (fields[2].strip(), fields[3])

    info = "/var/lib/dpkg/info"
    contents = {}  # package -> {pack path: (hash, size)}
    for package in sorted(packages):
        for candidate in (package + ".list", package + ":all.list", package + ":amd64.list"):
            listing = os.path.join(info, candidate)
            if os.path.exists(listing):
                break
        else:
            continue
        with open(listing, encoding="utf-8", errors="replace") as f:
            files = [line.rstrip("\n") for line in f]
        for full in files:
            entries = by_name.get(os.path.basename(full))
            if not entries or not os.path.isfile(full) or os.path.islink(full):
                continue
            with open(full, "rb") as g:
                data = g.read()
            digest = sha1_upper(data)
            for path, wanted in entries:
                if wanted == digest:
                    contents.setdefault(package, {})[path] = (digest, len(data))

    os.makedirs(bundles, exist_ok=True)
    records = []
    records.append(["base", "TeX inputs that come with the application",
                    "The pack of TeX inputs every installation holds", sha1_upper(base_bytes),
                    "0", str(len(base_bytes)), ""])
    hashes = {}
    for package in sorted(contents):
        files = contents[package]
        temporary = os.path.join(bundles, "index.new")
        if os.path.exists(temporary):
            os.remove(temporary)
        out = sqlite3.connect(temporary)
        out.execute("CREATE TABLE files (path TEXT PRIMARY KEY, hash TEXT NOT NULL)")
        out.executemany("INSERT INTO files (path, hash) VALUES (?, ?)",
                        sorted((path, digest) for path, (digest, _) in files.items()))
        out.commit()
        out.close()
        with open(temporary, "rb") as f:
            digest = sha1_upper(f.read())
        os.replace(temporary, os.path.join(bundles, digest))
        hashes[package] = digest
    for package in sorted(contents):
        summary, depends = packages[package]
        needs = []
        for alternative in depends.split(","):
            name = alternative.split("|")[0].strip().split(" ")[0].split(":")[0]
            if name in contents and name != package and name not in needs:
                needs.append(name)
        size = sum(size for _, size in contents[package].values())
        records.append([package, package, summary or package, hashes[package], "1", str(size), " ".join(needs)])
    body = "".join("".join(field.replace("\n", " ") + "\n" for field in record) for record in records)
    text = sha1_upper(body.encode("utf-8")) + "\n" + body
    temporary = list_file + ".new"
    os.makedirs(os.path.dirname(os.path.abspath(list_file)), exist_ok=True)
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(text)
    os.replace(temporary, list_file)
    print("gen_bundles: %d bundles, list in %s" % (len(records), list_file))
    return 0


if __name__ == "__main__":
    sys.exit(main())

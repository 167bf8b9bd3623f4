#!/bin/sh
# Times a zip archive of a folder (by default the KOMA-Script documentation
# that texlive-latex-recommended installs) written by the project export's
# archive writer against `python3 -m zipfile -c` on the same folder, each as
# a whole process, best of N. Both archives are read back with Python's
# zipfile: testzip clean and the same files with the same bytes. Prints the
# times and the ratio; fails when either side produces nothing or differs,
# or when ours is more than 1.5 times slower.
#   zip-export-vs-python.sh BENCH_APP_ZIP_FOLDER [FOLDER] [N]
set -u
ours=${1:?usage: zip-export-vs-python.sh BENCH_APP_ZIP_FOLDER [FOLDER] [N]}
folder=${2:-/usr/share/doc/texlive-doc/latex/koma-script}
runs=${3:-5}
[ -d "$folder" ] || { echo "no folder $folder"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-zip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$ours" "$folder" "$runs" "$work" <<'PY'
import os, subprocess, sys, time, zipfile
ours, folder, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

def best(command, archive):
    fastest = float("inf")
    for _ in range(runs):
        if os.path.exists(archive):
            os.remove(archive)
        start = time.perf_counter()
        out = subprocess.run(command, capture_output=True, text=True)
        elapsed = time.perf_counter() - start
        if out.returncode != 0 or not os.path.exists(archive):
            print("failed:", " ".join(command), out.stderr.strip())
            sys.exit(1)
        fastest = min(fastest, elapsed)
    return fastest

peer_zip = os.path.join(work, "peer.zip")
our_zip = os.path.join(work, "ours.zip")
peer = best([sys.executable, "-m", "zipfile", "-c", peer_zip, folder], peer_zip)
mine = best([ours, folder, our_zip], our_zip)

def contents(path):
    archive = zipfile.ZipFile(path)
    bad = archive.testzip()
    if bad is not None:
        print(path, "testzip: bad entry", bad)
        sys.exit(1)
    return {i.filename: archive.read(i) for i in archive.infolist() if not i.filename.endswith("/")}

a, b = contents(peer_zip), contents(our_zip)
if not a or a != b:
    print("the archives differ:", sorted(set(a) ^ set(b))[:5])
    sys.exit(1)
ratio = mine / peer
print("%s: %d files, %.1f MB, best of %d runs" % (folder, len(a), sum(map(len, a.values())) / 1e6, runs))
print("python3 -m zipfile -c: %.3f s   zip-folder: %.3f s   ratio %.2f" % (peer, mine, ratio))
if ratio > 1.5:
    print("slower than 1.5x the peer")
    sys.exit(1)
PY

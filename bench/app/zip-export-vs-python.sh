#!/bin/sh
# Times a zip archive of a folder (by default the KOMA-Script documentation
# that texlive-latex-recommended installs) written by the project export's
# archive writer against `python3 -m zipfile -c` on the same folder (its
# main, run inside the script's own python3), each timed inside its own
# process, best of N. Both archives are read back with Python's
# zipfile: testzip clean and the same files with the same bytes. Prints the
# times and the ratio; fails when either side produces nothing or differs,
# or when ours is more than 1.5 times slower.
#   zip-export-vs-python.sh BENCH_APP_ZIP_FOLDER [FOLDER] [N]
# With ZK_BENCH_SMOKE=1: the folder's examples/ (where it has one), one run,
# no times.
set -u
ours=${1:?usage: zip-export-vs-python.sh BENCH_APP_ZIP_FOLDER [FOLDER] [N]}
folder=${2:-/usr/share/doc/texlive-doc/latex/koma-script}
runs=${3:-5}
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  runs=1
  [ -d "$folder/examples" ] && folder=$folder/examples
fi
[ -d "$folder" ] || { echo "no folder $folder"; exit 1; }
work=$(mktemp -d "${TMPDIR:-/tmp}/zk-zip-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 - "$ours" "$folder" "$runs" "$work" <<'PY'
import os, subprocess, sys, time, zipfile
ours, folder, runs, work = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]

peer_zip = os.path.join(work, "peer.zip")
our_zip = os.path.join(work, "ours.zip")
peer = float("inf")
for _ in range(runs):
    start = time.perf_counter()
    zipfile.main(["-c", peer_zip, folder])
    peer = min(peer, time.perf_counter() - start)
out = subprocess.run([ours, folder, our_zip, str(runs)], capture_output=True, text=True)
if out.returncode != 0 or not out.stdout.strip() or not os.path.exists(our_zip):
    print("the archive writer failed:", out.stderr.strip())
    sys.exit(1)
mine = float(out.stdout.split()[0])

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
if os.environ.get("ZK_BENCH_SMOKE") == "1":
    print("smoke: zip-folder and python3 -m zipfile wrote the same %d files" % len(a))
    sys.exit(0)
ratio = mine / peer
print("%s: %d files, %.1f MB, best of %d runs" % (folder, len(a), sum(map(len, a.values())) / 1e6, runs))
print("python3 -m zipfile -c: %.3f s   zip-folder: %.3f s   ratio %.2f" % (peer, mine, ratio))
if ratio > 1.5:
    print("slower than 1.5x the peer")
    sys.exit(1)
PY

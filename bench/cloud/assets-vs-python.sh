#!/usr/bin/env bash
# Asset downloads and hashing beside python3 and sha512sum, in one run.
#   bench/cloud/assets-vs-python.sh [BUILD_DIR]
# 200 assets of 1 MiB are uploaded to tests/servers/asset_server.py, then
# fetched by the asset store (which checks each digest and writes the cache
# file) and by python3's urllib doing the same; then 10 MiB are read and hashed
# by the store's digest (timed inside the program) and by sha512sum. Best of
# five runs each.
# With ZK_BENCH_SMOKE=1: 4 assets of 64 KiB, each side once, no times.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bench/bench_cloud_asset-downloads
[ -x "$program" ] || { echo "build bench_cloud_asset-downloads first" >&2; exit 1; }
work=$(mktemp -d)
trap 'exec 3>&-; rm -rf "$work"' EXIT
mkfifo "$work/in"
python3 "$here/tests/servers/asset_server.py" < "$work/in" > "$work/port" &
exec 3> "$work/in"
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
url="http://127.0.0.1:$(head -1 "$work/port")"

python3 - "$url" "$work/hashes" <<'PY'
import os, sys, urllib.request
url, out = sys.argv[1], sys.argv[2]
smoke = os.environ.get("ZK_BENCH_SMOKE") == "1"
hashes = []
for i in range(4 if smoke else 200):
    data = os.urandom(1 << 16 if smoke else 1 << 20)
    answer = urllib.request.urlopen(urllib.request.Request(url + "/api/v1/file", data=data, method="POST")).read()
    import json
    hashes.append(json.loads(answer)["hash"])
open(out, "w").write("\n".join(hashes))
PY

if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  "$program" download "$url" "$work/cache" $(cat "$work/hashes") || { echo "the asset store failed" >&2; exit 1; }
  for h in $(cat "$work/hashes"); do
    [ "$(find "$work/cache" -name "$h" -type f | wc -l)" = 1 ] || { echo "the asset store wrote no file for $h" >&2; exit 1; }
  done
  mkdir -p "$work/peer"
  python3 - "$url" "$work/hashes" "$work/peer" <<'PY'
import hashlib, os, sys, urllib.request
url, hashes, folder = sys.argv[1], open(sys.argv[2]).read().split(), sys.argv[3]
for h in hashes:
    data = urllib.request.urlopen(url + "/api/v1/file/" + h).read()
    assert data and hashlib.sha512(data).hexdigest() == h
PY
  head -c 65536 /dev/urandom > "$work/ten"
  [ "$("$program" hash "$work/ten" | head -1)" = "$(sha512sum "$work/ten" | cut -d' ' -f1)" ] ||
    { echo "the store's digest differs from sha512sum's" >&2; exit 1; }
  echo "smoke: the asset store and python3 fetched and checked the same assets; the digests agree with sha512sum"
  exit 0
fi
best() { sort -n | head -1; }
ours=$(for run in 1 2 3 4 5; do
  rm -rf "$work/cache"
  /usr/bin/time -f %e "$program" download "$url" "$work/cache" $(cat "$work/hashes") 2>&1 >/dev/null | tail -1
done | best)
peer=$(for run in 1 2 3 4 5; do
  rm -rf "$work/peer" && mkdir -p "$work/peer"
  /usr/bin/time -f %e python3 - "$url" "$work/hashes" "$work/peer" 2>&1 >/dev/null <<'PY' | tail -1
import hashlib, os, sys, urllib.request
url, hashes, folder = sys.argv[1], open(sys.argv[2]).read().split(), sys.argv[3]
for h in hashes:
    data = urllib.request.urlopen(url + "/api/v1/file/" + h).read()
    assert hashlib.sha512(data).hexdigest() == h
    with open(os.path.join(folder, h + ".tmp"), "wb") as f:
        f.write(data)
    os.rename(os.path.join(folder, h + ".tmp"), os.path.join(folder, h))
PY
done | best)
echo "200 downloads of 1 MiB: asset store ${ours}s, python3 urllib ${peer}s, ratio $(echo "scale=2; $ours / $peer" | bc)"

head -c 10485760 /dev/urandom > "$work/ten"
ours=$(for run in 1 2 3 4 5; do "$program" hash "$work/ten" | tail -1; done | best)
peer=$(for run in 1 2 3 4 5; do /usr/bin/time -f %e sha512sum "$work/ten" 2>&1 >/dev/null | tail -1; done | best)
echo "SHA-512 of 10 MiB: asset store ${ours}s, sha512sum ${peer}s, ratio $(echo "scale=2; $ours / $peer" | bc)"

#!/usr/bin/env bash
# The silent pass beside a python3 client doing the same work, in one run.
#   bench/cloud/silent-pull-vs-python.sh [BUILD_DIR] [DOCUMENTS] [COMMITS]
# tests/servers/collab_server.py serves DOCUMENTS documents (default 200) of
# COMMITS firm commits each (default 20). The sync content manager pulls every
# one of them, never stored before, one at a time: a TLS connection, the
# handshake, the head, the missing commits written durably one file each, the
# disconnection. The python3 client does the same with ssl and json, each
# commit stored as durably as the storage stores it (the file, then its
# folder's entry). Both results are checked (every commit on
# disk) before a time counts. Best of three runs each.
# With ZK_BENCH_SMOKE=1: 3 documents of 3 commits, each side once, no times.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
documents=${2:-200}
commits=${3:-20}
rounds=3
[ "${ZK_BENCH_SMOKE:-}" = 1 ] && documents=3 commits=3 rounds=1
program=$build/bench/bench_cloud_silent-pull
[ -x "$program" ] || { echo "build bench_cloud_silent-pull first" >&2; exit 1; }
work=$(mktemp -d)
trap 'exec 3>&- || true; rm -rf "$work"' EXIT
openssl req -x509 -nodes -newkey ec -pkeyopt ec_paramgen_curve:P-256 -subj /CN=127.0.0.1 -days 1 \
  -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
mkdir -p "$work/history"

# The server's histories, written as the server writes them.
python3 - "$work/history" "$documents" "$commits" <<'PY'
import json, os, random, sys
folder, documents, commits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def h(t):
    v = 0
    for ch in t:
        v = ((v * 0x811C9DC5) & 0xFFFFFFFF) ^ ord(ch)
    return v
rng = random.Random(1)
for d in range(documents):
    doc = 1000 + d
    text, head, lines = "", [1, 0, 0, False], []
    for n in range(commits):
        i = rng.randint(0, len(text))
        replacement = "".join(rng.choice("abcdefgh \n\u00e9") for _ in range(rng.randint(20, 80)))
        after = text[:i] + replacement + text[i:]
        prov = [n + 2, h(after), 5, True]
        firm = [head[0] + 1, h(after), (5 * 2654435761 + head[0]) & 0xFFFFFFFF, False]
        lines.append({"firm": firm, "firm_parent": head, "prov": prov, "prov_parent": [n + 1, h(text), 5, n > 0],
                      "index": i, "replaced": "", "replacement": replacement})
        text, head = after, firm
    with open(os.path.join(folder, "qdc_v1_%d.jsonl" % doc), "w") as f:
        for c in lines:
            f.write(json.dumps(c) + "\n")
PY

mkfifo "$work/in"
python3 "$here/tests/servers/collab_server.py" "$work/cert.pem" "$work/key.pem" "$work/history" < "$work/in" > "$work/port" &
exec 3> "$work/in"
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")

check() { # FOLDER: every document holds every commit
  python3 - "$1" "$documents" "$commits" <<'PY'
import glob, json, sys
folder, documents, commits = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
def stored(d):
    # Single commit files, and the batches the server's commits of one answer are kept in.
    count = len(glob.glob("%s/%d/commit-*.json" % (folder, d)))
    for path in glob.glob("%s/%d/batch-*.json" % (folder, d)):
        with open(path, encoding="utf-8") as source:
            count += len(json.load(source))
    return count
short = [d for d in range(1000, 1000 + documents) if stored(d) != commits]
sys.exit("documents without all their commits: %s" % short[:5] if short else 0)
PY
}

best() { sort -n | head -1; }
ours=$(for run in $(seq $rounds); do
  rm -rf "$work/ours"
  "$program" "$port" "$work/cert.pem" "$work/ours" 1000 "$documents" 2>"$work/ours.err" | tail -1 ||
    { cat "$work/ours.err" >&2; exit 1; }
  check "$work/ours"
done | best)
peer=$(for run in $(seq $rounds); do
  rm -rf "$work/peer" && mkdir -p "$work/peer"
  python3 - "$port" "$work/cert.pem" "$work/peer" "$documents" <<'PY'
import json, os, socket, ssl, struct, sys, time
port, cert, folder, documents = int(sys.argv[1]), sys.argv[2], sys.argv[3], int(sys.argv[4])
context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
context.check_hostname = False
context.load_verify_locations(cert)
def w_string(t):
    return struct.pack("<Q", len(t)) + b"".join(struct.pack("<I", ord(c)) for c in t)
def frame(payload):
    return struct.pack("<Q", len(payload) + 8) + payload
def exact(s, n):
    data = b""
    while len(data) < n:
        piece = s.recv(n - len(data))
        if not piece:
            raise EOFError
        data += piece
    return data
def read_frame(s):
    n = struct.unpack("<Q", exact(s, 8))[0]
    return exact(s, n - 8)
class R:
    def __init__(self, d): self.d, self.at = d, 0
    def take(self, n):
        p = self.d[self.at:self.at + n]; self.at += n; return p
    def u8(self): return self.take(1)[0]
    def u32(self): return struct.unpack("<I", self.take(4))[0]
    def u64(self): return struct.unpack("<Q", self.take(8))[0]
    def i64(self): return struct.unpack("<q", self.take(8))[0]
    def number(self): return [self.u64(), self.u32(), self.u32(), self.u8() != 0]
    def string(self):
        n = self.u64(); return "".join(chr(self.u32()) for _ in range(n))
def durable(path, data):
    # As the storage does: the file, then the folder entry naming it.
    with open(path + ".tmp", "w", encoding="utf-8") as f:
        f.write(data); f.flush(); os.fsync(f.fileno())
    os.rename(path + ".tmp", path)
    fd = os.open(os.path.dirname(path), os.O_RDONLY); os.fsync(fd); os.close(fd)
start = time.monotonic()
for doc in range(1000, 1000 + documents):
    target = os.path.join(folder, str(doc))
    os.makedirs(target)
    raw = socket.create_connection(("127.0.0.1", port))
    s = context.wrap_socket(raw)
    s.sendall(frame(struct.pack("<IB", 5, 2) + w_string("qdc/v1/%d" % doc) + w_string("key") + struct.pack("<I", 7)))
    head = None
    while True:
        r = R(read_frame(s)); kind = r.u32()
        if kind == 1:
            head = r.number(); break
    s.sendall(frame(struct.pack("<IQQ", 2, 2, head[0])))
    got = 0
    while got < head[0] - 1:
        r = R(read_frame(s)); kind = r.u32()
        if kind != 0:
            continue
        for _ in range(r.u64()):
            c = {"firm": r.number(), "firm_parent": r.number(), "prov": r.number(), "prov_parent": r.number(),
                 "replacement_index": r.i64(), "replaced_string": r.string(), "replacement_string": r.string()}
            durable(os.path.join(target, "commit-%d.json" % c["firm"][0]), json.dumps(c))
            got += 1
    fd = os.open(target, os.O_RDONLY); os.fsync(fd); os.close(fd)
    s.close()
print("%.4f" % (time.monotonic() - start))
PY
  check "$work/peer"
done | best)
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  # The checks again, where a failure stops the script.
  [ -n "$ours" ] && [ -n "$peer" ] || { echo "a side produced nothing" >&2; exit 1; }
  check "$work/ours"
  check "$work/peer"
  echo "smoke: the sync content manager and the python3 client stored every commit of the $documents documents"
  exit 0
fi
echo "silent pass of $documents documents x $commits commits: manager ${ours}s, python3 client ${peer}s, ratio $(python3 -c "print('%.2f' % ($ours / $peer))")"

#!/usr/bin/env bash
# An index answer of 10,000 projects read into project records, beside
# python3's json.loads with the same walk over the dictionaries, one run.
#   bench/cloud/index-vs-python.sh [BUILD_DIR]
# With ZK_BENCH_SMOKE=1: 100 projects, each side once, no times.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bench/bench_cloud_index-parse
[ -x "$program" ] || { echo "build bench_cloud_index-parse first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 - "$work/index.json" <<'PY'
import json, os, sys
def file(i, j):
    return {"id": i * 100 + j, "pub_id": "f%d-%d" % (i, j), "project": i, "folder": i, "file_type": "sync",
            "date_created": 1700000000, "archived": 0, "original_id": 0, "access_key": "k%d" % j,
            "name": "section%d.tex" % j, "asset": "", "root": j == 0}
def folder(i, name, files):
    return {"id": i, "pub_id": "d%d-%s" % (i, name), "project": i, "parent": 0, "date_created": 1700000000,
            "archived": 0, "name": name, "files": files, "folders": []}
projects = []
for i in range(100 if os.environ.get("ZK_BENCH_SMOKE") == "1" else 10000):
    root = folder(i, "", [file(i, j) for j in range(4)])
    root["folders"] = [folder(i, "figures", [file(i, 10 + j) for j in range(3)])]
    projects.append({"id": i, "pub_id": "p%d" % i, "owner": 1, "date_created": 1700000000 + i,
                     "title": "Thesis \u00e9 %d" % i, "description": "", "project_type": "typesettable",
                     "type": "typesettable", "project_status": "draft", "status": "draft", "is_public": False,
                     "archived": 0, "contents": root, "collaborations": [], "recent_events": []})
answer = {"status": "ok", "type": "", "description": "index", "message": "",
          "data": {"session_id": 1, "session_key": "k", "objects": {"projects": projects}}}
json.dump(answer, open(sys.argv[1], "w"))
PY
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  read -r projects _ files _ < <("$program" "$work/index.json") || { echo "the index reader failed" >&2; exit 1; }
  peer=$(python3 -c 'import json, sys; print(len(json.load(open(sys.argv[1]))["data"]["objects"]["projects"]))' "$work/index.json")
  [ "$projects" = 100 ] && [ "$peer" = 100 ] || { echo "a side read $projects and $peer projects, not 100" >&2; exit 1; }
  echo "smoke: the index reader and python3's json both read the 100 projects ($files files)"
  exit 0
fi
best() { sort -n | head -1; }
ours=$(for run in 1 2 3 4 5; do /usr/bin/time -f %e "$program" "$work/index.json" 2>&1 >/dev/null | tail -1; done | best)
peer=$(for run in 1 2 3 4 5; do
  /usr/bin/time -f %e python3 - "$work/index.json" 2>&1 >/dev/null <<'PY' | tail -1
import json, sys
answer = json.loads(open(sys.argv[1], encoding="utf-8").read())
assert answer["status"] == "ok"
files = 0
def walk(folder):
    global files
    for key in ("id", "pub_id", "project", "parent", "date_created", "archived", "name"):
        folder[key]
    for f in folder["files"]:
        for key in ("id", "pub_id", "project", "folder", "file_type", "date_created", "archived", "original_id",
                    "access_key", "name", "asset", "root"):
            f[key]
        files += 1
    for sub in folder["folders"]:
        walk(sub)
for p in answer["data"]["objects"]["projects"]:
    for key in ("id", "pub_id", "owner", "date_created", "title", "description", "project_type",
                "project_status", "is_public", "archived", "collaborations"):
        p[key]
    walk(p["contents"])
print(len(answer["data"]["objects"]["projects"]), files)
PY
done | best)
echo "index of 10,000 projects: ours ${ours}s, python3 json ${peer}s, ratio $(echo "scale=2; $ours / $peer" | bc)"

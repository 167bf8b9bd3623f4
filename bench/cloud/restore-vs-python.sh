#!/usr/bin/env bash
# Restoring a signed-in account whose project index holds 5,000 projects,
# beside python3's json.load of the same "index.json"; best of five runs
# each, timed inside the programs. Target: at most 3 times python3.
#   bench/cloud/restore-vs-python.sh [BUILD_DIR]
# With ZK_BENCH_SMOKE=1: 50 projects, each side once, no times.
set -euo pipefail
here=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$here/build}
program=$build/bench/bench_cloud_account-restore
[ -x "$program" ] || { echo "build bench_cloud_account-restore first" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A data folder of its own: nothing of the user's is touched.
export XDG_DATA_HOME=$work/data
mkdir -p "$XDG_DATA_HOME" "$work/source"
python=/usr/bin/python3
[ -x "$python" ] || python=python3
"$python" - "$work/source" <<'PY'
import json, os, sys
def file(i, j):
    return {"id": i * 100 + j, "pub_id": "f%d-%d" % (i, j), "project": i, "folder": i * 100, "file_type": "sync",
            "date_created": 1700000000, "archived": 0, "original_id": 0, "access_key": "k%d" % j,
            "name": "section%d.tex" % j, "asset": "", "root": j == 0}
def folder(i, k, name, files):
    return {"id": i * 100 + k, "pub_id": "d%d-%s" % (i, name), "project": i, "parent": 0,
            "date_created": 1700000000, "archived": 0, "name": name, "files": files, "folders": []}
projects = []
for i in range(1, (50 if os.environ.get("ZK_BENCH_SMOKE") == "1" else 5000) + 1):
    root = folder(i, 0, "", [file(i, j) for j in range(1, 5)])
    root["folders"] = [folder(i, 90, "figures", [file(i, 10 + j) for j in range(3)])]
    projects.append({"id": i, "pub_id": "p%d" % i, "owner": 1, "date_created": 1700000000 + i,
                     "title": "Thesis \u00e9 %d" % i, "description": "", "project_type": "typesettable",
                     "type": "typesettable", "project_status": "draft", "status": "draft", "is_public": False,
                     "archived": 0, "contents": root, "collaborations": [], "recent_events": []})
json.dump({"warning_files_version": 2, "mutations": [], "projects": projects},
          open(os.path.join(sys.argv[1], "index.json"), "w"))
user = {"id": 1, "pub_id": "user_bench", "date_created": 2, "username": "bench", "email": "bench@example.org",
        "lastname": "l", "firstname": "f", "title": "t", "institution": "i", "position": "p", "location": "o",
        "url": "w", "name_is_public": True, "title_is_public": False, "institution_is_public": False,
        "position_is_public": False, "location_is_public": False, "url_is_public": False,
        "receives_osx_betas": True, "receives_ios_betas": False, "receives_windows_betas": True}
plan = {"type": "pro", "title": "Pro", "cost_in_dollar_cents": 900,
        "quota": {"private_projects": 10, "collaborators": 5, "valid_from": 1, "valid_to": 2}}
json.dump({"user": user, "sub": None, "plan": plan, "mutations": []},
          open(os.path.join(sys.argv[1], "account.json"), "w"))
PY
if [ "${ZK_BENCH_SMOKE:-}" = 1 ]; then
  restored=$("$program" "$work/source" 1 2>&1 >/dev/null) || { echo "the restore failed: $restored" >&2; exit 1; }
  "$python" -c 'import json, sys; assert len(json.load(open(sys.argv[1]))["projects"]) == 50' "$work/source/index.json" ||
    { echo "python3 read no index" >&2; exit 1; }
  echo "smoke: the account restore and python3's json.load both read the index of 50 projects"
  exit 0
fi
ours=$("$program" "$work/source" 5)
peer=$("$python" - "$work/source/index.json" <<'PY'
import json, sys, time
best = 1e9
for run in range(5):
    start = time.perf_counter()
    with open(sys.argv[1], encoding="utf-8") as f:
        index = json.load(f)
    best = min(best, time.perf_counter() - start)
assert len(index["projects"]) == 5000
print("%.4f" % best)
PY
)
echo "restore with 5,000 projects: ours ${ours}s, python3 json.load ${peer}s, ratio $(echo "scale=2; $ours / $peer" | bc)"

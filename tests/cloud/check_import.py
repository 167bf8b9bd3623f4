#!/usr/bin/env python3
"""A local folder becomes a cloud project through zkcloud's "import".

Usage: check_import.py ZKCLOUD

The folder holds TeX Live's sample2e.tex (found with kpsewhich) as the root
file, its PDF, a PNG, a .bib, a subfolder with a text file and a hidden
file, a ".git" folder and a dot file. Against the stand-in service
(tests/servers/cloud_service.py --tree) and asset server
(tests/servers/asset_server.py): the service's project holds exactly the
visible items with the expected kinds; every text file's text in the
collaboration storage equals the file (sha512sum), and so does its text on
the collaboration server (tests/servers/collab_server.py, named to zkcloud
through the server table's environment variables and trusted through
--trust-only) once zkcloud answers "synced"; the asset server holds
the PNG under its SHA-512, which is the file's asset hash. Bad input gives
its code and makes no project: a root name "..", a root file that does not
exist, a folder that does not exist, a signed-out user. Nothing is written
outside the cache folder.
"""
import glob
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import urllib.request
import zlib

from line_script import Script

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "servers")
PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def required():
    return os.environ.get("ZK_REQUIRE_ORACLES", "") not in ("", "0") or os.environ.get("CI") == "true"


def sha512sum(path):
    output = subprocess.run(["sha512sum", path], check=True, capture_output=True, text=True).stdout
    return output.split()[0]


def png_bytes():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes([x * 60, 255 - x * 60, 128]) * 4 for x in range(4))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 4, 4, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def stored_text(folder):
    """The text the commits of a document's storage folder leave, oldest first."""
    commits = []
    for path in glob.glob(os.path.join(folder, "**", "commit-*.json"), recursive=True):
        with open(path, encoding="utf-8") as source:
            commits.append(json.load(source))
    # The server's commits of one answer are kept together, as one array.
    for path in glob.glob(os.path.join(folder, "**", "batch-*.json"), recursive=True):
        with open(path, encoding="utf-8") as source:
            commits.extend(json.load(source))

    def order(commit):
        revision = commit.get("revision") or commit.get("provisional_revision") or "0"
        return int(str(revision).split("-")[0])
    text = ""
    for commit in sorted(commits, key=order):
        i = commit["replacement_index"]
        text = text[:i] + commit["replacement_string"] + text[i + len(commit["replaced_string"]):]
    return text


def walk(folder, path=""):
    yield folder, path
    for child in folder["folders"]:
        yield from walk(child, (path + "/" if path else "") + child["name"])


def files_of(project):
    result = {}
    for folder, path in walk(project["contents"]):
        for item in folder["files"]:
            result[(path + "/" if path else "") + item["name"]] = item
    return result


def run(zkcloud, root, service, assets, arguments, signed_in=True, collab=None, lines=None):
    """zkcloud's answer to one command given as arguments, or its answers
    to the lines given on standard input; with collab (port, certificate)
    its texts go to that collaboration server."""
    environment = dict(os.environ)
    environment.pop("ZKCLOUD_SESSION_KEY", None)
    if signed_in:
        environment["ZKCLOUD_SESSION_KEY"] = "session-key-for-tests"
    command = [zkcloud, "--root", root, "--service", "http://127.0.0.1:%d" % service.port,
               "--assets", "http://127.0.0.1:%d" % assets.port]
    if collab:
        environment["MARQEL_QDC_SYNC_SERVER"] = "127.0.0.1"
        environment["MARQEL_CONNECT_PORT"] = str(collab[0])
        command += ["--trust-only", collab[1]]
    finished = subprocess.run(command + arguments, capture_output=True, text=True, env=environment, timeout=600,
                              input="".join("\t".join(line) + "\n" for line in lines) if lines else None)
    return finished.stdout.strip()


def collab_text(server, document):
    answer = server.ask("text %d" % document)
    return None if answer == "-" else bytes.fromhex(answer).decode("utf-8")


def check(zkcloud, scratch):
    problems = []
    sample = subprocess.run(["kpsewhich", "sample2e.tex"], capture_output=True, text=True).stdout.strip()
    if not sample:
        print("kpsewhich sample2e.tex found nothing")
        return None
    source = os.path.join(scratch, "thesis")
    os.makedirs(os.path.join(source, "sec"))
    os.makedirs(os.path.join(source, ".git"))
    shutil.copyfile(sample, os.path.join(source, "sample2e.tex"))
    texts = {
        "refs.bib": "@book{knuth,\n  author = {Donald E. Knuth},\n  title = {The \\TeX book},\n  year = 1984,\n}\n",
        "sec/part.tex": "\\section{Caf\u00e9}\nAccented text: na\u00efve, \u00fcber.\n",
        "sec/.secret": "not for the cloud\n",
        ".latexmkrc": "$pdf_mode = 1;\n",
        ".git/config": "[core]\n",
        "sample2e.pdf": "%PDF-1.4 pretend\n",
    }
    for name, text in texts.items():
        with open(os.path.join(source, name), "w", encoding="utf-8") as out:
            out.write(text)
    with open(os.path.join(source, "fig.png"), "wb") as out:
        out.write(png_bytes())

    state = os.path.join(scratch, "service.json")
    cache = os.path.join(scratch, "cache")
    server_folder = os.path.join(scratch, "collab")
    os.makedirs(os.path.join(server_folder, "history"))
    certificate, key = os.path.join(server_folder, "cert.pem"), os.path.join(server_folder, "key.pem")
    subprocess.run(["openssl", "req", "-x509", "-nodes", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-subj", "/CN=127.0.0.1", "-days", "1", "-keyout", key, "-out", certificate],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    service = Script([PYTHON, os.path.join(SERVERS, "cloud_service.py"), "--tree", state])
    assets = Script([PYTHON, os.path.join(SERVERS, "asset_server.py")])
    collab = Script([PYTHON, os.path.join(SERVERS, "collab_server.py"), certificate, key,
                     os.path.join(server_folder, "history")])
    try:
        answers = run(zkcloud, cache, service, assets, [], collab=(collab.port, certificate),
                      lines=[["import", source], ["synced", "120"]]).split("\n")
        answer = answers[0]
        if not answer.startswith("ok "):
            return ["import answered: " + answer]
        if answers[1:] != ["synced"]:
            problems.append("the texts did not reach the collaboration server: %s" % answers[1:])
        project_id = answer.split()[1]
        with open(state) as stored:
            projects = {p["pub_id"]: p for p in json.load(stored)["projects"]}
        if project_id not in projects:
            return ["the service has no project " + project_id]
        files = files_of(projects[project_id])
        expected = {"sample2e.tex": "sync", "refs.bib": "sync", "sec/part.tex": "sync", "fig.png": "asset",
                    "sample2e.pdf": "typeset_output"}
        kinds = {path: item["file_type"] for path, item in files.items()}
        if kinds != expected:
            problems.append("kinds %s, expected %s" % (json.dumps(kinds, sort_keys=True),
                                                       json.dumps(expected, sort_keys=True)))
        if not files.get("sample2e.tex", {}).get("root"):
            problems.append("sample2e.tex is not the root file")
        for path, item in sorted(files.items()):
            if item["file_type"] != "sync":
                continue
            local = os.path.join(source, path)
            text = stored_text(os.path.join(cache, "sync", str(item["id"])))
            copy = os.path.join(scratch, "head-" + str(item["id"]))
            with open(copy, "w", encoding="utf-8", newline="") as out:
                out.write(text)
            if sha512sum(copy) != sha512sum(local):
                problems.append("the stored text of %s differs from the file (%d characters stored)" %
                                (path, len(text)))
            served = collab_text(collab, item["id"])
            with open(copy, "w", encoding="utf-8", newline="") as out:
                out.write(served or "")
            if served is None or sha512sum(copy) != sha512sum(local):
                problems.append("the collaboration server's text of %s differs from the file (%s)" %
                                (path, "none" if served is None else "%d characters" % len(served)))
        png = os.path.join(source, "fig.png")
        digest = sha512sum(png)
        if files.get("fig.png", {}).get("asset") != digest:
            problems.append("fig.png's asset hash is %r, not its SHA-512" % files.get("fig.png", {}).get("asset"))
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d/api/v1/file/%s" % (assets.port, digest)) as reply:
                held = reply.read()
            if hashlib.sha512(held).hexdigest() != digest:
                problems.append("the asset server's copy of fig.png differs")
        except OSError as failure:
            problems.append("the asset server does not hold fig.png: %s" % failure)

        # Bad input: each gives its code, and no project is made.
        before = len(projects)
        cases = [
            (["import", source, ".."], True, "error 2 "),
            (["import", source, "missing.tex"], True, "error 1 "),
            (["import", os.path.join(scratch, "no-such-folder")], True, "error 1 "),
            (["import", source], False, "error 5 "),
        ]
        for arguments, signed_in, prefix in cases:
            answer = run(zkcloud, cache, service, assets, arguments, signed_in)
            if not answer.startswith(prefix) or len(answer) <= len(prefix):
                problems.append("%s%s answered %r, expected %r and a message" %
                                (" ".join(arguments[2:]) or arguments[1], "" if signed_in else " signed out",
                                 answer, prefix))
        with open(state) as stored:
            after = len(json.load(stored)["projects"])
        if after != before:
            problems.append("bad input made %d projects" % (after - before))
    finally:
        service.close()
        assets.close()
        collab.close()

    # Nothing outside the cache folder but what the test made itself.
    made = {"thesis", "cache", "service.json", "collab"}
    for name in os.listdir(scratch):
        if name not in made and not name.startswith("head-"):
            problems.append("written outside the cache folder: " + name)
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    for tool in ("kpsewhich", "sha512sum", "openssl"):
        if shutil.which(tool) is None:
            print(tool + " is not installed")
            return 1 if required() else 77
    scratch = tempfile.mkdtemp(prefix="qdw-import-")
    try:
        problems = check(os.path.abspath(sys.argv[1]), scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    if problems is None:
        return 1 if required() else 77
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

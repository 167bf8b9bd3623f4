#!/usr/bin/env python3
"""A stand-in cloud typesetting service for the cloud typeset job's tests, on
127.0.0.1 and a free port. Prints the port on the first line; then, for every
request, one line of JSON describing what it received. Commands arrive on
standard input, one per line; the server ends when its standard input closes.

  POST /api/5/typeset   reads the parcel (json and base64 from Python's own
                        library), checks every key and type, and answers as
                        the current mode says.

Commands:
  typeset               write the parcel's files to a temporary folder, run
                        pdflatex there (with bibtex and two more passes when
                        the parcel asks for a bibliography run) and answer
                        {"status": "ok", "pdf", "synctex.gz", "log"}
  raw STATUS HEX        answer with this HTTP status and these body bytes
  close                 announce a long body, send a little, close
  hold                  answer only after the command "release"
  release               let a held request answer (with a raw 200 "{}")
  save FOLDER           write the files of every later parcel under FOLDER

Every command is answered with the line "ack". Each request's line: {"method", "path", "content_type", "content_length",
"body_length", "check": "ok" or what is wrong with the parcel, "config",
"paths": the files' paths in parcel order (root first)}.
"""
import base64
import binascii
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

state = {"mode": ("raw", 200, b"{}"), "save": None}
lock = threading.Lock()
released = threading.Event()
out_lock = threading.Lock()

CONFIG_STRINGS = ["source_format", "typeset_engine", "bibliography_engine", "indexing_engine", "woven_r_flavour"]
CONFIG_BOOLS = ["shell_escape", "contains_woven_r"]


def check_keys(value, keys, what):
    if not isinstance(value, dict):
        raise ValueError(what + " is not an object")
    if set(value.keys()) != set(keys):
        raise ValueError(what + " has keys " + ",".join(sorted(value.keys())))


def check_file(value, what):
    check_keys(value, ["path", "base64_contents"], what)
    if not isinstance(value["path"], str) or not isinstance(value["base64_contents"], str):
        raise ValueError(what + " has a member that is not a string")
    path = value["path"]
    if path.startswith("/") or ".." in path.split("/") or path == "":
        raise ValueError(what + " has a path outside the project: " + path)
    return path, base64.b64decode(value["base64_contents"], validate=True)


def read_parcel(body):
    parcel = json.loads(body.decode("utf-8"))
    check_keys(parcel, ["config", "root_file", "subfiles"], "parcel")
    config = parcel["config"]
    check_keys(config, CONFIG_STRINGS + CONFIG_BOOLS + ["bibliography_runs", "indexer_runs"], "config")
    for key in CONFIG_STRINGS:
        if not isinstance(config[key], str):
            raise ValueError("config." + key + " is not a string")
    for key in CONFIG_BOOLS:
        if not isinstance(config[key], bool):
            raise ValueError("config." + key + " is not a Boolean")
    for run in config["bibliography_runs"]:
        check_keys(run, ["bibliography_name"], "bibliography run")
        if not isinstance(run["bibliography_name"], str):
            raise ValueError("bibliography_name is not a string")
    for run in config["indexer_runs"]:
        check_keys(run, ["log_extension", "infile_extension", "outfile_extension", "stylesheet"], "indexer run")
        if not all(isinstance(v, str) for v in run.values()):
            raise ValueError("an indexer run member is not a string")
    if not isinstance(parcel["subfiles"], list):
        raise ValueError("subfiles is not an array")
    files = [check_file(parcel["root_file"], "root_file")]
    files += [check_file(f, "subfile") for f in parcel["subfiles"]]
    return config, files


def write_files(folder, files):
    for path, data in files:
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)


def typeset(config, files):
    folder = tempfile.mkdtemp(prefix="typeset-service-")
    try:
        write_files(folder, files)
        root = files[0][0]
        stem = os.path.splitext(root)[0]
        directory = os.path.dirname(os.path.join(folder, root)) or folder

        def latex():
            subprocess.run(["pdflatex", "-interaction=nonstopmode", "-no-shell-escape", "-synctex=1",
                            os.path.basename(root)], cwd=directory, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

        latex()
        if config["bibliography_runs"]:
            subprocess.run(["bibtex", os.path.basename(stem)], cwd=directory, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
            latex()
            latex()
        reply = {"status": "ok"}
        for key, extension in (("pdf", ".pdf"), ("synctex.gz", ".synctex.gz"), ("log", ".log")):
            path = os.path.join(folder, stem + extension)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    reply[key] = base64.b64encode(f.read()).decode("ascii")
        if "pdf" not in reply:
            reply = {"status": "failed", "error": "pdflatex wrote no PDF", "log": reply.get("log", "")}
        return json.dumps(reply).encode("utf-8")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def answer(self, status, body):
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        report = {
            "method": "POST",
            "path": self.path,
            "content_type": self.headers.get("Content-Type", ""),
            "content_length": self.headers.get("Content-Length", ""),
            "body_length": len(body),
            "check": "ok",
            "config": None,
            "paths": [],
        }
        config, files = None, []
        try:
            config, files = read_parcel(body)
            report["config"] = config
            report["paths"] = [path for path, _ in files]
        except (ValueError, KeyError, UnicodeDecodeError, binascii.Error) as problem:
            report["check"] = str(problem)
        with lock:
            mode = state["mode"]
            save = state["save"]
        if save and files:
            write_files(save, files)
        with out_lock:
            print(json.dumps(report), flush=True)
        if self.path != "/api/5/typeset":
            self.answer(404, b'{"status": "error", "error": "no such path"}')
        elif mode[0] == "typeset":
            if report["check"] != "ok":
                self.answer(400, json.dumps({"status": "error", "error": report["check"]}).encode())
            else:
                self.answer(200, typeset(config, files))
        elif mode[0] == "close":
            self.send_response(200)
            self.send_header("Content-Length", str(1 << 20))
            self.end_headers()
            self.wfile.write(b'{"status": "ok", "pdf": "')
            self.wfile.flush()
            self.connection.shutdown(2)
        elif mode[0] == "hold":
            released.wait(60)
            self.answer(200, b"{}")
        else:
            self.answer(mode[1], mode[2])


def main():
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in sys.stdin:
        words = line.split()
        if not words:
            continue
        with lock:
            if words[0] == "typeset":
                state["mode"] = ("typeset",)
            elif words[0] == "raw":
                state["mode"] = ("raw", int(words[1]), bytes.fromhex(words[2]) if len(words) > 2 else b"")
            elif words[0] == "close":
                state["mode"] = ("close",)
            elif words[0] == "hold":
                released.clear()
                state["mode"] = ("hold",)
            elif words[0] == "release":
                released.set()
            elif words[0] == "save":
                state["save"] = words[1]
        with out_lock:
            print("ack", flush=True)
    released.set()
    server.shutdown()


if __name__ == "__main__":
    main()

"""The cloud service's project tree, for cloud_service.py --tree.

Usage: cloud_service.py --tree STATE_FILE [CERTIFICATE KEY]
Serves the "api/3" endpoints "index", "projects", "folders", "files" and
"collaborations" over http (https with a certificate) on 127.0.0.1 and a
free port, printed on the first line. Each change is applied to the tree,
which is written to STATE_FILE and flushed to the disk before the answer
leaves; a restart with the same file continues where the last run stopped.
Answers carry the echo of the change (firm ids) and the whole project list.
A creation that carries an "original_id" is recognised by it (a folder or
file by it and its path) for good: a resent or late copy answers with the item first made and changes
nothing, even after that item was renamed, moved or deleted. A folder
creation without one is recognised by its parent and name; a resent move,
update or delete by its result being there already.

Commands on standard input, one per line, each answered by one line (the
server ends when standard input closes):
  noecho on|off     answers to changes leave out the echo
  nodata N          the next N answers to changes are errors without data
  http500 N         the next N requests get HTTP 500 with a text body
  delay SECONDS     each answer waits this long first
  addfile P PATH    another client adds a file at PATH of project P
  mkdir P PATH      another client adds a folder at PATH of project P
  project TITLE     adds a project with a root file "main.tex"; prints its id
  tree              prints the tree: {project id: [paths]} as one JSON line
  count             prints {"changes": N, "index": N} (requests seen)
  replay            applies again every creation of a project, folder, file or
                    collaboration received so far, as late copies of those
                    requests would be
  seed              the signed-in user's account: a plan of 5 private projects
                    and 3 collaborators, and private projects made at 100,
                    300 and 200 titled beta, Alpha and alpha; prints their ids
  collaborator P NAME EMAIL   adds a collaborator to project P
  event P TYPE DATE TEXT      adds a recent event to project P
  owner P ID        makes user ID the owner of project P

The account endpoints answer too: "signin" (any password but "wrong") with
the user (id 1, "alice"), the plan and the subscription, "signout",
"account", "sub" and "heartbeat". A collaborator added by an e-mail address
gets the part before "@" as user name.
"""
import json
import os
import random
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

lock = threading.Lock()
switches = {"noecho": False, "nodata": 0, "http500": 0, "delay": 0.0}
counts = {"changes": 0, "index": 0}
# Every creation of a project, folder, file or collaboration received, for
# "replay".
creations = []
state = {}
state_path = None
USER = "U1"


def save():
    text = json.dumps(state, sort_keys=True)
    temporary = state_path + ".new"
    with open(temporary, "w") as out:
        out.write(text)
        out.flush()
        os.fsync(out.fileno())
    os.rename(temporary, state_path)
    folder = os.open(os.path.dirname(os.path.abspath(state_path)), os.O_RDONLY)
    try:
        os.fsync(folder)
    finally:
        os.close(folder)


def load():
    global state
    if os.path.exists(state_path):
        with open(state_path) as source:
            state = json.load(source)
    else:
        state = {"next_id": 100, "projects": [], "deleted": []}


def new_id():
    state["next_id"] += 1
    return state["next_id"]


def new_folder(project_id, parent_id, name):
    number = new_id()
    return {"id": number, "pub_id": "D%d" % number, "project": project_id, "parent": parent_id,
            "date_created": 1700000000, "archived": 0, "name": name, "folders": [], "files": []}


def new_file(project_id, folder_id, name, file_type, asset, original_id):
    number = new_id()
    return {"id": number, "pub_id": "F%d" % number, "project": project_id, "folder": folder_id,
            "file_type": file_type, "date_created": 1700000000, "archived": 0,
            "original_id": original_id, "access_key": "key%d" % number, "name": name,
            "asset": asset, "root": False}


USER_RECORD = {"id": 1, "pub_id": USER, "date_created": 2, "username": "alice", "email": "alice@example.org",
               "lastname": "l", "firstname": "f", "title": "t", "institution": "i", "position": "p",
               "location": "o", "url": "w", "name_is_public": True, "title_is_public": False,
               "institution_is_public": False, "position_is_public": False, "location_is_public": False,
               "url_is_public": False, "receives_osx_betas": True, "receives_ios_betas": False,
               "receives_windows_betas": True}
PLAN_RECORD = {"type": "pro", "title": "Pro", "cost_in_dollar_cents": 900,
               "quota": {"private_projects": 5, "collaborators": 3, "valid_from": 1, "valid_to": 2}}
SUB_RECORD = {"id": 3, "holder": 1, "plan": "pro", "card_expiry_month": 1, "card_expiry_year": 2030,
              "start_date": 1, "earliest_cancellation_date": 2, "next_payment_date": 1893456000,
              "card_brand": "visa", "card_last_four_digits": "4242", "card_owner_name": "A"}
ACCOUNT_ENDPOINTS = ("signin", "signout", "account", "sub", "heartbeat")


def add_project(title, root_file_name="main.tex", date_created=1700000000):
    number = new_id()
    project = {"id": number, "pub_id": "P%d" % number, "owner": USER_RECORD["id"], "date_created": date_created,
               "title": title, "description": "", "project_type": "typesettable",
               "type": "typesettable", "project_status": "draft", "status": "draft",
               "is_public": False, "archived": 0, "collaborations": [], "recent_events": []}
    root = new_folder(number, 0, "")
    if root_file_name:
        main = new_file(number, root["id"], root_file_name, "sync", "", 0)
        main["root"] = True
        root["files"].append(main)
    project["contents"] = root
    state["projects"].append(project)
    return project


def walk(folder, path=""):
    """(folder, path) for the folder and every folder below it."""
    yield folder, path
    for child in folder["folders"]:
        yield from walk(child, (path + "/" if path else "") + child["name"])


def find_project(pub_id):
    for project in state["projects"]:
        if project["pub_id"] == pub_id:
            return project
    return None


def find_folder(pub_id):
    """(project, folder, parent folder) of a folder by public id."""
    for project in state["projects"]:
        for folder, _ in walk(project["contents"]):
            if folder["pub_id"] == pub_id:
                return project, folder, None
            for child in folder["folders"]:
                if child["pub_id"] == pub_id:
                    return project, child, folder
    return None, None, None


def find_file(pub_id):
    for project in state["projects"]:
        for folder, _ in walk(project["contents"]):
            for item in folder["files"]:
                if item["pub_id"] == pub_id:
                    return project, item, folder
    return None, None, None


def folder_at(project, path):
    for folder, folder_path in walk(project["contents"]):
        if folder_path == path:
            return folder
    return None


def names_in(folder):
    return {item["name"] for item in folder["files"]} | {item["name"] for item in folder["folders"]}


def free_name(folder, name):
    """The name, or the first "stem (N).ext" not taken in the folder."""
    if name not in names_in(folder):
        return name
    stem, dot, extension = name.rpartition(".")
    if not dot:
        stem, extension = name, ""
    number = 1
    while True:
        candidate = "%s (%d)%s" % (stem, number, "." + extension if dot else "")
        if candidate not in names_in(folder):
            return candidate
        number += 1


class Refused(Exception):
    pass


def echo(endpoint, verb, object_type, object_id, parent_type, parent_id):
    return {"verb": endpoint, "type": verb, "object_type": object_type, "object_pub_id": object_id,
            "parent_type": parent_type, "parent_pub_id": parent_id, "request_parameters": {},
            "updated_fields": []}


def flag(value):
    return value in ("1", "true", "True", "yes")


def creation_key(project, kind, p):
    """The key a creation is known by, or None when it carries none."""
    original = p.get("original_id", "")
    if not original:
        return None
    return "%s %s %s %s" % (project["pub_id"], kind, original, p.get("abs_path", ""))


def apply(method, endpoint, p):
    """Applies one change; returns its echo."""
    if endpoint == "projects":
        if method == "POST":
            key = "%s project %s" % (USER, p["original_id"]) if p.get("original_id") else None
            made = state.setdefault("created", {})
            if key and key in made:
                return echo("projects", "create", "project", made[key], "user", USER)
            project = add_project(p.get("title", ""), p.get("root_file_name", ""))
            project["description"] = p.get("description", "")
            project["is_public"] = flag(p.get("is_public", ""))
            if key:
                made[key] = project["pub_id"]
            return echo("projects", "create", "project", project["pub_id"], "user", USER)
        project = find_project(p.get("pub_id", ""))
        if method == "DELETE":
            if project:
                state["projects"].remove(project)
                state["deleted"].append(project["pub_id"])
            elif p.get("pub_id") not in state["deleted"]:
                raise Refused("no such project")
            return echo("projects", "delete", "project", p.get("pub_id", ""), "user", "")
        if method == "PUT":
            if not project:
                raise Refused("no such project")
            for key in ("title", "description"):
                if key in p:
                    project[key] = p[key]
            return echo("projects", "update", "project", project["pub_id"], "user", "")
    if endpoint in ("folders", "files"):
        kind = endpoint[:-1]
        if method == "POST":
            project = find_project(p.get("project_pub_id", ""))
            if not project:
                raise Refused("no such project")
            path = p.get("abs_path", "")
            parent_path, _, name = path.rpartition("/")
            key = creation_key(project, kind, p)
            made = state.setdefault("created", {})
            if key and key in made:
                return echo(endpoint, "create", kind, made[key], "project", project["pub_id"])
            parent = folder_at(project, parent_path)
            if parent is None or not name:
                raise Refused("no parent folder for " + path)
            echoed = apply_creation(project, parent, kind, name, p)
            if key:
                made[key] = echoed["object_pub_id"]
            return echoed
        return apply_change(method, endpoint, kind, p)
    return apply_other(method, endpoint, p)


def apply_creation(project, parent, kind, name, p):
    path = p.get("abs_path", "")
    if kind == "folder":
        for child in parent["folders"]:
            if child["name"] == name:
                return echo("folders", "create", "folder", child["pub_id"], "project", project["pub_id"])
        if name in names_in(parent):
            raise Refused("name taken: " + path)
        child = new_folder(project["id"], parent["id"], name)
        parent["folders"].append(child)
        return echo("folders", "create", "folder", child["pub_id"], "project", project["pub_id"])
    original = int(float(p.get("original_id", "0") or 0))
    for folder, _ in walk(project["contents"]):
        for item in folder["files"]:
            if original and item["original_id"] == original:
                return echo("files", "create", "file", item["pub_id"], "project", project["pub_id"])
    asset = p.get("asset_hash", "")
    item = new_file(project["id"], parent["id"], free_name(parent, name), p.get("file_type", "sync"),
                    asset, original)
    parent["files"].append(item)
    return echo("files", "create", "file", item["pub_id"], "project", project["pub_id"])


def apply_change(method, endpoint, kind, p):
    pub_id = p.get("pub_id", "")
    if kind == "folder":
        project, item, parent = find_folder(pub_id)
    else:
        project, item, parent = find_file(pub_id)
    parent_type = "project" if kind == "folder" else "folder"
    if method == "DELETE":
        if item is None:
            if pub_id not in state["deleted"]:
                raise Refused("no such " + kind)
        else:
            parent[endpoint].remove(item)
            state["deleted"].append(pub_id)
        return echo(endpoint, "delete", kind, pub_id, parent_type, "")
    if item is None:
        raise Refused("no such " + kind)
    if method == "MOVE":
        destination_project, destination, _ = find_folder(p.get("new_parent_folder_pub_id", ""))
        if destination is None or destination_project is not project:
            raise Refused("no such destination folder")
        if kind == "folder":
            for below, _ in walk(item):
                if below is destination:
                    raise Refused("folder moved into itself")
        new_name = p.get("new_name", "") or item["name"]
        if destination is parent and item["name"] == new_name:
            return echo(endpoint, "move", kind, pub_id, "folder", destination["pub_id"])
        if new_name in names_in(destination):
            raise Refused("name taken: " + new_name)
        parent[endpoint].remove(item)
        item["name"] = new_name
        item["parent" if kind == "folder" else "folder"] = destination["id"]
        destination[endpoint].append(item)
        return echo(endpoint, "move", kind, pub_id, "folder", destination["pub_id"])
    if method == "PUT" and kind == "file":
        new_name = p.get("name", "") or item["name"]
        if new_name != item["name"]:
            if new_name in names_in(parent):
                raise Refused("name taken: " + new_name)
            item["name"] = new_name
        item["asset"] = p.get("asset_hash", "")
        return echo("files", "update", "file", pub_id, "folder", "")
    raise Refused("unknown change %s %s" % (method, endpoint))


def apply_other(method, endpoint, p):
    if endpoint == "collaborations":
        if method == "POST":
            project = find_project(p.get("project_pub_id", ""))
            if not project:
                raise Refused("no such project")
            handle = p.get("collaborator_handle", "")
            if not handle:
                raise Refused("blank collaborator")
            key = "%s collaboration %s" % (project["pub_id"], p["original_id"]) if p.get("original_id") else None
            made = state.setdefault("created", {})
            if key and key in made:
                return echo("collaborations", "create", "collaboration", made[key], "project", project["pub_id"])
            add_collaborator(project, handle.partition("@")[0] if "@" in handle else handle,
                             handle if "@" in handle else "")
            number = state["next_id"]
            if key:
                made[key] = "C%d" % number
            return echo("collaborations", "create", "collaboration", "C%d" % number, "project", project["pub_id"])
        if method == "DELETE":
            for project in state["projects"]:
                for collaboration in project["collaborations"]:
                    if collaboration["pub_id"] == p.get("pub_id"):
                        project["collaborations"].remove(collaboration)
                        break
            return echo("collaborations", "delete", "collaboration", p.get("pub_id", ""), "project", "")
    raise Refused("unknown change %s %s" % (method, endpoint))


def add_collaborator(project, username, email):
    number = new_id()
    project["collaborations"].append({"id": number, "pub_id": "C%d" % number, "project": project["id"],
                                      "collaborator_id": number, "collaborator_username": username,
                                      "collaborator_email": email})


def account_answer(endpoint, parameters):
    """(HTTP status, answer) of an account endpoint."""
    answer = {"status": "ok", "type": "", "description": "done", "message": ""}
    if endpoint == "signin" and parameters.get("password") == "wrong":
        answer.update(status="error", type="auth_failed", message="Wrong user name or password.")
        return dict(answer, data=None)
    objects = {"user": USER_RECORD, "plan": PLAN_RECORD, "sub": SUB_RECORD}
    data = {"objects": objects}
    if endpoint == "signin":
        data.update(session_id=7, session_key="tree-session-key")
    return dict(answer, data=data)


def tree():
    result = {}
    for project in state["projects"]:
        paths = []
        for folder, path in walk(project["contents"]):
            if path:
                paths.append(path + "/")
            for item in folder["files"]:
                paths.append((path + "/" if path else "") + item["name"])
        result[project["pub_id"]] = sorted(paths)
    return result


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def reply(self, status, payload, content_type="application/json"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def handle_any(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        body = self.rfile.read(length) if length > 0 else b""
        url = urlsplit(self.path)
        parameters = {key: values[-1] for key, values in parse_qs(url.query).items()}
        if body:
            if self.headers.get("Content-Type", "").startswith("application/json"):
                parameters.update({key: str(value) for key, value in json.loads(body).items()})
            else:
                parameters.update({k: v[-1] for k, v in parse_qs(body.decode("utf-8")).items()})
        endpoint = url.path.rstrip("/").rpartition("/")[2]
        if endpoint in ACCOUNT_ENDPOINTS:
            with lock:
                payload = json.dumps(account_answer(endpoint, parameters)).encode()
            self.reply(200, payload)
            return
        with lock:
            delay = switches["delay"]
        if delay:
            time.sleep(delay)
        with lock:
            if switches["http500"] > 0:
                switches["http500"] -= 1
                self.reply(500, b"internal error", "text/plain")
                return
            data = {"objects": {}, "mutation": None}
            answer = {"status": "ok", "type": "", "description": "done", "message": ""}
            if endpoint == "index":
                counts["index"] += 1
            else:
                counts["changes"] += 1
                if switches["nodata"] > 0:
                    switches["nodata"] -= 1
                    answer.update(status="error", type="bad_request", message="refused for the test")
                    self.reply(200, json.dumps(dict(answer, data=None)).encode())
                    return
                if self.command == "POST" and endpoint in ("projects", "folders", "files", "collaborations"):
                    creations.append((endpoint, dict(parameters)))
                try:
                    mutation = apply(self.command, endpoint, parameters)
                except Refused as refusal:
                    print("refused %s %s %s: %s" % (self.command, endpoint, json.dumps(parameters, sort_keys=True),
                                                     refusal), file=sys.stderr, flush=True)
                    answer.update(status="error", type="bad_request", message=str(refusal))
                    self.reply(200, json.dumps(dict(answer, data=None)).encode())
                    return
                save()
                if not switches["noecho"]:
                    data["mutation"] = mutation
            data["objects"]["projects"] = state["projects"]
            payload = json.dumps(dict(answer, data=data)).encode()
        self.reply(200, payload)

    do_GET = do_POST = do_PUT = do_DELETE = do_MOVE = handle_any


def main(arguments):
    global state_path
    state_path = arguments[0]
    load()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    # Links cut by the damaging proxy are part of the tests, not errors.
    server.handle_error = lambda request, address: None
    if len(arguments) >= 3:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(arguments[1], arguments[2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    for line in sys.stdin:
        name, _, argument = line.rstrip("\n").partition(" ")
        with lock:
            if name == "noecho":
                switches["noecho"] = argument == "on"
                print("ok", flush=True)
            elif name == "nodata":
                switches["nodata"] = int(argument)
                print("ok", flush=True)
            elif name == "http500":
                switches["http500"] = int(argument)
                print("ok", flush=True)
            elif name == "delay":
                switches["delay"] = float(argument)
                print("ok", flush=True)
            elif name == "project":
                project = add_project(argument)
                save()
                print(project["pub_id"], flush=True)
            elif name == "addfile":
                pub_id, _, path = argument.partition(" ")
                project = find_project(pub_id)
                parent_path, _, file_name = path.rpartition("/")
                parent = folder_at(project, parent_path) if project else None
                if parent is None:
                    print("error", flush=True)
                    continue
                parent["files"].append(new_file(project["id"], parent["id"], free_name(parent, file_name),
                                                "sync", "", 0))
                save()
                print("ok", flush=True)
            elif name == "mkdir":
                pub_id, _, path = argument.partition(" ")
                project = find_project(pub_id)
                parent_path, _, folder_name = path.rpartition("/")
                parent = folder_at(project, parent_path) if project else None
                if parent is None or folder_name in names_in(parent):
                    print("error", flush=True)
                    continue
                parent["folders"].append(new_folder(project["id"], parent["id"], folder_name))
                save()
                print("ok", flush=True)
            elif name == "seed":
                ids = [add_project(title, "main.tex", date)["pub_id"]
                       for title, date in (("beta", 100), ("Alpha", 300), ("alpha", 200))]
                save()
                print(json.dumps(ids), flush=True)
            elif name == "collaborator":
                pub_id, username, email = (argument.split(" ") + ["", "", ""])[:3]
                project = find_project(pub_id)
                if project is None:
                    print("error", flush=True)
                    continue
                add_collaborator(project, username, email)
                save()
                print("ok", flush=True)
            elif name == "event":
                pub_id, event_type, date, text = (argument.split(" ", 3) + ["", "", "", ""])[:4]
                project = find_project(pub_id)
                if project is None:
                    print("error", flush=True)
                    continue
                number = new_id()
                project["recent_events"].append({"event_type": event_type, "object_type": "file",
                                                 "date": int(date or 0), "event_id": number,
                                                 "event_pub_id": "E%d" % number, "object_id": 0,
                                                 "object_pub_id": "", "description": text})
                save()
                print("ok", flush=True)
            elif name == "owner":
                pub_id, _, owner = argument.partition(" ")
                project = find_project(pub_id)
                if project is None:
                    print("error", flush=True)
                    continue
                project["owner"] = int(owner)
                save()
                print("ok", flush=True)
            elif name == "tree":
                print(json.dumps(tree(), sort_keys=True), flush=True)
            elif name == "count":
                print(json.dumps(counts), flush=True)
            elif name == "replay":
                for endpoint, parameters in list(creations):
                    try:
                        apply("POST", endpoint, parameters)
                    except Refused:
                        pass
                save()
                print("ok", flush=True)
            else:
                print("unknown", flush=True)
    server.shutdown()

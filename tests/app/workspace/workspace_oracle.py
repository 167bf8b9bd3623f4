#!/usr/bin/python3
"""Writes and checks project state files with Python's own json and hashlib.

  name FS PATH              the file name of a root item's state file
  check FILE                every key and JSON type of a state file (an
                            integer is never a real); prints "ok" or problems
  same A B                  the two files hold the same values and types,
                            "thumbnail_data" aside; prints "ok" or differences
  write-full FILE FS PATH   a rich state file for the root item (FS, PATH)
  write-old FILE FS PATH    the same with typeset settings in the older form
  damage SRC CASES DIR      for each [name, op, path, value] of the CASES file
                            writes DIR/name.json: SRC with the member at path
                            removed ("remove") or replaced by value ("set")
  get FILE PATH             prints the JSON of one member (path: JSON list)
"""
import base64
import hashlib
import json
import struct
import sys
import zlib


def file_name(fs, path):
    digest = hashlib.sha512(path.encode("utf-8")).hexdigest()
    return "marqel.workspace.g3.%s.%s.json" % (fs, digest)


INT, REAL, BOOL, STR, NULL = "int", "real", "bool", "str", "null"


def kind(value):
    if value is None:
        return NULL
    if type(value) is bool:
        return BOOL
    if type(value) is int:
        return INT
    if type(value) is float:
        return REAL
    if type(value) is str:
        return STR
    return type(value).__name__


class Checker:
    def __init__(self):
        self.problems = []

    def scalar(self, where, value, expected):
        if kind(value) != expected:
            self.problems.append("%s is %s, not %s" % (where, kind(value), expected))

    def keys(self, where, value, expected):
        if not isinstance(value, dict):
            self.problems.append("%s is not an object" % where)
            return False
        if set(value) != set(expected):
            self.problems.append("%s has keys %s, not %s" % (where, sorted(value), sorted(expected)))
            return False
        return True

    def flat(self, where, value, table):
        if self.keys(where, value, table):
            for key, expected in table.items():
                self.scalar(where + "." + key, value[key], expected)

    def location(self, where, value):
        if value is None:
            return
        if self.keys(where, value, ["range", "model_path"]):
            self.flat(where + ".range", value["range"], {"location": INT, "length": INT})
            self.scalar(where + ".model_path", value["model_path"], STR)

    def editor_state(self, where, value):
        if self.keys(where, value, ["location", "line"]):
            self.location(where + ".location", value["location"])
            self.scalar(where + ".line", value["line"], REAL)

    def pdf_state(self, where, value):
        if self.keys(where, value, ["page_number", "point", "scale_factor", "gridded", "null", "page_mode"]):
            self.scalar(where + ".page_number", value["page_number"], INT)
            self.flat(where + ".point", value["point"], {"x": REAL, "y": REAL})
            self.scalar(where + ".scale_factor", value["scale_factor"], REAL)
            self.scalar(where + ".gridded", value["gridded"], BOOL)
            self.scalar(where + ".null", value["null"], BOOL)
            self.scalar(where + ".page_mode", value["page_mode"], INT)

    def array(self, where, value, each):
        if not isinstance(value, list):
            self.problems.append("%s is not an array" % where)
            return
        for i, element in enumerate(value):
            each("%s[%d]" % (where, i), element)

    def tab(self, where, value):
        keys = ["current_editor_state", "forward_editor_states", "backward_editor_states",
                "current_p_d_f_state", "forward_p_d_f_states", "backward_p_d_f_states"]
        if self.keys(where, value, keys):
            self.editor_state(where + ".current_editor_state", value["current_editor_state"])
            self.array(where + ".forward_editor_states", value["forward_editor_states"], self.editor_state)
            self.array(where + ".backward_editor_states", value["backward_editor_states"], self.editor_state)
            self.pdf_state(where + ".current_p_d_f_state", value["current_p_d_f_state"])
            self.array(where + ".forward_p_d_f_states", value["forward_p_d_f_states"], self.pdf_state)
            self.array(where + ".backward_p_d_f_states", value["backward_p_d_f_states"], self.pdf_state)

    def params(self, where, value):
        table = {"format": INT, "typeset_engine": INT, "hidden_directory": BOOL, "shell_escape": BOOL,
                 "contains_woven_r": BOOL, "bibliography_engine": INT, "bibliography_runs": None,
                 "indexing_engine": INT, "indexer_runs": None, "build_script": STR, "xindy_language": STR,
                 "xindy_codepage": STR, "location": INT, "behaviour": INT, "woven_r_flavour": INT,
                 "index_ordering": INT}
        if not self.keys(where, value, table):
            return
        for key, expected in table.items():
            if expected:
                self.scalar(where + "." + key, value[key], expected)
        self.array(where + ".bibliography_runs", value["bibliography_runs"],
                   lambda w, v: self.flat(w, v, {"bibliography_name": STR}))
        run = {k: STR for k in ["label", "log_extension", "infile_extension", "outfile_extension",
                                "sub_index_identifier", "stylesheet"]}
        self.array(where + ".indexer_runs", value["indexer_runs"], lambda w, v: self.flat(w, v, run))

    def workspace(self, value):
        table = {"show_sub_sections_in_outline": BOOL, "show_sub_sub_sections_in_outline": BOOL,
                 "show_paragraphs_in_outline": BOOL, "tab_states": None, "typeset_settings": None,
                 "dark_mode_image_grading_type": INT, "osx_outline_width": REAL, "osx_window_rect": None,
                 "title": STR, "current_tab_state_index": INT, "file_hashes": None, "pane_layout": INT,
                 "thumbnail_data": NULL, "item": None}
        if not self.keys("workspace", value, table):
            return
        for key, expected in table.items():
            if expected:
                self.scalar(key, value[key], expected)
        self.array("tab_states", value["tab_states"], self.tab)
        settings = value["typeset_settings"]
        if self.keys("typeset_settings", settings, ["autosense_requirements_on", "params"]):
            self.scalar("typeset_settings.autosense_requirements_on", settings["autosense_requirements_on"], BOOL)
            self.params("typeset_settings.params", settings["params"])
        self.flat("osx_window_rect", value["osx_window_rect"], {"x": REAL, "y": REAL, "w": REAL, "h": REAL})
        hashes = value["file_hashes"]
        if not isinstance(hashes, dict):
            self.problems.append("file_hashes is not an object")
        else:
            for key, digest in hashes.items():
                self.scalar("file_hashes[%s]" % key, digest, STR)
        if value["item"] is not None:
            self.flat("item", value["item"], {"path": STR, "file_system": STR})


def differences(a, b, where="", skip=()):
    out = []
    if isinstance(a, dict) and isinstance(b, dict):
        for key in sorted(set(a) | set(b)):
            if key in skip and not where:
                continue
            if key not in a or key not in b:
                out.append("%s.%s present on one side only" % (where, key))
            else:
                out += differences(a[key], b[key], where + "." + key)
    elif isinstance(a, list) and isinstance(b, list):
        if len(a) != len(b):
            out.append("%s has %d and %d elements" % (where, len(a), len(b)))
        else:
            for i, (x, y) in enumerate(zip(a, b)):
                out += differences(x, y, "%s[%d]" % (where, i))
    elif kind(a) != kind(b) or a != b:
        out.append("%s is %s and %s" % (where, json.dumps(a), json.dumps(b)))
    return out


def png_bytes():
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xffffffff)
    rows = b"".join(b"\x00" + bytes([200, 10, 10]) * 2 for _ in range(2))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 2, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def location(start, length, path):
    return {"range": {"location": start, "length": length}, "model_path": path}


def editor(line, loc=None):
    return {"location": loc, "line": float(line)}


def pdf(page, x, y, scale, gridded=False, null=False, mode=0):
    return {"page_number": page, "point": {"x": float(x), "y": float(y)}, "scale_factor": float(scale),
            "gridded": gridded, "null": null, "page_mode": mode}


def params():
    return {"format": 1, "typeset_engine": 4, "hidden_directory": True, "shell_escape": True,
            "contains_woven_r": False, "bibliography_engine": 3,
            "bibliography_runs": [{"bibliography_name": "main"}, {"bibliography_name": "extra"}],
            "indexing_engine": 3,
            "indexer_runs": [
                {"label": "Glossary", "log_extension": "glg", "infile_extension": "glo",
                 "outfile_extension": "gls", "sub_index_identifier": "", "stylesheet": "g.ist"},
                {"label": "Index", "log_extension": "ilg", "infile_extension": "idx",
                 "outfile_extension": "ind", "sub_index_identifier": "names", "stylesheet": ""}],
            "build_script": "make.sh", "xindy_language": "german", "xindy_codepage": "utf8",
            "location": 0, "behaviour": 1, "woven_r_flavour": 2, "index_ordering": 3}


def full(fs, path, old=False):
    source = "/projects/thesis/chapter.tex"
    tab0 = {"current_editor_state": editor(12.25, location(40, 7, source)),
            "forward_editor_states": [editor(3, location(1, 0, source))],
            "backward_editor_states": [editor(i + 0.5, location(i, 1, source)) for i in range(30)],
            "current_p_d_f_state": pdf(3, 10.5, 700.25, 1.5, True, False, 1),
            "forward_p_d_f_states": [pdf(1, 0, 0, 1)],
            "backward_p_d_f_states": [pdf(2, 5, 6, 2.0, False, False, 2), pdf(0, 0, 0, 0, False, True, 0)]}
    tab1 = {"current_editor_state": editor(0.5, None), "forward_editor_states": [],
            "backward_editor_states": [], "current_p_d_f_state": pdf(0, 0, 0, 0, False, True, 0),
            "forward_p_d_f_states": [], "backward_p_d_f_states": []}
    settings = {"autosense_requirements_on": False, "params": params()}
    if old:
        settings = dict(params())
        settings["typeset_behaviour"] = 1
        settings["autosense_requirements_on"] = True
    return {"show_sub_sections_in_outline": True, "show_sub_sub_sections_in_outline": False,
            "show_paragraphs_in_outline": True, "tab_states": [tab0, tab1], "typeset_settings": settings,
            "dark_mode_image_grading_type": 1, "osx_outline_width": 317.5,
            "osx_window_rect": {"x": 10.0, "y": 20.5, "w": 1024.0, "h": 768.0},
            "title": "Th\u00e8se \u2014 \u6587", "current_tab_state_index": 1,
            "file_hashes": {"/projects/thesis/main.tex": "ab" * 64, "/projects/thesis/refs.bib": "cd" * 64},
            "pane_layout": 2, "thumbnail_data": base64.b64encode(png_bytes()).decode("ascii"),
            "item": {"path": path, "file_system": fs}}


def member(tree, path):
    for step in path:
        tree = tree[step]
    return tree


def damage(source, cases_path, folder):
    with open(source, encoding="utf-8") as f:
        original = f.read()
    with open(cases_path, encoding="utf-8") as f:
        cases = json.load(f)
    for name, op, path, value in cases:
        tree = json.loads(original)
        parent = member(tree, path[:-1])
        if op == "remove":
            del parent[path[-1]]
        else:
            parent[path[-1]] = value
        with open("%s/%s.json" % (folder, name), "w", encoding="utf-8") as f:
            json.dump(tree, f)


def main(argv):
    command = argv[1]
    if command == "name":
        print(file_name(argv[2], argv[3]))
    elif command == "check":
        with open(argv[2], encoding="utf-8") as f:
            checker = Checker()
            checker.workspace(json.load(f))
        print("\n".join(checker.problems) if checker.problems else "ok")
    elif command == "same":
        with open(argv[2], encoding="utf-8") as f:
            a = json.load(f)
        with open(argv[3], encoding="utf-8") as f:
            b = json.load(f)
        out = differences(a, b, skip=("thumbnail_data",))
        print("\n".join(out) if out else "ok")
    elif command in ("write-full", "write-old"):
        with open(argv[2], "w", encoding="utf-8") as f:
            json.dump(full(argv[3], argv[4], command == "write-old"), f, ensure_ascii=False, indent=1)
    elif command == "damage":
        damage(argv[2], argv[3], argv[4])
    elif command == "get":
        with open(argv[2], encoding="utf-8") as f:
            print(json.dumps(member(json.load(f), json.loads(argv[3])), sort_keys=True))
    else:
        sys.exit("unknown command " + command)


if __name__ == "__main__":
    main(sys.argv)

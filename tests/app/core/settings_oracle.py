#!/usr/bin/python3
"""Checks and writes settings files with Python's own JSON module.

  defaults FILE EXPECTED   every key of EXPECTED present in FILE with its value
                           (the bundle server only as an http(s) address), no
                           other key; prints "ok" or the differences
  write-odd FILE           writes a settings file with wrong types, values out
                           of range and members this program does not know
  get FILE KEY             prints the JSON of one member
"""
import json
import sys


def defaults(path, expected_path):
    with open(path, encoding="utf-8") as f:
        written = json.load(f)
    with open(expected_path, encoding="utf-8") as f:
        expected = json.load(f)
    problems = []
    for key in sorted(set(written) | set(expected)):
        if key not in written:
            problems.append("missing " + key)
        elif key not in expected:
            problems.append("unexpected " + key)
        elif key == "bundle_server_url":
            value = written[key]
            if not isinstance(value, str) or not value.startswith(("https://", "http://")):
                problems.append("bundle_server_url is " + json.dumps(value))
        elif written[key] != expected[key] or type(written[key]) is not type(expected[key]):
            problems.append("%s is %s, not %s" % (key, json.dumps(written[key]), json.dumps(expected[key])))
    print("\n".join(problems) if problems else "ok")


def write_odd(path):
    odd = {
        "auto_indent": "yes",              # wrong type
        "font_point_size": 2000,           # out of range
        "editor_theme_type": 9,            # out of range
        "editor_wrap_mode": 3,             # kept
        "hanging_indent_size": -1,         # out of range
        "font_name": 12,                   # wrong type
        "texinputs_path": "/opt/tex//:",   # kept
        "ignored_extensions": [" log ", "tex", "PDF\n"],
        "extended_encoding": 1536,         # kept (ASCII)
        "index_ordering": 2.0,             # a whole number written as a float
        "typeset_issue_level": 1.5,        # wrong type
        "marqeltex_download_policy": 7,    # out of range
        "continuous_spell_check": True,
        "window_layout": {"left": [1, 2.5, None], "name": "main"},
        "future_setting": "\u00e9t\u00e9 \U0001d49c",
        "bundle_choices": {"chosen_bundle_ids": ["b", "a"]},
    }
    with open(path, "w", encoding="utf-8") as f:
        json.dump(odd, f, ensure_ascii=False)


def get(path, key):
    with open(path, encoding="utf-8") as f:
        print(json.dumps(json.load(f).get(key), ensure_ascii=False, sort_keys=True))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "defaults":
        defaults(sys.argv[2], sys.argv[3])
    elif command == "write-odd":
        write_odd(sys.argv[2])
    elif command == "get":
        get(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + command)

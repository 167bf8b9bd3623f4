#!/usr/bin/env python3
"""The shell's launch duties in marqel on a virtual display, seen as a screen
reader sees them (AT-SPI):

- The first launch with a fresh home opens the quick guide (python reads the
  key its showing wrote into userdefaults.json); the second launch does not.
- marqel://newdocument/<name>/hex/<hex UTF-8> links open an untitled
  document whose editor text is the decoded bytes: one given on the command
  line at launch, and one opened with xdg-open, which the desktop entry the
  project ships (its MimeType x-scheme-handler/marqel, made the default with
  xdg-mime) hands to a second launch, which passes it to the running one
  over its socket. A malformed link is logged as such and opens nothing.

    marqel_shell_links.py <marqel> <source folder>   (under with-display.sh)"""

import glob
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import Checks, Run, close_runs, display_home, report, text_of, top_names, wait_for, walk  # noqa: E402
from marqel_home import GUIDE_SHOWN_KEY, defaults_paths  # noqa: E402

GUIDE = "Marqel Quick Guide"
AT_LAUNCH = "\\documentclass{article}\n% caf\u00e9 \u2014 \u03b1\u03b2\u03b3\n"
BY_XDG_OPEN = "Opened by xdg-open: \u00fcber \u65e5\u672c\n"


def link(name, text):
    return "marqel://newdocument/%s/hex/%s" % (name, text.encode("utf-8").hex())


def editor_texts(app):
    texts = []
    for node in walk(app):
        try:
            if node.getRoleName() == "text" and node.name == "Text View":
                texts.append(text_of(node))
        except Exception:
            continue
    return texts


def untitled_windows(output):
    return len(re.findall(r"window made for .*/Untitled[^/]*/Untitled[^/]*\.tex\s*$", output, re.M))


def guide_key(home):
    for path in defaults_paths(home):
        try:
            with open(path, encoding="utf-8") as f:
                return json.load(f).get(GUIDE_SHOWN_KEY)
        except (OSError, ValueError):
            continue
    return None


def install_handler(program, source, env):
    """The shipped desktop entry, its Exec pointed at this build, made the
    desktop's handler of marqel: links in the test's home."""
    applications = os.path.join(env["XDG_DATA_HOME"], "applications")
    os.makedirs(applications, exist_ok=True)
    with open(os.path.join(source, "ui", "shell", "marqel.desktop"), encoding="utf-8") as f:
        entry = f.read()
    if "x-scheme-handler/marqel" not in entry:
        return "the desktop entry does not name x-scheme-handler/marqel"
    entry = re.sub(r"^Exec=marqel ", "Exec=%s " % program, entry, flags=re.M)
    with open(os.path.join(applications, "marqel.desktop"), "w", encoding="utf-8") as f:
        f.write(entry)
    done = subprocess.run(["xdg-mime", "default", "marqel.desktop", "x-scheme-handler/marqel"], env=env,
                          capture_output=True, text=True, timeout=30)
    if done.returncode != 0:
        return "xdg-mime failed: " + done.stderr
    asked = subprocess.run(["xdg-mime", "query", "default", "x-scheme-handler/marqel"], env=env,
                           capture_output=True, text=True, timeout=30)
    if asked.stdout.strip() != "marqel.desktop":
        return "xdg-mime does not name marqel.desktop: %r" % asked.stdout
    return None


def main():
    in_ci = os.environ.get("CI") or os.environ.get("ZK_REQUIRE_ORACLES")
    if not os.environ.get("DISPLAY"):
        print("no display")
        return 1 if in_ci else 77
    if not shutil.which("xdg-open") or not shutil.which("xdg-mime"):
        print("xdg-utils is missing")
        return 1 if in_ci else 77
    program, source = os.path.abspath(sys.argv[1]), sys.argv[2]
    check = Checks()

    home, env = display_home(first_launch=True)
    # xdg-open takes no desktop's own road.
    for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID"):
        env.pop(name, None)
    runs = []
    try:
        problem = install_handler(program, source, env)
        if not check(problem is None, str(problem)):
            raise RuntimeError
        # First launch, with a link on the command line.
        first = Run(program, env, [link("AtLaunch", AT_LAUNCH)])
        runs.append(first)
        app = first.accessible()
        if not check(app is not None, "AT-SPI does not see marqel"):
            raise RuntimeError
        check(wait_for(lambda: GUIDE in top_names(app), 60),
              "the first launch did not open the quick guide: %r" % top_names(app))
        check(wait_for(lambda: guide_key(home) is True, 10), "the guide's key is not in the user defaults")
        check(wait_for(lambda: AT_LAUNCH in editor_texts(app), 60),
              "no editor shows the command line's link text: %r" % editor_texts(app))

        # xdg-open: the desktop entry starts a second marqel, which hands
        # the link to this one.
        opened = subprocess.run(["xdg-open", link("FromTheDesktop", BY_XDG_OPEN)], env=env, capture_output=True,
                                text=True, timeout=60)
        check(opened.returncode == 0, "xdg-open failed: %s %s" % (opened.stdout, opened.stderr))
        check(wait_for(lambda: BY_XDG_OPEN in editor_texts(app), 60),
              "no editor shows the text of the link xdg-open handed over: %r" % editor_texts(app))
        check(untitled_windows(first.text()) == 2, "not two untitled windows:\n" + first.text()[-3000:])

        # A malformed link: logged, nothing opens.
        bad = subprocess.run([program, "marqel://newdocument/Bad/base64/SGVsbG8="], env=env, capture_output=True,
                             text=True, timeout=60)
        check(bad.returncode == 0, "the second launch with a malformed link failed: " + bad.stderr)
        check(wait_for(lambda: "newdocument case: Did not understand encoding" in first.text(), 20),
              "the malformed link was not logged:\n" + first.text()[-3000:])
        check(not wait_for(lambda: untitled_windows(first.text()) > 2, 3), "the malformed link opened a window")
        check(first.stop() == 0, "the first launch did not end cleanly")

        # The second launch: no guide. The untitled documents come back.
        second = Run(program, env)
        runs.append(second)
        app = second.accessible()
        check(wait_for(lambda: untitled_windows(second.text()) == 2, 60),
              "the untitled documents did not come back:\n" + second.text()[-3000:])
        check(not wait_for(lambda: GUIDE in top_names(app), 5), "the second launch opened the quick guide again")
        check(second.stop() == 0, "the second launch did not end cleanly")
        made = sorted(glob.glob(os.path.join(home, "data", "*", "Untitled", "*", "*.tex")))
        texts = []
        for path in made:
            with open(path, encoding="utf-8") as f:
                texts.append(f.read())
        check(sorted(texts) == sorted([AT_LAUNCH, BY_XDG_OPEN]), "the untitled files hold %r" % texts)
    except RuntimeError:
        pass
    finally:
        outputs = close_runs(runs, home)
    return report(check.failures, outputs, "the guide opened once; newdocument links from the command line and xdg-open opened their texts", tail=4000)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Links of marqel's scheme on Qt's offscreen platform under a throwaway
home: `marqel marqel://projects/<id>` reaches the opening of that cloud
project, both at launch and handed over by a second launch over the local
socket; with no cloud account signed in it says so (and offers the sign-in)
rather than opening anything. A "projects" link without an identifier and
a link of another host do nothing.

    marqel_project_links.py <marqel>"""

import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_home import throwaway_home  # noqa: E402
from marqel_open_projects import Run, wait_for  # noqa: E402


def main():
    program = sys.argv[1]
    home, env = throwaway_home()
    failures = []

    def check(condition, message):
        if not condition:
            failures.append(message)
        return condition

    first = Run(program, env, ["marqel://projects/5f2a9c"])
    try:
        check(wait_for(lambda: "opening the cloud project 5f2a9c" in first.text(), 30, "the launch's link"),
              "the link given at launch did not reach the cloud project's opening")
        check(wait_for(lambda: "no cloud account is signed in to open 5f2a9c" in first.text(), 30, "the refusal"),
              "no word that nobody is signed in")
        for link in ("marqel://projects/77b1", "marqel://projects/", "marqel://elsewhere/x"):
            second = subprocess.run([program, link], env=env, capture_output=True, timeout=30)
            check(second.returncode == 0 and b"running already" in second.stdout,
                  "%s: the second launch did not hand over: %r" % (link, second.stdout))
        check(wait_for(lambda: "opening the cloud project 77b1" in first.text(), 30, "the handed-over link"),
              "the handed-over link did not reach the cloud project's opening")
        check(wait_for(lambda: "no handler for the link marqel://elsewhere/x" in first.text(), 30, "the other host"),
              "the link of another host was not passed over")
        text = first.text()
        check(len(re.findall(r"opening the cloud project", text)) == 2,
              "a link without an identifier was acted on:\n" + text)
        check(not re.search(r"window made for ", text), "a window opened")
        check(first.stop() == 0, "marqel did not end cleanly")
    finally:
        output = first.text()
        first.stop()
        shutil.rmtree(home, ignore_errors=True)
    for failure in failures:
        print("FAIL:", failure)
    if failures:
        print("--- marqel's output:\n" + output[-5000:])
        return 1
    print("links at launch and from a second launch reached the cloud project's opening")
    return 0


if __name__ == "__main__":
    sys.exit(main())

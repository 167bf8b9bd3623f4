#!/usr/bin/env python3
"""Every class of the interface kit stands on a road of the application.

marqel_reach is marqel linked with --gc-sections over an interface library
whose functions and data each sit in a section of their own: the linker
keeps only what main() reaches. A class of the kit (ui/widgets, ui/foundation)
of which none of its functions, its vtable or its type information is left
in that program is used by no window of the application, only by tests.

    kit_reachability.py <marqel_reach> <source folder>"""

import os
import re
import shutil
import subprocess
import sys

KIT_FOLDERS = ["ui/widgets", "ui/widgets/table", "ui/foundation"]
# Classes whose windows do not stand on them yet. The check fails when one
# of them is reached, so that the list only shrinks, and when any other class
# is left unreached. Every class of the kit is on a road now: a class that
# falls off one fails the check.
PENDING = set()
# A class defined in a header: "class Name ... {" at the start of a line
# (not a forward declaration); and the kit's text helpers, which are free
# functions of one namespace.
CLASS = re.compile(r"^(?:class\s+(\w+)\b[^;]*|namespace\s+(QDExtendedEncoding)\b.*)$", re.M)


def kit_names(source):
    names = {}
    for folder in KIT_FOLDERS:
        path = os.path.join(source, folder)
        for entry in sorted(os.listdir(path)):
            if not entry.endswith(".h"):
                continue
            with open(os.path.join(path, entry), encoding="utf-8") as f:
                text = f.read()
            for match in CLASS.finditer(text):
                name = match.group(1) or match.group(2)
                names.setdefault(name, os.path.join(folder, entry))
    return names


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    program, source = sys.argv[1], sys.argv[2]
    nm = shutil.which("nm")
    if nm is None:
        print("nm (binutils) is missing")
        return 1
    listing = subprocess.run([nm, "-C", "--defined-only", program], capture_output=True, text=True)
    if listing.returncode != 0 or not listing.stdout:
        print("nm read nothing from %s: %s" % (program, listing.stderr))
        return 1
    reached = set()
    # Every name that qualifies another (pf::WidgetHost::WidgetHost names
    # pf and WidgetHost).
    symbol = re.compile(r"(\w+)::")
    made_shared = re.compile(r"_Sp_counted_ptr_inplace<(\w+),")
    for line in listing.stdout.splitlines():
        parts = line.split(" ", 2)
        if len(parts) < 3:
            continue
        text = parts[2]
        for prefix in ("vtable for ", "typeinfo for ", "typeinfo name for "):
            if text.startswith(prefix):
                reached.add(text[len(prefix):].split("<")[0].strip())
        for match in symbol.finditer(text):
            reached.add(match.group(1))
        # A class whose members are all inline leaves no symbol of its own;
        # one made with std::make_shared leaves its control block's.
        for match in made_shared.finditer(text):
            reached.add(match.group(1))
    names = kit_names(source)
    if not names:
        print("no kit class found under %s" % source)
        return 1
    # The program must be the reduced link: the application's own classes
    # that main() reaches are there.
    if "QDOSXView" not in reached or "QDOSXProjectWindow" not in reached:
        print("%s does not look like marqel: QDOSXView or QDOSXProjectWindow is missing" % program)
        return 1
    unreached = sorted((header, name) for name, header in names.items() if name not in reached)
    failed = False
    for header, name in unreached:
        if name in PENDING:
            print("unreached, still to be wired: %s (%s)" % (name, header))
        else:
            print("unreached: %s (%s)" % (name, header))
            failed = True
    for name in sorted(PENDING):
        if name in reached:
            print("reached now, to be taken off the pending list: %s" % name)
            failed = True
        elif name not in names:
            print("gone from the kit, to be taken off the pending list: %s" % name)
            failed = True
    print("%d kit classes, %d unreached" % (len(names), len(unreached)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Every function of the interface and application libraries stands on a
road of a program, and so does every class of the interface kit.

marqel_reach is marqel linked with --gc-sections over libraries whose
functions and data each sit in a section of their own: the linker keeps only
what main() reaches; the command-line tools that link the application
library are linked the same way. A function compiled into a library of
which no program keeps a copy is called by tests only, or by nothing. A
class of the kit (ui/widgets, ui/foundation) of which none of its functions,
its vtable or its type information is left in marqel is used by no window.

    kit_reachability.py <source folder> [<library.a>...] -- <program>...

The first program is marqel_reach; with no library, only the kit's classes
are checked."""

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


# Classes that are tables of named entries, each entry an accessor: the
# entries no window of this platform shows stay with their table.
KEPT_TABLES = {
    "qd::QDLocalisationManager": "one accessor per text of the localised pool, generated from the catalogue",
    "qd::LocalisationManager": "the application core's own texts, one accessor each",
    "qd::ImageCache": "one accessor per image of the interface's image table (ImageCacheIcons.def)",
}
# Functions still to be removed or put on their road, one a line
# (kit_reachability_pending.txt beside this script): the check fails when one
# of them is reached or gone, so that the list only shrinks, and when any
# function not on it is unreached.
PENDING_FUNCTIONS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "kit_reachability_pending.txt")
# The copies the compiler splits off a function or specialises keep its name
# with a suffix (f.cold, f.part.0, f.isra.0, f.constprop.0).
CLONE = re.compile(r"\.(?:cold|part|isra|constprop|lto_priv)(?:\.\d+)?")


def read_symbols(nm, path, functions_only):
    """The mangled names path defines (its functions' only, when asked),
    without the suffixes of the compiler's copies; None when nm fails."""
    listing = subprocess.run([nm, "--defined-only", path], capture_output=True, text=True)
    if listing.returncode != 0 or not listing.stdout:
        print("nm read nothing from %s: %s" % (path, listing.stderr))
        return None
    names = set()
    for line in listing.stdout.splitlines():
        parts = line.split()
        if len(parts) != 3:
            continue
        # T: a function the object gives other files (weak ones, W, are the
        # inline functions and templates of headers, copied wherever used;
        # local ones, t, are reached through the file's own functions that
        # call them, and whether the compiler keeps a copy of one depends on
        # what it inlined).
        if functions_only and parts[1] != "T":
            continue
        names.add(CLONE.sub("", parts[2]))
    return names


def demangle(names):
    filt = shutil.which("c++filt")
    if filt is None or not names:
        return {n: n for n in names}
    ordered = sorted(names)
    out = subprocess.run([filt], input="\n".join(ordered) + "\n", capture_output=True, text=True)
    lines = out.stdout.splitlines()
    if len(lines) != len(ordered):
        return {n: n for n in ordered}
    return dict(zip(ordered, lines))


def unreached_functions(nm, libraries, programs):
    """Prints every function of the libraries that none of the programs
    keeps; True when the check fails."""
    defined = set()
    for library in libraries:
        names = read_symbols(nm, library, True)
        if names is None:
            return True
        defined |= names
    kept = set()
    for program in programs:
        names = read_symbols(nm, program, False)
        if names is None:
            return True
        kept |= names
    readable = demangle(defined - kept)
    unreached = set()
    tables = {}
    for name, text in readable.items():
        # A lambda's body is its enclosing function's: reached with it, and
        # often inlined into the std::function that calls it. A destructor or
        # thunk left behind when the compiler inlined the class's own, and a
        # library template's local copy, are the compiler's, not the code's.
        if "{lambda" in text or text.startswith(("_GLOBAL__", "std::", "non-virtual thunk", "virtual thunk")):
            continue
        if re.search(r"::~\w+\(\)$", text):
            continue
        table = next((t for t in KEPT_TABLES if text.startswith(t + "::")), None)
        if table:
            tables[table] = tables.get(table, 0) + 1
            continue
        unreached.add(text)
    pending = set()
    if os.path.exists(PENDING_FUNCTIONS):
        with open(PENDING_FUNCTIONS, encoding="utf-8") as f:
            pending = {line.rstrip("\n") for line in f if line.strip() and not line.startswith("#")}
    failed = False
    for table in sorted(tables):
        print("unreached entries of %s, kept: %d (%s)" % (table, tables[table], KEPT_TABLES[table]))
    for text in sorted(unreached):
        if text in pending:
            print("unreached, still to be removed or put on its road: %s" % text)
        else:
            print("unreached function: %s" % text)
            failed = True
    for text in sorted(pending):
        if text not in unreached:
            print("reached now or gone, to be taken off the list: %s" % text)
            failed = True
    print("%d functions in the libraries, %d unreached" % (len(defined), len(unreached)))
    return failed


def unreached_kit_classes(nm, program, source):
    """Prints every class of the kit of which program keeps nothing; True
    when the check fails."""
    listing = subprocess.run([nm, "-C", "--defined-only", program], capture_output=True, text=True)
    if listing.returncode != 0 or not listing.stdout:
        print("nm read nothing from %s: %s" % (program, listing.stderr))
        return True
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
        return True
    # The program must be the reduced link: the application's own classes
    # that main() reaches are there.
    if "QDOSXView" not in reached or "QDOSXProjectWindow" not in reached:
        print("%s does not look like marqel: QDOSXView or QDOSXProjectWindow is missing" % program)
        return True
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
    return failed


def main():
    args = sys.argv[1:]
    if "--" not in args:
        print(__doc__)
        return 2
    split = args.index("--")
    source, libraries, programs = args[0] if split else None, args[1:split], args[split + 1:]
    if source is None or not programs:
        print(__doc__)
        return 2
    nm = shutil.which("nm")
    if nm is None:
        print("nm (binutils) is missing")
        return 1
    failed = unreached_kit_classes(nm, programs[0], source)
    if libraries:
        failed = unreached_functions(nm, libraries, programs) or failed
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

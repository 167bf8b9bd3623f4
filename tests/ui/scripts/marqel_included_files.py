#!/usr/bin/env python3
"""A project whose root includes a chapter and a bibliography database,
worked in marqel on a virtual display as a user works it (xdotool's pointer
and keys, a screen reader's edits) and read as a screen reader reads it
(AT-SPI):

- the root's outline lists the chapter's section with its own, and those of
  a file the chapter includes after it; the labels and the database's
  entries of the included files are counted in their lists;
- a section added to the chapter (shown from the Subfiles pane, the root
  left as it is) comes into the root's outline at once;
- entries added to the database, not saved, are read as they come: \\cite{
  typed in the root offers their keys with their titles, and the info box's
  "Jump to" shows the database with the entry selected, "@" to "}".

    marqel_included_files.py <marqel> <screenshot folder>   (under tests/tools/with-display.sh)"""

import os
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from marqel_atspi import (screenshot, cannot_run, Checks, display_home, pyatspi, report, Run, text_view, top_names,  # noqa: E402
                          wait_for, walk)

from window_manager import keys, type_text  # noqa: E402
WINDOW = "Marqel Project Window"
MAIN = ("\\documentclass{article}\n"
        "\\begin{document}\n"
        "\\section{Opening}\n"
        "Words of the opening, citing \\cite{first}.\n"
        "\\input{chapter}\n"
        "\\bibliographystyle{plain}\n"
        "\\bibliography{refs}\n"
        "\\end{document}\n")
CHAPTER = ("\\section{Inside}\\label{sec:inside}\n"
           "Line one of the chapter.\n"
           "\\input{deep}\n"
           "Line three of the chapter.\n")
# Included by the chapter: its entries come right after the chapter's own.
DEEP = ("\\subsection{Deeper}\\label{sec:deeper}\n"
        "A line of the deeper file.\n")
REFS = ("@book{first,\n"
        "  title = {First Book},\n"
        "  author = {Ann Author},\n"
        "  year = {2001}\n"
        "}\n")


ENTRY_ROLES = ("table cell", "tree item", "list item")


def outline_entries(app):
    names = []
    for node in walk(app):
        try:
            if node.getRoleName() in ENTRY_ROLES and node.name:
                names.append(node.name)
        except Exception:
            continue
    return names


def entry(app, name):
    for node in walk(app):
        try:
            if node.name == name and node.getRoleName() in ENTRY_ROLES:
                return node
        except Exception:
            continue
    return None


def click(node):
    """A real pointer click in the middle of the node's extents on screen."""
    box = node.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    x, y = box.x + box.width // 2, box.y + box.height // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(x), str(y), "click", "1"], check=True)


def shown_text(app):
    view = text_view(app)
    try:
        return view.queryText().getText(0, -1) if view is not None else None
    except Exception:
        return None


def selection(app):
    """The editor's (start, end) selection, or the caret twice."""
    view = text_view(app)
    text = view.queryText()
    if text.getNSelections() > 0:
        start, end = text.getSelection(0)
        if end > start:
            return start, end
    return text.caretOffset, text.caretOffset


def show_file(check, app, name, text):
    """A click on the outline entry `name` shows the file whose text is
    `text` in the editor."""
    node = entry(app, name)
    if not check(node is not None, "the outline has no entry %s: %r" % (name, outline_entries(app))):
        return False
    click(node)
    return check(wait_for(lambda: shown_text(app) == text, 15),
                 "a click on %s shows %r" % (name, (shown_text(app) or "")[:80]))


def showing(node):
    try:
        return node is not None and node.getState().contains(pyatspi.STATE_SHOWING)
    except Exception:
        return False


def sidebar_tab(app, name):
    for node in walk(app):
        try:
            if node.name == name and node.getRoleName() in ("page tab", "push button", "toggle button", "radio button"):
                return node
        except Exception:
            continue
    return None


def insert(check, view, at, added):
    """A screen reader's insertion (the editor pairs typed braces)."""
    text = view.queryText()
    before = text.characterCount
    view.queryEditableText().insertText(at, added, len(added))
    return check(wait_for(lambda: text.characterCount == before + len(added), 5), "%r was not inserted" % added)


def main():
    status = cannot_run("xdotool")
    if status is not None:
        return status
    program, pictures = sys.argv[1], sys.argv[2]
    check = Checks()
    home, env = display_home()
    outputs = []
    folder = os.path.join(home, "book")
    os.makedirs(folder)
    for name, text in (("main.tex", MAIN), ("chapter.tex", CHAPTER), ("deep.tex", DEEP), ("refs.bib", REFS)):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)
    root = os.path.join(folder, "main.tex")
    run = Run(program, env, [root])
    try:
        app = run.accessible(60)
        if not check(app is not None, "AT-SPI does not see marqel"):
            return report(check.failures, outputs, "")
        if not check(wait_for(lambda: WINDOW in top_names(app), 60), "no project window"):
            return report(check.failures, outputs, "")
        # The chapter's section in the root's outline.
        wanted = ["Section: Opening", "Section: Inside", "Subsection: Deeper", "Subfile 1: chapter.tex",
                  "Subfile 2: deep.tex", "Subfile 3: refs.bib", "Labels (2)", "Citations (1)"]
        if not check(wait_for(lambda: all(w in outline_entries(app) for w in wanted), 60),
                     "the outline does not list %r: %r" % (wanted, outline_entries(app))):
            return report(check.failures, outputs, "")
        order = [name for name in outline_entries(app)
                 if name in ("Section: Opening", "Section: Inside", "Subsection: Deeper", "End Document")]
        check(order == ["Section: Opening", "Section: Inside", "Subsection: Deeper", "End Document"],
              "the outline lists the included files' entries as %r" % order)
        structure, subfiles = sidebar_tab(app, "Structure"), sidebar_tab(app, "Subfiles")
        if not check(structure is not None and subfiles is not None, "the sidebar has no Structure and Subfiles tabs"):
            return report(check.failures, outputs, "")

        # A section added to the chapter reaches the root's outline; the
        # root's own text is not touched.
        click(subfiles)
        if show_file(check, app, "Subfile 1: chapter.tex", CHAPTER):
            insert(check, text_view(app), len(CHAPTER), "\\section{Added}\nWords added to the chapter.\n")
            click(structure)
            check(wait_for(lambda: "Section: Added" in outline_entries(app), 20),
                  "the root's outline does not list the chapter's new section: %r" % outline_entries(app))
            shown = outline_entries(app)
            order = [name for name in shown
                     if name in ("Section: Opening", "Section: Inside", "Subsection: Deeper", "Section: Added")]
            check(order == ["Section: Opening", "Section: Inside", "Subsection: Deeper", "Section: Added"],
                  "the outline lists the sections as %r" % order)
            screenshot(pictures, "included-files-chapter-section")

        # Entries added to the database.
        click(subfiles)
        typed = REFS
        if show_file(check, app, "Subfile 3: refs.bib", REFS):
            for key, title in (("typedone", "Typed Title One"), ("typedtwo", "Typed Title Two")):
                added = "\n@article{%s,\n  title = {%s},\n  year = 2026\n}\n" % (key, title)
                insert(check, text_view(app), len(typed), added)
                typed += added
        # The root, from the Subfiles pane's header; \cite{typed typed at
        # the start of its fifth line.
        header = None
        for node in walk(app):
            try:
                if node.getRoleName() in ENTRY_ROLES and (node.name or "").startswith("Project File: main.tex"):
                    header = node
                    break
            except Exception:
                continue
        if check(header is not None, "the Subfiles pane has no header") and show_file(check, app, header.name, MAIN):
            view = text_view(app)
            view.queryComponent().grabFocus()
            wait_for(lambda: view.getState().contains(pyatspi.STATE_FOCUSED), 5)
            view.queryText().setCaretOffset(MAIN.index("\\input{chapter}"))
            time.sleep(0.3)
            type_text("\\cite{typed")

            def table_rows():
                table = None
                for node in walk(app):
                    try:
                        if node.name == "Autocomplete Table" and showing(node):
                            table = node
                            break
                    except Exception:
                        continue
                if table is None:
                    return []
                return [table.getChildAtIndex(i).name or "" for i in range(table.childCount)]

            if not wait_for(lambda: table_rows(), 5):
                keys("ctrl+space")
            offered = wait_for(lambda: any("typedtwo" in row for row in table_rows()) and
                               any("typedone" in row for row in table_rows()), 10)
            check(offered, "\\cite{typed offers %r" % table_rows())
            screenshot(pictures, "included-files-citation-completion")
            if offered:
                # The row of the second key, then its info box's Jump to.
                rows = table_rows()
                for _ in range([i for i, row in enumerate(rows) if "typedtwo" in row][0] + 1):
                    keys("Down")
                description = None
                jump = None

                def info_box():
                    nonlocal description, jump
                    description, jump = None, None
                    for node in walk(app):
                        try:
                            if node.name == "Description" and showing(node):
                                description = node
                            elif node.name == "Jump to" and node.getRoleName() == "push button" and showing(node):
                                jump = node
                        except Exception:
                            continue
                    return description is not None and "Typed Title Two" in description.queryText().getText(0, -1)

                check(wait_for(info_box, 10), "the info box does not show the entry's title: %r" %
                      (description.queryText().getText(0, -1) if description is not None else None))
                if check(jump is not None, "the info box has no Jump to button"):
                    click(jump)
                    # The entry selected, from its "@" through its closing brace.
                    at = typed.index("@article{typedtwo")
                    entry_range = (at, typed.index("}\n", typed.index("year", at)) + 1)
                    check(wait_for(lambda: shown_text(app) == typed, 10),
                          "Jump to shows %r, not the typed database" % (shown_text(app) or "")[:80])
                    check(wait_for(lambda: selection(app) == entry_range, 5),
                          "Jump to selected %r, not the entry at %r" % (selection(app), entry_range))
                    screenshot(pictures, "included-files-jump-to-entry")
    finally:
        outputs.append(("marqel", run.text()))
        run.close()
        shutil.rmtree(home, ignore_errors=True)
    return report(check.failures, outputs, "an included chapter's sections and a database's typed entries reach "
                                           "the root as they are typed")


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Presses, through AT-SPI, a button inside a row of a table of the
application whose process id is given: the first push button named NAME
under the tree named TABLE. Prints the buttons it saw (JSON) and exits 0
once it pressed one, 3 when there was none.

    press_cell_button.py <pid> <table name> <button name>"""

import json
import sys
import time

from atspi_probe import find_application, walk


def main():
    pid, table_name, button_name = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    app = find_application(pid, 30)
    seen = []
    deadline = time.monotonic() + 20
    while app is not None and time.monotonic() < deadline:
        seen = []
        for table in walk(app):
            try:
                if table.name != table_name or table.getRoleName() != "tree":
                    continue
            except Exception:
                continue
            for node in walk(table):
                try:
                    if node.getRoleName() != "push button":
                        continue
                    seen.append({"name": node.name, "cell": node.parent.name if node.parent else None})
                    if node.name == button_name:
                        action = node.queryAction()
                        for i in range(action.nActions):
                            if action.getName(i).lower() == "press":
                                action.doAction(i)
                                print(json.dumps(seen))
                                return 0
                except Exception:
                    continue
        time.sleep(0.3)
    print(json.dumps(seen))
    return 3


if __name__ == "__main__":
    sys.exit(main())

"""What a screen reader finds of the running programs, through AT-SPI on
the session bus of the environment: each accessible of every application
as a line of JSON (application, role, name, value where it has one), one
under the other in tree order.  With --click NAME it presses the push
button of that name as a screen reader's user does (its "click" action)
instead.

atspi_tree.py [--click NAME]"""

import json
import sys

import pyatspi


def walk(app, acc, out):
    entry = {"app": app, "role": acc.getRoleName(), "name": acc.name}
    try:
        entry["value"] = acc.queryValue().currentValue
    except Exception:  # no value to it
        pass
    out.append((entry, acc))
    for i in range(acc.childCount):
        child = acc.getChildAtIndex(i)
        if child is not None:
            walk(app, child, out)


def main():
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None:
            walk(app.name, app, found)
    if len(sys.argv) == 3 and sys.argv[1] == "--click":
        for entry, acc in found:
            if entry["role"] == "push button" and entry["name"] == sys.argv[2]:
                action = acc.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                action.doAction(names.index("click"))
                return 0
        return 1
    for entry, _ in found:
        print(json.dumps(entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())

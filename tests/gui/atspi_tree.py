"""What a screen reader finds of the running programs, through AT-SPI on
the session bus of the environment: each accessible of every application
as a line of JSON (application, role, name, value where it has one), one
under the other in tree order.  With --act ROLE:NAME ACTION it does the
action of the accessible of that role and name instead, as a screen
reader's user does ("click" presses a push button, "window.close" closes a
frame).

atspi_tree.py [--act ROLE:NAME ACTION]"""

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
    if len(sys.argv) == 4 and sys.argv[1] == "--act":
        role, name, wanted = sys.argv[2].rsplit(":", 1)[0], sys.argv[2].rsplit(":", 1)[1], sys.argv[3]
        for entry, acc in found:
            if entry["role"] == role and entry["name"] == name:
                action = acc.queryAction()
                names = [action.getName(i) for i in range(action.nActions)]
                action.doAction(names.index(wanted))
                return 0
        return 1
    for entry, _ in found:
        print(json.dumps(entry))
    return 0


if __name__ == "__main__":
    sys.exit(main())

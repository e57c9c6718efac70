#!/usr/bin/python3
# Reads and drives an application through the accessibility bus, as a screen reader does
# (at-spi2 through pyatspi). Used by tst_a11y; prints JSON, one document a line.
#
#   atspi.py tree APP              every object of APP's windows: role, name, description,
#                                  states, actions, and where it is ("path": child indexes)
#   atspi.py do APP PATH ACTION    performs the named action of the object at PATH
#   atspi.py focused APP           the object of APP that has the keyboard focus
#   atspi.py watch APP             each name or description change and each focus event of
#                                  APP, as it comes, until stdin closes
#
# Run it with the system's python3 (/usr/bin/python3): pyatspi is a Debian package.
import json
import sys
import threading

import pyatspi


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.name == name:
            return app
    raise SystemExit(f"atspi.py: no application {name!r} on the accessibility bus "
                     f"(there are {[a.name for a in desktop if a is not None]})")


def describe(obj, path):
    states = obj.getState()
    try:
        action = obj.queryAction()
        actions = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        actions = []
    node = {
        "path": path,
        "role": obj.getRoleName(),
        "name": obj.name or "",
        "description": obj.description or "",
        "states": sorted(pyatspi.stateToString(s) for s in states.getStates()),
        "actions": actions,
    }
    try:
        text = obj.queryText()
        node["text"] = text.getText(0, -1)
    except NotImplementedError:
        pass
    return node


def walk(obj, path, out):
    out.append(describe(obj, path))
    for i in range(obj.childCount):
        child = obj.getChildAtIndex(i)
        if child is not None:
            walk(child, path + [i], out)


def at(app, path):
    obj = app
    for i in path:
        obj = obj.getChildAtIndex(i)
        if obj is None:
            raise SystemExit(f"atspi.py: nothing at {path}")
    return obj


def focused(app):
    found = []

    def visit(obj, path):
        if obj.getState().contains(pyatspi.STATE_FOCUSED):
            found.append(describe(obj, path))
        for i in range(obj.childCount):
            child = obj.getChildAtIndex(i)
            if child is not None:
                visit(child, path + [i])

    visit(app, [])
    return found


def main(argv):
    command, name = argv[1], argv[2]
    app = application(name)
    if command == "tree":
        out = []
        walk(app, [], out)
        print(json.dumps(out))
    elif command == "do":
        path = json.loads(argv[3])
        action = at(app, path).queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if argv[4] not in names:
            raise SystemExit(f"atspi.py: no action {argv[4]!r} at {path} (it has {names})")
        print(json.dumps({"done": bool(action.doAction(names.index(argv[4])))}))
    elif command == "focused":
        print(json.dumps(focused(app)))
    elif command == "watch":
        def listener(event):
            try:
                source = event.source
                if source.getApplication().name != name:
                    return
                print(json.dumps({"event": event.type, "role": source.getRoleName(),
                                  "name": source.name or "",
                                  "description": source.description or "",
                                  "detail": event.detail1}), flush=True)
            except Exception:  # the object may be gone by now
                pass

        for kind in ("object:property-change:accessible-name",
                     "object:property-change:accessible-description",
                     "object:state-changed:focused"):
            pyatspi.Registry.registerEventListener(listener, kind)

        def stop():
            sys.stdin.read()
            pyatspi.Registry.stop()

        threading.Thread(target=stop, daemon=True).start()
        print(json.dumps({"watching": True}), flush=True)
        pyatspi.Registry.start()
    else:
        raise SystemExit(f"atspi.py: unknown command {command!r}")


if __name__ == "__main__":
    main(sys.argv)

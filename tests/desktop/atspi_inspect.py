"""Reads the accessibility tree of the desktop it runs in, with pyatspi, for the test harness.

One JSON request per line on stdin, one JSON answer per line on stdout:
  {"cmd": "apps"}                        {"ok": true, "apps": [{"name", "pid"}]}
  {"cmd": "tree", "pid": P, "depth": D}  {"ok": true, "tree": node}  (the application of pid P)
  {"cmd": "focused"}                     {"ok": true, "focused": node or null}: the focused
                                         element of the application whose window is active
  {"cmd": "select", "pid": P, "start": S, "end": E}
                                         {"ok": true, "selection": [start, end] or null}: selects
                                         [S, E) (the application's offsets) in the focused text
                                         of application P, as another program may (its selection
                                         removed, the range added), and reads it back
A node: {"role", "name", "states", "children"} and, where the element has them, "text",
"selection" ([start, end] of the first selection, or null), "caret", "editable",
"keyBindings", "extents" ([x, y, width, height], screen). Offsets count characters.
Errors answer {"ok": false, "error": ...}. It runs without an event loop, so every read asks the
application (no cached states).
"""

import json
import sys

import pyatspi
from gi.repository import Atspi

# A hung application must not hang the tests: every call gives up after 3 s.
Atspi.set_timeout(3000, 10000)


def interface(accessible, query):
    try:
        return query(accessible)
    except NotImplementedError:
        return None


def node(accessible, depth):
    result = {
        "role": accessible.getRoleName(),
        "name": accessible.name,
        "states": sorted(pyatspi.stateToString(s) for s in accessible.getState().getStates()),
    }
    text = interface(accessible, lambda a: a.queryText())
    if text is not None:
        result["text"] = text.getText(0, -1)
        result["selection"] = list(text.getSelection(0)) if text.getNSelections() > 0 else None
        result["caret"] = text.caretOffset
        result["editable"] = interface(accessible, lambda a: a.queryEditableText()) is not None
    action = interface(accessible, lambda a: a.queryAction())
    if action is not None:
        result["keyBindings"] = [action.getKeyBinding(i) for i in range(action.nActions)]
    component = interface(accessible, lambda a: a.queryComponent())
    if component is not None:
        extents = component.getExtents(pyatspi.DESKTOP_COORDS)
        result["extents"] = [extents.x, extents.y, extents.width, extents.height]
    children = []
    if depth > 0:
        for child in accessible:
            if child is not None:
                children.append(node(child, depth - 1))
    result["children"] = children
    return result


def applications():
    desktop = pyatspi.Registry.getDesktop(0)
    return [app for app in desktop if app is not None]


def application(pid):
    for app in applications():
        if app.get_process_id() == pid:
            return app
    raise LookupError(f"no application with pid {pid}")


def focused():
    for app in applications():
        active = [w for w in app if w is not None and w.getState().contains(pyatspi.STATE_ACTIVE)]
        if not active:
            continue
        collection = app.queryCollection()
        rule = collection.createMatchRule(
            pyatspi.StateSet(pyatspi.STATE_FOCUSED), collection.MATCH_ALL, "",
            collection.MATCH_NONE, [], collection.MATCH_NONE, [], collection.MATCH_NONE, False)
        matches = collection.getMatches(rule, collection.SORT_ORDER_CANONICAL, 1, True)
        if not matches:
            return None
        result = node(matches[0], 0)
        result["app"] = app.name
        result["pid"] = app.get_process_id()
        return result
    return None


def focused_text(accessible, depth=0):
    """The deepest focused object with text below accessible, or None."""
    found = None
    if depth > 0 and accessible.getState().contains(pyatspi.STATE_FOCUSED):
        if interface(accessible, lambda a: a.queryText()) is not None:
            found = accessible
    if depth < 64:
        for child in accessible:
            if child is not None:
                found = focused_text(child, depth + 1) or found
    return found


def select(pid, start, end):
    target = focused_text(application(pid))
    if target is None:
        raise LookupError(f"no focused text in {pid}")
    text = target.queryText()
    if text.getNSelections() > 0:
        text.removeSelection(0)
    # GTK 4 makes the selection but never answers: a short wait, then the selection read back.
    Atspi.set_timeout(300, 10000)
    try:
        text.addSelection(start, end)
    except Exception:
        pass
    finally:
        Atspi.set_timeout(3000, 10000)
    return list(text.getSelection(0)) if text.getNSelections() > 0 else None


def answer(request):
    command = request.get("cmd")
    if command == "apps":
        return {"apps": [{"name": a.name, "pid": a.get_process_id()} for a in applications()]}
    if command == "tree":
        return {"tree": node(application(int(request["pid"])), int(request.get("depth", 32)))}
    if command == "focused":
        return {"focused": focused()}
    if command == "select":
        return {"selection": select(int(request["pid"]), int(request["start"]),
                                    int(request["end"]))}
    raise ValueError(f"unknown command {command!r}")


def main():
    for line in sys.stdin:
        try:
            reply = {"ok": True, **answer(json.loads(line))}
        except Exception as error:  # one bad request must not end the inspector
            reply = {"ok": False, "error": f"{type(error).__name__}: {error}"}
        sys.stdout.write(json.dumps(reply) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()

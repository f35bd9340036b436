"""A peer for desktop benchmarks: the reads of get-focused and of a selection check, done with
pyatspi.

Long-running: for every line on stdin it reads from the frontmost application (the application
with an active window) and writes one JSON line, in the shape of the helper's answer or event so
a bench can time both in the same run and compare what they found. A line whose "cmd" is
"selection" reads what a selection event reports of the focused element's selection:
  {"id": ..., "ok": true, "data": {"text", "x", "y", "w", "h", "pid", "appName", "windowTitle",
                                   "editable", "context"}}
(the range's rectangle in screen pixels, the element's whole text as the context); any other
line reads the focused element as get-focused does:
  {"id": ..., "ok": true, "data": {"appName", "pid", "role", "value"?, "selectedText"?,
                                   "selStart"?, "selLength"?}}
Either answers {"id": ..., "ok": false, "error": "no-focused-element"} when there is nothing to
read (for a selection also: no selection, or a password field). The id is taken from the line
when it is a JSON object with one, else null. Roles are the accessibility service's own names
("text", "password text", ...); offsets count UTF-16 code units; a password field's text is left
out. Run it with Debian's /usr/bin/python3 (pyatspi) in the desktop's environment. No event loop
runs, so every answer is read from the application.
"""

import json
import sys

import pyatspi
from gi.repository import Atspi

Atspi.set_timeout(1000, 10000)


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def frontmost():
    """The application with an active window, and that window; (None, None) when none is."""
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None and window.getState().contains(pyatspi.STATE_ACTIVE):
                return app, window
    return None, None


def walked_focus(window):
    """The deepest focused element with text below the window, walked for toolkits that cannot
    search their tree in one call (GTK 4, Qt): what is hidden and lists that make their rows on
    demand are skipped, and at most 2000 elements are looked at."""
    best, best_depth, best_text = None, -1, False
    pending, visited = [(window, 0)], 0
    while pending and visited < 2000:
        element, depth = pending.pop()
        visited += 1
        states = element.getState()
        if depth > 0 and not (states.contains(pyatspi.STATE_SHOWING) or
                              states.contains(pyatspi.STATE_VISIBLE)):
            continue
        if states.contains(pyatspi.STATE_FOCUSED):
            try:
                element.queryText()
                has_text = True
            except NotImplementedError:
                has_text = False
            if best is None or (has_text and not best_text) or (
                    has_text == best_text and depth > best_depth):
                best, best_depth, best_text = element, depth, has_text
        if states.contains(pyatspi.STATE_MANAGES_DESCENDANTS) or depth >= 64:
            continue
        children = [c for c in element if c is not None]
        pending += [(c, depth + 1) for c in reversed(children[:256])]
    return best


def focused_element(app, window=None):
    try:
        collection = app.queryCollection()
    except NotImplementedError:
        return walked_focus(window) if window is not None else None
    rule = collection.createMatchRule(
        pyatspi.StateSet(pyatspi.STATE_FOCUSED), collection.MATCH_ALL, "", collection.MATCH_NONE,
        [], collection.MATCH_NONE, [], collection.MATCH_NONE, False)
    matches = collection.getMatches(rule, collection.SORT_ORDER_CANONICAL, 1, True)
    return matches[0] if matches else None


def get_focused():
    app, window = frontmost()
    element = focused_element(app, window) if app is not None else None
    if element is None:
        return None
    role = element.getRoleName()
    data = {"appName": app.name or "", "pid": app.get_process_id(), "role": role}
    try:
        text = element.queryText()
    except NotImplementedError:
        return data
    value = text.getText(0, -1)
    if text.getNSelections() > 0:
        start, end = text.getSelection(0)
    else:
        start = end = text.caretOffset
    if role != "password text":
        data["value"] = value
        data["selectedText"] = value[start:end]
    data["selStart"] = utf16_length(value[:start])
    data["selLength"] = utf16_length(value[start:end])
    return data


def selection():
    app, window = frontmost()
    element = focused_element(app, window) if app is not None else None
    if element is None or element.getRoleName() == "password text":
        return None
    try:
        text = element.queryText()
    except NotImplementedError:
        return None
    if text.getNSelections() == 0:
        return None
    start, end = text.getSelection(0)
    value = text.getText(0, -1)
    if start >= end or not value[start:end].strip():
        return None
    x, y, w, h = text.getRangeExtents(start, end, pyatspi.DESKTOP_COORDS)
    return {"text": value[start:end], "x": x, "y": y, "w": w, "h": h,
            "pid": app.get_process_id(), "appName": app.name or "",
            "windowTitle": window.name or "",
            "editable": element.getState().contains(pyatspi.STATE_EDITABLE), "context": value}


def request(line):
    """The request's id and command, each None where the line has none."""
    try:
        parsed = json.loads(line)
    except ValueError:
        return None, None
    if not isinstance(parsed, dict):
        return None, None
    return parsed.get("id"), parsed.get("cmd")


def main():
    for line in sys.stdin:
        request_id, command = request(line)
        answer = {"id": request_id}
        try:
            data = selection() if command == "selection" else get_focused()
        except Exception as error:  # an application that goes away mid-read
            data = None
            answer["detail"] = f"{type(error).__name__}: {error}"
        if data is None:
            answer.update(ok=False, error="no-focused-element")
        else:
            answer.update(ok=True, data=data)
        sys.stdout.write(json.dumps(answer) + "\n")
        sys.stdout.flush()


if __name__ == "__main__":
    main()

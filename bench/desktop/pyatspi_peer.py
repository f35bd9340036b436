"""A peer for desktop benchmarks: the focused-element read of get-focused, done with pyatspi.

Long-running: for every line on stdin it reads the focused element of the frontmost application
(the application with an active window) and writes one JSON line, in the shape of the helper's
answer so a bench can time both in the same run and compare what they found:
  {"id": ..., "ok": true, "data": {"appName", "pid", "role", "value"?, "selectedText"?,
                                   "selStart"?, "selLength"?}}
  {"id": ..., "ok": false, "error": "no-focused-element"}
The id is taken from the line when it is a JSON object with one, else null. Roles are the
accessibility service's own names ("text", "password text", ...); offsets count UTF-16 code
units; a password field's text is left out. Run it with Debian's /usr/bin/python3 (pyatspi) in
the desktop's environment. No event loop runs, so every answer is read from the application.
"""

import json
import sys

import pyatspi
from gi.repository import Atspi

Atspi.set_timeout(1000, 10000)


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


def frontmost():
    for app in pyatspi.Registry.getDesktop(0):
        if app is None:
            continue
        for window in app:
            if window is not None and window.getState().contains(pyatspi.STATE_ACTIVE):
                return app
    return None


def focused_element(app):
    collection = app.queryCollection()
    rule = collection.createMatchRule(
        pyatspi.StateSet(pyatspi.STATE_FOCUSED), collection.MATCH_ALL, "", collection.MATCH_NONE,
        [], collection.MATCH_NONE, [], collection.MATCH_NONE, False)
    matches = collection.getMatches(rule, collection.SORT_ORDER_CANONICAL, 1, True)
    return matches[0] if matches else None


def get_focused():
    app = frontmost()
    element = focused_element(app) if app is not None else None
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


def request_id(line):
    try:
        request = json.loads(line)
    except ValueError:
        return None
    return request.get("id") if isinstance(request, dict) else None


def main():
    for line in sys.stdin:
        answer = {"id": request_id(line)}
        try:
            data = get_focused()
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

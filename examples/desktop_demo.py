"""The helper at work on a private headless desktop: a scripted user session in a GTK window.

Brings up the desktop (its own X server, buses and window manager; never the user's session),
starts the fixture application, and plays a short session while the host's side of the exchange
is printed as it happens: the user types, the host reads the focused field and watches it, the
user selects words by dragging, the host copies the selection through the application's own copy
command, replaces it, pastes through the clipboard and rewrites a range. A screenshot of the
desktop is saved before and after.

    WISTREL_BUILD=build/release /usr/bin/python3 examples/desktop_demo.py [OUT_DIR]
"""

import json
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "desktop"))
from desktop import Desktop, Helper, wait_for  # noqa: E402

START = time.monotonic()


def say(who, text):
    print(f"{(time.monotonic() - START) * 1000:8.0f} ms  {who:<14} {text}", flush=True)


class TracedHelper(Helper):
    """The helper, with every line it reads or writes printed."""

    def write_line(self, text):
        say("host → helper", text)
        super().write_line(text)

    def _read_one(self, left, what):
        line = self.stdout.line_or_none(max(left, 0))
        if line is None:
            raise AssertionError(f"no {what} within the deadline")
        say("helper → host", line.decode(errors="replace"))
        message = json.loads(line)
        if "id" in message and "event" not in message:
            self.responses[message["id"]] = message
        else:
            self.events.append(message)


def screenshot(desk, path):
    subprocess.run(["import", "-window", "root", path], env=desk.env, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
    say("demo", f"screenshot saved: {path}")


def soft_wait(condition, what, deadline=5.0):
    """Waits for what the demo expects to see; says so when it does not come, and goes on."""
    try:
        return wait_for(condition, deadline=deadline, what=what)
    except AssertionError:
        say("demo", f"(not seen: {what})")
        return None


def event_or_none(helper, name, deadline=3.0):
    try:
        return helper.wait_event(name, deadline=deadline)
    except AssertionError:
        say("demo", f"(no {name} event)")
        return None


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "demo-output")
    os.makedirs(out, exist_ok=True)
    with Desktop() as desk:
        say("demo", "private headless desktop up")
        app = desk.start_app()
        user = desk.input()
        helper = TracedHelper(desk)
        say("helper", f"ready (version {helper.version})")
        screenshot(desk, os.path.join(out, "before.png"))

        helper.request("check-permission")

        # The user clicks into the text view and types a sentence.
        view = app.widget("view")
        x, y = app.center("view")
        say("user", "clicks into the text view and types")
        user.click(x, y)
        app.wait_state(lambda s: s["focus"] == "view", what="the text view focused")
        app.set_text("view", "")
        user.type("The quick brown fox jumps over the lazy dog.")
        app.wait_state(lambda s: s["widgets"]["view"]["text"].endswith("dog."), what="typing")

        helper.request("get-focused")
        helper.request("watch-focused", intervalMs=200)
        event_or_none(helper, "focused")

        helper.request("watch-selection", ownerPid=os.getpid())
        # The user drags over "quick brown" in the first line of the view.
        view = app.widget("view")
        vx, vy, _, _ = view["rect"]
        say("user", "drags over a few words")
        user.drag(vx + 30, vy + 10, vx + 104, vy + 10)
        event_or_none(helper, "selection")

        helper.request("copy-selection")
        helper.request("replace-selection", text="swift red", pid=app.pid)
        soft_wait(lambda: "swift red" in app.state()["widgets"]["view"]["text"], "the replacement")

        # The user moves to the single-line entry; the host pastes and rewrites a range there.
        ex, ey = app.center("entry")
        say("user", "clicks into the entry")
        user.click(ex, ey)
        app.wait_state(lambda s: s["focus"] == "entry", what="the entry focused")
        helper.request("set-value", text="Hello 😀 world")
        helper.request("replace-range", start=6, length=2, text="🦊")
        helper.request("paste-fallback", text=" (pasted)")
        soft_wait(lambda: "(pasted)" in app.state()["widgets"]["entry"]["text"], "the paste")
        helper.request("get-focused")

        helper.request("stop-selection")
        helper.request("stop-watch")
        say("demo", f"the entry now reads {app.state()['widgets']['entry']['text']!r}")
        say("demo", f"the text view now reads {app.state()['widgets']['view']['text']!r}")
        screenshot(desk, os.path.join(out, "after.png"))
        status = helper.close()
        say("helper", f"exited with status {status}")
    say("demo", "desktop down")


if __name__ == "__main__":
    main()

"""The helper at work on a private headless Wayland desktop: the same kind of scripted session as
desktop_demo.py, in the GTK window running natively on Wayland.

Brings up the desktop (sway, headless, with its own buses; never the user's session), starts the
fixture application, floats its window away from the screen's corner, and plays a short session
with the host's side of the exchange printed as it happens: the host asks what the desktop allows
(on Wayland no client sees global input, so the selection watch is withheld), the user types, the
host reads the focused field and watches it (its rectangle placed on the screen by the window sway
reports), the user selects words with the keyboard, the host copies them through the application's
own copy command, replaces them, and writes, pastes and rewrites a range in the entry. A
screenshot of the desktop (grim) is saved before and after.

    WISTREL_BUILD=build/release /usr/bin/python3 examples/wayland_demo.py [OUT_DIR]
"""

import os
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "wayland"))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "desktop"))
from desktop import DEADLINE  # noqa: E402
from desktop_demo import TracedHelper, event_or_none, say, soft_wait  # noqa: E402
from test_wayland_geometry import content_of, on_screen, swaymsg  # noqa: E402
from wayland_desktop import WaylandDesktop  # noqa: E402


def screenshot(desk, path):
    """The whole output, taken by the desktop's user into the desktop's directory, then copied."""
    inside = os.path.join(desk.dir, os.path.basename(path))
    proc = desk.spawn(["grim", inside], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, err = proc.communicate(timeout=DEADLINE)
    if proc.returncode != 0:
        raise RuntimeError(f"grim failed: {err.decode(errors='replace')}")
    shutil.copyfile(inside, path)
    say("demo", f"screenshot saved: {path}")


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "demo-output")
    os.makedirs(out, exist_ok=True)
    with WaylandDesktop() as desk:
        say("demo", "private headless Wayland desktop up (sway)")
        app = desk.start_app()
        user = desk.input()
        # The window floats away from the screen's corner: positions on Wayland are relative to
        # each window, and the helper places them by where sway has the window.
        swaymsg(desk, f"[pid={app.pid}] floating enable, resize set 720 520, move position 280 140")
        window = content_of(desk, app.pid, lambda r: r[:2] == [280, 140], "the window moved")
        say("demo", f"the application's window is at {window} on the screen")
        helper = TracedHelper(desk)
        say("helper", f"ready (version {helper.version})")
        screenshot(desk, os.path.join(out, "wayland-before.png"))

        helper.request("check-permission")

        # The user clicks into the text view and types a sentence.
        x, y, w, h = on_screen(window, app.widget("view")["rect"])
        say("user", "clicks into the text view and types")
        user.click(x + w // 2, y + h // 2)
        app.wait_state(lambda s: s["focus"] == "view", what="the text view focused")
        app.set_text("view", "")
        user.type("The quick brown fox jumps over the lazy dog.")
        app.wait_state(lambda s: s["widgets"]["view"]["text"].endswith("dog."), what="typing")

        helper.request("watch-focused", intervalMs=200)
        event_or_none(helper, "focused")
        helper.request("get-focused")

        # The user selects "quick brown" with the keyboard.
        say("user", "selects two words with the keyboard")
        user.key("ctrl+Home")
        user.key("ctrl+Right")
        user.key("Right")
        user.key("ctrl+shift+Right")
        user.key("ctrl+shift+Right")
        soft_wait(lambda: app.state()["widgets"]["view"].get("end", 0) > 4, "the selection")
        event_or_none(helper, "focused")

        helper.request("copy-selection")
        helper.request("replace-selection", text="swift red", pid=app.pid)
        soft_wait(lambda: "swift red" in app.state()["widgets"]["view"]["text"], "the replacement")

        # The user moves to the single-line entry; the host writes, rewrites a range and pastes.
        x, y, w, h = on_screen(window, app.widget("entry")["rect"])
        say("user", "clicks into the entry")
        user.click(x + w // 2, y + h // 2)
        app.wait_state(lambda s: s["focus"] == "entry", what="the entry focused")
        helper.request("set-value", text="Hello 😀 world")
        helper.request("replace-range", start=6, length=2, text="🦊")
        user.key("End")
        helper.request("paste-fallback", text=" (pasted)")
        soft_wait(lambda: "(pasted)" in app.state()["widgets"]["entry"]["text"], "the paste")
        helper.request("get-focused")

        helper.request("stop-watch")
        say("demo", f"the entry now reads {app.state()['widgets']['entry']['text']!r}")
        say("demo", f"the text view now reads {app.state()['widgets']['view']['text']!r}")
        screenshot(desk, os.path.join(out, "wayland-after.png"))
        status = helper.close()
        say("helper", f"exited with status {status}")
    say("demo", "desktop down")


if __name__ == "__main__":
    main()

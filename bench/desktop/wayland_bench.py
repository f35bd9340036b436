"""Figures of the wistrel helper on the private headless Wayland desktop (sway, with the fixture
application native there), each next to a baseline measured in the same run.

- A selection event from the end of a drag, on Wayland against X11: the same drag over the
  fixture's view on each desktop, one after the other; from the release (taken as midway between
  asking the input driver for it and its answer that the server has it) to the "selection"
  event, minus the 80 ms the helper waits after the last trigger of a gesture (on X11 the
  release, on Wayland the primary selection's change at the release). Median and p90 of each,
  and their ratio.
- copy-selection against the application's own copy (Control+C through the session's keyboard,
  then the clipboard read through data-control until it holds the selection); paste-fallback
  against the application's own paste (a peer's text on the clipboard, Control+V, until the
  fixture's entry holds it).
- An idle helper watching the selection and the focused field, beside an idle helper without
  watches: their CPU time with no input.

usage: wayland_bench.py BUILD_DIR [--seconds S] [--check-rounds N]
Runs with Debian's /usr/bin/python3, as root or as a user (run as root, the desktop's programs
run as its own user). CPU time is read from /proc/PID/schedstat.
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
sys.path.insert(0, os.path.join(ROOT, "tests", "wayland"))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, HERE)

from desktop import DEADLINE, Desktop, Helper, has_selection, selected  # noqa: E402
from desktop_bench import (CHECK_DELAY, copy_against_own, idle_watching,  # noqa: E402
                           paste_against_own, summary)
from figures import report  # noqa: E402
from test_wayland_commands import ClipPeer, start_app  # noqa: E402
from test_wayland_geometry import content_of, on_screen  # noqa: E402
from wayland_desktop import WaylandDesktop, sway_missing  # noqa: E402

TEXT = "text/plain;charset=utf-8"


class X11Side:
    """The drag on the X11 desktop: XTest (xdrive), the application's rectangles as they are."""

    name = "X11"

    def __init__(self, desk, app):
        self.app = app
        self.user = desk.input()
        self.helper = desk.helper()

    def rect(self, widget):
        return self.app.widget(widget)["rect"]

    def press(self, x, y):
        self.user.move(x, y, steps=1)
        self.user.down()
        # The press drops no selection here (there is none) but is reported as dropping one:
        # once it is, the helper has handled it.
        self.helper.wait_event("selection-cleared")

    def drag_to(self, x, y, steps):
        self.user.move(x, y, steps=steps)

    def release(self):
        self.user.up()

    def clear(self):
        self.app.select("view", 0, 0)  # by the application: no input, nothing reported

    def close(self):
        self.helper.close()
        self.user.close()


class WaylandSide:
    """The same drag on Wayland: the session's pointer (wdrive), the application's rectangles
    placed where sway has its window."""

    name = "Wayland"

    def __init__(self, desk, app):
        self.app = app
        self.user = desk.input()
        self.helper = Helper(desk)
        self.content = content_of(desk, app.pid, what="the fixture's window")

    def rect(self, widget):
        return on_screen(self.content, self.app.widget(widget)["rect"])

    def press(self, x, y):
        self.user.move(x, y)
        self.user.call("down 1")

    def drag_to(self, x, y, steps):
        x0, y0 = self.position
        for step in range(1, steps + 1):
            self.user.move(x0 + (x - x0) * step // steps, y0 + (y - y0) * step // steps)

    def release(self):
        self.user.call("up 1")

    def clear(self):
        # The application announces the emptied selection: its check, 80 ms later, reports it.
        # Waited for, so that the next drag starts a burst of its own.
        self.helper.events[:] = [e for e in self.helper.events
                                 if e.get("event") != "selection-cleared"]
        had = has_selection(self.app.state(), "view")
        self.app.select("view", 0, 0)
        if had:
            self.helper.wait_event("selection-cleared")

    def close(self):
        self.helper.close()
        self.user.close()


def release_to_event(side, rounds, warmup=5):
    """The drag over the fixture's view on one desktop, rounds times: the seconds from the
    release to the selection event, minus the helper's 80 ms; and the number of rounds whose
    check came before the release (the application slow to show the drag's selection, the wait
    for it longer than 80 ms: on Wayland the gesture then gets a second check after the
    release, the one measured); the number of drags that selected nothing, and of those reported
    before the release only (both made again)."""
    app, helper = side.app, side.helper
    helper.request("watch-selection", ownerPid=os.getpid())  # never frontmost: all counts
    app.focus("view")
    x, y, _, _ = side.rect("view")
    times, early, missed, only_before = [], 0, 0, 0
    i = 0
    while i < warmup + rounds:
        side.clear()  # a press on selected text would drag it instead
        # Presses 20 pixels apart one after the other: never a double click.
        start = (x + 4 + (i % 2) * 20, y + 8)
        side.press(*start)
        side.position = start
        side.drag_to(x + 150 - (i % 3) * 10, y + 8, steps=6)
        try:
            app.wait_state(lambda s: has_selection(s, "view"), deadline=2,
                           what="the drag's selection")
        except AssertionError:
            # Now and then the headless compositor's application makes no selection of a drag
            # (its press seems lost): not the helper's doing, and nothing to time. Counted, and
            # the round made again; a desktop where no drag selects fails below.
            side.release()
            missed += 1
            if missed > 5 + (warmup + rounds) // 5:
                raise AssertionError(f"{side.name}: {missed} drags selected nothing") from None
            continue
        before = [e for e in helper.events if e.get("event") == "selection"]
        helper.events[:] = [e for e in helper.events if e.get("event") != "selection"]
        sent = time.perf_counter()
        side.release()
        released = (sent + time.perf_counter()) / 2
        # A check after the release comes at least 80 ms after it; one sooner was made before.
        event = None
        while True:
            try:
                event = helper.wait_event("selection", deadline=3 if before else DEADLINE)
            except AssertionError as error:
                if not before:
                    raise AssertionError(f"{side.name}: {error}; the application selected "
                                         f"{selected(app.state(), 'view')!r}") from None
                event = None  # the drag's selection was reported before the release only
                break
            arrived = time.perf_counter()
            if arrived - sent >= CHECK_DELAY:
                break
            before.append(event)
        text = selected(app.state(), "view")
        if event is None:
            # Nothing to time: counted, with the check that the selection was reported, and the
            # round made again.
            if before[-1]["text"] != text:
                raise AssertionError(f"{side.name}: reported {before}, selected {text!r}")
            only_before += 1
            if only_before > 5 + (warmup + rounds) // 5:
                raise AssertionError(f"{side.name}: {only_before} drags reported before their "
                                     "release only")
            continue
        if event["text"] != text or event["gesture"] != "select":
            raise AssertionError(f"{side.name}: the event {event} is not the selection {text!r}")
        if event["pid"] != app.pid or event["context"] != app.widget("view")["text"]:
            raise AssertionError(f"{side.name}: the event {event} is not the fixture's view")
        if i >= warmup:
            times.append(arrived - released - CHECK_DELAY)
            early += bool(before)
        i += 1
    return times, early, missed, only_before


def selection_events(rounds):
    with Desktop() as desk:
        app = desk.start_app()
        side = X11Side(desk, app)
        x11, x11_early, x11_missed, x11_only = release_to_event(side, rounds)
        side.close()
    with WaylandDesktop() as desk:
        app = start_app(desk)
        side = WaylandSide(desk, app)
        wayland, wayland_early, wayland_missed, wayland_only = (
            release_to_event(side, rounds))
        side.close()
        app.close()
    m_wayland, m_x11 = summary("selection event, release to event minus 80 ms: Wayland "
                               "(baseline: X11, the same drag)", wayland, x11)
    report("selection event on Wayland over X11 (median)", m_wayland / m_x11, "x")
    report("selection checks before the release, Wayland", wayland_early, "rounds", x11_early)
    report("drags that selected nothing (made again), Wayland", wayland_missed, "drags",
           x11_missed)
    report("drags reported before their release only (made again), Wayland", wayland_only,
           "drags", x11_only)


class WaylandClipboard:
    """The clipboard through data-control: a reader, and a peer that owns it with a text."""

    def __init__(self, desk):
        self.reader = ClipPeer(desk)
        self.owner = ClipPeer(desk)

    def read(self):
        data = self.reader.read(TEXT)
        return data.decode() if data is not None else None

    def own(self, text):
        self.owner.own({TEXT: text})

    def close(self):
        self.owner.close()
        self.reader.close()


def on_wayland(rounds, seconds):
    with WaylandDesktop() as desk:
        app = start_app(desk)
        helper = Helper(desk)
        user = desk.input()
        clip = WaylandClipboard(desk)
        copy_against_own(helper, user, app, clip.read, clip.own, rounds, prefix="Wayland: ")
        paste_against_own(helper, user, app, clip.read, clip.own, rounds, prefix="Wayland: ")
        clip.close()
        user.close()
        helper.close()
        idle_watching(lambda: Helper(desk), app, seconds, prefix="Wayland: ")
        app.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5.0)
    parser.add_argument("--check-rounds", type=int, default=100)
    options = parser.parse_args()
    missing = sway_missing()
    if missing:
        print(f"Wayland figures: not measured, {missing}", flush=True)
        return
    build = os.path.abspath(options.build)
    os.environ["WISTREL_BUILD"] = build
    selection_events(options.check_rounds)
    on_wayland(options.check_rounds, options.seconds)


if __name__ == "__main__":
    main()

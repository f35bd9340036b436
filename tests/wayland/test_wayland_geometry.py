"""Positions on the Wayland desktop, where every toolkit reports them relative to its own window:
the helper places them on the screen by the windows sway's IPC tells it of, so a field's rectangle
in a window that is not at the screen's origin is where the field is on the screen, and the
element at a screen point is found (through ax_probe, the helper's accessibility layer over its
Wayland backend).

What a position should be comes from outside the helper: where sway says the window's content
lies (its tree, read with swaymsg), plus where the application itself says the field lies in its
window (the fixture through its control channel).
"""

import json
import subprocess
import unittest

from wayland_desktop import WaylandDesktop, sway_missing
from desktop import DEADLINE, Helper, Probe, tool, wait_for
from test_wayland_commands import start_app


def sway_views(desk):
    """Every window of sway's tree: {pid: [x, y, w, h] of its content}."""
    proc = desk.spawn(["swaymsg", "-t", "get_tree", "-r"], stdout=subprocess.PIPE,
                      stderr=subprocess.PIPE, text=True)
    out, err = proc.communicate(timeout=DEADLINE)
    if proc.returncode != 0:
        raise AssertionError(f"swaymsg get_tree: {err}")
    views = {}

    def walk(node):
        if "pid" in node:
            rect, inner = node["rect"], node["window_rect"]
            views[node["pid"]] = [rect["x"] + inner["x"], rect["y"] + inner["y"],
                                  inner["width"], inner["height"]]
        for child in node.get("nodes", []) + node.get("floating_nodes", []):
            walk(child)

    walk(json.loads(out))
    return views


def swaymsg(desk, command):
    proc = desk.spawn(["swaymsg", command], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                      text=True)
    out, err = proc.communicate(timeout=DEADLINE)
    if proc.returncode != 0:
        raise AssertionError(f"swaymsg {command!r}: {out} {err}")


def content_of(desk, pid, predicate=lambda rect: True, what="the window"):
    """Where sway has the content of pid's window, once predicate holds for it (the compositor
    lays windows out again a moment after a change)."""
    return wait_for(lambda: (lambda r: r if r and predicate(r) else None)(sway_views(desk).get(pid)),
                    what=what)


def ax_probe(desk):
    return Probe(desk, [tool("AX_PROBE", "tests/desktop/ax_probe"), "--wayland"], "ax_probe")


def on_screen(content, rect):
    """A window-relative rectangle placed at the window's content."""
    return [content[0] + rect[0], content[1] + rect[1], rect[2], rect[3]]


def center(rect):
    return rect[0] + rect[2] // 2, rect[1] + rect[3] // 2


@unittest.skipIf(sway_missing(), sway_missing())
class GeometryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(WaylandDesktop())

    def setUp(self):
        # Two windows side by side: sway tiles the second one right of the first.
        self.left = start_app(self.desk, "Left", "left-fixture")
        self.addCleanup(self.left.close)
        self.right = start_app(self.desk, "Right", "right-fixture")
        self.addCleanup(self.right.close)
        self.helper = Helper(self.desk)
        self.addCleanup(self.helper.close)
        self.probe = ax_probe(self.desk)
        self.addCleanup(self.probe.close)

    def focused_at(self, rect, what, **members):
        def matches(event):
            return (event["event"] == "focused" and [event[k] for k in "xywh"] == rect and
                    all(event[k] == v for k, v in members.items()))

        return self.helper.wait_event(matches, what=what)

    def hit(self, x, y):
        """The element at a screen point: (its pid, its role), or the probe's answer."""
        answer = self.probe.request("hit", x=x, y=y)
        if answer["code"] != 0:
            return answer
        return (self.probe.request("pid", el=answer["el"])["pid"],
                self.probe.attr(answer["el"], "AXRole"))

    def test_the_focused_fields_rectangle_is_where_it_is_on_the_screen(self):
        content = content_of(self.desk, self.right.pid, lambda r: r[0] > 0, "the right window")
        self.right.set_text("view", "placed\nsecond line")
        self.right.focus("view")
        self.assertTrue(self.helper.request("watch-focused")["ok"])
        view = on_screen(content, self.right.widget("view")["rect"])
        self.focused_at(view, "focused on the right window's view", hasSelection=False)
        # A selection's rectangle: the first six characters, from the view's first line's start.
        self.right.select("view", 0, 6)
        event = self.helper.wait_event(
            lambda e: e["event"] == "focused" and e["hasSelection"], what="the selection")
        self.assertEqual([event[k] for k in "xywh"], view)
        self.assertEqual((event["selX"], event["selY"]), (view[0], view[1]))
        self.assertTrue(0 < event["selW"] < view[2] and 0 < event["selH"] < view[3], event)

        # The left window made floating and moved down and right, over the right one.
        swaymsg(self.desk, f"[pid={self.left.pid}] floating enable, move position 300 200")
        moved = content_of(self.desk, self.left.pid, lambda r: r[:2] == [300, 200],
                           "the left window moved")
        swaymsg(self.desk, f"[pid={self.left.pid}] focus")  # no client may activate itself
        self.left.wait_state(lambda s: s["active"], what="the moved window active")
        self.left.focus("entry")
        entry = on_screen(moved, self.left.widget("entry")["rect"])
        self.focused_at(entry, "focused on the moved window's entry", role="AXTextField")
        self.assertTrue(self.helper.request("stop-watch")["ok"])

    def test_the_element_at_a_screen_point_is_the_one_shown_there(self):
        right = content_of(self.desk, self.right.pid, lambda r: r[0] > 0, "the right window")
        left = content_of(self.desk, self.left.pid, what="the left window")
        cases = [(left, self.left, "entry", "AXTextField"),
                 (left, self.left, "view", "AXTextArea"),
                 (right, self.right, "entry", "AXTextField"),
                 (right, self.right, "button", "AXButton")]
        for content, app, widget, role in cases:
            with self.subTest(app=app.pid, widget=widget):
                rect = on_screen(content, app.widget(widget)["rect"])
                self.assertEqual(self.hit(*center(rect)), (app.pid, role))
                # The element's own position, read through the layer, is the same place.
                answer = self.probe.request("hit", x=center(rect)[0], y=center(rect)[1])
                self.assertEqual(self.probe.attr(answer["el"], "AXPosition"),
                                 {"point": rect[:2]})

        # A floating window over the right one: the topmost window at a point wins.
        swaymsg(self.desk, f"[pid={self.left.pid}] floating enable, move position 700 150")
        moved = content_of(self.desk, self.left.pid, lambda r: r[:2] == [700, 150],
                           "the left window moved")
        entry = on_screen(moved, self.left.widget("entry")["rect"])
        self.assertEqual(self.hit(*center(entry)), (self.left.pid, "AXTextField"))
        # Beside it, the tiled window below (now the whole screen wide) is hit.
        right = content_of(self.desk, self.right.pid, lambda r: r[0] == 0, "the right one alone")
        button = on_screen(right, self.right.widget("button")["rect"])
        self.assertEqual(self.hit(button[0] + 5, button[1] + 5), (self.right.pid, "AXButton"))


if __name__ == "__main__":
    unittest.main()

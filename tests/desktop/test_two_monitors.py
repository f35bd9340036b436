"""Coordinates on two monitors of different heights, the second lower than the primary: what the
helper's portable code converts (the screens, the pointer through topLeftPoint) and what it reads
(hit-testing, text bounds, the focus watch's rectangles) must be the X screen's coordinates
exactly. Clicks at the reported places check them against the application itself.
"""

import unittest

from desktop import Desktop, utf16_offset, wait_for

PRIMARY = [0, 0, 1280, 800]
SECOND = [1280, 100, 1024, 1100]  # its bottom edge 400 pixels below the primary's


class TwoMonitorTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop(monitors=[
            "{2}x{3}+{0}+{1}".format(*PRIMARY), "{2}x{3}+{0}+{1}".format(*SECOND)]))
        cls.input = cls.desk.input()
        cls.probe = cls.desk.probe()
        cls.helper = cls.desk.helper()
        # Low on the second monitor: below the primary's bottom edge.
        cls.app = cls.desk.start_app(title="Right", geometry="500x340+1500+820")

    def test_screens_and_pointer_convert_to_x_coordinates(self):
        self.assertEqual(self.input.monitors(), [PRIMARY + [True], SECOND + [False]])
        # In the event-system space: y upward from the primary's bottom edge.
        self.assertEqual(self.probe.request("screens")["frames"],
                         [PRIMARY, [1280, 800 - (100 + 1100), 1024, 1100]])
        for x, y in ((10, 10), (1279, 799), (1300, 120), (2000, 950), (2303, 1199)):
            self.input.move(x, y)
            self.assertEqual(self.input.pointer(), (x, y))
            answer = self.probe.request("pointer")
            self.assertEqual(answer["event"], [x, 800 - y])
            self.assertEqual(answer["topLeft"], [x, y])

    def test_hit_testing_at_the_pointer(self):
        state = self.app.state()
        self.assertGreater(state["frame"][1], 800)  # wholly below the primary monitor
        for name, role in (("entry", "AXTextField"), ("view", "AXTextArea"),
                           ("button", "AXButton")):
            x, y, w, h = state["widgets"][name]["rect"]
            self.input.move(x + w // 3, y + h // 2)
            px, py = self.probe.request("pointer")["topLeft"]
            hit = self.probe.request("hit", x=px, y=py)
            self.assertEqual(self.probe.attr(hit["el"], "AXRole"), role, name)
            self.assertEqual(self.probe.attr(hit["el"], "AXPosition"), {"point": [x, y]})

    def test_text_bounds_are_where_the_application_draws_the_characters(self):
        text = "première 😀 ligne\nsmile 😀 café end"
        self.app.set_text("view", text)
        self.app.focus("view")
        view = wait_for(lambda: (lambda f: f["el"] if f["el"] and self.probe.attr(
            f["el"], "AXRole") == "AXTextArea" else None)(self.probe.request("focused")),
            what="the view focused")
        # Characters after emoji, on both lines: a click on a character's left part puts the
        # caret before it.
        for index in (text.index("ligne"), text.index("café") + 3, text.index("end")):
            start = utf16_offset(text, index)
            length = utf16_offset(text, index + 1) - start
            bounds = self.probe.request("bounds", el=view, start=start, length=length)
            self.assertEqual(bounds["code"], 0)
            x, y, w, h = bounds["value"]["rect"]
            vx, vy, vw, vh = self.app.widget("view")["rect"]
            self.assertTrue(vx <= x and x + w <= vx + vw and vy <= y and y + h <= vy + vh)
            self.input.click(x + max(1, w // 4), y + h // 2)
            self.app.wait_state(lambda s: s["widgets"]["view"]["caret"] == index,
                                what=f"the caret before {text[index]!r}")

    def test_focus_events_carry_x_coordinates(self):
        self.app.focus("entry")
        self.app.set_text("entry", "a😀bcdef")
        self.app.select("entry", 2, 5)  # "bcd", after the emoji
        self.helper.request("watch-focused")
        x, y, w, h = self.app.widget("entry")["rect"]
        event = self.helper.wait_event(
            lambda e: e["event"] == "focused" and e["hasSelection"], what="the selection")
        self.assertEqual([event[k] for k in "xywh"], [x, y, w, h])
        self.assertGreater(event["y"], 800)
        # The selection's rectangle starts where a click puts the caret before the b.
        self.input.click(event["selX"] + 1, event["selY"] + event["selH"] // 2)
        self.app.wait_state(lambda s: s["widgets"]["entry"]["caret"] == 2,
                            what="the caret at the selection's start")
        self.helper.request("stop-watch")


class PrimaryOnTheRightTest(unittest.TestCase):
    """The primary monitor is the right one, shorter than the left: the conversion still gives
    X coordinates, whose origin is the left monitor's corner."""

    def test_screens_pointer_and_hit_testing(self):
        with Desktop(monitors=["1024x600+1280+0", "1280x1024+0+0"]) as desk:
            keys, probe = desk.input(), desk.probe()
            self.assertEqual(probe.request("screens")["frames"],
                             [[1280, 0, 1024, 600], [0, 600 - 1024, 1280, 1024]])
            app = desk.start_app(title="Left", geometry="500x420+200+500")
            x, y, w, h = app.widget("button")["rect"]
            keys.move(x + w // 2, y + h // 2)
            answer = probe.request("pointer")
            self.assertEqual(answer["topLeft"], [x + w // 2, y + h // 2])
            hit = probe.request("hit", x=answer["topLeft"][0], y=answer["topLeft"][1])
            self.assertEqual(probe.attr(hit["el"], "AXRole"), "AXButton")


if __name__ == "__main__":
    unittest.main()

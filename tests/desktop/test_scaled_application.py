"""An application drawing at scale 2 (GDK_SCALE=2), whose toolkit tells the accessibility bus its
geometry in its own logical pixels: every rectangle the helper sends is in screen pixels all the
same, the same pixels as the pointer's mx, my and a selection's area, and the pointer finds the
element under it.
"""

import os
import unittest

from desktop import Desktop, selected


def inside(event, rect):
    x, y, w, h = rect
    return (event["w"] > 0 and event["h"] > 0 and event["x"] >= x and event["y"] >= y
            and event["x"] + event["w"] <= x + w and event["y"] + event["h"] <= y + h)


class ScaledApplicationTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        cls.user = cls.desk.input()

    def setUp(self):
        self.app = self.desk.start_app(env={"GDK_SCALE": "2"}, geometry="420x300+40+40")
        self.addCleanup(self.app.close)
        self.assertEqual(self.app.state()["scale"], 2)
        self.helper = self.desk.helper()
        self.addCleanup(self.helper.close)

    def test_the_focus_watch_reports_screen_pixels(self):
        self.app.focus("entry")
        self.app.select("entry", 0, 4)
        self.helper.request("watch-focused", intervalMs=50)
        rect = self.app.widget("entry")["rect"]
        event = self.helper.wait_event(
            lambda e: e["event"] == "focused" and e["hasSelection"], what="the entry's selection")
        self.assertEqual([event[k] for k in "xywh"], rect)
        selection = {k: event["sel" + k.upper()] for k in "xywh"}
        self.assertTrue(inside(selection, rect), (selection, rect))
        self.helper.request("stop-watch")

    def test_a_drag_selection_is_in_the_pointers_pixels(self):
        answer = self.helper.request("watch-selection", ownerPid=os.getpid())
        self.assertEqual(answer["data"], {"watching": True})
        x, y, w, h = self.app.widget("view")["rect"]
        line_y = y + 16  # the first line: 17 logical pixels high, 34 on the screen
        self.user.drag(x + 8, line_y, x + 300, line_y, steps=10, pace_ms=5)
        event = self.helper.wait_event("selection")
        self.assertTrue(event["text"], event)
        state = self.app.wait_state(lambda s: selected(s, "view") == event["text"],
                                    what=f"the application selecting {event['text']!r}")
        self.assertEqual(event["pid"], self.app.pid)
        self.assertEqual(event["context"], state["widgets"]["view"]["text"])
        self.assertEqual((event["mx"], event["my"]), (x + 300, line_y))
        self.assertTrue(inside(event, [x, y, w, h]), f"{event} outside the view {[x, y, w, h]}")
        # The rectangle spans the drag on its line, one line high.
        self.assertLessEqual(event["x"], x + 8 + 20)
        self.assertGreaterEqual(event["x"] + event["w"], x + 300 - 20)
        self.assertLessEqual(event["y"], line_y)
        self.assertGreater(event["y"] + event["h"], line_y)
        self.helper.request("stop-selection")


if __name__ == "__main__":
    unittest.main()

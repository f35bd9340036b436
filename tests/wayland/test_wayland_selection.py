"""The selection watch on the headless Wayland desktop, against the fixture application running
natively there. No client sees global input on Wayland: the helper follows the application's
selection announcements on the accessibility bus, takes the primary selection's change (which
the toolkit makes at the button release) for the end of a pointer gesture, and hears the keys the
application (GTK 3) forwards to the accessibility registry, which tell a keyboard selection. The
user's pointer and keyboard are the session's own (wdrive); what the helper reports is checked
against what the application really selected, placed on the screen where sway has its window.

Each case gets a fresh application and a fresh watching helper, so no click of an earlier case
counts towards a later one.
"""

import os
import unittest

from wayland_desktop import sway_missing
from desktop import selected, wait_for
from test_wayland_commands import USER, USER_TEXT, ClipPeer, CommandsFixture, as_bytes
from test_wayland_geometry import content_of, on_screen


def inside(event, rect):
    x, y, w, h = rect
    return (event["w"] > 0 and event["h"] > 0 and event["x"] >= x and event["y"] >= y
            and event["x"] + event["w"] <= x + w and event["y"] + event["h"] <= y + h)


@unittest.skipIf(sway_missing(), sway_missing())
class WaylandSelectionTest(CommandsFixture):
    def setUp(self):
        super().setUp()
        self.user = self.desk.input()
        self.addCleanup(self.user.close)
        # The host is this test's process: never frontmost, so every selection counts.
        answer = self.helper.request("watch-selection", ownerPid=os.getpid())
        self.assertEqual(answer["data"], {"watching": True})
        self.content = content_of(self.desk, self.app.pid, what="the fixture's window")

    def rect(self, widget):
        """The widget's rectangle on the screen."""
        return on_screen(self.content, self.app.widget(widget)["rect"])

    def drag(self, x1, y1, x2, y2, steps=8):
        self.user.move(x1, y1)
        self.user.call("down 1")
        for step in range(1, steps + 1):
            self.user.move(x1 + (x2 - x1) * step // steps, y1 + (y2 - y1) * step // steps)
        self.user.call("up 1")

    def reported(self, widget, what):
        """The selection event whose text is what the application has selected in widget at
        last (the events of a growing selection come before), with the application's state."""
        last = []

        def final():
            state = self.app.state()
            text = selected(state, widget)
            last[:] = [text]
            if not text:
                return None
            try:
                event = self.helper.wait_event(
                    lambda e: e.get("event") == "selection" and e["text"] == text, deadline=0.5,
                    what=f"a selection of {text!r}")
            except AssertionError:
                return None  # not yet, or the application's selection grew meanwhile
            return event, state

        try:
            return wait_for(final, what=what)
        except AssertionError as error:
            raise AssertionError(f"{error}; the application selected {last!r}; "
                                 f"events: {self.helper.events}") from None

    def expect_found(self, event, widget, keyboard=False, gesture="select"):
        self.assertEqual(event["pid"], self.app.pid)
        self.assertEqual(event["appName"], "wistrel-fixture")
        self.assertEqual(event["editable"], True)
        self.assertEqual(event["gesture"], gesture)
        rect = self.rect(widget)
        self.assertTrue(inside(event, rect), f"{event} outside {widget} {rect}")
        # No pointer position is known: the selection's rectangle's bottom-right stands for it.
        self.assertEqual((event["mx"], event["my"]),
                         (event["x"] + event["w"], event["y"] + event["h"]))
        self.assertEqual(event["context"], self.app.widget(widget)["text"])
        if keyboard:
            # A keyboard selection (its keys heard): its area is the frame of its window.
            self.assertEqual([event["area"][k] for k in "xywh"], self.content)
        else:
            # A pointer gesture: the selection's own rectangle, the nearest to the drag's span.
            self.assertEqual(event["area"], {k: event[k] for k in "xywh"})

    def test_a_drag_over_the_entry_and_then_over_the_view(self):
        for widget in ("entry", "view"):
            with self.subTest(widget=widget):
                self.app.select(widget, 0, 0)  # a press on selected text would drag it away
                x, y, w, h = self.rect(widget)
                line = y + (8 if widget == "view" else h // 2)
                self.drag(x + 10, line, x + 60, line)
                event, _ = self.reported(widget, f"the drag over the {widget}")
                self.expect_found(event, widget)
                self.assertIn(event["text"], self.app.widget(widget)["text"])

    def test_a_drag_into_the_entry_from_another_widget(self):
        # The entry took the focus when the window first did, selecting its whole text (GTK's
        # select-on-focus), and keeps that selection when the view takes the focus: a press
        # inside it would start dragging the text away, and change no selection. A drag from
        # beyond the text's end, outside that selection, selects anew and is reported.
        self.app.focus("view")
        self.app.wait_state(lambda s: s.get("focus") == "view", what="the view focused")
        x, y, w, h = self.rect("entry")
        self.drag(x + w - 10, y + h // 2, x + 60, y + h // 2)
        event, state = self.reported("entry", "the drag into the entry")
        self.assertEqual(state.get("focus"), "entry")
        self.expect_found(event, "entry")

    def test_a_double_click_selects_a_word(self):
        x, y, _, _ = self.rect("view")
        self.user.click(x + 12, y + 17 + 8, count=2)  # on "smile", the second line's first word
        self.app.wait_state(lambda s: selected(s, "view") == "smile", what="the word selected")
        event, _ = self.reported("view", "the double click")
        self.expect_found(event, "view")

    def test_keyboard_selections_then_clicking_away_clears_the_last(self):
        # (keys, widget, the selection made); each from the text's start with nothing selected.
        lines = self.app.widget("view")["text"].split("\n")
        cases = [
            (["shift+Down", "shift+End"], "view", lines[0] + "\n" + lines[1]),
            (["shift+Right"] * 3, "entry", "a😀b"),
            (["shift+End"], "entry", "a😀bc"),
            (["ctrl+a"], "entry", "a😀bc"),
        ]
        self.app.set_text("entry", "a😀bc")
        for keys, widget, text in cases:
            with self.subTest(keys=keys, widget=widget):
                self.app.focus(widget)
                self.app.select(widget, 0, 0)
                self.app.wait_state(lambda s: s["active"] and selected(s, widget) == "",
                                    what=f"the fixture active, nothing selected in the {widget}")
                for key in keys:
                    self.user.key(key)
                self.app.wait_state(lambda s: selected(s, widget) == text,
                                    what=f"{text!r} selected by {keys}")
                event, _ = self.reported(widget, f"the keyboard selection by {keys}")
                self.assertEqual(event["text"], text)
                self.expect_found(event, widget, keyboard=True)
        # A click elsewhere in the entry empties its selection.
        x, y, w, h = self.rect("entry")
        self.user.click(x + w - 10, y + h // 2)
        self.helper.wait_event(lambda e: e.get("event") == "selection-cleared",
                               what="selection-cleared")

    def test_the_users_typing_is_whole_while_the_keys_are_heard(self):
        # The registry waits on the helper's key listener before the application acts on each
        # key: a fast burst still lands whole and in order.
        burst = ("The Quick Brown Fox jumps over the lazy dog, 0123456789 times; "
                 "(Shifted: ~!@#$%^&*_+{}|:<>?) and back to plain words at full speed.")
        self.app.set_text("entry", "")
        self.app.focus("entry")
        self.app.wait_state(lambda s: s["active"], what="the fixture active")
        self.user.type(burst)
        self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == burst,
                            what="the whole burst in the entry")
        # The keys were heard all along: Control+A is told as a keyboard selection.
        self.user.key("ctrl+a")
        event, _ = self.reported("entry", "the selection of everything typed")
        self.assertEqual(event["text"], burst)
        self.expect_found(event, "entry", keyboard=True)

    def test_replace_and_copy_after_a_reported_selection(self):
        clip_user = ClipPeer(self.desk)  # the application the user copied from
        self.addCleanup(clip_user.close)
        reader = ClipPeer(self.desk)
        self.addCleanup(reader.close)
        clip_user.own(USER)
        wait_for(lambda: self.app.clipboard() == USER_TEXT, what="the user's clipboard in place")
        text = "Café crème brûlée"
        self.app.set_text("entry", text)
        self.app.focus("entry")
        self.app.select("entry", 0, 0)
        for _ in range(4):
            self.user.key("shift+Right")
        event, _ = self.reported("entry", "the selection of 'Café'")
        self.assertEqual(event["text"], "Café")
        # copy-selection: the application's own copy, the user's clipboard whole afterwards.
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": "Café"})
        wait_for(lambda: self.app.clipboard() == USER_TEXT,
                 what="the user's text back on the clipboard")
        self.assertEqual(set(reader.types()), set(USER))
        for name, value in USER.items():
            self.assertEqual(reader.read(name), as_bytes(value), name)
        # replace-selection writes over the reported selection, in the application's own text.
        answer = self.helper.request("replace-selection", text="Thé ✓", pid=self.app.pid)
        self.assertTrue(answer["ok"], answer)
        self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "Thé ✓ crème brûlée",
                            what="the selection replaced")


if __name__ == "__main__":
    unittest.main()

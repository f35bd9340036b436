"""The selection watch on the headless Wayland desktop, against the fixture application running
natively there: the cases every desktop has (selection_cases.py). No client sees global input on
Wayland: the helper follows the application's selection announcements on the accessibility bus,
and takes the primary selection's change (which the toolkit makes at the button release) for the
end of a pointer gesture. The user's pointer and keyboard are the session's own (wdrive); what the
helper reports is placed on the screen where sway has the application's window.

What the X11 desktop has besides stays there (tests/desktop/test_selection_watch.py): the raw
input (a press, a plain key or a scroll clearing, Shift+click, click counting), the pointer's
position and the window manager's moves.
"""

import os
import unittest

from wayland_desktop import SELECTION_AREA, area_form, sway_missing
from selection_cases import SelectionCases
from desktop import selected, wait_for
from test_wayland_commands import USER, USER_TEXT, ClipPeer, CommandsFixture
from test_wayland_geometry import content_of, on_screen


class WaylandSelection:
    """What the Wayland desktop gives the shared selection cases."""

    user_clipboard = USER
    user_text = USER_TEXT

    def clip_peer(self):
        return ClipPeer(self.desk)

    def check_offered_types(self, reader):
        self.assertEqual(set(reader.types()), set(USER))

    def rect(self, widget):
        return on_screen(self.content, self.app.widget(widget)["rect"])

    def dragged_selection(self, widget, what):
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

    def check_pointer(self, event):
        # No pointer position is known: the selection's rectangle's bottom-right stands for it.
        self.assertEqual((event["mx"], event["my"]),
                         (event["x"] + event["w"], event["y"] + event["h"]))

    def check_drag(self, event, press, release):
        del press, release  # no client sees them
        self.assertIn(area_form(event, self.content), SELECTION_AREA["gtk3"]["pointer"], event)

    def check_keyboard_area(self, event, state):
        del state  # the window's frame is where sway has it
        keys = SELECTION_AREA["gtk3"]["keys"]
        if area_form(event, self.content) not in keys:
            # A check that ran before the key's release reached the helper (a loaded machine)
            # reports the selection as it stood; the release's own check must follow.
            event = self.helper.wait_event(
                lambda e: (e.get("event") == "selection" and e["text"] == event["text"]
                           and area_form(e, self.content) in keys),
                what=f"{event['text']!r} in the keyboard form")
        self.assertIn(area_form(event, self.content), keys, event)


@unittest.skipIf(sway_missing(), sway_missing())
class WaylandSelectionTest(SelectionCases, WaylandSelection, CommandsFixture):
    def setUp(self):
        super().setUp()
        self.user = self.desk.input()
        self.addCleanup(self.user.close)
        # The host is this test's process: never frontmost, so every selection counts.
        answer = self.helper.request("watch-selection", ownerPid=os.getpid())
        self.assertEqual(answer["data"], {"watching": True})
        self.content = content_of(self.desk, self.app.pid, what="the fixture's window")

    def test_a_drag_into_the_entry_from_another_widget(self):
        # The entry took the focus when the window first did, selecting its whole text (GTK's
        # select-on-focus), and keeps that selection when the view takes the focus: a press
        # inside it would start dragging the text away, and change no selection. A drag from
        # beyond the text's end, outside that selection, selects anew and is reported.
        self.app.focus("view")
        self.app.wait_state(lambda s: s.get("focus") == "view", what="the view focused")
        x, y, w, h = self.rect("entry")
        self.user.drag(x + w - 10, y + h // 2, x + 60, y + h // 2, steps=10, pace_ms=20)
        event, state = self.dragged_selection("entry", "the drag into the entry")
        self.assertEqual(state.get("focus"), "entry")
        self.expect_found(event, "entry")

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
        self.app.wait_state(lambda s: selected(s, "entry") == burst, what="everything selected")
        event = self.selection(burst)
        self.check_keyboard_area(event, self.expect_found(event, "entry"))


if __name__ == "__main__":
    unittest.main()

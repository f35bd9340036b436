"""The helper in a GTK 4 and a Qt 5 text editor on the X11 desktop (the cases: editor_cases.py).

Here the helper reads the pointer: a selection's mx, my are where the pointer is, a drag's area
runs along the drag's line from where the press was read, and a selection the editor places
nowhere is the 1×1 rectangle at the pointer.
"""

import unittest

from desktop import Desktop
from editor_cases import EditorCases, contains
from test_clipboard import USER, ClipPeer


class X11Desktop:
    """The X11 desktop for the editor cases."""

    @classmethod
    def new_desktop(cls):
        return Desktop()

    @classmethod
    def clip_peer(cls, desk):
        return ClipPeer(desk)

    user_clipboard = USER

    def keyboard_area(self, event):
        # Its window, which holds the selection.
        return contains(event["area"], [event[k] for k in "xywh"])

    def pointer_area(self, event, line_y):
        return event["area"]["y"] == line_y

    def check_unmeasured(self, event):
        self.assertEqual([event[k] for k in "xywh"], [event["mx"], event["my"], 1, 1], event)

    def check_pointer(self, event):
        # The pointer, read when the selection was checked, has not moved since.
        self.assertEqual((event["mx"], event["my"]), self.user.pointer(), event)


class Gtk4EditorTest(EditorCases, X11Desktop, unittest.TestCase):
    argv = ["gnome-text-editor", "--standalone"]
    app_name = "gnome-text-editor"


class Qt5EditorTest(EditorCases, X11Desktop, unittest.TestCase):
    argv = ["featherpad", "--standalone"]
    app_name = "FeatherPad"
    utf16_offsets = True
    # Qt 5's plain text editor places every paragraph's lines as if it were the first one.
    places_later_lines = False


if __name__ == "__main__":
    unittest.main()

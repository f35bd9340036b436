"""The helper in a GTK 4 and a Qt 5 text editor running natively on the Wayland desktop (the
cases written for every desktop: editor_cases.py), and what only this desktop has: positions
placed on the screen by where sway has the editor's window.

The editor's own text is read by a second accessibility client, the user's clipboard by a second
data-control client, and the user types on the session's keyboard. No client reads the pointer
here: a selection's mx, my are its rectangle's bottom-right corner, a selection the editor places
nowhere is its field's frame, and the area a drag's selection is reported with is the form the
watch can tell (SELECTION_AREA).
"""

import shutil
import unittest

from wayland_desktop import SELECTION_AREA, WaylandDesktop, area_form, sway_missing
from desktop import find_nodes
from editor_cases import ALPHA_CHARS, START_TEXT, EditorCases
from test_wayland_commands import USER, ClipPeer
from test_wayland_geometry import ax_probe, center, content_of, on_screen, swaymsg


class WaylandDesktopCases:
    """The Wayland desktop for the editor cases, and its own case."""

    toolkit = None  # its key in SELECTION_AREA

    @classmethod
    def new_desktop(cls):
        return WaylandDesktop()

    @classmethod
    def clip_peer(cls, desk):
        return ClipPeer(desk)

    user_clipboard = USER

    def keyboard_area(self, event):
        return self.area(event) in SELECTION_AREA[self.toolkit]["keys"]

    def pointer_area(self, event, line_y):
        del line_y  # no pointer, no line: the form the watch tells
        return self.area(event) in SELECTION_AREA[self.toolkit]["pointer"]

    def area(self, event):
        return area_form(event, self.window_frame())

    def field_on_screen(self):
        """Where the editor's focused text lies on the screen: where sway has its window, plus
        where the second client says the text lies in it."""
        content = content_of(self.desk, self.app.pid, what=f"{self.app_name}'s window")
        nodes = find_nodes(self.peer.tree(self.app.pid, depth=48),
                           lambda n: "focused" in n["states"] and "text" in n)
        self.assertEqual(len(nodes), 1, nodes)
        return on_screen(content, nodes[0]["extents"])

    def window_frame(self):
        return content_of(self.desk, self.app.pid, what=f"{self.app_name}'s window")

    def check_unmeasured(self, event):
        self.assertEqual([event[k] for k in "xywh"], self.field_on_screen(), event)

    def check_pointer(self, event):
        self.assertEqual((event["mx"], event["my"]),
                         (event["x"] + event["w"], event["y"] + event["h"]), event)

    def tiled_again(self):
        """Tiles the editor's window again, and waits until sway has laid it out and the editor
        answers for its text (the next case starts with a write)."""
        swaymsg(self.desk, f"[pid={self.app.pid}] floating disable")
        content_of(self.desk, self.app.pid, lambda r: r[:2] != [150, 90],
                   f"{self.app_name} tiled again")
        self.focused()
        self.editor_text(self.focused().get("value"))

    def test_positions_are_placed_on_the_screen_in_a_moved_window(self):
        self.focused()  # the editor's window is there
        # Floating, moved away from the screen's origin (tiled again afterwards).
        swaymsg(self.desk, f"[pid={self.app.pid}] floating enable, move position 150 90")
        self.addCleanup(self.tiled_again)
        content = content_of(self.desk, self.app.pid, lambda r: r[:2] == [150, 90],
                             f"{self.app_name} moved")
        self.focused()
        # Where the editor says its focused text lies in its window, as a second client reads it.
        nodes = find_nodes(self.peer.tree(self.app.pid, depth=48),
                           lambda n: "focused" in n["states"] and "text" in n)
        self.assertEqual(len(nodes), 1, nodes)
        field = on_screen(content, nodes[0]["extents"])
        helper = self.desk.helper()
        self.addCleanup(helper.close)
        self.assertTrue(helper.request("watch-focused")["ok"])
        event = helper.wait_event(lambda e: e.get("event") == "focused", what="focused")
        self.assertEqual([event[k] for k in "xywh"], field)
        # The element at the text's center on the screen is the editor's text, or a part of it
        # (Qt 5 answers the viewport inside its text area).
        probe = ax_probe(self.desk)
        self.addCleanup(probe.close)
        x, y = center(field)
        answer = probe.request("hit", x=x, y=y)
        self.assertEqual(answer["code"], 0, answer)
        self.assertEqual(probe.request("pid", el=answer["el"])["pid"], self.app.pid)
        element, seen = answer["el"], []
        while element is not None and probe.attr(element, "AXRole") != "AXTextArea":
            seen.append(probe.attr(element, "AXRole"))
            element = probe.element(element, "AXParent") if len(seen) < 3 else None
        self.assertIsNotNone(element, f"no text area at or above the hit: {seen}")
        self.assertEqual(probe.attr(element, "AXPosition"), {"point": field[:2]})


def missing(program):
    return sway_missing() or (None if shutil.which(program) else f"{program} is not installed")


@unittest.skipIf(missing("gnome-text-editor"), missing("gnome-text-editor"))
class Gtk4EditorTest(EditorCases, WaylandDesktopCases, unittest.TestCase):
    argv = ["gnome-text-editor", "--standalone"]
    app_name = "gnome-text-editor"
    bundle_id = "org.gnome.TextEditor"
    toolkit = "gtk4"

    @unittest.skip("GTK 4 announces a selection another program makes as it announces the "
                   "user's, and without global input nothing tells them apart: the watch reports "
                   "it (test_another_programs_selection_is_reported_and_replaced)")
    def test_replace_selection_over_another_programs_selection_writes_the_reported_range(self):
        pass

    def test_another_programs_selection_is_reported_and_replaced(self):
        self.given_text()
        self.watching()
        self.select_beta_by_keys()
        self.selection("beta", "beta selected")
        self.assertEqual(self.peer.select(self.app.pid, *ALPHA_CHARS), list(ALPHA_CHARS))
        self.selection("alpha", "alpha, selected by another program, reported")
        # Written over through accessibility, or pasted over (seen too: the editor's later take
        # of the primary selection may still hold a check when the request comes): either way
        # over "alpha", the selection reported last and the editor's own.
        answer = self.helper.request("replace-selection", text="🦊 BETA", pid=self.app.pid)
        self.assertIn(answer.get("data"), ({"method": "ax-replace-selected"},
                                           {"method": "paste"}), answer)
        self.editor_text(START_TEXT.replace("alpha", "🦊 BETA"))
        self.assertTrue(self.helper.request("stop-selection")["ok"])


@unittest.skipIf(missing("featherpad"), missing("featherpad"))
class Qt5EditorTest(EditorCases, WaylandDesktopCases, unittest.TestCase):
    argv = ["featherpad", "--standalone"]
    app_name = "FeatherPad"
    bundle_id = "featherpad"
    toolkit = "qt5"
    utf16_offsets = True
    # Qt 5's plain text editor places every paragraph's lines as if it were the first one.
    places_later_lines = False


if __name__ == "__main__":
    unittest.main()

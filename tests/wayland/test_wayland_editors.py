"""The helper in text editors of the other toolkits, running natively on the Wayland desktop: a
GTK 4 one (which reports positions relative to its window) and a Qt 5 one (which counts UTF-16
units). Each class starts its editor once, on a desktop of its own; the editor's own text is read
by a second accessibility client, the user's clipboard by a second data-control client, and the
user types on the session's keyboard. Positions are checked in the editor's window moved away
from the screen's origin: where sway has it, plus where the second client says the text lies in
it.
"""

import os
import shutil
import subprocess
import unittest

from wayland_desktop import WaylandDesktop, sway_missing
from desktop import INSPECTOR, Accessibility, Helper, desktop_python, find_nodes, wait_for
from test_toolkit_editors import BETA, GAMMA, REPLACED_TEXT, START_TEXT
from test_wayland_commands import USER, ClipPeer, as_bytes
from test_wayland_geometry import ax_probe, center, content_of, on_screen, swaymsg


class _WaylandEditor:
    argv = None  # how to start the editor
    app_name = None  # its application name on the accessibility bus
    app_id = None  # the id it gives its window
    keys_forwarded = None  # whether its toolkit forwards its keys to the accessibility registry

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(WaylandDesktop())
        cls.app = cls.desk.start(cls.argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.user = cls.desk.input()
        cls.peer = Accessibility(cls.desk, [desktop_python(), cls.desk.staged(INSPECTOR)],
                                 "atspi_inspect")
        cls.helper = Helper(cls.desk)

    def focused(self):
        """get-focused, once it answers the editor's own focused text."""

        def in_editor():
            answer = self.helper.request("get-focused")
            if answer["ok"] and answer["data"]["pid"] == self.app.pid:
                return answer["data"]
            return None

        return wait_for(in_editor, deadline=60, what=f"{self.app_name}'s text focused")

    def editor_text(self, expected):
        """Waits until the editor's focused text, as the second client reads it, is expected."""
        seen = []

        def read():
            nodes = find_nodes(self.peer.tree(self.app.pid, depth=48),
                               lambda n: "focused" in n["states"] and "text" in n)
            seen[:] = [n["text"] for n in nodes]
            return seen == [expected]

        try:
            wait_for(read, what=f"{expected!r} in {self.app_name}")
        except AssertionError:
            self.fail(f"{self.app_name} holds {seen!r}, not {expected!r}")

    def test_keyboard_selections_are_reported(self):
        # The watch follows the editor's selection announcements (no global input on Wayland),
        # and the keys its toolkit forwards to the accessibility registry.
        helper = Helper(self.desk)
        self.addCleanup(helper.close)
        self.focused()
        self.assertEqual(helper.request("watch-selection", ownerPid=os.getpid())["data"],
                         {"watching": True})
        answer = self.helper.request("set-value", text=START_TEXT)
        self.assertEqual(answer.get("data"), {"method": "ax-set-value"}, answer)
        self.editor_text(START_TEXT)
        frame = content_of(self.desk, self.app.pid, what=f"{self.app_name}'s window")
        # (keys to place the caret, keys that select, the selection made)
        cases = [(["ctrl+End"], ["shift+Left"] * 5, START_TEXT[-5:]),
                 (["ctrl+End", "Left"], ["shift+Home"], START_TEXT[-5:-1]),
                 (["ctrl+End"], ["ctrl+a"], START_TEXT)]
        for place, keys, text in cases:
            with self.subTest(keys=keys):
                for key in place + keys:
                    self.user.key(key)
                event = helper.wait_event(lambda e: e.get("event") == "selection" and
                                          e["text"] == text, what=f"{text!r} reported")
                self.assertEqual((event["pid"], event["appName"], event["editable"],
                                  event["gesture"]), (self.app.pid, self.app_name, True, "select"))
                self.assertTrue(event["w"] > 0 and event["h"] > 0, event)
                area = [event["area"][k] for k in "xywh"]
                if self.keys_forwarded:
                    # The keys were heard: the keyboard form, the window's frame as its area.
                    self.assertEqual(area, frame)
                else:
                    # GTK 4 forwards no keys, and its keyboard selection takes the primary
                    # selection, as a pointer's does: the helper cannot tell it from a gesture,
                    # and reports it in the mouse form, the selection's rectangle as its area.
                    self.assertEqual(area, [event[k] for k in "xywh"])
        self.user.key("ctrl+End")  # the selection emptied again
        helper.wait_event(lambda e: e.get("event") == "selection-cleared",
                          what="selection-cleared")
        self.assertTrue(helper.request("stop-selection")["ok"])

    def test_positions_are_placed_on_the_screen_in_a_moved_window(self):
        self.focused()  # the editor's window is there
        # Floating, moved away from the screen's origin (tiled again afterwards).
        swaymsg(self.desk, f"[pid={self.app.pid}] floating enable, move position 150 90")
        self.addCleanup(swaymsg, self.desk, f"[pid={self.app.pid}] floating disable")
        content = content_of(self.desk, self.app.pid, lambda r: r[:2] == [150, 90],
                             f"{self.app_name} moved")
        self.focused()
        # Where the editor says its focused text lies in its window, as a second client reads it.
        nodes = find_nodes(self.peer.tree(self.app.pid, depth=48),
                           lambda n: "focused" in n["states"] and "text" in n)
        self.assertEqual(len(nodes), 1, nodes)
        field = on_screen(content, nodes[0]["extents"])
        helper = Helper(self.desk)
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

    def user_clipboard_whole(self, reader):
        return all(reader.read(name) == as_bytes(value) for name, value in USER.items())

    def test_writes_the_clipboard_commands_and_the_watch(self):
        data = self.focused()
        self.assertEqual((data["role"], data["appName"], data["bundleId"]),
                         ("AXTextArea", self.app_name, self.app_id))
        answer = self.helper.request("set-value", text=START_TEXT)
        self.assertEqual(answer.get("data"), {"method": "ax-set-value"}, answer)
        self.editor_text(START_TEXT)
        answer = self.helper.request("replace-range", start=BETA, length=4, text="🦊 BETA")
        self.assertEqual(answer.get("data"), {"method": "ax-replace-selected"}, answer)
        self.editor_text(REPLACED_TEXT)

        # Copy and paste by keys, with the user's clipboard given back whole each time.
        owner = ClipPeer(self.desk)
        reader = ClipPeer(self.desk)
        owner.own(USER)
        wait_for(lambda: self.user_clipboard_whole(reader), what="the user's clipboard in place")
        self.user.key("ctrl+End")
        for _ in range(5):
            self.user.key("shift+Left")

        def gamma_selected():
            data = self.focused()
            return data if data.get("selLength") == 5 else None

        data = wait_for(gamma_selected, what="gamma selected")
        self.assertEqual((data["selectedText"], data["selStart"]), ("gamma", GAMMA))
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer.get("data"), {"text": "gamma"}, answer)
        wait_for(lambda: self.user_clipboard_whole(reader), what="the clipboard back after the copy")
        answer = self.helper.request("paste-fallback", text="Γ ✓")
        self.assertEqual(answer.get("data"), {"method": "paste"}, answer)
        self.editor_text(REPLACED_TEXT.replace("gamma", "Γ ✓"))
        wait_for(lambda: self.user_clipboard_whole(reader), what="the clipboard back after the paste")

        # The focus watch follows the user's typing: 18 user-perceived characters, then 19.
        self.assertTrue(self.helper.request("watch-focused")["ok"])
        event = self.helper.wait_event(lambda e: e.get("event") == "focused", what="focused")
        self.assertEqual((event["role"], event["bundleId"], event["valueLen"]),
                         ("AXTextArea", self.app_id, 18))
        self.user.type("!")
        self.helper.wait_event(lambda e: e.get("event") == "focused" and e["valueLen"] == 19,
                               what="focused with the typed character")
        self.editor_text(REPLACED_TEXT.replace("gamma", "Γ ✓!"))
        self.assertTrue(self.helper.request("stop-watch")["ok"])


def missing(program):
    return sway_missing() or (None if shutil.which(program) else f"{program} is not installed")


@unittest.skipIf(missing("gnome-text-editor"), missing("gnome-text-editor"))
class Gtk4EditorTest(_WaylandEditor, unittest.TestCase):
    argv = ["gnome-text-editor", "--standalone"]
    app_name = "gnome-text-editor"
    app_id = "org.gnome.TextEditor"
    keys_forwarded = False


@unittest.skipIf(missing("featherpad"), missing("featherpad"))
class Qt5EditorTest(_WaylandEditor, unittest.TestCase):
    argv = ["featherpad", "--standalone"]
    app_name = "FeatherPad"
    app_id = "featherpad"
    keys_forwarded = True


if __name__ == "__main__":
    unittest.main()

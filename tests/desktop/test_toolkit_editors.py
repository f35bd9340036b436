"""The helper in text editors of the other toolkits we did not write: a GTK 4 one and a Qt 5 one.

Neither toolkit lets its tree be searched in one call, and Qt counts text offsets in UTF-16 units
and insert lengths in UTF-16 units too. Each case starts its editor once, writes through the
helper with an emoji before the text, compares what the editor itself holds, read by a second
accessibility client, with what was asked, and has the focus watch report the editor's text.
"""

import subprocess
import unittest

from desktop import Desktop, find_nodes, wait_for

# 😀 counts two UTF-16 units: "beta" starts at unit 9, "gamma" at 14.
START_TEXT = "😀 alpha beta\ngamma"
BETA = 9
# After "beta" became "🦊 BETA" (7 units): "gamma" starts at unit 17.
REPLACED_TEXT = "😀 alpha 🦊 BETA\ngamma"
GAMMA = 17


class _Ended:
    """Ends the editor when the desktop comes down, if it did not end before."""

    def __init__(self, proc):
        self.proc = proc

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()


class _EditorCase:
    """One editor, started once for its class on a desktop of its own."""

    argv = None  # how to start the editor
    app_name = None  # its application name, as get-focused reports it

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        cls.app = cls.desk.spawn(cls.argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.desk.track(_Ended(cls.app))
        cls.user = cls.desk.input()
        cls.peer = cls.desk.accessibility()
        cls.helper = cls.desk.helper()

    def focused(self):
        """get-focused, once it answers the editor's own focused text."""

        def in_editor():
            answer = self.helper.request("get-focused")
            if answer["ok"] and answer["data"]["pid"] == self.app.pid:
                return answer["data"]
            return None

        return wait_for(in_editor, deadline=60, what=f"{self.app_name}'s text focused")

    def editor_text(self, expected):
        """The text of the editor's focused text object as the second client reads it, once it
        is `expected` (or the last one read, for the failure message)."""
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

    def test_focused_text_then_writes_after_an_emoji(self):
        data = self.focused()
        self.assertEqual((data["role"], data["appName"]), ("AXTextArea", self.app_name))

        answer = self.helper.request("set-value", text=START_TEXT)
        self.assertEqual(answer["data"], {"method": "ax-set-value"}, answer)
        self.editor_text(START_TEXT)
        self.assertEqual(self.focused()["value"], START_TEXT)

        answer = self.helper.request("replace-range", start=BETA, length=4, text="🦊 BETA")
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"}, answer)
        self.editor_text(REPLACED_TEXT)
        data = self.focused()
        self.assertEqual(data["value"], REPLACED_TEXT)
        # The caret follows what was inserted.
        self.assertEqual((data["selStart"], data["selLength"]), (GAMMA - 1, 0))

        # A selection the user makes after the emoji reads as what the user selected.
        self.user.key("ctrl+End")
        for _ in range(5):
            self.user.key("shift+Left")

        def gamma_selected():
            data = self.focused()
            return data if data.get("selLength") == 5 else None

        data = wait_for(gamma_selected, what="five characters selected")
        self.assertEqual((data["selectedText"], data["selStart"]), ("gamma", GAMMA))

        # The focus watch sees the editor's text too: 20 user-perceived characters.
        answer = self.helper.request("watch-focused")
        self.assertTrue(answer["ok"], answer)
        event = self.helper.wait_event(lambda e: e.get("event") == "focused",
                                       what="a focused event")
        self.assertEqual((event["role"], event["valueLen"]), ("AXTextArea", 20))


class Gtk4EditorTest(_EditorCase, unittest.TestCase):
    argv = ["gnome-text-editor", "--standalone"]
    app_name = "gnome-text-editor"


class Qt5EditorTest(_EditorCase, unittest.TestCase):
    argv = ["featherpad", "--standalone"]
    app_name = "FeatherPad"


if __name__ == "__main__":
    unittest.main()

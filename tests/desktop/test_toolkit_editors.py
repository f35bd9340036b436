"""The helper in text editors of the other toolkits we did not write: a GTK 4 one and a Qt 5 one.

Neither toolkit lets its tree be searched in one call, and Qt counts text offsets in UTF-16 units
and insert lengths in UTF-16 units too; GTK 4 reports positions relative to its window. Each
class starts its editor once, on a desktop of its own; every case gives the editor its text with
an emoji before the words it works on, makes its gestures with real input, and compares what the
editor itself holds, read by a second accessibility client, with what was asked. A rectangle the
helper reports is checked by the editor too: a double click at its centre must select the word
it was reported for.
"""

import os
import subprocess
import unittest

from desktop import Desktop, find_nodes, wait_for
from test_clipboard import USER, ClipPeer, as_bytes

# 😀 counts two UTF-16 units: "beta" starts at unit 9, "gamma" at 14.
START_TEXT = "😀 alpha beta\ngamma"
BETA = 9
# After "beta" became "🦊 BETA" (7 units): "gamma" starts at unit 17.
REPLACED_TEXT = "😀 alpha 🦊 BETA\ngamma"
GAMMA = 17
# "alpha": characters 2 to 7, UTF-16 units 3 to 8.
ALPHA_CHARS = (2, 7)
ALPHA_UNITS = (3, 8)


class _EditorCase:
    """One editor, started once for its class on a desktop of its own."""

    argv = None  # how to start the editor
    app_name = None  # its application name, as get-focused reports it
    utf16_offsets = False  # the editor counts offsets in UTF-16 units, not characters
    places_later_lines = True  # it gives a range on a line after the first its own rectangle

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        cls.app = cls.desk.start(cls.argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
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
        # "gamma" is selected, on the second line: inside the field where the editor places it.
        self.assertEqual(event["hasSelection"], self.places_later_lines, event)
        if self.places_later_lines:
            self.assertTrue(event["x"] <= event["selX"] and event["y"] < event["selY"]
                            and event["selX"] + event["selW"] <= event["x"] + event["w"]
                            and event["selY"] + event["selH"] <= event["y"] + event["h"], event)
        # What the user types and where the caret goes are seen while the watch runs: the
        # editor's text is kept between its announcements of changes, its caret read each time.
        self.user.key("ctrl+End")
        self.user.type("!")
        self.helper.wait_event(
            lambda e: e.get("event") == "focused" and e["valueLen"] == 21 and not e["hasSelection"],
            what="the typed character counted")
        if self.places_later_lines:  # else a selection on the second line has no rectangle
            self.user.key("shift+Left")
            self.helper.wait_event(
                lambda e: e.get("event") == "focused" and e["valueLen"] == 21 and e["hasSelection"],
                what="the character selected by the user")
        self.user.key("BackSpace")
        self.helper.wait_event(
            lambda e: e.get("event") == "focused" and e["valueLen"] == 20 and not e["hasSelection"],
            what="the character deleted")
        # The other cases make gestures the helper must read the pointer for as they come; a
        # watch reading the editor while it draws would hold them up.
        answer = self.helper.request("stop-watch")
        self.assertTrue(answer["ok"], answer)


    # ---- selections ------------------------------------------------------------------------

    def given_text(self, text=START_TEXT):
        self.focused()
        answer = self.helper.request("set-value", text=text)
        self.assertEqual(answer["data"], {"method": "ax-set-value"}, answer)
        self.editor_text(text)

    def watching(self):
        answer = self.helper.request("watch-selection", ownerPid=os.getpid())
        self.assertEqual(answer["data"], {"watching": True}, answer)
        self.quiet()

    def quiet(self):
        """Forgets the events so far: every line the helper wrote before the answer to a request
        has been read once that answer is."""
        self.helper.request("check-permission")
        self.helper.events.clear()

    def selection(self, text, what, measured=True):
        """The selection event of `text` (after a gesture: `what`), checked for what every
        selection in the editor's field says; unless `measured`, its rectangle is the one of a
        selection that cannot be measured: 1×1 at the pointer."""
        event = self.helper.wait_event(
            lambda e: e.get("event") == "selection" and e["text"] == text, what=what)
        self.assertEqual((event["pid"], event["appName"]), (self.app.pid, self.app_name))
        self.assertTrue(event["editable"], event)
        self.assertTrue(event["canCopy"], event)
        self.assertEqual(event["gesture"], "select", event)
        if measured:
            self.assertGreater(event["w"], 1, event)
            self.assertGreater(event["h"], 1, event)
        else:
            self.assertEqual([event[k] for k in "xywh"], [event["mx"], event["my"], 1, 1], event)
        return event

    def drag(self, x1, y1, x2, y2):
        """A drag slow enough that the helper, reading the pointer when it handles the press,
        finds it near where the press was, also on a loaded machine."""
        self.user.drag(x1, y1, x2, y2, steps=10, pace_ms=20)

    def select_beta_by_keys(self):
        self.user.key("ctrl+Home")
        for _ in range(8):  # over "😀 alpha ": the emoji is one step
            self.user.key("Right")
        for _ in range(4):
            self.user.key("shift+Right")

    def test_selections_by_keys_drag_and_double_click(self):
        self.given_text()
        self.watching()

        # Shift and arrows: the word, its context and where it is.
        self.select_beta_by_keys()
        event = self.selection("beta", "beta selected by Shift+Right")
        self.assertEqual(event["context"], START_TEXT)
        beta = [event[k] for k in "xywh"]
        # A keyboard selection's area is its window, which holds the selection.
        area = event["area"]
        self.assertTrue(area["x"] <= beta[0] and beta[0] + beta[2] <= area["x"] + area["w"]
                        and area["y"] <= beta[1] and beta[1] + beta[3] <= area["y"] + area["h"],
                        event)
        x, y, w, h = beta
        middle = y + h // 2

        # A drag over the rectangle reported for "beta" selects it: the rectangle is where the
        # editor shows the word, on the screen.
        self.user.key("End")
        self.quiet()
        self.drag(x + 1, middle, x + w - 1, middle)
        event = self.selection("beta", "beta selected by a drag")
        self.assertEqual([event[k] for k in "xywh"], beta)
        self.assertEqual(event["area"]["y"], middle, event)
        # Back across the emoji to the start of the line. (Not from where the last drag began:
        # a press there so soon would make the next ones a triple click.)
        self.user.key("End")
        self.quiet()
        self.drag(x + w - 1, middle, max(0, x - 120), middle)
        event = self.selection("😀 alpha beta", "the start of the line selected by a drag")
        self.assertEqual(event["context"], START_TEXT)

        # A double click at the centre of the reported rectangle selects the word again.
        self.user.key("End")
        self.quiet()
        self.user.click(x + w // 2, middle, count=2)
        event = self.selection("beta", "beta selected by a double click")
        self.assertEqual([event[k] for k in "xywh"], beta)

        # A word on the second line: where the editor places it, or nowhere.
        self.quiet()
        self.user.key("ctrl+End")
        for _ in range(5):
            self.user.key("shift+Left")
        event = self.selection("gamma", "gamma selected by Shift+Left",
                               measured=self.places_later_lines)
        if self.places_later_lines:
            x, y, w, h = [event[k] for k in "xywh"]
            self.assertGreater(y, beta[1], event)
            # (A drag, not a double click: a press this soon after one counts as the third.)
            self.user.key("End")
            self.quiet()
            self.drag(x + 1, y + h // 2, x + w - 1, y + h // 2)
            self.selection("gamma", "gamma selected by a drag")

        # Control+A: everything, which is its own context.
        self.quiet()
        self.user.key("ctrl+a")
        event = self.selection(START_TEXT, "everything selected by Control+A")
        self.assertEqual(event["context"], START_TEXT)

    # ---- writing over a selection -----------------------------------------------------------

    def test_replace_selection_writes_the_reported_range(self):
        self.given_text()
        self.watching()
        self.select_beta_by_keys()
        self.selection("beta", "beta selected")
        answer = self.helper.request("replace-selection", text="🦊 BETA", pid=self.app.pid)
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"}, answer)
        self.editor_text(REPLACED_TEXT)

        # Reported, then another program selects "alpha": the text at the reported range is
        # still "beta", so that range is selected again and written, over the other selection.
        self.given_text()
        self.quiet()
        self.select_beta_by_keys()
        self.selection("beta", "beta selected again")
        alpha = ALPHA_UNITS if self.utf16_offsets else ALPHA_CHARS
        self.assertEqual(self.peer.select(self.app.pid, *alpha), list(alpha))
        answer = self.helper.request("replace-selection", text="🦊 BETA", pid=self.app.pid)
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"}, answer)
        self.editor_text(REPLACED_TEXT)

    # ---- the clipboard ----------------------------------------------------------------------

    def test_copy_selection_and_paste_fallback_give_the_clipboard_back(self):
        owner = ClipPeer(self.desk)  # where the user copied from
        self.addCleanup(owner.close)
        reader = ClipPeer(self.desk)
        self.addCleanup(reader.close)
        owner.own(USER)

        def user_clipboard_whole():
            return all(reader.read(target) == as_bytes(value) for target, value in USER.items())

        wait_for(user_clipboard_whole, what="the user's clipboard in place")
        self.given_text()
        self.select_beta_by_keys()
        wait_for(lambda: self.focused().get("selectedText") == "beta", what="beta selected")

        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": "beta"}, answer)
        wait_for(user_clipboard_whole, what="the user's clipboard back after the copy")

        # Pasted over the selection, which is still "beta".
        answer = self.helper.request("paste-fallback", text="🦊 BETA")
        self.assertEqual(answer["data"], {"method": "paste"}, answer)
        self.editor_text(REPLACED_TEXT)
        wait_for(user_clipboard_whole, what="the user's clipboard back after the paste")


class Gtk4EditorTest(_EditorCase, unittest.TestCase):
    argv = ["gnome-text-editor", "--standalone"]
    app_name = "gnome-text-editor"


class Qt5EditorTest(_EditorCase, unittest.TestCase):
    argv = ["featherpad", "--standalone"]
    app_name = "FeatherPad"
    utf16_offsets = True
    # Qt 5's plain text editor places every paragraph's lines as if it were the first one.
    places_later_lines = False


if __name__ == "__main__":
    unittest.main()

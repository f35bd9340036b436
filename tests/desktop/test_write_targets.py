"""Writes go only where they were meant, and an answer says what happened, on a private desktop
with real applications: replace-selection writes over the reported selection only while it is
still there; a read-only field and a terminal's output are reported as not editable, and
nothing is written into them.
"""

import os
import unittest

from desktop import Desktop, selected
from test_terminal_keys import TerminalApp

MEETING = "Meet at noon by the river."


class WriteTargetsTest(unittest.TestCase):
    """One desktop for the class; each test starts its own applications and watching helper."""

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        cls.user = cls.desk.input()

    def start_fixture(self):
        app = self.desk.start_app()
        self.addCleanup(app.close)
        return app

    def watching_helper(self):
        helper = self.desk.helper()
        self.addCleanup(helper.close)
        # The host is this test's process: never frontmost, so every selection counts.
        answer = helper.request("watch-selection", ownerPid=os.getpid())
        self.assertEqual(answer["data"], {"watching": True})
        return helper

    def select_by_keys(self, app, helper, widget, start, count):
        """The user selects `count` characters from `start` with Shift+Right; returns the
        selection event for them."""
        app.focus(widget)
        app.select(widget, start, start)
        for _ in range(count):
            self.user.key("shift+Right")
        state = app.wait_state(lambda s: s["widgets"][widget].get("end") == start + count,
                               what=f"{count} characters selected in the {widget}")
        text = selected(state, widget)
        return helper.wait_event(
            lambda e: e.get("event") == "selection" and e["text"] == text,
            what=f"a selection of {text!r}")

    def test_replace_selection_refuses_once_the_user_typed_before_the_selection(self):
        app = self.start_fixture()
        helper = self.watching_helper()
        app.set_text("entry", MEETING)
        event = self.select_by_keys(app, helper, "entry", 8, 4)
        self.assertEqual((event["text"], event["editable"]), ("noon", True))
        # The user goes to the start of the line and types there: "noon" moves on.
        self.user.key("Home")
        self.user.type("ok, ")
        typed = "ok, " + MEETING
        app.wait_state(lambda s: s["widgets"]["entry"]["text"] == typed, what="the typing")
        answer = helper.request("replace-selection", text="one o'clock", pid=app.pid)
        self.assertEqual(answer, {"id": answer["id"], "ok": False, "error": "selection-changed"})
        state = app.state()
        self.assertEqual(state["widgets"]["entry"]["text"], typed)
        self.assertEqual(state["pastes"], 0)
        # Selected again where it is now, the word is replaced.
        event = self.select_by_keys(app, helper, "entry", 12, 4)
        self.assertEqual(event["text"], "noon")
        answer = helper.request("replace-selection", text="one o'clock", pid=app.pid)
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"})
        app.wait_state(
            lambda s: s["widgets"]["entry"]["text"] == "ok, Meet at one o'clock by the river.",
            what="the word replaced")

    def test_read_only_fields_are_not_editable_and_refuse_writes(self):
        app = self.start_fixture()
        helper = self.watching_helper()
        texts = {"entry": "read only entry", "view": "read only\nview"}
        for widget, text in texts.items():
            app.set_text(widget, text)
            app.set_editable(widget, False)
        for widget, role in (("entry", "AXTextField"), ("view", "AXTextArea")):
            event = self.select_by_keys(app, helper, widget, 0, 4)
            self.assertEqual((event["text"], event["editable"]), ("read", False), widget)
            data = helper.request("get-focused")["data"]
            self.assertEqual((data["role"], data["selectedText"]), (role, "read"), widget)
            for cmd, arguments in (("set-value", {"text": "changed"}),
                                   ("replace-range", {"start": 0, "length": 4, "text": "X"})):
                answer = helper.request(cmd, **arguments)
                self.assertEqual(answer, {"id": answer["id"], "ok": False,
                                          "error": "not-editable"}, (widget, cmd))
            self.assertEqual(app.widget(widget)["text"], texts[widget])
        # Editable again, the same field takes the same write.
        app.set_editable("view", True)
        answer = helper.request("replace-range", start=0, length=4, text="now")
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"})
        app.wait_state(lambda s: s["widgets"]["view"]["text"] == "now only\nview",
                       what="the write in the editable view")

    def test_a_write_cut_short_by_the_field_is_no_success(self):
        app = self.start_fixture()
        app.set_text("entry", "abcd")
        app.set_max_length("entry", 5)
        app.focus("entry")
        app.wait_state(lambda s: s["focus"] == "entry", what="the entry focused")
        helper = self.desk.helper()
        self.addCleanup(helper.close)
        # "b" becomes "XYZ": one character more than the entry holds, so only "XY" goes in.
        answer = helper.request("replace-range", start=1, length=1, text="XYZ")
        self.assertFalse(answer["ok"], answer)
        self.assertTrue(answer["error"].startswith("set-selected-failed:"), answer)
        self.assertEqual(app.widget("entry")["text"], "aXYcd")
        # Within the limit, the same kind of write succeeds.
        answer = helper.request("replace-range", start=1, length=2, text="b")
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"}, answer)
        self.assertEqual(app.widget("entry")["text"], "abcd")

    def test_a_replaced_selection_cut_short_is_no_success_and_nothing_is_pasted_over_it(self):
        app = self.start_fixture()
        helper = self.watching_helper()
        app.set_text("entry", "abcd")
        app.set_max_length("entry", 5)
        event = self.select_by_keys(app, helper, "entry", 1, 1)
        self.assertEqual((event["text"], event["editable"]), ("b", True))
        # Only "XY" goes in: the text changed, but not as asked. A paste now would land on
        # whatever the field holds after the cut write.
        answer = helper.request("replace-selection", text="XYZ", pid=app.pid)
        self.assertFalse(answer["ok"], answer)
        self.assertTrue(answer["error"].startswith("set-selected-failed:"), answer)
        state = app.state()
        self.assertEqual((state["widgets"]["entry"]["text"], state["pastes"]), ("aXYcd", 0))

    def test_a_terminals_selection_is_output_never_written_nor_pasted(self):
        terminal = TerminalApp(self.desk)
        self.addCleanup(terminal.close)
        terminal.wait_state(lambda s: s["active"] and s["focus"] and s["running"],
                            "the terminal in front with cat running")
        helper = self.watching_helper()
        self.user.type("hello terminal")
        self.user.key("Return")
        terminal.wait_state(lambda s: s["text"].count("hello terminal") == 2,
                            "the line echoed and written back by cat")
        # The user drags across the first row.
        x, y, _, _ = terminal.state()["rect"]
        self.user.drag(x + 2, y + 8, x + 120, y + 8)
        terminal.wait_state(lambda s: s["selection"], "the dragged selection")
        event = helper.wait_event(
            lambda e: e.get("event") == "selection" and "hello" in e["text"],
            what="the terminal's selection")
        self.assertEqual(event["pid"], terminal.pid)
        self.assertFalse(event["editable"])
        answer = helper.request("replace-selection", text="echo replaced", pid=terminal.pid)
        self.assertEqual(answer, {"id": answer["id"], "ok": False, "error": "not-editable"})
        # The program got nothing from the helper: what it read is what the user typed.
        state = terminal.state()
        self.assertEqual(state["input"], "hello terminal\r")
        self.assertTrue(state["running"])
        # Asked again right away, the answer is the same: nothing was scheduled either.
        answer = helper.request("replace-selection", text="echo replaced", pid=terminal.pid)
        self.assertEqual(answer["error"], "not-editable")
        self.assertEqual(terminal.state()["input"], "hello terminal\r")


if __name__ == "__main__":
    unittest.main()

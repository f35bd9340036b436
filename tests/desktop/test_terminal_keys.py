"""The helper's copy and paste strokes in a terminal, on a private desktop.

In a terminal Control+C interrupts the running program and Control+V sends it a control
character; the helper sends the terminal's own strokes there, Control+Shift+C and
Control+Shift+V. terminal_app runs cat in a VTE terminal and reports what the terminal sent to it.
"""

import os
import unittest

from desktop import DEADLINE, Desktop, LineProcess, tool, wait_for


class TerminalApp(LineProcess):
    def __init__(self, desk):
        super().__init__(desk, [tool("TERMINAL_APP", "tests/desktop/terminal_app")],
                         "terminal_app")

    def state(self):
        return self.call("state")

    def wait_state(self, predicate, what):
        last = []

        def holds():
            last[:] = [self.state()]
            return last[0] if predicate(last[0]) else None

        try:
            return wait_for(holds, what=what)
        except AssertionError as error:
            raise AssertionError(f"{error}\nlast state: {last[0]}") from None


class TerminalStrokesTest(unittest.TestCase):
    def setUp(self):
        self.desk = self.enterContext(Desktop())
        self.user = self.desk.input()
        self.terminal = TerminalApp(self.desk)
        self.terminal.wait_state(lambda s: s["active"] and s["focus"] and s["running"],
                                 "the terminal in front with cat running")
        accessibility = self.desk.accessibility()
        wait_for(lambda: (lambda f: f and f["role"] == "terminal" and f["pid"] == self.terminal.pid)(
            accessibility.focused()), what="the terminal focused for accessibility")

    def watching(self):
        helper = self.desk.helper()
        self.assertTrue(helper.request("watch-selection", ownerPid=os.getpid())["ok"])
        return helper

    def test_copy_and_paste_are_the_terminals_strokes_and_spare_the_program(self):
        helper = self.watching()
        # A second helper watching: the first one's strokes are input like any other to it.
        witness = self.watching()
        self.user.type("hello terminal")
        self.user.key("Return")
        self.terminal.wait_state(lambda s: s["text"].count("hello terminal") == 2,
                                 "the line echoed and written back by cat")
        self.terminal.call("select-all")
        selection = self.terminal.state()["selection"]
        self.assertIn("hello terminal", selection)

        answer = helper.request("copy-selection")
        self.assertTrue(answer["ok"], answer)
        self.assertEqual(answer["data"]["text"], selection)
        # Control+Shift+C is a Shift key-up to the witness, which looks for a selection and finds
        # the terminal's; the helper does not take its own stroke for the user's.
        witness.wait_event(lambda e: e.get("event") == "selection" and "hello terminal" in e["text"])
        self.assertTrue(helper.request("check-permission")["ok"])
        self.assertEqual([e for e in helper.events if e["event"] == "selection"], [])

        self.assertEqual(helper.request("paste-fallback", text="pasted words")["data"],
                         {"method": "paste"})
        state = self.terminal.wait_state(lambda s: "pasted words" in s["input"],
                                         "the text pasted into the program's input")
        self.assertTrue(state["running"], "cat was interrupted")
        self.assertNotIn("\x03", state["input"])  # no Control+C
        self.assertNotIn("\x16", state["input"])  # no Control+V
        self.assertTrue(self.terminal.wait_state(lambda s: "pasted words" in s["text"],
                                                 "the pasted text echoed")["running"])


if __name__ == "__main__":
    unittest.main()

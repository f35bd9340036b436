"""Keys and pastes land only where they were meant to, on a private desktop.

key_logger records every key press that reaches its window with the modifiers held; xterm runs a
small program that notes the interrupts it gets. Each test drives the helper the way a host does
and checks what reached the applications, not what the helper says it did.
"""

import os
import signal
import subprocess
import tempfile
import unittest

from desktop import DEADLINE, Desktop, LineProcess, tool, wait_for


class KeyLogger(LineProcess):
    def __init__(self, desk, title, x):
        super().__init__(desk, [tool("KEY_LOGGER", "tests/desktop/key_logger"), "--title", title,
                                "--x", str(x)], f"key_logger {title!r}")
        self.title = title

    def state(self):
        return self.call("state")

    def wait_state(self, predicate, what, deadline=DEADLINE):
        return wait_for(lambda: (lambda s: s if predicate(s) else None)(self.state()), deadline,
                        what=f"{self.title}: {what}")


def start_logger(desk, title, x):
    logger = KeyLogger(desk, title, x)
    logger.wait_state(lambda s: s["active"] and s["focus"], "active with its entry focused")
    accessibility = desk.accessibility()
    wait_for(lambda: (lambda f: f and f["pid"] == logger.pid)(accessibility.focused()),
             what=f"{title} focused for accessibility")
    return logger


def end_process(process):
    """Ends one process of the test by its id, before the desktop goes down."""
    if process.poll() is None:
        process.kill()
    process.wait()


class KeysLandWhereMeantTest(unittest.TestCase):
    def setUp(self):
        self.desk = self.enterContext(Desktop())
        self.user = self.desk.input()

    def test_a_paste_waiting_for_its_turn_is_not_sent_once_another_application_has_the_focus(self):
        other = start_logger(self.desk, "Other", 600)
        meant = start_logger(self.desk, "Meant", 100)
        helper = self.desk.helper()
        # Nothing is selected in the entry: each copy waits its half second for a change.
        copies = [helper.send("copy-selection") for _ in range(3)]
        paste = helper.send("replace-selection", text="PASTED", pid=meant.pid)
        self.assertEqual(helper.response(copies[0])["data"], {"text": ""})
        # The user goes to the other application while the paste still waits for its turn
        # (behind the other copies, a second or so), once the second copy's keystroke (its turn
        # came with the first's answer) has reached the meant application.
        meant.wait_state(lambda s: s["keys"].count("ctrl+c") == 2, "the second copy's keystroke")
        other.call("activate")
        other.wait_state(lambda s: s["active"], "active again")
        self.assertEqual(helper.response(copies[1])["data"], {"text": ""})
        # The third copy's turn comes after the switch: it is not sent to the other application.
        self.assertEqual(helper.response(copies[2]), {"id": copies[2], "ok": False,
                                                      "error": "focus-changed"})
        # A copy asked for now takes its turn after the paste's: once it is answered, the paste
        # has been sent or dropped. Its own keystroke goes to the application now in front.
        self.assertEqual(helper.request("copy-selection")["data"], {"text": ""})
        # Whatever the helper sent went out before; a key typed now comes after it.
        self.user.type("z")
        state = other.wait_state(lambda s: "z" in s["keys"], "the user's key")
        self.assertNotIn("PASTED", state["text"])
        self.assertNotIn("ctrl+v", state["keys"])
        self.assertNotIn("PASTED", meant.state()["text"])
        self.assertEqual(helper.response(paste), {"id": paste, "ok": False,
                                                  "error": "focus-changed"})

    def test_no_modifier_is_held_while_the_focused_application_does_not_answer(self):
        clipboard = self.desk.start_app(title="Clipboard reader")
        clipboard.set_clipboard("the user's text")
        logger = start_logger(self.desk, "Stopped", 100)
        helper = self.desk.helper()
        os.kill(logger.pid, signal.SIGSTOP)
        try:
            request = helper.send("paste-fallback", text="PASTED")
            # The user types "w" every 5 ms for a second while the helper works on the stopped
            # application.
            self.user.repeat("w", 200, 5)
            answer = helper.response(request)
            # Once the user's text is back, the helper has done all it would do.
            wait_for(lambda: clipboard.clipboard() == "the user's text",
                     what="the user's clipboard back")
        finally:
            os.kill(logger.pid, signal.SIGCONT)
        self.user.type("z")
        keys = logger.wait_state(lambda s: "z" in s["keys"], "the keys typed while stopped")["keys"]
        self.assertEqual([k for k in keys if k not in ("w", "z")], [],
                         "a key with a modifier reached the application")
        self.assertEqual(keys.count("w"), 200)
        # Its focus could not be read: nothing was pasted, and the answer says so.
        self.assertEqual(answer, {"id": request, "ok": False, "error": "focus-unreadable"})

    def test_a_modifier_another_program_holds_is_never_released_alone_around_a_stroke(self):
        logger = start_logger(self.desk, "Alt held", 100)
        helper = self.desk.helper()
        # Another program holds Alt through the same synthetic keyboard the helper types with.
        self.user.key_down("Alt_L")
        logger.wait_state(lambda s: "+Alt_L" in s["events"], "Alt down")
        self.assertEqual(helper.request("copy-selection")["data"], {"text": ""})
        self.user.key_up("Alt_L")
        self.user.type("z")
        events = logger.wait_state(lambda s: "+z" in s["events"], "the keys around the copy")[
            "events"]
        # The copy went out as Control+C without Alt, and Alt was held again afterwards.
        self.assertIn("+c", events)
        self.assertEqual(events.count("-Alt_L"), 2, events)
        # Released for the stroke only once Control was down: never an Alt tap, which many
        # applications act on (a menu bar) before the stroke comes.
        released = events.index("-Alt_L")
        self.assertEqual(events[released - 1], "+Control_L", events)

    def test_copy_in_a_terminal_without_accessibility_does_not_interrupt_its_program(self):
        folder = self.enterContext(tempfile.TemporaryDirectory())
        log = os.path.join(folder, "log")
        program = os.path.join(folder, "job.py")
        with open(program, "w") as f:
            f.write(
                "import signal, sys\n"
                f"log = open({log!r}, 'a', buffering=1)\n"
                "signal.signal(signal.SIGINT, lambda *_: log.write('interrupted\\n'))\n"
                "log.write('ready\\n')\n"
                "for line in sys.stdin:\n"
                "    log.write('line:' + line)\n")
        terminal = self.desk.spawn(["xterm", "-geometry", "80x20+100+100", "-e", "python3",
                                    program], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(end_process, terminal)

        def logged():
            try:
                with open(log) as f:
                    return f.read()
            except FileNotFoundError:
                return ""

        wait_for(lambda: "ready" in logged(), what="the job running in xterm")
        # Typing reaches the job: the terminal has the keyboard focus.
        self.user.type("probe")
        self.user.key("Return")
        wait_for(lambda: "line:probe" in logged(), what="the terminal focused")
        helper = self.desk.helper()
        copied = helper.request("copy-selection")
        pasted = helper.request("paste-fallback", text="PASTED")
        # A paste, had there been one, ends 290 ms after its request; a copy asked for now takes
        # its turn after it.
        helper.request("copy-selection")
        # Keys reach the job in order: once this line is there, an interrupt sent before it is too.
        self.user.type("after")
        self.user.key("Return")
        # (A control character sent before may come first on that line.)
        wait_for(lambda: "after\n" in logged(), what="the line typed after the copy")
        self.assertNotIn("interrupted", logged())
        self.assertNotIn("PASTED", logged())
        self.assertEqual(copied, {"id": copied["id"], "ok": False, "error": "no-safe-stroke"})
        self.assertEqual(pasted, {"id": pasted["id"], "ok": False, "error": "no-safe-stroke"})


if __name__ == "__main__":
    unittest.main()

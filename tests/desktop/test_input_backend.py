"""The X11 backend's global input monitors and synthetic keys, on a private desktop.

backend_input runs the backend's monitors and key events on the real loop and prints every event
a monitor's handler gets; xdrive is the user; the fixture application says what really reached
it. Pointer events can come later than key events sent after them (the window manager holds the
pointer while it decides about a click), so each step waits for the events it expects.
"""

import json
import os
import threading
import unittest

from desktop import DEADLINE, Desktop, LineProcess, tool, wait_for

MOUSE_DOWN, MOUSE_UP, KEY_DOWN, KEY_UP, SCROLL = 1 << 1, 1 << 2, 1 << 10, 1 << 11, 1 << 22
EVERYTHING = MOUSE_DOWN | MOUSE_UP | KEY_DOWN | KEY_UP | SCROLL
SHIFT, COMMAND, ALTERNATE = 0x20000, 0x100000, 0x80000
RIGHT_ARROW, LEFT_ARROW = "\uf703", "\uf702"
KEY_C, KEY_V, KEY_COMMAND = 8, 9, 55


class BackendInput(LineProcess):
    """backend_input: answers to commands, and the monitor events kept apart in `events`."""

    def __init__(self, desk):
        super().__init__(desk, [tool("BACKEND_INPUT", "tests/desktop/backend_input")],
                         "backend_input")
        self.events = []

    def call_raw(self, line, deadline=DEADLINE):
        os.write(self.proc.stdin.fileno(), line.encode() + b"\n")
        while True:
            message = json.loads(self.stdout.line(deadline))
            if "event" not in message:
                return message
            self.events.append(message)

    def watch(self, mask):
        return self.call(f"watch {mask}")["token"]

    def post(self, *events):
        """Key events "VK:down|up[:FLAGS]", made and then posted in order."""
        return self.call("post " + " ".join(events))["made"]

    def sync(self):
        """Returns once every event the X server made before has been handled."""
        self.call("sync")

    def wait_events(self, count, what):
        """Waits until `count` events in all have come; returns them."""
        def enough():
            while len(self.events) < count:
                line = self.stdout.line_or_none(0.05)
                if line is None:
                    return None
                message = json.loads(line)
                if "event" not in message:
                    raise AssertionError(f"an answer nobody waited for: {message}")
                self.events.append(message)
            return True

        wait_for(enough, what=what)
        return self.events

    def take(self):
        events, self.events = self.events, []
        return [(e["event"], e["clicks"], e["flags"], e["chars"]) for e in events]


class BackendCase(unittest.TestCase):
    """One desktop for the class; a fresh application and a fresh backend driver per test."""

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        cls.user = cls.desk.input()

    def setUp(self):
        self.app = self.desk.start_app()
        self.addCleanup(self.app.close)
        self.backend = BackendInput(self.desk)
        self.addCleanup(self.backend.close)


class MonitorTest(BackendCase):
    def gesture(self, action, expected, what):
        action()
        self.backend.wait_events(len(expected), what)
        self.backend.sync()
        self.assertEqual(self.backend.take(), expected, what)

    def test_events_carry_click_counts_modifier_flags_and_the_keys_text(self):
        self.backend.watch(EVERYTHING)
        self.app.focus("entry")
        self.gesture(lambda: self.user.key("ctrl+a"),
                     [("keyDown", 0, COMMAND, "a"), ("keyUp", 0, COMMAND, "a")],
                     "Control+A: the command flag, the key's text, no events of the modifier")
        self.gesture(lambda: self.user.key("shift+Left"),
                     [("keyDown", 0, SHIFT, LEFT_ARROW), ("keyUp", 0, SHIFT, LEFT_ARROW)],
                     "Shift+Left")
        self.gesture(lambda: self.user.key("ctrl+shift+alt+q"),
                     [("keyDown", 0, SHIFT | COMMAND | ALTERNATE, "q"),
                      ("keyUp", 0, SHIFT | COMMAND | ALTERNATE, "q")],
                     "three modifiers; the text stays unshifted")
        self.gesture(lambda: self.user.key("Return"),
                     [("keyDown", 0, 0, "\r"), ("keyUp", 0, 0, "\r")], "a key without modifiers")
        x, y = self.app.center("plain")

        def shift_click():
            self.user.key_down("Shift_L")
            self.user.click(x, y)
            self.user.key_up("Shift_L")

        self.gesture(shift_click, [("mouseDown", 1, SHIFT, None), ("mouseUp", 1, SHIFT, None)],
                     "a Shift-click")
        # Far from the Shift-click: a series of its own.
        bx, by = self.app.center("button")
        self.gesture(lambda: self.user.click(bx, by, count=2),
                     [("mouseDown", 1, 0, None), ("mouseUp", 1, 0, None),
                      ("mouseDown", 2, 0, None), ("mouseUp", 2, 0, None)], "a double click")
        self.gesture(lambda: self.user.scroll(0, 1), [("scroll", 0, 0, None)], "the wheel down")
        self.gesture(lambda: self.user.scroll(-2, 0),
                     [("scroll", 0, 0, None), ("scroll", 0, 0, None)], "two steps left")
        self.app.wait_state(lambda s: s["clicks"] == 2, what="both clicks on the button")

    def test_a_modifier_held_before_watching_starts_counts(self):
        self.user.key_down("Shift_L")
        try:
            self.backend.watch(MOUSE_DOWN | KEY_DOWN)
            self.gesture(lambda: self.user.click(*self.app.center("plain")),
                         [("mouseDown", 1, SHIFT, None)], "a click with the Shift held before")
        finally:
            self.user.key_up("Shift_L")
        self.gesture(lambda: self.user.key("F5"), [("keyDown", 0, 0, "\uf708")],
                     "a key once Shift is up")

    def test_a_triple_click_and_the_count_starting_again(self):
        self.backend.watch(MOUSE_DOWN)
        x, y = self.app.center("view")
        self.gesture(lambda: self.user.click(x, y, count=4),
                     [("mouseDown", n, 0, None) for n in (1, 2, 3, 1)],
                     "three clicks, then a new series")

    def pointer_map(self, buttons):
        # The server takes no new mapping while a button it changes is down, and a release the
        # window manager holds back for a moment counts as down.
        wait_for(lambda: self.user.call_raw(f"pointer-map {buttons}").get("ok"),
                 what=f"the button mapping {buttons} taken")

    def test_the_left_button_is_the_one_the_pointer_mapping_makes_left(self):
        self.backend.watch(MOUSE_DOWN | MOUSE_UP)
        x, y = self.app.center("plain")
        # A left-handed user's mapping: the physical right button (3) acts as the left one.
        self.pointer_map("3 2 1")
        self.addCleanup(self.pointer_map, "1 2 3")
        self.gesture(lambda: self.user.click(x, y, button=3),
                     [("mouseDown", 1, 0, None), ("mouseUp", 1, 0, None)],
                     "the physical right button, mapped to left")
        self.user.click(x + 30, y, button=1)  # a right click for this user: nothing
        self.backend.sync()
        self.assertEqual(self.backend.take(), [], "the physical left button, mapped to right")
        # The mapping changes while the monitor watches: the next press is read with the new one.
        self.pointer_map("1 2 3")
        self.gesture(lambda: self.user.click(x, y + 30, button=1),
                     [("mouseDown", 1, 0, None), ("mouseUp", 1, 0, None)],
                     "the left button again once the usual mapping is back")

    def tokens(self):
        """(token, event, chars) of every event handled by now, then forgotten."""
        self.backend.sync()
        found = [(e["token"], e["event"], e["chars"]) for e in self.backend.events]
        self.backend.events = []
        return found

    def test_each_monitor_gets_its_own_kinds_and_none_after_it_is_removed(self):
        keys = self.backend.watch(KEY_DOWN)
        also_keys = self.backend.watch(KEY_DOWN | KEY_UP)
        mouse = self.backend.watch(MOUSE_UP)
        self.app.focus("button")
        self.user.key("q")
        self.assertEqual(self.tokens(), [(keys, "keyDown", "q"), (also_keys, "keyDown", "q"),
                                         (also_keys, "keyUp", "q")])
        self.backend.call(f"unwatch {keys}")
        self.user.key("w")
        self.assertEqual(self.tokens(), [(also_keys, "keyDown", "w"), (also_keys, "keyUp", "w")])
        self.backend.call(f"unwatch {also_keys}")
        self.backend.call(f"unwatch {mouse}")
        self.user.key("t")
        self.user.click(*self.app.center("button"))
        self.app.wait_state(lambda s: s["clicks"] == 1, what="the click on the button")
        self.assertEqual(self.tokens(), [])
        # Watching again starts afresh: nothing of what came while nobody watched.
        again = self.backend.watch(KEY_DOWN)
        self.user.key("r")
        self.assertEqual(self.tokens(), [(again, "keyDown", "r")])

    def test_a_handler_whose_monitor_went_after_its_event_came_does_not_run(self):
        gone = self.backend.watch(KEY_DOWN)
        stays = self.backend.watch(KEY_DOWN)
        self.app.focus("button")
        self.backend.call("hold")
        self.user.key("e")
        # The event is handed to both monitors, then one of them goes before the handlers run.
        self.backend.call(f"unwatch-behind {gone}")
        self.backend.call("release")
        self.assertEqual(self.tokens(), [(stays, "keyDown", "e")])


class SyntheticKeysTest(BackendCase):
    def test_strokes_carry_exactly_their_modifiers_while_the_user_holds_shift(self):
        token = self.backend.watch(KEY_DOWN)
        self.app.set_text("entry", "copy me")
        self.app.focus("entry")
        self.app.select("entry", 0, 4)
        self.user.key_down("Shift_L")
        # Control+C, as the copy command sends it: flags on the two events, no modifier events.
        self.assertEqual(self.backend.post(f"{KEY_C}:down:{COMMAND}", f"{KEY_C}:up:{COMMAND}"), 2)
        self.app.wait_state(lambda s: s["copies"] == 1, what="Copy run by Control+C")
        self.assertEqual(self.app.clipboard(), "copy")
        # Control+V as the paste sends it: the command key as a key of its own around V.
        self.backend.post(f"{KEY_COMMAND}:down", f"{KEY_V}:down:{COMMAND}", f"{KEY_V}:up:{COMMAND}",
                          f"{KEY_COMMAND}:up")
        self.app.wait_state(lambda s: s["pastes"] == 1, what="Paste run by Control+V")
        # The user's Shift is held again, and no Control is left behind.
        self.user.type("x")
        self.user.key_up("Shift_L")
        self.user.type("y")
        # The paste put "copy" over the selected "copy", the caret after it.
        state = self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "copyXy me",
                                    what="X typed with Shift, y without")
        self.assertEqual(state["copies"], 1)
        self.assertEqual(state["pastes"], 1)
        # The monitors saw the user's keys with the modifiers really held, and none of ours.
        self.backend.sync()
        self.assertEqual([(e["chars"], e["flags"]) for e in self.backend.events
                          if e["token"] == token], [("x", SHIFT), ("y", 0)])

    def test_the_helpers_own_strokes_are_not_reported_while_the_user_types_along(self):
        self.backend.watch(KEY_DOWN | KEY_UP)
        self.app.focus("button")  # letters do nothing there, whatever modifiers they meet
        text = "cccquickbrownfoxjumpsoverthelazydogccc" * 3
        strokes = [f"{KEY_C}:down:{COMMAND}", f"{KEY_C}:up:{COMMAND}"] * 40
        # Both at once: the X server interleaves the user's requests with ours.
        typing = threading.Thread(target=self.user.type, args=(text,))
        typing.start()
        try:
            self.assertEqual(self.backend.post(*strokes), len(strokes))
        finally:
            typing.join()
        self.backend.wait_events(2 * len(text), "every key the user typed")
        self.backend.sync()
        events = self.backend.events
        self.assertEqual("".join(e["chars"] for e in events if e["event"] == "keyDown"), text)
        self.assertEqual("".join(e["chars"] for e in events if e["event"] == "keyUp"), text)
        self.assertEqual(self.app.state()["copies"], 0)  # nothing selected, nothing copied

    def test_keys_without_a_key_in_the_keymap_are_not_made(self):
        self.assertEqual(self.backend.post("10:down", "10:up", "52:down"), 0)


if __name__ == "__main__":
    unittest.main()

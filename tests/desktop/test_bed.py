"""Tests of the desktop test bed itself: the private desktop, the fixture application, the input
driver, the accessibility inspector and the helper wrapper.

What the fixture application really holds is read through its control channel; what the
accessibility service reports is read with pyatspi; the two must agree.
"""

import os
import shutil
import subprocess
import unittest

from desktop import (Desktop, LineProcess, LineReader, desktop_python, find_node, find_nodes,
                     utf16_offset, wait_for)

HERE = os.path.dirname(os.path.abspath(__file__))
PEER = os.path.join(HERE, "..", "..", "bench", "desktop", "pyatspi_peer.py")


def role(node, name, *states):
    return node["role"] == name and all(s in node["states"] for s in states)


class DesktopLifecycleTest(unittest.TestCase):
    def test_comes_up_with_every_service_and_goes_down_leaving_no_process(self):
        with Desktop() as desk:
            self.assertTrue(desk.group_alive())
            self.assertRegex(desk.env["DISPLAY"], r"^:\d+$")
            self.assertTrue(desk.env["HOME"].startswith(desk.dir))
            self.assertNotIn("NO_AT_BRIDGE", desk.env)
            # The X server, the accessibility registry and the window manager all answer.
            self.assertEqual(desk.input().monitors(), [[0, 0, 1280, 800, False]])
            self.assertEqual(desk.accessibility().apps(), [])
            app = desk.start_app()
            self.assertTrue(app.state()["active"])  # only a window manager makes a window active
        # Processes that ended may stay zombies until init reaps them; none may still run.
        self.assertFalse(desk.group_alive())
        self.assertFalse(os.path.exists(desk.dir))

    def test_goes_down_when_the_block_fails(self):
        with self.assertRaises(KeyError):
            with Desktop() as desk:
                desk.start_app()
                raise KeyError("failure inside the block")
        self.assertFalse(desk.group_alive())

    def test_ends_itself_when_its_owner_is_killed(self):
        # A process that brings a desktop up and is then killed outright, with no chance to
        # bring it down: the lifeline must end the desktop.
        owner = subprocess.Popen(
            [desktop_python(), "-c",
             "import sys, desktop\n"
             "desk = desktop.Desktop().__enter__()\n"
             "desk.start_app()\n"
             "print(desk.pgid, desk.dir, flush=True)\n"
             "sys.stdin.read()\n"],
            cwd=HERE, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        try:
            pgid, directory = LineReader(owner.stdout, "owner").line(deadline=60).split()
            pgid = int(pgid)
            self.assertTrue(self._group_running(pgid))
        finally:
            owner.kill()
            owner.wait()
            owner.stdin.close()
            owner.stdout.close()
        try:
            wait_for(lambda: not self._group_running(pgid), what="the orphaned desktop to end")
        finally:
            shutil.rmtree(directory, ignore_errors=True)

    @staticmethod
    def _group_running(pgid):
        for entry in os.listdir("/proc"):
            if entry.isdigit():
                try:
                    with open(f"/proc/{entry}/stat") as f:
                        fields = f.read().rpartition(")")[2].split()
                except OSError:
                    continue
                if int(fields[2]) == pgid and fields[0] not in ("Z", "X"):
                    return True
        return False

    def test_without_window_manager_no_window_is_active(self):
        with Desktop(window_manager=False) as desk:
            app = desk.start_app(wait_active=False)
            self.assertFalse(app.state()["active"])
            self.assertIsNone(desk.accessibility().focused())
            peer = LineProcess(desk, [desktop_python(), PEER], "pyatspi_peer")
            self.assertEqual(peer.call_raw("{}"),
                             {"id": None, "ok": False, "error": "no-focused-element"})


class FixtureTest(unittest.TestCase):
    """One desktop for the class; a fresh fixture application for each test."""

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        cls.input = cls.desk.input()
        cls.accessibility = cls.desk.accessibility()

    def setUp(self):
        self.app = self.desk.start_app()
        self.addCleanup(self.app.close)

    def tree(self):
        return self.accessibility.tree(self.app.pid)

    def test_accessibility_tree_has_every_widget_with_its_role_and_text(self):
        state = self.app.state()
        widgets = state["widgets"]
        tree = self.tree()
        self.assertEqual(tree["role"], "application")
        self.assertEqual(tree["name"], "wistrel-fixture")
        frame = find_node(tree, lambda n: role(n, "frame"), "frame")
        self.assertEqual(frame["name"], "Wistrel Fixture")
        self.assertIn("active", frame["states"])

        entry = find_node(tree, lambda n: role(n, "text", "single line"), "single-line text")
        self.assertEqual(entry["text"], widgets["entry"]["text"])
        self.assertEqual(entry["text"], "Café crème 😀 naïve")
        self.assertTrue(entry["editable"])
        self.assertIn("focused", entry["states"])
        view = find_node(tree, lambda n: role(n, "text", "multi line"), "multi-line text")
        self.assertEqual(view["text"], widgets["view"]["text"])
        self.assertEqual(view["text"].count("\n"), 3)
        self.assertTrue(view["editable"])
        password = find_node(tree, lambda n: role(n, "password text"), "password text")
        self.assertEqual(widgets["password"]["text"], "s3cret")
        self.assertEqual(password["text"], "●" * len("s3cret"))  # bullets: the length leaks

        labels = {n["name"]: n for n in find_nodes(tree, lambda n: role(n, "label"))}
        self.assertEqual(set(labels), {widgets["label"]["text"], widgets["plain"]["text"]})
        self.assertIn("focusable", labels[widgets["label"]["text"]]["states"])
        self.assertNotIn("focusable", labels[widgets["plain"]["text"]]["states"])
        self.assertEqual(find_node(tree, lambda n: role(n, "push button"))["name"], "Press me")

        bar = find_node(tree, lambda n: role(n, "menu bar"), "menu bar")
        edit = find_node(bar, lambda n: role(n, "menu") and n["name"] == "Edit", "Edit menu")
        items = {n["name"]: n for n in find_nodes(edit, lambda n: role(n, "menu item"))}
        self.assertEqual(set(items), {"Copy", "Paste"})
        self.assertIn("<Primary>c", items["Copy"]["keyBindings"][0].split(";")[-1])
        self.assertIn("<Primary>v", items["Paste"]["keyBindings"][0].split(";")[-1])

    def test_screen_coordinates_agree_between_toolkit_and_accessibility(self):
        state = self.app.state()
        tree = self.tree()
        entry = find_node(tree, lambda n: role(n, "text", "single line"))
        view = find_node(tree, lambda n: role(n, "text", "multi line"))
        button = find_node(tree, lambda n: role(n, "push button"))
        self.assertEqual(entry["extents"], state["widgets"]["entry"]["rect"])
        self.assertEqual(view["extents"], state["widgets"]["view"]["rect"])
        self.assertEqual(button["extents"], state["widgets"]["button"]["rect"])
        # The fixture's default geometry under the window manager: frame at (100, 80), client
        # area below the title bar.
        self.assertEqual(state["frame"][:2], [100, 80])
        self.assertEqual(state["window"][2:], [520, 420])
        frame = find_node(tree, lambda n: role(n, "frame"))
        self.assertEqual(frame["extents"], state["frame"])

    def test_typed_accents_and_emoji_reach_the_entry(self):
        self.app.set_text("entry", "")
        self.app.focus("entry")
        text = "Zoë à Paris 😀 ok, Ÿ€ çà"
        self.input.type(text)
        state = self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == text,
                                    what="the typed text in the entry")
        self.assertEqual(state["widgets"]["entry"]["caret"], len(text))
        entry = find_node(self.tree(), lambda n: role(n, "text", "single line"))
        self.assertEqual(entry["text"], text)
        self.assertEqual(entry["caret"], len(text))

    def test_shift_arrows_select_characters_and_emoji_counts_two_utf16_units(self):
        self.app.set_text("entry", "")
        self.app.focus("entry")
        self.input.type("a😀b")
        self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "a😀b")
        self.input.key("shift+Left")
        self.input.key("shift+Left")
        state = self.app.wait_state(
            lambda s: (s["widgets"]["entry"]["start"], s["widgets"]["entry"]["end"]) == (1, 3),
            what="the emoji and the b selected")
        entry = state["widgets"]["entry"]
        self.assertEqual(entry["caret"], 1)
        self.assertEqual([utf16_offset(entry["text"], o) for o in (1, 3)], [1, 4])
        node = find_node(self.tree(), lambda n: role(n, "text", "single line"))
        self.assertEqual(node["selection"], [1, 3])

    def test_modifier_strokes_select_all_and_typing_replaces_the_selection(self):
        self.app.set_text("view", "one\ntwo")
        self.app.focus("view")
        self.input.key("ctrl+a")
        self.app.wait_state(lambda s: (s["widgets"]["view"]["start"], s["widgets"]["view"]["end"])
                            == (0, 7), what="everything selected")
        self.input.type("né")
        self.input.key("Return")
        self.input.type("x")
        self.app.wait_state(lambda s: s["widgets"]["view"]["text"] == "né\nx",
                            what="the selection replaced")

    def test_focus_follows_clicks_and_tab(self):
        self.input.click(*self.app.center("password"))
        self.app.wait_state(lambda s: s["focus"] == "password", what="focus on the password")
        self.input.key("Tab")
        self.app.wait_state(lambda s: s["focus"] == "label", what="focus on the label")
        focused = wait_for(lambda: (lambda f: f if f and f["role"] == "label" else None)(
            self.accessibility.focused()), what="the label focused for accessibility")
        self.assertEqual(focused["pid"], self.app.pid)
        self.input.click(*self.app.center("button"))
        state = self.app.wait_state(lambda s: s["clicks"] == 1, what="the button clicked")
        self.assertEqual(state["focus"], "button")

    def test_activation_and_clicks_move_the_frontmost_application(self):
        other = self.desk.start_app(title="Other", geometry="300x200+700+100")
        self.addCleanup(other.close)
        self.assertFalse(self.app.state()["active"])
        self.app.activate()
        self.app.wait_state(lambda s: s["active"], what="the first window active again")
        # While the focus moves, the peer may briefly see no focused object at all.
        wait_for(lambda: (self.accessibility.focused() or {}).get("pid") == self.app.pid,
                 what="the first application focused for accessibility")
        self.input.click(*other.center("plain"))  # a click on a window that takes no focus
        other.wait_state(lambda s: s["active"], what="the clicked window active")
        self.assertFalse(self.app.state()["active"])

    def test_double_and_triple_clicks_select_a_word_and_a_line(self):
        def selected(state):
            view = state["widgets"]["view"]
            return view["text"][view["start"]:view["end"]]

        self.app.set_text("view", "second word here\nthird")
        x, y, _, _ = self.app.widget("view")["rect"]
        # The triple click first: GTK takes a press within twice the double-click time of a
        # double click's first press as a third one, wherever it is; after a triple click the
        # count starts again.
        self.input.click(x + 20, y + 8, count=3)  # on the first line
        self.app.wait_state(lambda s: selected(s).rstrip("\n") == "second word here",
                            what="the line selected")
        self.input.click(x + 70, y + 8, count=2)  # inside the first line's second word
        self.app.wait_state(lambda s: selected(s) == "word", what="the word selected")

    def test_copy_item_follows_the_selection_and_control_c_copies(self):
        def copy():
            return find_node(self.tree(), lambda n: role(n, "menu item") and n["name"] == "Copy")

        self.app.focus("entry")
        self.app.select("entry", 0, 4)
        self.assertTrue(self.app.state()["copyEnabled"])
        self.assertIn("sensitive", copy()["states"])
        self.app.select("entry", 2, 2)
        self.assertFalse(self.app.state()["copyEnabled"])
        self.assertNotIn("sensitive", copy()["states"])
        # A selection made by the user enables it too, and Control+C goes through the menu item.
        self.input.key("shift+End")
        self.app.wait_state(lambda s: s["copyEnabled"], what="Copy enabled")
        self.input.key("ctrl+c")
        self.app.wait_state(lambda s: s["copies"] == 1, what="Copy activated")
        self.assertEqual(self.app.clipboard(), "fé crème 😀 naïve")
        # A password is never copied: Copy stays disabled over a selection in it.
        self.app.focus("password")
        self.input.key("ctrl+a")
        self.app.wait_state(lambda s: s["widgets"]["password"]["end"] == 6)
        self.assertFalse(self.app.state()["copyEnabled"])

    def test_window_moves_by_dragging_its_title_bar(self):
        x, y, width, _ = self.app.state()["frame"]
        self.input.drag(x + width // 2, y + 8, x + width // 2 + 100, y + 8 + 60)
        state = self.app.wait_state(lambda s: s["frame"][:2] == [x + 100, y + 60],
                                    what="the frame moved by the drag")
        entry = find_node(self.tree(), lambda n: role(n, "text", "single line"))
        self.assertEqual(entry["extents"], state["widgets"]["entry"]["rect"])


    def test_bench_peer_reads_the_focused_field_as_the_application_holds_it(self):
        peer = LineProcess(self.desk, [desktop_python(), PEER], "pyatspi_peer")
        self.addCleanup(peer.close)
        self.app.set_text("entry", "a😀bc")
        self.app.focus("entry")
        self.app.select("entry", 1, 3)

        def focused(line, role):
            # The accessibility focus follows the toolkit's a moment later.
            answer = peer.call_raw(line)
            return answer if answer.get("ok") and answer["data"]["role"] == role else None

        expected = {"appName": "wistrel-fixture", "pid": self.app.pid, "role": "text",
                    "value": "a😀bc", "selectedText": "😀b", "selStart": 1, "selLength": 3}
        self.assertEqual(wait_for(lambda: focused('{"id":"p1","cmd":"get-focused"}', "text"),
                                  what="the peer reading the entry"),
                         {"id": "p1", "ok": True, "data": expected})
        self.app.focus("password")
        self.assertEqual(wait_for(lambda: focused("next", "password text"),
                                  what="the peer reading the password field")["data"],
                         {"appName": "wistrel-fixture", "pid": self.app.pid,
                          "role": "password text", "selStart": 0, "selLength": 6})


class TwoMonitorTest(unittest.TestCase):
    def test_monitors_pointer_and_window_coordinates_on_the_second_monitor(self):
        with Desktop(monitors=["1280x800+0+0", "1024x768+1280+0"]) as desk:
            keys = desk.input()
            self.assertEqual(keys.monitors(),
                             [[0, 0, 1280, 800, True], [1280, 0, 1024, 768, False]])
            app = desk.start_app(title="On the right", geometry="400x300+1400+120")
            state = app.state()
            self.assertEqual(state["frame"][:2], [1400, 120])
            tree = desk.accessibility().tree(app.pid)
            entry = find_node(tree, lambda n: role(n, "text", "single line"))
            self.assertEqual(entry["extents"], state["widgets"]["entry"]["rect"])
            self.assertGreaterEqual(entry["extents"][0], 1280)
            keys.move(2000, 500)
            self.assertEqual(keys.pointer(), (2000, 500))
            keys.click(*app.center("button"))
            app.wait_state(lambda s: s["clicks"] == 1, what="a click on the second monitor")


class HelperWrapperTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())

    def test_requests_are_answered_by_id_and_the_helper_exits_at_end_of_input(self):
        helper = self.desk.helper()
        first = helper.send("check-permission")
        second = helper.send("no-such-command")
        self.assertEqual(helper.response(second)["error"], "unknown-cmd:no-such-command")
        answer = helper.response(first)
        self.assertIs(answer["ok"], True)
        self.assertIsInstance(answer["data"]["trusted"], bool)
        self.assertEqual(helper.events, [])
        self.assertEqual(helper.close(), 0)

    def test_a_line_that_is_not_one_json_object_fails_the_wait(self):
        helper = self.desk.helper()
        self.addCleanup(helper.close)
        # What a broken helper might write: a JSON array instead of an object.
        helper.stdout.buffer += b"[1,2]\n"
        with self.assertRaisesRegex(AssertionError, "not one JSON object"):
            helper.request("check-permission")


if __name__ == "__main__":
    unittest.main()

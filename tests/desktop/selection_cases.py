"""The selection watch against the GTK 3 fixture application: the cases written once for every
desktop they run on. The user's gestures are made with real input; what the helper reports is
checked against what the application really selected, read through its control channel.

A desktop's test file makes the classes: SelectionCases, its own members (SelectionDesktop's)
and its fixture, a unittest.TestCase that gives each test a fresh application (`app`), a fresh
helper watching selections with this process as its host (`helper`) and the user's input
(`user`), so that no click of an earlier case counts towards a later one. What only one desktop
has stays in its own file.
"""

from desktop import selected, wait_for


def inside(event, rect):
    x, y, w, h = rect
    return (event["w"] > 0 and event["h"] > 0 and event["x"] >= x and event["y"] >= y
            and event["x"] + event["w"] <= x + w and event["y"] + event["h"] <= y + h)


class SelectionDesktop:
    """What a desktop's test file gives the cases."""

    user_clipboard = None  # {type: value}: what the user copied, in the desktop's type names
    user_text = None  # its text, as the application reads the clipboard

    def clip_peer(self):
        """Another client of the desktop's clipboard: own(types), read(name), types()."""
        raise NotImplementedError

    def check_offered_types(self, reader):
        """The clipboard offers the types the user copied (reader: a clip_peer())."""
        raise NotImplementedError

    def rect(self, widget):
        """The widget's rectangle on the screen."""
        raise NotImplementedError

    def dragged_selection(self, widget, what):
        """The selection event a drag over widget ends with, and the application's state with
        that selection."""
        raise NotImplementedError

    def check_pointer(self, event):
        """mx, my of a selection event (called for every one)."""
        raise NotImplementedError

    def check_drag(self, event, press, release):
        """What a drag from the point press to the point release says of the pointer."""
        raise NotImplementedError

    def check_keyboard_area(self, event, state):
        """The area of a selection made with Shift and arrows."""
        raise NotImplementedError


class SelectionCases:
    def selection(self, text):
        """The first selection event with this text (earlier ones of a gesture are dropped)."""
        return self.helper.wait_event(
            lambda e: e.get("event") == "selection" and e["text"] == text,
            what=f"a selection of {text!r}")

    def expect_found(self, event, widget, editable=True, gesture="select"):
        state = self.app.state()
        self.assertEqual(event["pid"], self.app.pid)
        self.assertEqual(event["appName"], "wistrel-fixture")
        self.assertEqual(event["windowTitle"], "Wistrel Fixture")
        self.assertEqual(event["editable"], editable)
        self.assertEqual(event["gesture"], gesture)
        self.assertTrue(event["canCopy"])
        rect = self.rect(widget)
        self.assertTrue(inside(event, rect), f"{event} outside {widget} {rect}")
        self.assertEqual(event["context"], state["widgets"][widget]["text"], event)
        self.check_pointer(event)
        return state

    def test_a_drag_in_steps_selects_what_the_application_selected(self):
        x, y, _, _ = self.rect("view")
        self.user.drag(x + 4, y + 8, x + 150, y + 8, steps=10, pace_ms=5)
        event, state = self.dragged_selection("view", "the drag over the view")
        self.expect_found(event, "view")
        # One line: the rectangle lies between the press and the release, a line high.
        self.assertLessEqual(event["x"], x + 4 + 10)
        self.assertGreaterEqual(event["x"] + event["w"], x + 150 - 10)
        self.assertLess(event["h"], 40)
        self.check_drag(event, (x + 4, y + 8), (x + 150, y + 8))

    def test_a_drag_across_an_emoji_in_the_entry(self):
        self.app.select("entry", 3, 3)
        x, y, w, h = self.rect("entry")
        # From past the end of the text to the start (a press on the entry's padding selects
        # nothing, so the drag starts inside).
        self.user.drag(x + 200, y + h // 2, x + 2, y + h // 2)
        event, state = self.dragged_selection("entry", "the drag over the entry")
        self.assertEqual(state["widgets"]["entry"]["start"], 0)
        self.assertIn("😀", event["text"])
        self.expect_found(event, "entry")

    def test_a_double_click_selects_a_word(self):
        x, y, _, _ = self.rect("view")
        self.user.click(x + 12, y + 17 + 8, count=2)  # on "smile", the second line's first word
        self.app.wait_state(lambda s: selected(s, "view") == "smile", what="the word selected")
        self.expect_found(self.selection("smile"), "view")

    def test_shift_arrows_a_click_away_and_control_a(self):
        self.app.set_text("entry", "a😀bc")
        self.app.focus("entry")
        self.app.select("entry", 0, 0)
        self.app.wait_state(lambda s: s["active"], what="the fixture active")
        for _ in range(3):
            self.user.key("shift+Right")
        self.app.wait_state(lambda s: s["widgets"]["entry"]["end"] == 3, what="three characters")
        event = self.selection("a😀b")
        state = self.expect_found(event, "entry")
        self.check_keyboard_area(event, state)
        # A click elsewhere in the entry empties its selection.
        x, y, w, h = self.rect("entry")
        self.user.click(x + w - 10, y + h // 2)
        self.helper.wait_event(lambda e: e.get("event") == "selection-cleared",
                               what="selection-cleared")
        # Control+A in the view: all of its text.
        self.app.focus("view")
        self.user.key("ctrl+a")
        text = self.app.widget("view")["text"]
        self.app.wait_state(lambda s: selected(s, "view") == text, what="everything selected")
        self.expect_found(self.selection(text), "view")

    def test_a_selectable_label(self):
        x, y, w, h = self.rect("label")
        self.user.drag(x + 2, y + h // 2, x + w - 2, y + h // 2)
        event, _ = self.dragged_selection("label", "the drag over the label")
        self.expect_found(event, "label", editable=False)

    def test_replace_and_copy_after_a_reported_selection(self):
        clip_user = self.clip_peer()  # the application the user copied from
        self.addCleanup(clip_user.close)
        reader = self.clip_peer()
        self.addCleanup(reader.close)
        clip_user.own(self.user_clipboard)
        wait_for(lambda: self.app.clipboard() == self.user_text,
                 what="the user's clipboard in place")
        text = "Café crème brûlée"
        self.app.set_text("entry", text)
        self.app.focus("entry")
        self.app.select("entry", 0, 0)
        for _ in range(4):
            self.user.key("shift+Right")
        self.app.wait_state(lambda s: selected(s, "entry") == "Café", what="Café selected")
        event = self.selection("Café")
        self.expect_found(event, "entry")
        # copy-selection: the application's own copy, the user's clipboard whole afterwards.
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": "Café"})
        wait_for(lambda: self.app.clipboard() == self.user_text,
                 what="the user's text back on the clipboard")
        self.assertEqual(self.app.state()["copies"], 1)
        self.check_offered_types(reader)
        for name, value in self.user_clipboard.items():
            expected = value.encode() if isinstance(value, str) else value
            self.assertEqual(reader.read(name), expected, name)
        # replace-selection writes over the reported selection, in the application's own text.
        answer = self.helper.request("replace-selection", text="Thé ✓", pid=self.app.pid)
        self.assertTrue(answer["ok"], answer)
        self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "Thé ✓ crème brûlée",
                            what="the selection replaced")

"""The helper in text editors of the other toolkits we did not write, a GTK 4 one and a Qt 5 one:
the cases, written once for every desktop they run on.

Neither toolkit lets its tree be searched in one call, and Qt counts text offsets in UTF-16 units
and insert lengths in UTF-16 units too; GTK 4 reports positions relative to its window. Each
class starts its editor once, on a desktop of its own; every case gives the editor its text with
an emoji before the words it works on, makes its gestures with real input, and compares what the
editor itself holds, read by a second accessibility client, with what was asked. A rectangle the
helper reports is checked by the editor too: a drag over it, or a double click at its centre,
must select the word it was reported for.

A desktop's test file makes the classes: EditorCases, a desktop adapter (DesktopAdapter's
members) and unittest.TestCase. What only one desktop has stays in that file.
"""

import os
import subprocess

from desktop import find_nodes, wait_for

# 😀 counts two UTF-16 units: "beta" starts at unit 9, "gamma" at 14.
START_TEXT = "😀 alpha beta\ngamma"
BETA = 9
# After "beta" became "🦊 BETA" (7 units): "gamma" starts at unit 17.
REPLACED_TEXT = "😀 alpha 🦊 BETA\ngamma"
GAMMA = 17
# "alpha": characters 2 to 7, UTF-16 units 3 to 8.
ALPHA_CHARS = (2, 7)
ALPHA_UNITS = (3, 8)


def contains(outer, inner):
    """Whether the rectangle outer ({"x", "y", "w", "h"} or [x, y, w, h]) holds inner."""
    ox, oy, ow, oh = [outer[k] for k in "xywh"] if isinstance(outer, dict) else outer
    ix, iy, iw, ih = inner
    return ox <= ix and oy <= iy and ix + iw <= ox + ow and iy + ih <= oy + oh


class DesktopAdapter:
    """What a desktop's test file gives the cases (the members the cases call)."""

    @classmethod
    def new_desktop(cls):
        """A context manager: the desktop, up for the class."""
        raise NotImplementedError

    @classmethod
    def clip_peer(cls, desk):
        """Another client of the desktop's clipboard: own(types), read(name)."""
        raise NotImplementedError

    user_clipboard = None  # {type: value}: what the user copied, in the desktop's type names

    def keyboard_area(self, event):
        """Whether the area of a selection made with Shift and arrows is the one the keys give
        it."""
        raise NotImplementedError

    def pointer_area(self, event, line_y):
        """Whether the area of a selection made by a drag along the line at line_y is the one
        the drag's end gives it."""
        raise NotImplementedError

    def check_unmeasured(self, event):
        """The rectangle of a selection the editor places nowhere."""
        raise NotImplementedError

    def check_pointer(self, event):
        """mx, my of a selection event (called for every one)."""
        raise NotImplementedError


class EditorCases:
    """One editor, started once for its class on a desktop of its own."""

    argv = None  # how to start the editor
    app_name = None  # its application name, as get-focused reports it
    bundle_id = None  # its bundleId, on the desktops where it is checked
    utf16_offsets = False  # the editor counts offsets in UTF-16 units, not characters
    places_later_lines = True  # it gives a range on a line after the first its own rectangle

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(cls.new_desktop())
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
            try:
                tree = self.peer.tree(self.app.pid, depth=48)
            except AssertionError as error:
                # The second client's walk can meet a node the editor is replacing meanwhile
                # (GTK 4: "No action with index ..."): read again.
                seen[:] = [str(error)]
                return False
            nodes = find_nodes(tree, lambda n: "focused" in n["states"] and "text" in n)
            seen[:] = [n["text"] for n in nodes]
            return seen == [expected]

        try:
            wait_for(read, what=f"{expected!r} in {self.app_name}")
        except AssertionError:
            self.fail(f"{self.app_name} holds {seen!r}, not {expected!r}")

    def test_focused_text_then_writes_after_an_emoji(self):
        data = self.focused()
        self.assertEqual((data["role"], data["appName"]), ("AXTextArea", self.app_name))
        if self.bundle_id is not None:
            self.assertEqual(data["bundleId"], self.bundle_id, data)

        answer = self.helper.request("set-value", text=START_TEXT)
        self.assertEqual(answer.get("data"), {"method": "ax-set-value"}, answer)
        self.editor_text(START_TEXT)
        self.assertEqual(self.focused()["value"], START_TEXT)

        answer = self.helper.request("replace-range", start=BETA, length=4, text="🦊 BETA")
        self.assertEqual(answer.get("data"), {"method": "ax-replace-selected"}, answer)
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
        if self.bundle_id is not None:
            self.assertEqual(event["bundleId"], self.bundle_id, event)
        # "gamma" is selected, on the second line: inside the field where the editor places it.
        self.assertEqual(event["hasSelection"], self.places_later_lines, event)
        if self.places_later_lines:
            self.assertTrue(event["x"] <= event["selX"] and event["y"] < event["selY"]
                            and contains(event, [event[k] for k in ("selX", "selY", "selW",
                                                                    "selH")]), event)
        # What the user types and where the caret goes are seen while the watch runs: the
        # editor's text is kept between its announcements of changes, its caret read each time.
        self.user.key("ctrl+End")
        self.user.type("!")
        self.helper.wait_event(
            lambda e: e.get("event") == "focused" and e["valueLen"] == 21 and not e["hasSelection"],
            what="the typed character counted")
        self.editor_text(REPLACED_TEXT + "!")
        if self.places_later_lines:  # else a selection on the second line has no rectangle
            self.user.key("shift+Left")
            self.helper.wait_event(
                lambda e: e.get("event") == "focused" and e["valueLen"] == 21 and e["hasSelection"],
                what="the character selected by the user")
        self.user.key("BackSpace")
        self.helper.wait_event(
            lambda e: e.get("event") == "focused" and e["valueLen"] == 20 and not e["hasSelection"],
            what="the character deleted")
        self.editor_text(REPLACED_TEXT)
        # The other cases make gestures the helper must read the pointer for as they come; a
        # watch reading the editor while it draws would hold them up.
        answer = self.helper.request("stop-watch")
        self.assertTrue(answer["ok"], answer)

    # ---- selections ------------------------------------------------------------------------

    def given_text(self, text=START_TEXT):
        self.focused()

        def written():
            answer = self.helper.request("set-value", text=text)
            # A GTK 4 editor just started has been seen to drop its focus for a moment after
            # the first answer in it: asked again then; any other answer is final.
            return None if answer.get("error") == "no-focused-element" else answer

        answer = wait_for(written, what="set-value with the editor's text focused")
        self.assertEqual(answer.get("data"), {"method": "ax-set-value"}, answer)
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

    def selection(self, text, what, measured=True, final=lambda event: True):
        """The selection event of `text` (after a gesture: `what`) for which final(event) holds,
        checked for what every selection in the editor's field says; unless `measured`, its
        rectangle is the one of a selection the editor places nowhere."""
        event = self.helper.wait_event(
            lambda e: e.get("event") == "selection" and e["text"] == text and final(e),
            what=what)
        self.assertEqual((event["pid"], event["appName"]), (self.app.pid, self.app_name))
        self.assertTrue(event["editable"], event)
        self.assertTrue(event["canCopy"], event)
        self.assertEqual(event["gesture"], "select", event)
        if measured:
            self.assertGreater(event["w"], 1, event)
            self.assertGreater(event["h"], 1, event)
        else:
            self.check_unmeasured(event)
        self.check_pointer(event)
        return event

    def drag(self, x1, y1, x2, y2):
        """A drag slow enough that a helper reading the pointer when it handles the press finds
        it near where the press was, also on a loaded machine."""
        self.user.drag(x1, y1, x2, y2, steps=10, pace_ms=20)

    def deselect(self):
        """End: the caret at the end of the line, nothing selected (a press on a selection
        would drag it away), and the events so far forgotten."""
        self.user.key("End")
        wait_for(lambda: self.focused().get("selLength") == 0, what="nothing selected")
        self.quiet()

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
        event = self.selection("beta", "beta selected by Shift+Right, with the area of keys",
                               final=self.keyboard_area)
        self.assertEqual(event["context"], START_TEXT)
        beta = [event[k] for k in "xywh"]
        x, y, w, h = beta
        middle = y + h // 2
        # A plain key that moves the caret ends the selection: cleared.
        self.user.key("End")
        self.helper.wait_event(lambda e: e.get("event") == "selection-cleared",
                               what="selection-cleared after End")

        # A drag over the rectangle reported for "beta" selects it: the rectangle is where the
        # editor shows the word, on the screen.
        self.quiet()
        self.drag(x + 1, middle, x + w - 1, middle)
        # (Where the drag is seen only through the editor's announcements, a pause on the way
        # reports the selection as it stands then, before the release reports it again.)
        event = self.selection("beta", "beta selected by a drag, with the area of its end",
                               final=lambda e: self.pointer_area(e, middle))
        self.assertEqual([event[k] for k in "xywh"], beta)
        # Back across the emoji to the start of the line. (Not from where the last drag began:
        # a press there so soon would make the next ones a triple click.)
        self.deselect()
        self.drag(x + w - 1, middle, max(0, x - 120), middle)
        event = self.selection("😀 alpha beta", "the start of the line selected by a drag")
        self.assertEqual(event["context"], START_TEXT)

        # A double click at the centre of the reported rectangle selects the word again.
        self.deselect()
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
            self.deselect()
            self.drag(x + 1, y + h // 2, x + w - 1, y + h // 2)
            self.selection("gamma", "gamma selected by a drag")

        # Control+A: everything, which is its own context.
        self.quiet()
        self.user.key("ctrl+a")
        event = self.selection(START_TEXT, "everything selected by Control+A")
        self.assertEqual(event["context"], START_TEXT)
        self.assertTrue(self.helper.request("stop-selection")["ok"])

    # ---- writing over a selection -----------------------------------------------------------

    def test_replace_selection_writes_the_reported_range(self):
        self.given_text()
        self.watching()
        self.select_beta_by_keys()
        self.selection("beta", "beta selected")
        answer = self.helper.request("replace-selection", text="🦊 BETA", pid=self.app.pid)
        self.assertEqual(answer.get("data"), {"method": "ax-replace-selected"}, answer)
        self.editor_text(REPLACED_TEXT)
        self.assertTrue(self.helper.request("stop-selection")["ok"])

    def test_replace_selection_over_another_programs_selection_writes_the_reported_range(self):
        # Reported, then another program selects "alpha": the text at the reported range is
        # still "beta", so that range is selected again and written, over the other selection.
        self.given_text()
        self.watching()
        self.select_beta_by_keys()
        self.selection("beta", "beta selected again")
        alpha = ALPHA_UNITS if self.utf16_offsets else ALPHA_CHARS
        self.assertEqual(self.peer.select(self.app.pid, *alpha), list(alpha))
        answer = self.helper.request("replace-selection", text="🦊 BETA", pid=self.app.pid)
        self.assertEqual(answer.get("data"), {"method": "ax-replace-selected"}, answer)
        self.editor_text(REPLACED_TEXT)
        self.assertTrue(self.helper.request("stop-selection")["ok"])

    # ---- the clipboard ----------------------------------------------------------------------

    def test_copy_selection_and_paste_fallback_give_the_clipboard_back(self):
        owner = self.clip_peer(self.desk)  # where the user copied from
        self.addCleanup(owner.close)
        reader = self.clip_peer(self.desk)
        self.addCleanup(reader.close)
        owner.own(self.user_clipboard)

        def user_clipboard_whole():
            return all(reader.read(name) == (value.encode() if isinstance(value, str) else value)
                       for name, value in self.user_clipboard.items())

        wait_for(user_clipboard_whole, what="the user's clipboard in place")
        self.given_text()
        self.select_beta_by_keys()
        wait_for(lambda: self.focused().get("selectedText") == "beta", what="beta selected")

        answer = self.helper.request("copy-selection")
        self.assertEqual(answer.get("data"), {"text": "beta"}, answer)
        wait_for(user_clipboard_whole, what="the user's clipboard back after the copy")

        # Pasted over the selection, which is still "beta".
        answer = self.helper.request("paste-fallback", text="🦊 BETA")
        self.assertEqual(answer.get("data"), {"method": "paste"}, answer)
        self.editor_text(REPLACED_TEXT)
        wait_for(user_clipboard_whole, what="the user's clipboard back after the paste")

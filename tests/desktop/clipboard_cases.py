"""The clipboard commands end to end, the cases written once for every desktop they run on: the
helper borrows the desktop's real clipboard (paste-fallback, copy-selection, replace-selection)
and gives the user's content back whole.

The user's clipboard is held by a second client of the desktop's clipboard with several types
(text, HTML, an image). After each step the fixture application's own state is checked, and the
real clipboard: its text through the fixture's `clipboard` command, every type through another
client that reads it.

A desktop's test file gives (ClipboardDesktop's members): its desktop, the fixture's start, its
clipboard client and the user's content in its type names.
"""

import os
import signal

from desktop import utf16_offset, wait_for
from focused_field_cases import focused_data


def as_bytes(value):
    return value.encode() if isinstance(value, str) else value


class ClipboardDesktop:
    """What a desktop's test file gives the cases."""

    user_clipboard = None  # {type: value}: what the user copied
    text_type = None  # the type name of text there

    @classmethod
    def new_desktop(cls):
        raise NotImplementedError

    def start_app(self):
        raise NotImplementedError

    def clip_peer(self):
        """Another client of the clipboard: own(types, patterns), read(name), offered()."""
        raise NotImplementedError

    def check_offered_types(self):
        """The clipboard offers the user's types (as self.reader reads them)."""
        raise NotImplementedError


class ClipboardFixture:
    """A desktop for the class; for each test the fixture application, the user's clipboard held
    by one client, another that reads it, and the helper."""

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(cls.new_desktop())

    def setUp(self):
        self.app = self.start_app()
        self.addCleanup(self.app.close)
        self.user = self.clip_peer()  # the application the user copied from
        self.addCleanup(self.user.close)
        self.reader = self.clip_peer()
        self.addCleanup(self.reader.close)
        self.helper = self.desk.helper()
        self.addCleanup(self.helper.close)
        self.user.own(self.user_clipboard)
        wait_for(lambda: self.app.clipboard() == self.user_text(),
                 what="the user's clipboard in place")

    def user_text(self):
        return self.user_clipboard[self.text_type]

    def entry_with_caret(self, text, app=None):
        """The entry holds text with the caret at its end, as the helper sees it too."""
        app = app or self.app
        app.set_text("entry", text)
        app.focus("entry")  # focusing selects everything: put the caret at the end
        app.select("entry", len(text), len(text))
        end = utf16_offset(text, len(text))
        focused_data(self.helper, lambda d: d["pid"] == app.pid and d.get("value") == text and
                     (d["selStart"], d["selLength"]) == (end, 0), "the entry with its caret")

    def entry_text(self, state=None):
        return (state or self.app.state())["widgets"]["entry"]["text"]

    def assert_user_clipboard_back(self):
        """The whole of the user's clipboard, every type, as applications read it."""
        wait_for(lambda: self.app.clipboard() == self.user_text(),
                 what="the user's text back on the clipboard")
        self.check_offered_types()
        for name, value in self.user_clipboard.items():
            self.assertEqual(self.reader.read(name), as_bytes(value), name)


class ClipboardCases(ClipboardFixture):
    def test_paste_fallback_pastes_and_gives_the_whole_clipboard_back(self):
        self.entry_with_caret("start:")
        answer = self.helper.request("paste-fallback", text="pasted ✓")
        self.assertEqual(answer["data"], {"method": "paste"})
        state = self.app.wait_state(lambda s: self.entry_text(s) == "start:pasted ✓",
                                    what="the text pasted into the entry")
        self.assertEqual(state["pastes"], 1)
        self.assert_user_clipboard_back()
        self.assertEqual(self.entry_text(), "start:pasted ✓")  # nothing typed but the paste
        self.assertEqual(self.app.state()["pastes"], 1)

    def test_overlapping_pastes_both_land_and_the_clipboard_comes_back(self):
        self.entry_with_caret("")
        first = self.helper.send("paste-fallback", text="one ")
        self.app.wait_state(lambda s: self.entry_text(s) == "one ", what="the first paste")
        # The first borrowing gives the clipboard back a quarter second after its paste: the
        # second one starts before that.
        second = self.helper.send("paste-fallback", text="two")
        self.app.wait_state(lambda s: self.entry_text(s) == "one two", what="the second paste")
        for request in (first, second):
            self.assertEqual(self.helper.response(request)["data"], {"method": "paste"})
        self.assert_user_clipboard_back()
        self.assertEqual(self.app.state()["pastes"], 2)

    def test_a_copy_made_during_a_borrowing_stays_on_the_clipboard(self):
        self.entry_with_caret("x")
        self.helper.request("paste-fallback", text="y")
        self.app.wait_state(lambda s: self.entry_text(s) == "xy", what="the paste")
        other = self.clip_peer()
        self.addCleanup(other.close)
        other.own({self.text_type: "copied meanwhile"})
        # Nothing is selected, so copy-selection copies nothing and answers after its half-second
        # wait, by when the paste's giving back (a quarter second after the paste) is due.
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": ""})
        self.assertEqual(self.app.clipboard(), "copied meanwhile")
        self.assertIsNone(self.reader.read("image/png"))
        self.assertEqual(self.app.state()["copies"], 0)

    def test_replace_selection_pastes_over_the_selection_and_gives_the_clipboard_back(self):
        self.entry_with_caret("abc")
        self.app.select("entry", 1, 2)
        # No selection was reported (no watch): the text goes in by activation and a paste.
        answer = self.helper.request("replace-selection", text="B ✓", pid=self.app.pid)
        self.assertEqual(answer["data"], {"method": "paste"})
        self.app.wait_state(lambda s: self.entry_text(s) == "aB ✓c",
                            what="the selection replaced by the paste")
        self.assert_user_clipboard_back()

    def test_copy_selection_answers_the_selection_and_gives_the_clipboard_back(self):
        self.entry_with_caret("Café crème brûlée")
        self.app.select("entry", 5, 10)
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": "crème"})
        self.assertEqual(self.app.state()["copies"], 1)
        self.assert_user_clipboard_back()
        self.assertEqual(self.entry_text(), "Café crème brûlée")

    def test_copy_selection_without_a_selection_leaves_the_clipboard_alone(self):
        self.entry_with_caret("nothing selected")
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": ""})
        self.assert_user_clipboard_back()
        self.assertEqual(self.app.state()["copies"], 0)
        self.assertEqual(self.entry_text(), "nothing selected")

    def test_a_stopped_owner_refuses_the_borrowing_and_its_clipboard_stays(self):
        self.entry_with_caret("")
        os.kill(self.user.pid, signal.SIGSTOP)
        try:
            answer = self.helper.request("paste-fallback", text="never")
        finally:
            os.kill(self.user.pid, signal.SIGCONT)
        self.assertEqual((answer["ok"], answer.get("error")), (False, "clipboard-unavailable"))
        self.assert_user_clipboard_back()
        self.assertEqual(self.entry_text(), "")
        self.assertEqual(self.app.state()["pastes"], 0)

    def test_a_format_too_large_to_keep_refuses_the_borrowing(self):
        self.user.own(self.user_clipboard, patterns={"x-huge": (64 << 20) + 1})
        self.entry_with_caret("")
        answer = self.helper.request("paste-fallback", text="never")
        self.assertEqual((answer["ok"], answer.get("error")), (False, "clipboard-unavailable"))
        # The loop went on meanwhile and goes on: the next command is answered.
        self.assertTrue(self.helper.request("check-permission")["ok"])
        for name, value in self.user_clipboard.items():
            self.assertEqual(self.reader.read(name), as_bytes(value), name)
        self.assertIn("x-huge", self.reader.offered())
        self.assertEqual(self.entry_text(), "")

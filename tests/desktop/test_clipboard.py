"""The clipboard commands end to end: the helper borrows the real clipboard of a private desktop
(paste-fallback, copy-selection) and gives the user's content back whole.

The user's clipboard is held by clip_peer, a second X client, with several formats (text, HTML,
an image). After each step the fixture application's own state is checked, and the real
clipboard: its text through the fixture's `clipboard` command, every format through another
clip_peer that reads it.
"""

import os
import signal
import unittest

from desktop import Desktop, LineProcess, tool, wait_for

USER = {
    "UTF8_STRING": "the user's text ✓",
    "text/html": "<b>the user's</b> text",
    "image/png": b"\x89PNG\r\n\x1a\n\x00\x00\xff\x10",
}


def as_bytes(value):
    return value.encode() if isinstance(value, str) else value


class ClipPeer(LineProcess):
    """clip_peer: owns the clipboard with given formats, reads it, or keeps it as a manager."""

    def __init__(self, desk):
        super().__init__(desk, [tool("CLIP_PEER", "tests/desktop/clip_peer")], "clip_peer")

    def own(self, formats):
        self.call("own CLIPBOARD " + " ".join(f"{target}={as_bytes(value).hex()}"
                                              for target, value in formats.items()))

    def read(self, target):
        """The bytes of one format of the clipboard, or None when its owner has none."""
        answer = self.call_raw(f"read CLIPBOARD {target}")
        return bytes.fromhex(answer["hex"]) if answer.get("ok") else None

    def become_manager(self):
        self.call("manager")

    def take_over_every_change(self):
        self.call("takeover")

    def answer_late(self, ms):
        self.call(f"delay {ms}")

    def own_later(self, ms, formats):
        self.call(f"after {ms} own CLIPBOARD " + " ".join(
            f"{target}={as_bytes(value).hex()}" for target, value in formats.items()))

    def saved(self):
        return self.call("saved")


class ClipboardFixture(unittest.TestCase):
    """A private desktop, the fixture application, the user's clipboard held by clip_peer, a
    second clip_peer that reads it, and the helper."""

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())

    def setUp(self):
        self.app = self.desk.start_app()
        self.addCleanup(self.app.close)
        self.user = ClipPeer(self.desk)  # the application the user copied from
        self.addCleanup(self.user.close)
        self.reader = ClipPeer(self.desk)
        self.addCleanup(self.reader.close)
        self.helper = self.desk.helper()
        self.addCleanup(self.helper.close)
        self.user.own(USER)
        wait_for(lambda: self.app.clipboard() == USER["UTF8_STRING"],
                 what="the user's clipboard in place")

    def entry_with_caret(self, text):
        self.app.set_text("entry", text)
        self.app.focus("entry")  # focusing selects everything: put the caret at the end
        self.app.select("entry", len(text), len(text))

    def entry_text(self, state=None):
        return (state or self.app.state())["widgets"]["entry"]["text"]

    def assert_user_clipboard_back(self):
        """The whole of the user's clipboard, every format, as applications read it."""
        wait_for(lambda: self.app.clipboard() == USER["UTF8_STRING"],
                 what="the user's text back on the clipboard")
        for target, value in USER.items():
            self.assertEqual(self.reader.read(target), as_bytes(value), target)


class ClipboardCommandsTest(ClipboardFixture):
    def test_paste_fallback_pastes_and_gives_the_whole_clipboard_back(self):
        self.entry_with_caret("start:")
        answer = self.helper.request("paste-fallback", text="pasted ✓")
        self.assertEqual(answer["data"], {"method": "paste"})
        state = self.app.wait_state(lambda s: self.entry_text(s) == "start:pasted ✓",
                                    what="the text pasted into the entry")
        self.assertEqual(state["pastes"], 1)
        self.assert_user_clipboard_back()
        self.assertEqual(self.entry_text(), "start:pasted ✓")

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
        other = ClipPeer(self.desk)
        self.addCleanup(other.close)
        other.own({"UTF8_STRING": "copied meanwhile"})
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

    def test_copy_selection_without_a_selection_leaves_the_clipboard_alone(self):
        self.entry_with_caret("nothing selected")
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": ""})
        self.assert_user_clipboard_back()
        self.assertEqual(self.app.state()["copies"], 0)

    def test_at_exit_the_clipboard_goes_to_the_clipboard_manager(self):
        manager = ClipPeer(self.desk)
        self.addCleanup(manager.close)
        manager.become_manager()
        self.entry_with_caret("")
        self.helper.request("paste-fallback", text="z")
        self.app.wait_state(lambda s: self.entry_text(s) == "z", what="the paste")
        # The user's application goes: the helper, which gave the content back, is all that holds
        # it now.
        self.assert_user_clipboard_back()
        self.user.close()
        self.assertEqual(self.reader.read("text/html"), as_bytes(USER["text/html"]))
        self.assertEqual(self.helper.close(), 0)
        saved = manager.saved()
        self.assertEqual(saved["saves"], 1)
        self.assertEqual(set(saved["targets"]), set(USER))
        self.assert_user_clipboard_back()

    def test_at_exit_without_a_clipboard_manager_the_content_is_lost(self):
        self.entry_with_caret("")
        self.helper.request("paste-fallback", text="z")
        self.app.wait_state(lambda s: self.entry_text(s) == "z", what="the paste")
        self.assert_user_clipboard_back()
        self.assertEqual(self.helper.close(), 0)
        wait_for(lambda: self.app.clipboard() is None, what="an empty clipboard")
        self.assertIsNone(self.reader.read("image/png"))


class ClipboardNeverLostTest(ClipboardFixture):
    """Owners and managers that make borrowing hard: the user's clipboard survives each of them,
    and the helper's end at any moment."""

    def assert_user_clipboard_whole(self):
        for target, value in USER.items():
            self.assertEqual(self.reader.read(target), as_bytes(value), target)

    def test_a_slow_owner_keeps_every_format_and_the_paste_lands(self):
        # An owner that takes 0.4 s for each answer, as an image application encoding PNG.
        self.user.answer_late(400)
        self.entry_with_caret("")
        answer = self.helper.request("paste-fallback", text="slow")
        self.assertEqual(answer.get("data"), {"method": "paste"}, answer)
        self.app.wait_state(lambda s: self.entry_text(s) == "slow", what="the paste")
        self.user.answer_late(0)
        self.assert_user_clipboard_back()

    def test_a_stopped_owner_refuses_the_borrowing_and_its_clipboard_stays(self):
        self.entry_with_caret("")
        os.kill(self.user.pid, signal.SIGSTOP)
        try:
            answer = self.helper.request("paste-fallback", text="never")
        finally:
            os.kill(self.user.pid, signal.SIGCONT)
        self.assertEqual((answer["ok"], answer.get("error")), (False, "clipboard-unavailable"))
        self.assert_user_clipboard_whole()
        self.assertEqual(self.entry_text(), "")
        self.assertEqual(self.app.state()["pastes"], 0)

    def test_a_format_too_large_to_keep_refuses_the_borrowing(self):
        self.user.call("own CLIPBOARD " + " ".join(
            [f"{t}={as_bytes(v).hex()}" for t, v in USER.items()] + [f"x-huge=@{(64 << 20) + 1}"]))
        self.entry_with_caret("")
        answer = self.helper.request("paste-fallback", text="never")
        self.assertEqual((answer["ok"], answer.get("error")), (False, "clipboard-unavailable"))
        # The loop went on meanwhile and goes on: the next command is answered.
        self.assertTrue(self.helper.request("check-permission")["ok"])
        self.assert_user_clipboard_whole()
        self.assertIn("x-huge", self.reader.call("targets CLIPBOARD")["targets"])
        self.assertEqual(self.entry_text(), "")

    def test_ending_during_a_borrowing_gives_the_clipboard_back_to_the_manager(self):
        for ending in ("end of input", "SIGTERM", "SIGHUP", "SIGINT"):
            with self.subTest(ending):
                manager = ClipPeer(self.desk)
                self.addCleanup(manager.close)
                manager.become_manager()
                self.user.own(USER)
                self.entry_with_caret("")
                helper = self.desk.helper()
                self.addCleanup(helper.close)
                answer = helper.request("paste-fallback", text="z")
                self.assertTrue(answer["ok"], answer)
                # The host quits while the paste still holds the clipboard.
                if ending == "end of input":
                    helper.proc.stdin.close()
                else:
                    helper.proc.send_signal(getattr(signal, ending))
                self.assertEqual(helper.proc.wait(timeout=20), 0)
                # What the manager keeps and offers is the user's clipboard, not our text.
                self.assertEqual(set(manager.saved()["targets"]), set(USER))
                wait_for(lambda: self.app.clipboard() == USER["UTF8_STRING"],
                         what="the manager offering the user's text")
                self.assert_user_clipboard_whole()
                manager.close()

    def test_a_manager_that_takes_over_every_change_gets_the_users_content_back(self):
        manager = ClipPeer(self.desk)
        self.addCleanup(manager.close)
        manager.take_over_every_change()
        wait_for(lambda: self.reader.read("text/html") == as_bytes(USER["text/html"]),
                 what="the manager offering the user's copy")
        self.entry_with_caret("")
        self.helper.request("paste-fallback", text="temporary")
        self.app.wait_state(lambda s: self.entry_text(s) == "temporary", what="the paste")
        self.assert_user_clipboard_back()

    def test_copy_selection_leaves_another_applications_copy_alone(self):
        self.entry_with_caret("nothing selected")
        other = ClipPeer(self.desk)
        self.addCleanup(other.close)
        # A password manager copies by itself while the helper waits for the copy it asked for.
        other.own_later(150, {"UTF8_STRING": "s3cret"})
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": ""})
        wait_for(lambda: self.app.clipboard() == "s3cret", what="the other application's copy")
        self.assertIsNone(self.reader.read("image/png"))
        self.assertEqual(self.app.state()["copies"], 0)


if __name__ == "__main__":
    unittest.main()

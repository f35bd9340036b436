"""The clipboard commands on the X11 desktop (the cases every desktop has: clipboard_cases.py),
and what X11's clipboard has besides: the clipboard manager taking the content at the helper's
exit (SAVE_TARGETS), slow owners, owners that take the clipboard over or copy while the helper
waits.

The user's clipboard is held by clip_peer, a second X client, with several formats (text, HTML,
an image), and read back format by format by another clip_peer.
"""

import signal
import unittest

from clipboard_cases import ClipboardCases, ClipboardFixture, as_bytes
from desktop import Desktop, LineProcess, tool, wait_for

USER = {
    "UTF8_STRING": "the user's text ✓",
    "text/html": "<b>the user's</b> text",
    "image/png": b"\x89PNG\r\n\x1a\n\x00\x00\xff\x10",
}


class ClipPeer(LineProcess):
    """clip_peer: owns the clipboard with given formats, reads it, or keeps it as a manager."""

    def __init__(self, desk):
        super().__init__(desk, [tool("CLIP_PEER", "tests/desktop/clip_peer")], "clip_peer")

    def own(self, formats, patterns=None):
        """Owns the clipboard with formats ({target: value}) and patterns ({target: size}: that
        many bytes of clip_peer's test pattern)."""
        self.call("own CLIPBOARD " + " ".join(
            [f"{target}={as_bytes(value).hex()}" for target, value in formats.items()] +
            [f"{target}=@{size}" for target, size in (patterns or {}).items()]))

    def read(self, target):
        """The bytes of one format of the clipboard, or None when its owner has none."""
        answer = self.call_raw(f"read CLIPBOARD {target}")
        return bytes.fromhex(answer["hex"]) if answer.get("ok") else None

    def offered(self):
        """The targets the clipboard's owner offers."""
        return self.call("targets CLIPBOARD")["targets"]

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


class X11Clipboard:
    """The X11 desktop for the clipboard cases."""

    user_clipboard = USER
    text_type = "UTF8_STRING"

    @classmethod
    def new_desktop(cls):
        return Desktop()

    def start_app(self):
        return self.desk.start_app()

    def clip_peer(self):
        return ClipPeer(self.desk)

    def check_offered_types(self):
        # The owner offers the meta targets (TARGETS, TIMESTAMP, ...) besides.
        self.assertLessEqual(set(USER), set(self.reader.offered()))


class ClipboardCommandsTest(ClipboardCases, X11Clipboard, unittest.TestCase):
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


class ClipboardNeverLostTest(ClipboardFixture, X11Clipboard, unittest.TestCase):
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

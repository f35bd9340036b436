"""The commands end to end through the built helper on the headless Wayland desktop, against the
fixture application running natively there: the helper picks its Wayland backend from the
session, and what it reports and writes is what the application holds (read through its control
channel); the user's clipboard, every type another client offered, comes back whole; keys land
only where they were meant.

The user's clipboard is held by wl_clip_peer (a data-control client) with several types, and read
back type by type by a second one. The user's typing comes from the session's own keyboard
(wdrive).
"""

import os
import signal
import subprocess
import unittest

from wayland_desktop import WaylandDesktop, sway_missing
from desktop import DEADLINE, FixtureApp, Helper, LineProcess, tool, utf16_offset, wait_for
from focused_field_cases import FocusedFieldCases, focused_data

USER = {
    "text/plain;charset=utf-8": "the user's text ✓",
    "text/html": "<b>the user's</b> text",
    "image/png": b"\x89PNG\r\n\x1a\n\x00\x00\xff\x10",
}
USER_TEXT = USER["text/plain;charset=utf-8"]


def as_bytes(value):
    return value.encode() if isinstance(value, str) else value


class ClipPeer(LineProcess):
    """wl_clip_peer: owns the clipboard with given types, or reads it, type by type."""

    def __init__(self, desk):
        super().__init__(desk, [tool("WL_CLIP_PEER", "tests/wayland/wl_clip_peer")],
                         "wl_clip_peer")

    def own(self, types):
        self.call("own " + " ".join(f"{name}={as_bytes(value).hex()}"
                                    for name, value in types.items()))

    def read(self, name):
        """The bytes of one type of the clipboard, or None when it offers none of that type."""
        answer = self.call_raw(f"read {name}")
        return bytes.fromhex(answer["hex"]) if answer.get("ok") else None

    def types(self):
        return self.call("types")["types"]


def start_app(desk, title="Wistrel Fixture", name=None):
    """fixture_app, natively on Wayland, once its window is active (a later one takes the keyboard
    from an earlier one: the compositor focuses each new window)."""
    argv = [tool("FIXTURE_APP", "tests/desktop/fixture_app"), "--title", title]
    if name:
        argv += ["--name", name]
    app = FixtureApp(desk, argv, f"fixture_app {title!r}")
    app.wait_state(lambda s: s["active"], what=f"{title!r} active")
    return app


class CommandsFixture(unittest.TestCase):
    """One desktop per class; each test its own application and helper."""

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(WaylandDesktop())

    def setUp(self):
        self.app = start_app(self.desk)
        self.addCleanup(self.app.close)
        self.helper = Helper(self.desk)
        self.addCleanup(self.helper.close)

    def focus(self, widget, role, app=None):
        app = app or self.app
        app.focus(widget)
        return focused_data(self.helper, lambda d: d["pid"] == app.pid and d["role"] == role,
                            f"{widget} focused ({role})")


@unittest.skipIf(sway_missing(), sway_missing())
class PermissionTest(CommandsFixture):
    def accessibility_switch(self):
        """The desktop's accessibility switch (org.a11y.Status IsEnabled), read in the desktop."""
        proc = self.desk.spawn(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                                "--object-path", "/org/a11y/bus", "--method",
                                "org.freedesktop.DBus.Properties.Get", "org.a11y.Status",
                                "IsEnabled"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               text=True)
        out, err = proc.communicate(timeout=DEADLINE)
        self.assertEqual(proc.returncode, 0, err)
        return "true" in out

    def test_trusted_on_the_bus_and_request_turns_the_switch_on(self):
        # sway offers data-control and a virtual keyboard: nothing is withheld (the selection
        # watch follows the applications' announcements and the primary selection).
        expected = {"trusted": True}  # no "limits" member
        self.assertEqual(self.helper.request("check-permission")["data"], expected)
        self.assertEqual(self.helper.request("request-permission")["data"], expected)
        self.assertTrue(self.accessibility_switch())
        # The Wayland backend answers for the native application: the frontmost one is found
        # without any X server (there is none on this desktop).
        data = focused_data(self.helper, lambda d: d["pid"] == self.app.pid, "the fixture")
        self.assertEqual((data["appName"], data["bundleId"]), ("wistrel-fixture",
                                                               "wistrel-fixture"))
        self.assertNotIn("DISPLAY", self.desk.env)


@unittest.skipIf(sway_missing(), sway_missing())
class FocusedFieldTest(FocusedFieldCases, unittest.TestCase):
    """The cases every desktop has (focused_field_cases.py), natively on Wayland."""

    identity = {"bundleId": "wistrel-fixture", "appName": "wistrel-fixture"}

    @classmethod
    def new_desktop(cls):
        return WaylandDesktop()

    def start_app(self):
        return start_app(self.desk)


@unittest.skipIf(sway_missing(), sway_missing())
class FrontmostApplicationTest(CommandsFixture):
    def test_the_frontmost_application_follows_the_keyboard(self):
        second = start_app(self.desk, "Second", "second-fixture")
        self.addCleanup(second.close)
        data = focused_data(self.helper, lambda d: d["pid"] == second.pid, "the second app")
        self.assertEqual((data["bundleId"], data["appName"]), ("second-fixture", "second-fixture"))
        # Writes go to the frontmost application's focused field only.
        self.assertEqual(self.helper.request("set-value", text="second")["data"],
                         {"method": "ax-set-value"})
        second.wait_state(lambda s: s["widgets"]["entry"]["text"] == "second")
        self.assertEqual(self.app.widget("entry")["text"], "Café crème 😀 naïve")


@unittest.skipIf(sway_missing(), sway_missing())
class ClipboardTest(CommandsFixture):
    def setUp(self):
        super().setUp()
        self.user = ClipPeer(self.desk)  # the application the user copied from
        self.addCleanup(self.user.close)
        self.reader = ClipPeer(self.desk)
        self.addCleanup(self.reader.close)
        self.user.own(USER)
        wait_for(lambda: self.app.clipboard() == USER_TEXT, what="the user's clipboard in place")

    def entry_with_caret(self, text, app=None):
        """The entry holds text with the caret at its end, as the helper sees it too."""
        app = app or self.app
        app.set_text("entry", text)
        app.focus("entry")
        app.select("entry", len(text), len(text))
        end = utf16_offset(text, len(text))
        focused_data(self.helper, lambda d: d["pid"] == app.pid and d.get("value") == text and
                     (d["selStart"], d["selLength"]) == (end, 0), "the entry with its caret")

    def entry_text(self, app=None):
        return (app or self.app).widget("entry")["text"]

    def assert_user_clipboard_back(self):
        """The whole of the user's clipboard, every type, as other clients read it."""
        wait_for(lambda: self.app.clipboard() == USER_TEXT,
                 what="the user's text back on the clipboard")
        self.assertEqual(set(self.reader.types()), set(USER))
        for name, value in USER.items():
            self.assertEqual(self.reader.read(name), as_bytes(value), name)

    def test_paste_fallback_pastes_and_gives_every_type_back(self):
        self.entry_with_caret("start:")
        answer = self.helper.request("paste-fallback", text="pasted ✓")
        self.assertEqual(answer["data"], {"method": "paste"})
        state = self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "start:pasted ✓",
                                    what="the text pasted into the entry")
        self.assertEqual(state["pastes"], 1)
        self.assert_user_clipboard_back()
        self.assertEqual(self.entry_text(), "start:pasted ✓")  # nothing typed but the paste
        self.assertEqual(self.app.state()["pastes"], 1)

    def test_copy_selection_answers_the_selection_and_gives_every_type_back(self):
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

    def test_ending_during_a_borrowing_gives_the_clipboard_back_to_the_manager(self):
        for ending in ("end of input", "SIGTERM"):
            with self.subTest(ending):
                manager = ClipPeer(self.desk)
                self.addCleanup(manager.close)
                manager.call("manager")
                self.user.own(USER)
                self.entry_with_caret("")
                helper = Helper(self.desk)
                self.addCleanup(helper.close)
                self.assertTrue(helper.request("paste-fallback", text="z")["ok"])
                # The host quits while the paste still holds the clipboard.
                if ending == "end of input":
                    helper.proc.stdin.close()
                else:
                    helper.proc.send_signal(signal.SIGTERM)
                self.assertEqual(helper.proc.wait(timeout=DEADLINE), 0)
                # What the manager kept last, and offers, is the user's clipboard, whole.
                self.assertEqual(set(manager.call("saved")["types"]), set(USER))
                self.user.close()  # the user's application goes: only the manager offers it
                self.assert_user_clipboard_back()
                manager.close()
                self.user = ClipPeer(self.desk)
                self.addCleanup(self.user.close)

    def test_replace_selection_brings_the_application_back_and_pastes_over_its_selection(self):
        self.entry_with_caret("abc")
        self.app.select("entry", 1, 2)
        second = start_app(self.desk, "Second", "second-fixture")
        self.addCleanup(second.close)
        focused_data(self.helper, lambda d: d["pid"] == second.pid, "the second app in front")
        # No selection was reported (no watch): the helper asks the compositor to bring the
        # application back, and pastes there.
        answer = self.helper.request("replace-selection", text="B ✓", pid=self.app.pid)
        self.assertEqual(answer["data"], {"method": "paste"})
        self.app.wait_state(lambda s: s["active"] and s["widgets"]["entry"]["text"] == "aB ✓c",
                            what="the selection replaced by the paste")
        self.assert_user_clipboard_back()
        self.assertEqual(second.widget("entry")["text"], "Café crème 😀 naïve")
        self.assertEqual(second.state()["pastes"], 0)


@unittest.skipIf(sway_missing(), sway_missing())
class FocusWatchTest(CommandsFixture):
    def focused_on(self, widget, **members):
        rect = self.app.widget(widget)["rect"]

        def matches(event):
            return (event["event"] == "focused" and [event[k] for k in "xywh"] == rect and
                    all(event[k] == v for k, v in members.items()))

        return self.helper.wait_event(matches, what=f"focused on the {widget} with {members}")

    def test_events_follow_the_users_typing_the_field_and_the_focus_leaving(self):
        user = self.desk.input()
        text = "Zoë e\u0301 👍🏽"  # 7 characters as the user sees them, 9 code points
        self.app.set_text("entry", text)
        self.app.focus("entry")
        self.app.select("entry", len(text), len(text))
        self.assertEqual(self.helper.request("watch-focused")["data"], {"intervalMs": 120})
        event = self.focused_on("entry", valueLen=7, hasSelection=False)
        self.assertEqual((event["bundleId"], event["role"]), ("wistrel-fixture", "AXTextField"))
        # The user types on their own keyboard: one event with each new length.
        user.type("ab")
        self.focused_on("entry", valueLen=9, hasSelection=False)
        user.key("shift+Home")
        self.focused_on("entry", valueLen=9, hasSelection=True)
        # Another field, then the button: focus lost.
        self.app.focus("view")
        self.focused_on("view", role="AXTextArea")
        self.app.focus("button")
        self.helper.wait_event("focus-lost")
        self.assertEqual(self.app.widget("entry")["text"], "Zoë e\u0301 👍🏽ab")
        answer = self.helper.request("stop-watch")
        self.assertEqual(answer, {"id": answer["id"], "ok": True})


if __name__ == "__main__":
    unittest.main()

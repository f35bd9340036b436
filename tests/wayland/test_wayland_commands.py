"""The commands end to end through the built helper on the headless Wayland desktop, against the
fixture application running natively there: the helper picks its Wayland backend from the
session, and what it reports and writes is what the application holds (read through its control
channel); the user's clipboard, every type another client offered, comes back whole; keys land
only where they were meant.

The user's clipboard is held by wl_clip_peer (a data-control client) with several types, and read
back type by type by a second one. The user's typing comes from the session's own keyboard
(wdrive).

The focused-field and clipboard cases every desktop has are written once (focused_field_cases.py,
clipboard_cases.py in tests/desktop) and run here with this desktop; what this file adds is
Wayland's own: trust without any X server, the keyboard choosing the frontmost application, the
compositor bringing an application back, this desktop's clipboard manager and the focus watch.
"""

import signal
import subprocess
import unittest

from wayland_desktop import WaylandDesktop, sway_missing
from desktop import DEADLINE, FixtureApp, Helper, LineProcess, tool
from clipboard_cases import ClipboardCases, ClipboardFixture, as_bytes
from focus_watch_cases import FocusWatchCases
from focused_field_cases import FocusedFieldCases, focused_data

USER = {
    "text/plain;charset=utf-8": "the user's text ✓",
    "text/html": "<b>the user's</b> text",
    "image/png": b"\x89PNG\r\n\x1a\n\x00\x00\xff\x10",
}
USER_TEXT = USER["text/plain;charset=utf-8"]


class ClipPeer(LineProcess):
    """wl_clip_peer: owns the clipboard with given types, or reads it, type by type."""

    def __init__(self, desk):
        super().__init__(desk, [tool("WL_CLIP_PEER", "tests/wayland/wl_clip_peer")],
                         "wl_clip_peer")

    def own(self, types, patterns=None):
        """Owns the clipboard with types ({name: value}) and patterns ({name: size}: that many
        bytes of wl_clip_peer's test pattern)."""
        self.call("own " + " ".join(
            [f"{name}={as_bytes(value).hex()}" for name, value in types.items()] +
            [f"{name}=@{size}" for name, size in (patterns or {}).items()]))

    def read(self, name):
        """The bytes of one type of the clipboard, or None when it offers none of that type."""
        answer = self.call_raw(f"read {name}")
        return bytes.fromhex(answer["hex"]) if answer.get("ok") else None

    def types(self):
        return self.call("types")["types"]

    def offered(self):
        return self.types()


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


class WaylandClipboard:
    """The Wayland desktop for the clipboard cases."""

    user_clipboard = USER
    text_type = "text/plain;charset=utf-8"

    @classmethod
    def new_desktop(cls):
        return WaylandDesktop()

    def start_app(self):
        return start_app(self.desk)

    def clip_peer(self):
        return ClipPeer(self.desk)

    def check_offered_types(self):
        self.assertEqual(set(self.reader.types()), set(USER))


@unittest.skipIf(sway_missing(), sway_missing())
class ClipboardTest(ClipboardCases, WaylandClipboard, unittest.TestCase):
    """The cases every desktop has (clipboard_cases.py), natively on Wayland."""


@unittest.skipIf(sway_missing(), sway_missing())
class ClipboardEndingTest(ClipboardFixture, WaylandClipboard, unittest.TestCase):
    """The manager of this desktop (it copies every new content whole), and a second
    application in front."""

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
class FocusWatchTest(FocusWatchCases, unittest.TestCase):
    """The cases every desktop has (focus_watch_cases.py), natively on Wayland."""

    bundle_id = "wistrel-fixture"
    typed = "e"  # the session's keyboard types what its keymap has keys for

    @classmethod
    def new_desktop(cls):
        return WaylandDesktop()

    def start_app(self):
        return start_app(self.desk)

    def rect(self, widget):
        # (Imported here: the geometry tests take start_app from this file.)
        from test_wayland_geometry import content_of, on_screen
        return on_screen(content_of(self.desk, self.app.pid, what="the fixture's window"),
                         self.app.widget(widget)["rect"])


if __name__ == "__main__":
    unittest.main()

"""The ready line and the permission story of the built helper: trusted when the accessibility bus
answers, request-permission turning the desktop's accessibility switch on and answering with the
state at the time of the call; without a display or a bus, untrusted, every command answered.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

from desktop import DEADLINE, Desktop, Helper

class PermissionTest(unittest.TestCase):
    def test_trusted_on_the_desktop_and_request_turns_the_switch_on(self):
        with Desktop() as desk:
            desk.accessibility_switch(False)
            self.assertFalse(desk.accessibility_switch())
            helper = desk.helper()  # its first stderr line is the ready line
            self.assertEqual(helper.request("check-permission")["data"], {"trusted": True})
            self.assertFalse(desk.accessibility_switch(), "check-permission prompts nothing")
            self.assertEqual(helper.request("request-permission")["data"], {"trusted": True})
            self.assertTrue(desk.accessibility_switch())
            self.assertEqual(helper.close(), 0)

    def test_without_a_window_manager_nothing_is_frontmost(self):
        with Desktop(window_manager=False) as desk:
            desk.start_app(wait_active=False)
            helper = desk.helper()
            self.assertEqual(helper.request("check-permission")["data"], {"trusted": True})
            self.assertEqual(helper.request("get-focused")["error"], "no-focused-element")


class Bare:
    """Just enough of a desktop for the Helper wrapper: an environment of our choosing."""

    def __init__(self, env):
        self.env = env
        self.owned = []

    def spawn(self, argv, extra_env=None, **kwargs):
        return subprocess.Popen(argv, env={**self.env, **(extra_env or {})}, **kwargs)

    def track(self, owned):
        self.owned.append(owned)


# Every command, with arguments, and what each must answer without a desktop.
COMMANDS = [
    ("check-permission", {}, {"ok": True, "data": {"trusted": False}}),
    ("request-permission", {}, {"ok": True, "data": {"trusted": False}}),
    ("get-focused", {}, {"ok": False, "error": "no-focused-element"}),
    ("set-value", {"text": "x"}, {"ok": False, "error": "no-focused-element"}),
    ("replace-range", {"start": 0, "length": 0, "text": "x"},
     {"ok": False, "error": "no-focused-element"}),
    ("watch-focused", {}, {"ok": False, "error": "no-permission"}),
    ("stop-watch", {}, {"ok": True}),
    ("watch-selection", {}, None),
    ("stop-selection", {}, None),
    ("paste-fallback", {"text": "x"}, None),
    ("copy-selection", {}, None),
    ("replace-selection", {"text": "x", "pid": 1}, None),
]


class NoDesktopTest(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="nodesk.")
        self.addCleanup(shutil.rmtree, self.home, ignore_errors=True)
        self.env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": self.home,
                    "XDG_RUNTIME_DIR": self.home, "LANG": "C.UTF-8"}

    def check_every_command(self, env):
        bare = Bare(env)
        helper = Helper(bare)
        try:
            for cmd, arguments, expected in COMMANDS:
                answer = helper.request(cmd, **arguments)
                if expected is None:  # other parts decide what; answered it must be
                    self.assertIsInstance(answer["ok"], bool, cmd)
                else:
                    self.assertEqual(answer, {"id": answer["id"], **expected}, cmd)
            self.assertEqual(helper.events, [])
            # At end of input it exits, having written nothing more to stderr.
            helper.proc.stdin.close()
            self.assertEqual(helper.proc.wait(timeout=DEADLINE), 0)
            self.assertEqual(helper.stderr.buffer + helper.proc.stderr.read(), b"")
        finally:
            helper.close()

    def test_no_display_and_no_bus(self):
        self.check_every_command(self.env)

    def test_a_wayland_display_that_does_not_answer(self):
        # No compositor at WAYLAND_DISPLAY: the X11 backend, which has no display either.
        for name in ("wayland-gone", os.path.join(self.home, "wayland-gone"), ""):
            with self.subTest(name=name):
                self.check_every_command({**self.env, "WAYLAND_DISPLAY": name})

    def test_a_display_and_buses_that_do_not_exist(self):
        gone = os.path.join(self.home, "gone")
        self.check_every_command({**self.env, "DISPLAY": ":987",
                                  "DBUS_SESSION_BUS_ADDRESS": f"unix:path={gone}-session",
                                  "AT_SPI_BUS_ADDRESS": f"unix:path={gone}-a11y"})


if __name__ == "__main__":
    unittest.main()

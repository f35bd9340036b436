"""The headless Wayland test desktop itself: applications run natively on it and the user's
input reaches them, and it comes down whole."""

import os
import unittest

from wayland_desktop import WaylandDesktop, sway_missing


def gone(pid):
    """Whether a process has ended (a zombie has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] in ("Z", "X")
    except OSError:
        return True


def process_environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        return dict(item.decode(errors="replace").partition("=")[::2]
                    for item in f.read().split(b"\0") if item)


@unittest.skipIf(sway_missing(), sway_missing())
class WaylandSessionTest(unittest.TestCase):
    def test_an_application_runs_natively_and_gets_the_users_input(self):
        with WaylandDesktop() as desk:
            app = desk.start_app("Native Fixture")
            environment = process_environment(app.pid)
            self.assertNotIn("DISPLAY", environment)  # no X server to fall back on
            self.assertEqual(environment["GDK_BACKEND"], "wayland")
            user = desk.input()
            app.focus("entry")
            user.type("Hello World")
            user.key("ctrl+a")
            user.key("BackSpace")
            user.type("typed")
            app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "typed",
                           what="the user's typing in the entry")
            self.assertTrue(app.state()["active"])

    def test_everything_it_started_ends_with_it(self):
        desk = WaylandDesktop()
        with desk:
            app = desk.start_app("Short-lived")
            pids = [app.pid]
            with open(os.path.join(desk.dir, "pids")) as f:
                pids += [int(line.partition("=")[2]) for line in f]
            self.assertTrue(desk.group_alive())
        self.assertFalse(desk.group_alive())
        for pid in pids:
            self.assertTrue(gone(pid), f"process {pid} outlived the desktop")


if __name__ == "__main__":
    unittest.main()

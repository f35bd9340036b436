"""The headless Wayland test desktop itself: applications run natively on it and the user's
input reaches them, and it comes down whole."""

import os
import shutil
import subprocess
import tempfile
import unittest
from unittest import mock

import wayland_desktop
from wayland_desktop import USER, WaylandDesktop, sway_missing
from desktop import DEADLINE, tool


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


def command_line(pid):
    with open(f"/proc/{pid}/cmdline", "rb") as f:
        return [item.decode(errors="replace") for item in f.read().split(b"\0") if item]


@unittest.skipIf(sway_missing(), sway_missing())
@unittest.skipUnless(os.geteuid() == 0, "only run as root does the desktop run as another user")
class ClosedFolderTest(unittest.TestCase):
    """Run as root with every program in a folder the desktop's user cannot enter (as a checkout
    under /root is): each one runs all the same, from a copy in the desktop's directory."""

    def setUp(self):
        self.closed = tempfile.mkdtemp(prefix="closed.")  # root's, mode 700
        self.addCleanup(shutil.rmtree, self.closed, ignore_errors=True)
        self.session = self.place(wayland_desktop.SESSION)
        self.wdrive = self.place(tool("WDRIVE", "tests/wayland/wdrive"))
        self.fixture = self.place(tool("FIXTURE_APP", "tests/desktop/fixture_app"))
        # Prints the name it runs by, its user and the program CLOSED_PROGRAM names.
        self.probe = os.path.join(self.closed, "probe")
        with open(self.probe, "w") as f:
            f.write('#!/bin/sh\nprintf "%s\\n" "$0" "$(id -un)" "$CLOSED_PROGRAM"\n')
        os.chmod(self.probe, 0o755)

    def place(self, program):
        return shutil.copy2(program, os.path.join(self.closed, os.path.basename(program)))

    def test_every_program_started_inside_runs_from_a_copy(self):
        environment = {"WDRIVE": self.wdrive, "FIXTURE_APP": self.fixture,
                       "CLOSED_PROGRAM": self.probe}
        with mock.patch.object(wayland_desktop, "SESSION", self.session), \
                mock.patch.dict(os.environ, environment), WaylandDesktop() as desk:
            copies = os.path.join(desk.dir, "bin") + os.sep
            leader = command_line(desk.pgid)
            self.assertTrue(any(arg.startswith(copies) and arg.endswith("/wayland-session")
                                for arg in leader), leader)
            with open(os.path.join(desk.dir, "pids")) as f:
                pids = dict(line.rstrip("\n").partition("=")[::2] for line in f)
            self.assertTrue(os.readlink(f"/proc/{pids['input']}/exe").startswith(copies))

            # exec's command, and the program a variable of the environment names
            self.assertTrue(desk.env["CLOSED_PROGRAM"].startswith(copies))
            result = subprocess.run([self.session, "exec", desk.dir, "--", self.probe],
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                    timeout=DEADLINE)
            self.assertEqual(result.returncode, 0, result.stderr)
            name, user, program = result.stdout.splitlines()
            self.assertTrue(name.startswith(copies), name)
            self.assertEqual(user, USER)
            self.assertTrue(program.startswith(copies), program)

            # what the harness starts itself: the application, which gets the user's input (from
            # the input driver's copy)
            app = desk.start_app("Closed Fixture")
            self.assertTrue(os.readlink(f"/proc/{app.pid}/exe").startswith(copies))
            app.focus("entry")
            desk.input().type("staged")
            app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "staged",
                           what="the user's typing in the entry")

            # a program the user can reach runs where it lies
            self.assertEqual(desk.staged("/bin/sh"), "/bin/sh")


if __name__ == "__main__":
    unittest.main()

"""Harness for tests on a private headless Wayland desktop (wayland-session), the same shape as
tests/desktop/desktop.py for the X11 one:

    with WaylandDesktop() as desk:                # wayland-session up ... down, always
        app = desk.start_app()                    # fixture_app, native on Wayland, active
        user = desk.input()                       # the session's wdrive, over its socket
        user.type("hello")
        app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "hello")

Every process the harness starts joins the desktop's process group (and, run as root, runs as
the desktop's user, from a copy in the desktop's directory when that user cannot reach the program
where it lies) and is ended with it; every wait has a deadline. Paths come from the
environment: WDRIVE and FIXTURE_APP (CTest sets them), or WISTREL_BUILD.
"""

import json
import os
import pwd
import shutil
import socket
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "desktop"))

from desktop import (DEADLINE, INSPECTOR, Accessibility, FixtureApp, Helper,  # noqa: E402
                     LineReader, Session, desktop_python, tool)

SESSION = os.path.join(HERE, "wayland-session")
USER = os.environ.get("WAYLAND_SESSION_USER", "wistrel-wayland")

# The area a selection event may have on this desktop, by toolkit and by what made the selection:
# "selection" (the selection's own rectangle: the mouse form, told by the primary selection's
# change within the burst) or "window" (the frame of its window: the keyboard form). The tests of
# every toolkit take their expectations from here.
SELECTION_AREA = {
    # A drag ends in a change of the primary selection at the release: the mouse form. Where
    # the drag paused on its way for longer than a burst (a loaded machine), the selection is
    # reported then in the keyboard form, and the release has been seen not to bring the second
    # check in the mouse form: either form.
    # A keyboard selection: GTK 3 and Qt 5 forward their keys to the accessibility registry, and
    # a selecting key heard in the burst makes it the keyboard form. GTK 4 forwards none and takes
    # the primary selection for a keyboard selection too, a moment after announcing it: that
    # change reads as a pointer's when it falls inside the burst, and the keyboard form stays when
    # it comes after the burst's check: either form.
    "gtk3": {"keys": ("window",), "pointer": ("selection", "window")},
    "qt5": {"keys": ("window",), "pointer": ("selection", "window")},
    "gtk4": {"keys": ("selection", "window"), "pointer": ("selection", "window")},
}


def area_form(event, window):
    """The form of a selection event's area: "selection" (its own rectangle), "window" (window,
    the [x, y, w, h] of its window on the screen), or else the area's rectangle."""
    area = [event["area"][k] for k in "xywh"]
    if area == [event[k] for k in "xywh"]:
        return "selection"
    return "window" if area == window else area


def sway_missing():
    """Why these tests cannot run here, or None."""
    return None if shutil.which("sway") else "sway is not installed"


class Input:
    """The user's keyboard and pointer: the session's input driver, one command per call."""

    def __init__(self, path):
        self.socket = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.socket.connect(path)
        self.lines = LineReader(self.socket, "wdrive")

    def call(self, line, deadline=DEADLINE):
        self.socket.sendall(line.encode() + b"\n")
        answer = json.loads(self.lines.line(deadline))
        if answer.get("ok") is not True:
            raise AssertionError(f"wdrive: {line!r} -> {answer}")
        return answer

    def move(self, x, y):
        self.call(f"move {int(x)} {int(y)}")

    def click(self, x=None, y=None, button=1, count=1):
        if x is not None:
            self.move(x, y)
        self.call(f"click {button} {count}")

    def drag(self, x1, y1, x2, y2, steps=8, pace_ms=0):
        """Press button 1 at (x1, y1), move to (x2, y2) in steps, release. Each step is sent once
        the compositor has the one before; pace_ms (the X11 driver's spacing) is not needed
        here: no client reads the pointer on its way."""
        del pace_ms
        self.move(x1, y1)
        self.call("down 1")
        for step in range(1, steps + 1):
            self.move(x1 + (x2 - x1) * step // steps, y1 + (y2 - y1) * step // steps)
        self.call("up 1")

    def key(self, combo):
        self.call(f"key {combo}")

    def type(self, text):
        self.call(f"type {text}")

    def close(self):
        self.socket.close()


class WaylandDesktop(Session):
    """A private headless Wayland desktop (wayland-session) for the duration of a `with` block."""

    prefix = "wayland."
    unset = ("DISPLAY", "NO_AT_BRIDGE", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS")

    def session(self):
        return SESSION

    def up_arguments(self):
        return ["--wdrive", tool("WDRIVE", "tests/wayland/wdrive")]

    def spawn(self, argv, extra_env=None, **kwargs):
        """Starts a program in the desktop's environment, process group and user (run as root,
        from a copy the desktop's user can reach when it cannot reach the program itself)."""
        if os.geteuid() == 0:
            account = pwd.getpwnam(USER)
            kwargs.update(user=account.pw_uid, group=account.pw_gid, extra_groups=[])
            argv = [self.staged(argv[0]), *argv[1:]]
        return super().spawn(argv, extra_env, **kwargs)

    def staged(self, program):
        """The path by which the desktop's user runs program (wayland-session stage)."""
        result = subprocess.run([SESSION, "stage", self.dir, program], stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, text=True, timeout=60)
        if result.returncode != 0:
            raise RuntimeError(f"wayland-session stage {program} failed:\n{result.stderr}")
        return result.stdout.rstrip("\n")

    def input(self):
        user = Input(self.env["WDRIVE_SOCKET"])
        self.track(user)
        return user

    def accessibility(self):
        """A second accessibility client in the desktop (atspi_inspect.py, one per call)."""
        return Accessibility(self, [desktop_python(), self.staged(INSPECTOR)], "atspi_inspect")

    def helper(self, path=None, env=None):
        return Helper(self, path, env=env)

    def start_app(self, title="Wistrel Fixture", deadline=DEADLINE):
        """Starts fixture_app (natively on Wayland) and waits until its window is active."""
        app = FixtureApp(self, [tool("FIXTURE_APP", "tests/desktop/fixture_app"), "--title",
                                title], f"fixture_app {title!r}")
        app.wait_state(lambda s: s["active"], deadline, what=f"{title!r} active")
        return app

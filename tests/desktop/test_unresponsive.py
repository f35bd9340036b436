"""The built helper when the world misbehaves: an application that stops answering (SIGSTOP), one
that quits while a command waits on it, the X server or the accessibility bus going away. Every
command is still answered, with the absent results the commands define, and the helper stays
responsive.

The helper waits at most its reply bound (250 ms) for any one application, and refuses further
calls to an application that let that bound pass for a while; the deadlines here are far more
generous than that, as wait bounds, not as measurements.
"""

import os
import signal
import unittest

from desktop import DEADLINE, Desktop, wait_for

# Long enough for any answer the bound allows on a loaded machine.
ANSWER_DEADLINE = 5.0


def answered(helper, cmd, **arguments):
    return helper.request(cmd, deadline=ANSWER_DEADLINE, **arguments)


def ended(pid):
    """Whether a process has ended (a zombie waiting to be reaped has)."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rpartition(")")[2].split()[0] in ("Z", "X")
    except OSError:
        return True


def group_of(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rpartition(")")[2].split()[2])
    except OSError:
        return None


def focused_pid(helper):
    answer = answered(helper, "get-focused")
    return answer["data"]["pid"] if answer["ok"] else None


class StoppedApplicationTest(unittest.TestCase):
    def setUp(self):
        self.desk = self.enterContext(Desktop())
        self.app = self.desk.start_app()
        self.helper = self.desk.helper()

    def stop(self):
        os.kill(self.app.pid, signal.SIGSTOP)
        self.addCleanup(self.cont)

    def cont(self):
        if self.app.proc.poll() is None:
            os.kill(self.app.pid, signal.SIGCONT)

    def test_a_stopped_application_does_not_hold_the_helper(self):
        wait_for(lambda: focused_pid(self.helper) == self.app.pid, what="the entry focused")
        self.helper.request("watch-focused", intervalMs=50)
        self.helper.wait_event("focused")
        self.stop()
        # The watch loses the field; every command is answered meanwhile.
        answer = answered(self.helper, "get-focused")
        self.assertEqual(answer["error"], "no-focused-element")
        self.helper.wait_event("focus-lost", deadline=ANSWER_DEADLINE)
        for _ in range(3):
            self.assertEqual(answered(self.helper, "check-permission")["data"], {"trusted": True})
            self.assertEqual(answered(self.helper, "set-value", text="x")["error"],
                             "no-focused-element")
            self.assertEqual(answered(self.helper, "replace-range", text="x")["error"],
                             "no-focused-element")
        # Nothing was written while it was stopped, and once it runs again it is read again.
        self.cont()
        self.assertEqual(self.app.widget("entry")["text"], "Café crème 😀 naïve")
        wait_for(lambda: focused_pid(self.helper) == self.app.pid, what="the application back")
        self.helper.wait_event("focused")
        self.helper.request("stop-watch")

    def test_an_application_killed_while_a_command_waits_on_it(self):
        wait_for(lambda: focused_pid(self.helper) == self.app.pid, what="the entry focused")
        self.stop()
        # The command's first call to the application waits on it; the application dies then.
        request = self.helper.send("set-value", text="never")
        self.app.proc.kill()
        self.app.proc.wait()
        answer = self.helper.response(request, deadline=ANSWER_DEADLINE)
        self.assertEqual(answer["error"], "no-focused-element")
        self.assertEqual(answered(self.helper, "get-focused")["error"], "no-focused-element")
        # Another application is read as if nothing had happened.
        other = self.desk.start_app(title="Other")
        wait_for(lambda: focused_pid(self.helper) == other.pid, what="the new application")
        self.assertIs(self.helper.proc.poll(), None)

    def test_an_application_quitting_under_the_watch(self):
        self.helper.request("watch-focused", intervalMs=50)
        self.helper.wait_event("focused")
        self.app.quit()
        self.helper.wait_event("focus-lost", deadline=ANSWER_DEADLINE)
        # A new application is watched as if nothing had happened.
        other = self.desk.start_app(title="Other", geometry="300x260+700+120")
        event = self.helper.wait_event("focused", deadline=ANSWER_DEADLINE)
        self.assertEqual([event[k] for k in "xywh"], other.widget("entry")["rect"])
        self.helper.request("stop-watch")


class DesktopGoneTest(unittest.TestCase):
    def setUp(self):
        self.desk = self.enterContext(Desktop())
        self.app = self.desk.start_app()
        self.helper = self.desk.helper()
        wait_for(lambda: focused_pid(self.helper) == self.app.pid, what="the entry focused")
        self.helper.request("watch-focused", intervalMs=50)
        self.helper.wait_event("focused")

    def end_service(self, name):
        pid = self.desk.service_pid(name)
        # Only while it is still the desktop's: a service that ended with another one may have
        # been reaped, and its number given to some other process.
        if not ended(pid) and group_of(pid) == self.desk.pgid:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: ended(pid), what=f"{name} gone")

    def check_everything_answered(self, trusted):
        """trusted: what the permission commands must answer, or None for either."""
        self.helper.wait_event("focus-lost", deadline=ANSWER_DEADLINE)
        for _ in range(3):
            for cmd in ("check-permission", "request-permission"):
                answer = answered(self.helper, cmd)
                if trusted is None:
                    self.assertIsInstance(answer["data"]["trusted"], bool)
                else:
                    self.assertEqual(answer["data"], {"trusted": trusted})
            self.assertEqual(answered(self.helper, "get-focused")["error"], "no-focused-element")
            self.assertEqual(answered(self.helper, "set-value", text="x")["error"],
                             "no-focused-element")
        answered(self.helper, "stop-watch")
        answer = answered(self.helper, "watch-focused")
        if trusted is False:
            self.assertEqual(answer["error"], "no-permission")
        answered(self.helper, "stop-watch")
        # It ends normally at end of input, having written nothing more to stderr.
        self.helper.proc.stdin.close()
        self.assertEqual(self.helper.proc.wait(timeout=DEADLINE), 0)
        self.assertEqual(self.helper.stderr.buffer + self.helper.proc.stderr.read(), b"")
        self.assertEqual(self.helper.events, [])

    def test_the_x_server_going_away(self):
        self.end_service("xserver")
        # Nothing is frontmost any more. The accessibility registry dies with the display and is
        # started again on demand, so the trust may come and go meanwhile.
        self.check_everything_answered(trusted=None)

    def test_the_accessibility_bus_going_away(self):
        self.end_service("a11y-bus")
        self.check_everything_answered(trusted=False)

    def test_every_bus_going_away(self):
        for name in ("a11y-registry", "a11y-bus", "a11y-launcher", "session-bus"):
            self.end_service(name)
        self.check_everything_answered(trusted=False)


if __name__ == "__main__":
    unittest.main()

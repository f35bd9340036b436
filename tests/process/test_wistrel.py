"""Black-box tests of the built wistrel executable: framing, end of input, the standard streams.

The executable path comes from WISTREL_BIN. Every wait has a deadline; nothing sleeps a fixed time.
The version the helper reports must be the one the Node.js client of the same tree declares.
"""

import fcntl
import json
import os
import pty
import select
import socket
import subprocess
import threading
import time
import tty
import unittest

BIN = os.environ.get("WISTREL_BIN", "wistrel")
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
with open(os.path.join(ROOT, "client", "package.json"), encoding="utf-8") as f:
    VERSION = json.load(f)["version"]
READY = b'{"event":"ready","version":"%s"}' % VERSION.encode()
DEADLINE = 10.0
# No desktop for these tests: the helper runs untrusted, whatever session the caller has.
ENV = {k: v for k, v in os.environ.items()
       if k not in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS", "AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY")}


class Helper:
    """A running helper with line-oriented, deadline-bounded reads of stdout and stderr."""

    def __init__(self):
        self.proc = subprocess.Popen(
            [BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=ENV
        )
        self.buffers = {self.proc.stdout.fileno(): b"", self.proc.stderr.fileno(): b""}

    def write(self, data: bytes):
        os.write(self.proc.stdin.fileno(), data)

    def close_stdin(self):
        self.proc.stdin.close()

    def _line(self, stream, deadline=DEADLINE):
        fd = stream.fileno()
        end = time.monotonic() + deadline
        while b"\n" not in self.buffers[fd]:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("no line within the deadline; have %r" % self.buffers[fd])
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    raise AssertionError("stream closed; have %r" % self.buffers[fd])
                self.buffers[fd] += chunk
        line, _, rest = self.buffers[fd].partition(b"\n")
        self.buffers[fd] = rest
        return line

    def stdout_line(self):
        return self._line(self.proc.stdout)

    def stderr_line(self):
        return self._line(self.proc.stderr)

    def response(self, deadline=DEADLINE):
        return json.loads(self._line(self.proc.stdout, deadline))

    def rest(self, stream):
        """Everything left on a stream until it closes (the process has ended)."""
        fd = stream.fileno()
        end = time.monotonic() + DEADLINE
        data = self.buffers[fd]
        while True:
            left = end - time.monotonic()
            if left <= 0:
                raise AssertionError("stream still open at the deadline")
            ready, _, _ = select.select([fd], [], [], left)
            if ready:
                chunk = os.read(fd, 65536)
                if not chunk:
                    return data
                data += chunk

    def wait(self):
        return self.proc.wait(timeout=DEADLINE)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass


def command(cmd, id_):
    return (json.dumps({"id": id_, "cmd": cmd}) + "\n").encode()


class ProcessTest(unittest.TestCase):
    def setUp(self):
        self.helper = Helper()
        self.addCleanup(self.helper.close)

    def test_ready_line_on_stderr_only_and_commands_written_before_it_are_handled(self):
        h = self.helper
        h.write(command("check-permission", "1") + command("nope", "2"))
        self.assertEqual(h.stderr_line(), READY)
        self.assertEqual(h.response(), {"id": "1", "ok": True, "data": {"trusted": False}})
        self.assertEqual(h.response(), {"id": "2", "ok": False, "error": "unknown-cmd:nope"})
        h.close_stdin()
        self.assertEqual(h.wait(), 0)
        self.assertEqual(h.rest(h.proc.stdout), b"")
        self.assertEqual(h.rest(h.proc.stderr), b"")

    def test_command_split_over_separate_writes(self):
        h = self.helper
        line = command("request-permission", "split")
        for part in (line[:5], line[5:17], line[17:]):
            h.write(part)
        self.assertEqual(h.response(), {"id": "split", "ok": True, "data": {"trusted": False}})

    def test_end_of_input_after_a_complete_line_handles_it_then_exits(self):
        h = self.helper
        h.write(command("check-permission", "last"))
        h.close_stdin()
        self.assertEqual(h.response()["id"], "last")
        self.assertEqual(h.wait(), 0)

    def test_end_of_input_after_a_partial_line_never_handles_it(self):
        h = self.helper
        h.write(b'{"id":"p","cmd":"check-permission"}')
        h.close_stdin()
        self.assertEqual(h.wait(), 0)
        self.assertEqual(h.rest(h.proc.stdout), b"")

    def test_bad_bytes_and_invalid_json(self):
        h = self.helper
        h.write(b'{"id":"\xff","cmd":"check-permission"}\n' b"\n" b"[1]\r\n" + command("check-permission", "ok"))
        self.assertEqual(h.stderr_line(), READY)
        self.assertEqual(h.stderr_line(), b"wistrel: invalid json: [1]\r")
        self.assertEqual(h.response()["id"], "ok")
        h.close_stdin()
        self.assertEqual(h.wait(), 0)
        self.assertEqual(h.rest(h.proc.stdout), b"")
        self.assertEqual(h.rest(h.proc.stderr), b"")

    def test_closed_stdout_does_not_kill_the_helper(self):
        h = self.helper
        self.assertEqual(h.stderr_line(), READY)
        h.proc.stdout.close()
        h.write(command("check-permission", "a") * 100)
        h.write(b"[]\n")  # a diagnostic after the failed writes shows the helper is still alive
        self.assertEqual(h.stderr_line(), b"wistrel: invalid json: []")
        h.close_stdin()
        self.assertEqual(h.wait(), 0)

    def test_large_line_is_answered(self):
        h = self.helper
        request = {"id": "big", "cmd": "check-permission", "pad": "x" * (64 << 20)}
        h.write(json.dumps(request).encode() + b"\n")
        h.close_stdin()
        # Parsing 64 MiB takes a while in a sanitizer build: a generous deadline, not a timing check.
        self.assertEqual(h.response(deadline=600), {"id": "big", "ok": True, "data": {"trusted": False}})
        self.assertEqual(h.wait(), 0)


def read_lines(fd, count, deadline=DEADLINE):
    """`count` lines read from fd (blocking or not), each without its newline."""
    data = b""
    end = time.monotonic() + deadline
    while data.count(b"\n") < count:
        left = end - time.monotonic()
        if left <= 0:
            raise AssertionError("%d lines not read within the deadline; have %r" % (count, data[:200]))
        ready, _, _ = select.select([fd], [], [], left)
        if ready:
            try:
                chunk = os.read(fd, 1 << 16)
            except BlockingIOError:
                continue
            if not chunk:
                raise AssertionError("stream closed; have %r" % data[:200])
            data += chunk
    return data.split(b"\n")[:count]


def nonblocking(fd):
    return bool(fcntl.fcntl(fd, fcntl.F_GETFL) & os.O_NONBLOCK)


class SharedDescriptorTest(unittest.TestCase):
    """The helper shares its standard streams' open file descriptions with its host: it must leave
    their flags alone, and write whole answers whatever flags the host gave them."""

    def spawn(self, stdin, stdout):
        proc = subprocess.Popen([BIN], stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, env=ENV)
        self.addCleanup(lambda: (proc.poll() is None and proc.kill(), proc.wait(), proc.stderr.close()))
        self.assertEqual(read_lines(proc.stderr.fileno(), 1), [READY])
        return proc

    def test_pipe_kept_by_the_host_stays_blocking(self):
        r, w = os.pipe()
        self.addCleanup(os.close, r)
        proc = self.spawn(r, subprocess.PIPE)
        self.addCleanup(proc.stdout.close)
        os.write(w, command("check-permission", "p"))
        self.assertEqual(json.loads(read_lines(proc.stdout.fileno(), 1)[0])["id"], "p")
        self.assertFalse(nonblocking(r))
        os.close(w)
        self.assertEqual(proc.wait(timeout=DEADLINE), 0)
        self.assertFalse(nonblocking(r))

    def test_one_socket_for_both_streams_gets_every_answer_whole(self):
        ours, theirs = socket.socketpair()
        self.addCleanup(ours.close)
        # The host made its side non-blocking: the helper meets EAGAIN and must wait, not drop.
        theirs.setblocking(False)
        proc = self.spawn(theirs.fileno(), theirs.fileno())
        theirs.close()
        big = "x" * (4 << 20)  # each answer echoes this id: far more than the socket buffers
        requests = command("check-permission", big) * 3 + command("check-permission", "end")
        sender = threading.Thread(target=ours.sendall, args=(requests,))
        sender.start()
        lines = read_lines(ours.fileno(), 4, deadline=120)
        sender.join()
        self.assertEqual([json.loads(line)["id"] for line in lines], [big, big, big, "end"])
        ours.shutdown(socket.SHUT_WR)
        self.assertEqual(proc.wait(timeout=DEADLINE), 0)

    def test_terminal_is_left_as_it_was(self):
        master, slave = pty.openpty()
        tty.setraw(slave)
        flags = fcntl.fcntl(slave, fcntl.F_GETFL)
        proc = self.spawn(slave, slave)
        os.write(master, command("check-permission", "t"))
        self.assertEqual(json.loads(read_lines(master, 1)[0])["id"], "t")
        self.assertEqual(fcntl.fcntl(slave, fcntl.F_GETFL), flags)
        os.close(master)  # the terminal hangs up: end of input
        self.assertEqual(proc.wait(timeout=DEADLINE), 0)
        self.assertEqual(fcntl.fcntl(slave, fcntl.F_GETFL), flags)
        os.close(slave)


class CommandLineTest(unittest.TestCase):
    """With an argument the helper answers on its own and exits: it never writes the ready line
    and never waits for standard input, which stays open here as a host's pipe would."""

    def run_with(self, args):
        proc = subprocess.Popen([BIN, *args], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=ENV)
        try:
            status = proc.wait(timeout=DEADLINE)
            return status, proc.stdout.read().decode(), proc.stderr.read().decode()
        finally:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
            for stream in (proc.stdin, proc.stdout, proc.stderr):
                stream.close()

    def test_arguments(self):
        usage = "Usage: wistrel [--version | --help]\n"
        help_start = usage + "\n"
        cases = [
            # args, exit status, stdout, stderr; a stdout given as help_start need only start so
            (["--version"], 0, "wistrel %s\n" % VERSION, ""),
            (["--help"], 0, help_start, ""),
            (["-h"], 0, help_start, ""),
            (["--verbose"], 2, "", "wistrel: unexpected argument: --verbose\n" + usage),
            (["--version", "x"], 2, "", "wistrel: unexpected argument: x\n" + usage),
            (["--help", "--version"], 2, "", "wistrel: unexpected argument: --version\n" + usage),
            ([""], 2, "", "wistrel: unexpected argument: \n" + usage),
        ]
        for args, status, out, err in cases:
            with self.subTest(args=args):
                got_status, got_out, got_err = self.run_with(args)
                self.assertEqual(got_status, status)
                if out is help_start:
                    self.assertTrue(got_out.startswith(help_start), got_out)
                else:
                    self.assertEqual(got_out, out)
                self.assertEqual(got_err, err)

    def test_help_names_every_option(self):
        _, out, _ = self.run_with(["--help"])
        for option in ("--version", "--help"):
            self.assertIn("\n  %s " % option, out)


if __name__ == "__main__":
    unittest.main()

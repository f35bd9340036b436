"""Black-box tests of the built wistrel executable: framing, end of input, the standard streams.

The executable path comes from WISTREL_BIN. Every wait has a deadline; nothing sleeps a fixed time.
"""

import json
import os
import select
import subprocess
import time
import unittest

BIN = os.environ.get("WISTREL_BIN", "wistrel")
DEADLINE = 10.0


class Helper:
    """A running helper with line-oriented, deadline-bounded reads of stdout and stderr."""

    def __init__(self):
        self.proc = subprocess.Popen(
            [BIN], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE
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
        self.assertEqual(h.stderr_line(), b'{"event":"ready"}')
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
        self.assertEqual(h.stderr_line(), b'{"event":"ready"}')
        self.assertEqual(h.stderr_line(), b"wistrel: invalid json: [1]\r")
        self.assertEqual(h.response()["id"], "ok")
        h.close_stdin()
        self.assertEqual(h.wait(), 0)
        self.assertEqual(h.rest(h.proc.stdout), b"")
        self.assertEqual(h.rest(h.proc.stderr), b"")

    def test_closed_stdout_does_not_kill_the_helper(self):
        h = self.helper
        self.assertEqual(h.stderr_line(), b'{"event":"ready"}')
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


if __name__ == "__main__":
    unittest.main()

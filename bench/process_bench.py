"""Whole-process figures of the wistrel helper, each printed next to the baseline program
measured in the same run (bench/baseline.cpp: reads lines, writes one fixed line per line).

usage: process_bench.py WISTREL BASELINE [PART...]   (PART: a function below, e.g. large_requests)
"""

import json
import os
import statistics
import subprocess
import sys
import threading
import time

from figures import report

WISTREL, BASELINE = sys.argv[1], sys.argv[2]


def timed_rusage(binary, data):
    """Like run_with_input, but collects the child's rusage itself."""
    start = time.perf_counter()
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL)
    chunks = []
    reader = threading.Thread(target=lambda: chunks.append(proc.stdout.read()))
    reader.start()
    view = memoryview(data)
    for at in range(0, len(data), 1 << 20):
        proc.stdin.write(view[at:at + (1 << 20)])
    proc.stdin.close()
    reader.join()
    _, _, usage = os.wait4(proc.pid, 0)
    proc.returncode = 0
    return time.perf_counter() - start, b"".join(chunks), usage


def big_line(size):
    pad = size - len('{"id":"big","cmd":"check-permission","pad":""}')
    return b'{"id":"big","cmd":"check-permission","pad":"' + b"x" * pad + b'"}\n'


def framing():
    small, large = big_line(16 << 20), big_line(64 << 20)
    t16, out16, _ = timed_rusage(WISTREL, small)
    t64, out64, _ = timed_rusage(WISTREL, large)
    assert json.loads(out64)["id"] == "big", out64[:200]
    b16, _, _ = timed_rusage(BASELINE, small)
    b64, _, _ = timed_rusage(BASELINE, large)
    report("one 16 MiB line", t16, "s", b16)
    report("one 64 MiB line", t64, "s", b64)
    ratio = t64 / t16
    report("64 MiB / 16 MiB time ratio", ratio, "x", b64 / b16, "under 5", ratio < 5)
    del small
    peak_mib, _ = peak_resident_mib(WISTREL, large)
    limit = 4 * 64 + 16
    report("peak resident memory, one 64 MiB line", peak_mib, "MiB", None,
           f"under {limit} MiB", peak_mib < limit)


def pipelined():
    count = 200_000
    data = b'{"id":"1","cmd":"check-permission"}\n' * count
    th, out, _ = timed_rusage(WISTREL, data)
    assert out.count(b"\n") == count, out.count(b"\n")
    tb, _, _ = timed_rusage(BASELINE, data)
    report("200,000 pipelined commands", count / th, "commands/s", count / tb)
    ratio = th / tb
    report("pipelined time ratio to baseline", ratio, "x", None, "under 10", ratio < 10)


class Peer:
    def __init__(self, binary):
        self.proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.DEVNULL, bufsize=0)

    def round_trip(self, line):
        start = time.perf_counter()
        os.write(self.proc.stdin.fileno(), line)
        got = b""
        while not got.endswith(b"\n"):
            got += os.read(self.proc.stdout.fileno(), 4096)
        return time.perf_counter() - start

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def set_value_line(size, escaped):
    """A set-value request line of about `size` bytes whose text is "é" repeated, written as
    plain UTF-8 or escaped as \\u00e9."""
    head, tail = b'{"id":"big","cmd":"set-value","text":"', b'"}\n'
    unit = b"\\u00e9" if escaped else "\u00e9".encode()
    return head + unit * ((size - len(head) - len(tail)) // len(unit)) + tail


class BigPeer(Peer):
    """A peer for large lines: the line is written while a thread reads the answer."""

    def round_trip(self, line):
        got = []

        def read_answer():
            data = b""
            while not data.endswith(b"\n"):
                chunk = os.read(self.proc.stdout.fileno(), 1 << 20)
                if not chunk:
                    break
                data += chunk
            got.append(data)

        start = time.perf_counter()
        reader = threading.Thread(target=read_answer)
        reader.start()
        os.write(self.proc.stdin.fileno(), line)
        reader.join()
        elapsed = time.perf_counter() - start
        assert got[0].endswith(b"\n"), got[0][:200]
        return elapsed


def large_requests():
    """Round trip of one large set-value line, against the baseline's for the same line."""
    for size, label, repeats in ((1 << 20, "1 MiB", 31), (64 << 20, "64 MiB", 5)):
        for escaped in (False, True):
            line = set_value_line(size, escaped)
            helper, baseline = BigPeer(WISTREL), BigPeer(BASELINE)
            th, tb = [], []
            for _ in range(repeats):
                th.append(helper.round_trip(line))
                tb.append(baseline.round_trip(line))
            helper.close()
            baseline.close()
            mh, mb = statistics.median(th) * 1e3, statistics.median(tb) * 1e3
            kind = "escaped \\u00e9" if escaped else "plain UTF-8"
            report(f"set-value round trip, {label} line, {kind}, median", mh, "ms", mb)
            ratio = mh / mb
            report(f"  ratio to baseline", ratio, "x", None, "under 3", ratio < 3)


def peak_resident_mib(binary, line, answered=True):
    """The helper's own peak resident memory (VmHWM) after handling `line`, read while it still
    runs: the rusage of a child forked from this script would count this script's memory too."""
    proc = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    proc.stderr.readline()  # ready
    writer = threading.Thread(target=lambda: proc.stdin.write(line))
    writer.start()
    stream = proc.stdout if answered else proc.stderr
    # A pipe gives at most 64 KiB a read: bytes concatenated anew each time would copy the
    # growing answer a thousand times over.
    got = bytearray()
    while not got.endswith(b"\n"):
        chunk = os.read(stream.fileno(), 1 << 20)
        assert chunk, "no answer"
        got += chunk
    got = bytes(got)
    writer.join()
    peak_kib = next(int(field.split()[1]) for field in open(f"/proc/{proc.pid}/status")
                    if field.startswith("VmHWM:"))
    proc.stdin.close()
    proc.wait()
    return peak_kib / 1024, got


def large_memory():
    """Peak resident memory for one 64 MiB line of each kind."""
    size = 64 << 20
    lines = {
        "long text": lambda: set_value_line(size, False),
        "long echoed id": lambda: b'{"cmd":"check-permission","id":"' + b"i" * (size - 34) + b'"}\n',
        "invalid JSON (unterminated string)":
            lambda: b'{"cmd":"check-permission","id":"' + b"i" * (size - 34) + b"\n",
    }
    limit = 3 * 64 + 16
    for name, make in lines.items():
        answered = not name.startswith("invalid")
        peak_mib, got = peak_resident_mib(WISTREL, make(), answered)
        if answered:
            assert got.count(b"\n") == 1 and json.loads(got)["ok"] is not None, got[:200]
        else:
            assert got.startswith(b"wistrel: invalid json: "), got[:200]
        report(f"peak resident memory, one 64 MiB line, {name}", peak_mib, "MiB", None,
               f"under {limit} MiB", peak_mib < limit)


def memory_after_large():
    """Resident memory once a 64 MiB request is done and the input has been quiet for a while: the
    heap gives its pages back (within a few seconds; read until then)."""
    helper = BigPeer(WISTREL)
    helper.round_trip(set_value_line(64 << 20, False))

    def rss_kib():
        return next(int(line.split()[1]) for line in open(f"/proc/{helper.proc.pid}/status")
                    if line.startswith("VmRSS:"))

    deadline = time.monotonic() + 5
    rss = rss_kib()
    while rss >= 16 * 1024 and time.monotonic() < deadline:
        time.sleep(0.1)
        rss = rss_kib()
    helper.close()
    report("resident memory 5 s at most after one 64 MiB line", rss / 1024, "MiB", None,
           "under 16 MiB", rss < 16 * 1024)


def round_trips():
    line = b'{"id":"1","cmd":"check-permission"}\n'
    helper, baseline = Peer(WISTREL), Peer(BASELINE)
    th, tb = [], []
    for _ in range(5000):
        th.append(helper.round_trip(line))
        tb.append(baseline.round_trip(line))
    helper.close()
    baseline.close()
    mh, mb = statistics.median(th) * 1e6, statistics.median(tb) * 1e6
    report("sequential round trip, median", mh, "us", mb)
    ratio = mh / mb
    report("round-trip median ratio to baseline", ratio, "x", None, "under 3", ratio < 3)


def idle():
    proc = subprocess.Popen([WISTREL], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)
    proc.stderr.readline()  # ready

    def cpu_ms():
        fields = open(f"/proc/{proc.pid}/stat").read().rsplit(")", 1)[1].split()
        ticks = int(fields[11]) + int(fields[12])  # utime + stime
        return ticks * 1000 / os.sysconf("SC_CLK_TCK")

    before = cpu_ms()
    time.sleep(5)  # a benchmark, not a test: measuring what an idle helper costs
    used = cpu_ms() - before
    rss_kib = next(int(line.split()[1]) for line in open(f"/proc/{proc.pid}/status")
                   if line.startswith("VmRSS:"))
    proc.stdin.close()
    proc.wait()
    report("CPU used while idle for 5 s", used, "ms", None, "under 5 ms", used < 5)
    report("resident memory while idle", rss_kib / 1024, "MiB", None, "under 8 MiB",
           rss_kib < 8 * 1024)


if __name__ == "__main__":
    if len(sys.argv) > 3:  # only the named parts
        for part in sys.argv[3:]:
            globals()[part]()
        sys.exit(0)
    framing()
    pipelined()
    round_trips()
    large_requests()
    large_memory()
    memory_after_large()
    idle()

"""Whole-process figures of the wistrel helper, each printed next to the baseline program
measured in the same run (bench/baseline.cpp: reads lines, writes one fixed line per line).

usage: process_bench.py WISTREL BASELINE
"""

import json
import os
import statistics
import subprocess
import sys
import threading
import time

WISTREL, BASELINE = sys.argv[1], sys.argv[2]


def report(name, value, unit, baseline=None, target=None, ok=None):
    line = f"{name}: {value:.3f} {unit}"
    if baseline is not None:
        line += f"  (baseline {baseline:.3f} {unit})"
    if target is not None:
        line += f"  [{target}: {'ok' if ok else 'OVER TARGET'}]"
    print(line, flush=True)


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
    t64, out64, usage = timed_rusage(WISTREL, large)
    assert json.loads(out64)["id"] == "big", out64[:200]
    b16, _, _ = timed_rusage(BASELINE, small)
    b64, _, _ = timed_rusage(BASELINE, large)
    report("one 16 MiB line", t16, "s", b16)
    report("one 64 MiB line", t64, "s", b64)
    ratio = t64 / t16
    report("64 MiB / 16 MiB time ratio", ratio, "x", b64 / b16, "under 5", ratio < 5)
    peak_mib = usage.ru_maxrss / 1024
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
    framing()
    pipelined()
    round_trips()
    idle()

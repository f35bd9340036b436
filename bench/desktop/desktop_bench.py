"""Figures of the wistrel helper on a private headless desktop with the fixture application, each
next to a baseline measured in the same run.

- get-focused round trip through the executable (the request written, the JSON answer read and
  parsed), against pyatspi_peer.py, a long-running Python process doing the same reads, in
  alternating rounds: median and p90 of each, and their ratio.
- A focus watch at the default interval on an unchanged field: CPU time per second of wall time,
  for texts of several lengths (the helper's, and the application's answering it).
- The helper idle on the desktop: CPU time and resident memory.

usage: desktop_bench.py BUILD_DIR [--rounds N] [--seconds S]
Runs with Debian's /usr/bin/python3 (pyatspi for the peer). CPU time is read from
/proc/PID/schedstat (nanoseconds on a CPU).
"""

import argparse
import json
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))

from desktop import Desktop, LineProcess, desktop_python, wait_for  # noqa: E402

PEER = os.path.join(HERE, "pyatspi_peer.py")


def report(name, value, unit, baseline=None, target=None, ok=None):
    line = f"{name}: {value:.3f} {unit}"
    if baseline is not None:
        line += f"  (baseline {baseline:.3f} {unit})"
    if target is not None:
        line += f"  [{target}: {'ok' if ok else 'OVER TARGET'}]"
    print(line, flush=True)


def cpu_seconds(pid):
    with open(f"/proc/{pid}/schedstat") as f:
        return int(f.read().split()[0]) / 1e9


def resident_mib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) / 1024
    return 0.0


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


class Timed:
    """Writes one line to a line process and reads its one answer line, timed."""

    def __init__(self, proc, reader):
        self.proc = proc
        self.reader = reader

    def round_trip(self, line):
        start = time.perf_counter()
        os.write(self.proc.stdin.fileno(), line)
        answer = json.loads(self.reader.line())
        elapsed = time.perf_counter() - start
        if answer.get("ok") is not True:
            raise AssertionError(f"{line!r} -> {answer}")
        return elapsed, answer


def get_focused(desk, app, rounds):
    helper = desk.helper()
    peer = LineProcess(desk, [desktop_python(), PEER], "pyatspi_peer")
    ours, theirs = Timed(helper.proc, helper.stdout), Timed(peer.proc, peer.stdout)
    app.set_text("entry", "Café crème 😀 naïve, a field of ordinary length")
    app.focus("entry")
    app.select("entry", 5, 10)
    line = b'{"id":"b","cmd":"get-focused"}\n'
    # Both see the same field before any timing counts.
    wait_for(lambda: ours.round_trip(line)[1]["data"].get("selLength") == 5)
    _, answer = ours.round_trip(line)
    _, peer_answer = theirs.round_trip(line)
    assert answer["data"]["value"] == peer_answer["data"]["value"], (answer, peer_answer)
    for _ in range(50):
        ours.round_trip(line)
        theirs.round_trip(line)
    t_ours, t_theirs = [], []
    for i in range(rounds):
        # Alternating who goes first, so neither always runs on a warmer cache.
        if i % 2:
            t_ours.append(ours.round_trip(line)[0])
            t_theirs.append(theirs.round_trip(line)[0])
        else:
            t_theirs.append(theirs.round_trip(line)[0])
            t_ours.append(ours.round_trip(line)[0])
    m_ours, m_theirs = statistics.median(t_ours) * 1e3, statistics.median(t_theirs) * 1e3
    p_ours, p_theirs = percentile(t_ours, 0.9) * 1e3, percentile(t_theirs, 0.9) * 1e3
    report(f"get-focused round trip, median of {rounds}", m_ours, "ms", m_theirs,
           "at most 1.5 ms", m_ours <= 1.5)
    report("get-focused round trip, p90", p_ours, "ms", p_theirs)
    speedup = m_theirs / m_ours
    report("get-focused speed-up over the pyatspi peer (median)", speedup, "x", None,
           "at least 1.25", speedup >= 1.25)
    peer.close()
    helper.close()


def watch_cpu(desk, app, seconds):
    app.focus("view")  # a multi-line field: an entry holds at most 65535 bytes
    lengths = (20, 1000, 10000, 100000)
    per_length = []
    for length in lengths:
        text = ("abcdé😀 fgh " * (length // 11 + 1))[:length]
        app.set_text("view", text)
        app.select("view", 3, 3)
        helper = desk.helper()
        helper.request("watch-focused")
        event = helper.wait_event("focused")
        assert event["valueLen"] == len(text), event
        helper_before, app_before = cpu_seconds(helper.pid), cpu_seconds(app.pid)
        wall_before = time.monotonic()
        # The measurement: the watch runs on an unchanged field for this long.
        time.sleep(seconds)
        wall = time.monotonic() - wall_before
        used = (cpu_seconds(helper.pid) - helper_before) / wall
        app_used = (cpu_seconds(app.pid) - app_before) / wall
        helper.request("stop-watch")
        assert not helper.events, f"events on an unchanged field: {helper.events}"
        helper.close()
        per_length.append(used)
        report(f"focus watch, {length}-character field: helper CPU per wall second",
               used * 100, "% of a core", None, "under 1%", used < 0.01)
        report(f"focus watch, {length}-character field: application CPU per wall second",
               app_used * 100, "% of a core")
    report(f"focus watch CPU growth, {lengths[-1]} / {lengths[0]} characters",
           per_length[-1] / per_length[0], "x")


def idle(desk, seconds):
    helper = desk.helper()
    helper.request("check-permission")
    helper.request("get-focused")
    before = cpu_seconds(helper.pid)
    wall_before = time.monotonic()
    time.sleep(seconds)  # the measurement: an idle helper on the desktop
    wall = time.monotonic() - wall_before
    used_ms = (cpu_seconds(helper.pid) - before) * 1e3
    report(f"idle helper on the desktop: CPU over {wall:.1f} s", used_ms, "ms", None,
           "under 1 ms", used_ms < 1)
    report("idle helper on the desktop: resident memory", resident_mib(helper.pid), "MiB")
    helper.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=5.0)
    options = parser.parse_args()
    os.environ["WISTREL_BUILD"] = os.path.abspath(options.build)
    with Desktop() as desk:
        app = desk.start_app()
        get_focused(desk, app, options.rounds)
        watch_cpu(desk, app, options.seconds)
        idle(desk, options.seconds)


if __name__ == "__main__":
    main()

"""Figures of the wistrel helper on a private headless desktop with the fixture application, each
next to a baseline measured in the same run.

- get-focused round trip through the executable (the request written, the JSON answer read and
  parsed), against pyatspi_peer.py, a long-running Python process doing the same reads, in
  alternating rounds: median and p90 of each, and their ratio.
- A focus watch at the default interval on an unchanged field: CPU time per second of wall time,
  for texts of several lengths (the helper's, and the application's answering it).
- One selection check: from the release of a real drag (XTest; taken as midway between asking
  for it and the answer that the X server has it) to the selection event, minus the fixed 80 ms
  between the release and the check, with the D-Bus method calls the helper
  sent for it; against the peer doing the same reads (focused element, selection, its rectangle,
  the text for the context, the window's title) with its D-Bus calls, in the same rounds. The
  helper's figure also holds what the peer's does not: the release reaching the helper through
  the X server, its handler, and the loop's timer, which wakes on the millisecond.
- copy-selection: from the request to the answer, the fixture application's text selected;
  against the application's own copy seen from outside (Control+C through XTest, then reading
  the clipboard until it holds the selection), in the same rounds.
- paste-fallback: from the request until the fixture's entry holds the text; against the
  application's own paste (a peer's text on the clipboard, Control+V through XTest, until the
  entry holds it), in the same rounds.
- The helper idle on the desktop: CPU time and resident memory; and, over the same seconds with
  no input, an idle helper beside one watching the selection and one watching the selection and
  the focused field.
- The same get-focused round trip and focus watch (on a 100,000-character text) in a GTK 4 and a
  Qt 5 text editor (gnome-text-editor, featherpad), where they are installed; the peer walks
  their trees, which cannot be searched in one call.

usage: desktop_bench.py BUILD_DIR [--rounds N] [--seconds S] [--check-rounds N]
Runs with Debian's /usr/bin/python3 (pyatspi for the peer). CPU time is read from
/proc/PID/schedstat (nanoseconds on a CPU). D-Bus method calls are counted by
BUILD_DIR/bench/libdbus_count.so, preloaded into the helper and the peer.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from desktop import (Desktop, LineProcess, desktop_python, has_selection, selected,  # noqa: E402
                     tool, wait_for)
from figures import report  # noqa: E402

PEER = os.path.join(HERE, "pyatspi_peer.py")
CHECK_DELAY = 0.080  # seconds the helper waits after a release before it checks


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


class CallCounts:
    """D-Bus method calls of processes started with env(name): libdbus_count.so keeps each
    process's count in a file of its own, read here at any moment."""

    def __init__(self, desk, build):
        self.library = os.path.join(build, "bench", "libdbus_count.so")
        if not os.path.exists(self.library):
            raise RuntimeError(f"{self.library} is not built")
        self.dir = desk.dir

    def path(self, name):
        return os.path.join(self.dir, f"dbus-calls.{name}")

    def env(self, name):
        return {"LD_PRELOAD": self.library, "DBUS_COUNT_FILE": self.path(name)}

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return int.from_bytes(f.read(8), sys.byteorder)


def summary(name, ours, theirs):
    """Reports the median and p90 of two lists of seconds in ms; returns the two medians."""
    m_ours, m_theirs = statistics.median(ours) * 1e3, statistics.median(theirs) * 1e3
    report(f"{name}, median of {len(ours)}", m_ours, "ms", m_theirs)
    report(f"{name}, p90", percentile(ours, 0.9) * 1e3, "ms", percentile(theirs, 0.9) * 1e3)
    return m_ours, m_theirs


def interleaved(ours, theirs, line, rounds, warmup):
    """Round trips of `line` through the helper and through the peer: `warmup` untimed ones of
    each, then `rounds` timed ones of each, taking turns at going first so that neither always
    runs on a warmer cache. Returns the two lists of seconds."""
    for _ in range(warmup):
        ours.round_trip(line)
        theirs.round_trip(line)
    t_ours, t_theirs = [], []
    for i in range(rounds):
        if i % 2:
            t_ours.append(ours.round_trip(line)[0])
            t_theirs.append(theirs.round_trip(line)[0])
        else:
            t_theirs.append(theirs.round_trip(line)[0])
            t_ours.append(ours.round_trip(line)[0])
    return t_ours, t_theirs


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
    t_ours, t_theirs = interleaved(ours, theirs, line, rounds, warmup=50)
    m_ours, m_theirs = statistics.median(t_ours) * 1e3, statistics.median(t_theirs) * 1e3
    p_ours, p_theirs = percentile(t_ours, 0.9) * 1e3, percentile(t_theirs, 0.9) * 1e3
    report(f"get-focused round trip, median of {rounds}", m_ours, "ms", m_theirs,
           "at most 0.75 ms", m_ours <= 0.75)
    report("get-focused round trip, p90", p_ours, "ms", p_theirs)
    speedup = m_theirs / m_ours
    report("get-focused speed-up over the pyatspi peer (median)", speedup, "x", None,
           "at least 2.5", speedup >= 2.5)
    peer.close()
    helper.close()


def selection_check(desk, app, build, rounds, warmup=5):
    counts = CallCounts(desk, build)
    helper = desk.helper(env=counts.env("helper"))
    peer = LineProcess(desk, [desktop_python(), PEER], "pyatspi_peer", env=counts.env("peer"))
    theirs = Timed(peer.proc, peer.stdout)
    user = desk.input()
    # The host is this process: never frontmost, so every selection counts.
    helper.request("watch-selection", ownerPid=os.getpid())
    app.focus("view")
    x, y, _, _ = app.widget("view")["rect"]
    t_ours, t_theirs, calls_ours, calls_theirs = [], [], [], []
    for i in range(warmup + rounds):
        app.select("view", 0, 0)  # a press on selected text would drag it instead
        # Presses 20 pixels apart one after the other: never a double click.
        user.move(x + 4 + (i % 2) * 20, y + 8)
        user.down()
        helper.wait_event("selection-cleared")  # the press is handled
        user.move(x + 150 - (i % 3) * 10, y + 8, steps=6)
        app.wait_state(lambda s: has_selection(s, "view"), what="the drag's selection")
        before = counts.read("helper")
        # The release happens between the request and xdrive's answer that the server has it.
        sent = time.perf_counter()
        user.up()
        released = (sent + time.perf_counter()) / 2
        event = helper.wait_event("selection")
        elapsed = time.perf_counter() - released - CHECK_DELAY
        calls = counts.read("helper") - before
        text = selected(app.state(), "view")
        if event["text"] != text:
            raise AssertionError(f"the event {event} is not the selection {text!r}")
        before = counts.read("peer")
        peer_elapsed, answer = theirs.round_trip(b'{"id":"s","cmd":"selection"}\n')
        peer_calls = counts.read("peer") - before
        if answer["data"]["text"] != text or answer["data"]["context"] != event["context"]:
            raise AssertionError(f"the peer read {answer}, the helper {event}")
        if i >= warmup:
            t_ours.append(elapsed)
            t_theirs.append(peer_elapsed)
            calls_ours.append(calls)
            calls_theirs.append(peer_calls)
    m_ours, m_theirs = summary("selection check, release to event minus 80 ms", t_ours, t_theirs)
    report("selection check speed-up over the pyatspi peer (median)", m_theirs / m_ours, "x")
    report("selection check: D-Bus method calls (median)", statistics.median(calls_ours),
           "calls", statistics.median(calls_theirs))
    report("selection check: D-Bus method calls (most)", max(calls_ours), "calls",
           max(calls_theirs))
    user.close()
    peer.close()
    helper.close()


def copy_against_own(helper, user, app, clipboard, set_clipboard, rounds, warmup=3, prefix=""):
    """copy-selection from the request to the answer, the fixture's view selected, against the
    application's own copy seen from outside (Control+C, then the clipboard read until it holds
    the selection), in the same rounds. clipboard() reads the clipboard's text (None when it has
    none); set_clipboard(text) gives the user's clipboard a text of its own."""
    app.focus("view")
    app.select("view", 0, 20)
    text = selected(app.state(), "view")
    t_ours, t_theirs = [], []
    for i in range(warmup + rounds):
        set_clipboard(f"before {i}")
        wait_for(lambda: clipboard() == f"before {i}", what="the user's clipboard in place")
        start = time.perf_counter()
        answer = helper.request("copy-selection")
        elapsed = time.perf_counter() - start
        if answer.get("data", {}).get("text") != text:
            raise AssertionError(f"copy-selection answered {answer}, the selection is {text!r}")
        # The user's clipboard is given back (on Wayland, a moment after the answer).
        wait_for(lambda: clipboard() == f"before {i}", what="the user's clipboard given back")
        # The same copy by hand: the stroke, then the clipboard read until it holds the text.
        set_clipboard(f"again {i}")
        wait_for(lambda: clipboard() == f"again {i}", what="the user's clipboard in place")
        start = time.perf_counter()
        user.key("ctrl+c")
        wait_for(lambda: clipboard() == text, interval=0, what="the application's copy")
        by_hand = time.perf_counter() - start
        if i >= warmup:
            t_ours.append(elapsed)
            t_theirs.append(by_hand)
    m_ours, m_theirs = summary(f"{prefix}copy-selection, request to answer (baseline: the stroke "
                               "and reading until copied)", t_ours, t_theirs)
    report(f"{prefix}copy-selection over the application's own copy (median)", m_ours / m_theirs,
           "x")


def paste_against_own(helper, user, app, clipboard, own_clipboard, rounds, warmup=3, prefix=""):
    """paste-fallback from the request until the fixture's entry holds the text (its answer comes
    before its stroke, which it sends 40 ms later), against the application's own paste: a peer
    puts the text on the clipboard, Control+V, until the entry holds it; in the same rounds.
    clipboard() reads the clipboard's text; own_clipboard(text) makes a peer its owner with text."""
    app.set_text("entry", "")
    app.focus("entry")

    def entry_focused():
        answer = helper.request("get-focused")
        return answer["ok"] and answer["data"]["pid"] == app.pid and \
            answer["data"]["role"] == "AXTextField"

    wait_for(entry_focused, what="the entry focused, seen by the helper")

    def entry():
        return app.widget("entry")["text"]

    t_ours, t_theirs, refused = [], [], 0
    i = 0
    while i < warmup + rounds:
        users = f"the user's {i}"
        own_clipboard(users)
        wait_for(lambda: clipboard() == users, what="the user's clipboard in place")
        app.set_text("entry", "")
        text = f"pasted by the helper {i} ✓"
        start = time.perf_counter()
        answer = helper.request("paste-fallback", text=text)
        if answer.get("error") == "focus-unreadable":
            # On a loaded machine the application can be slower to tell its focus than the
            # helper waits for it: the helper then refuses and touches nothing. Counted, the
            # round made again; a helper that never reads the focus fails below.
            if clipboard() != users or entry() != "":
                raise AssertionError(f"a refused paste touched {clipboard()!r} {entry()!r}")
            refused += 1
            if refused > 5 + (warmup + rounds) // 5:
                raise AssertionError(f"paste-fallback refused {refused} times: {answer}")
            continue
        if answer.get("data") != {"method": "paste"}:
            raise AssertionError(f"paste-fallback answered {answer}")
        wait_for(lambda: entry() == text, interval=0, what="the helper's paste in the entry")
        elapsed = time.perf_counter() - start
        wait_for(lambda: clipboard() == users, what="the user's clipboard given back")
        # The same paste by hand: a peer's text on the clipboard, the stroke, the entry read.
        app.set_text("entry", "")
        text = f"pasted by hand {i} ✓"
        start = time.perf_counter()
        own_clipboard(text)
        user.key("ctrl+v")
        wait_for(lambda: entry() == text, interval=0, what="the application's own paste")
        by_hand = time.perf_counter() - start
        if i >= warmup:
            t_ours.append(elapsed)
            t_theirs.append(by_hand)
        i += 1
    m_ours, m_theirs = summary(f"{prefix}paste-fallback, request to the text in the field, with "
                               "its 40 ms before the stroke (baseline: a peer's text on the "
                               "clipboard, the stroke, until pasted)", t_ours, t_theirs)
    report(f"{prefix}paste-fallback over the application's own paste (median)", m_ours / m_theirs,
           "x")
    report(f"{prefix}paste-fallback refused for a focus it could not read (made again)", refused,
           "requests")


class X11Clipboard:
    """The X11 clipboard through clip_peer: a reader, and a peer that owns it with a text."""

    def __init__(self, desk):
        self.reader = LineProcess(desk, [tool("CLIP_PEER", "tests/desktop/clip_peer")], "clip_peer")
        self.owner = LineProcess(desk, [tool("CLIP_PEER", "tests/desktop/clip_peer")], "clip_peer")

    def read(self):
        answer = self.reader.call_raw("read CLIPBOARD UTF8_STRING")
        return bytes.fromhex(answer["hex"]).decode() if answer.get("ok") else None

    def own(self, text):
        self.owner.call(f"own CLIPBOARD UTF8_STRING={text.encode().hex()}")

    def close(self):
        self.owner.close()
        self.reader.close()


def copy_selection(desk, app, rounds, warmup=3):
    helper = desk.helper()
    user = desk.input()
    clip = X11Clipboard(desk)
    copy_against_own(helper, user, app, clip.read, app.set_clipboard, rounds, warmup)
    paste_against_own(helper, user, app, clip.read, clip.own, rounds, warmup)
    clip.close()
    user.close()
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


def idle_watching(make_helper, app, seconds, prefix=""):
    """Three helpers over the same seconds with no input: one idle, one watching the selection,
    one watching the selection and the focused field (the fixture's entry focused and
    unchanged); the CPU time of each. None may report anything meanwhile."""
    app.set_text("entry", "an unchanged field")
    app.focus("entry")
    app.select("entry", 0, 0)
    app.wait_state(lambda s: s["focus"] == "entry", what="the entry focused")
    plain = make_helper()
    plain.request("check-permission")
    plain.request("get-focused")
    selection = make_helper()
    selection.request("watch-selection", ownerPid=os.getpid())
    both = make_helper()
    both.request("watch-selection", ownerPid=os.getpid())
    both.request("watch-focused")
    event = both.wait_event("focused")
    if event.get("role") != "AXTextField" or event.get("valueLen") != 18:
        raise AssertionError(f"the watch reported {event}, not the fixture's entry")
    helpers = (plain, selection, both)
    before = [cpu_seconds(h.pid) for h in helpers]
    wall_before = time.monotonic()
    time.sleep(seconds)  # the measurement: the helpers on a desktop where nothing happens
    wall = time.monotonic() - wall_before
    used = [(cpu_seconds(h.pid) - b) * 1e3 for h, b in zip(helpers, before)]
    both.request("stop-watch")
    for helper in (selection, both):
        helper.request("stop-selection")
    for helper in helpers:
        if helper.events:
            raise AssertionError(f"events with no input: {helper.events}")
    report(f"{prefix}idle helper watching the selection: CPU over {wall:.1f} s (baseline: an "
           "idle helper without watches beside it)", used[1], "ms", used[0])
    report(f"{prefix}idle helper watching the selection and the focused field: CPU over "
           f"{wall:.1f} s (baseline: an idle helper without watches)", used[2], "ms", used[0])
    report(f"{prefix}idle helper watching the selection and the focused field: CPU per wall "
           "second", used[2] / wall / 10, "% of a core", used[0] / wall / 10)
    for helper in reversed(helpers):
        helper.close()


EDITORS = (("GTK 4", ["gnome-text-editor", "--standalone"]),
           ("Qt 5", ["featherpad", "--standalone"]))


def editor(desk, toolkit, argv, rounds, seconds):
    """get-focused against the peer, and the focus watch on 100,000 characters, in an editor of
    another toolkit, started on the desktop and ended after."""
    if shutil.which(argv[0]) is None:
        print(f"{toolkit} editor ({argv[0]}): not installed, not measured", flush=True)
        return
    proc = desk.spawn(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    helper = desk.helper()
    peer = LineProcess(desk, [desktop_python(), PEER], "pyatspi_peer")
    try:
        ours, theirs = Timed(helper.proc, helper.stdout), Timed(peer.proc, peer.stdout)
        line = b'{"id":"b","cmd":"get-focused"}\n'

        def in_editor():
            answer = helper.request("get-focused")
            return answer["ok"] and answer["data"]["pid"] == proc.pid

        wait_for(in_editor, deadline=60, what=f"the {toolkit} editor's text focused")
        helper.request("set-value", text="Café crème 😀 naïve, a field of ordinary length")
        wait_for(lambda: theirs.round_trip(line)[1]["data"].get("value", "").startswith("Café"),
                 what="the peer reading the editor")
        t_ours, t_theirs = interleaved(ours, theirs, line, rounds, warmup=20)
        m_ours, m_theirs = summary(f"{toolkit} editor: get-focused round trip", t_ours, t_theirs)
        report(f"{toolkit} editor: get-focused speed-up over the pyatspi peer (median)",
               m_theirs / m_ours, "x")

        length = 100000
        text = ("abcdé😀 fgh " * (length // 11 + 1))[:length]
        written = helper.request("set-value", text=text)
        # The editor's own use of the CPU with that text and no watch: the baseline of its figure
        # under the watch (a GTK 4 editor keeps a core busy with a long line by itself).
        app_before, wall_before = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(seconds)  # the measurement: the editor alone
        app_alone = (cpu_seconds(proc.pid) - app_before) / (time.monotonic() - wall_before)
        helper.request("watch-focused")
        try:
            helper.wait_event(lambda e: e.get("event") == "focused" and e["valueLen"] == len(text),
                              deadline=30, what="the long text watched")
        except AssertionError:
            # On a loaded machine a toolkit can take longer than the reply bound to hand over
            # a long text at every look: the watch then has nothing to report, and there is no
            # watch on an unchanged text to measure. Said, not judged.
            helper.request("stop-watch")
            print(f"{toolkit} editor: focus watch, {length}-character text: not measured, the "
                  f"watch reported no such text within 30 s (set-value answered "
                  f"{written.get('error') or 'ok'})",
                  flush=True)
            return
        helper_before, app_before = cpu_seconds(helper.pid), cpu_seconds(proc.pid)
        wall_before = time.monotonic()
        time.sleep(seconds)  # the measurement: the watch on an unchanged text
        wall = time.monotonic() - wall_before
        used = (cpu_seconds(helper.pid) - helper_before) / wall
        app_used = (cpu_seconds(proc.pid) - app_before) / wall
        helper.request("stop-watch")
        # A toolkit that takes longer than the reply bound to hand over a long text is left alone
        # for a while, and the watch reports the focus lost meanwhile: counted, not judged.
        events = [e for e in helper.events if e.get("event") in ("focused", "focus-lost")]
        report(f"{toolkit} editor: focus watch, {length}-character text: events on the unchanged "
               "text", len(events), "events")
        report(f"{toolkit} editor: focus watch, {length}-character text: helper CPU per wall "
               "second", used * 100, "% of a core", None, "under 1%", used < 0.01)
        report(f"{toolkit} editor: focus watch, {length}-character text: application CPU per "
               "wall second (baseline: the editor with that text and no watch)", app_used * 100,
               "% of a core", app_alone * 100)
    finally:
        peer.close()
        helper.close()
        if proc.poll() is None:
            proc.kill()
        proc.wait()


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
    parser.add_argument("--check-rounds", type=int, default=100)
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    os.environ["WISTREL_BUILD"] = build
    with Desktop() as desk:
        app = desk.start_app()
        get_focused(desk, app, options.rounds)
        selection_check(desk, app, build, options.check_rounds)
        copy_selection(desk, app, options.check_rounds)
        watch_cpu(desk, app, options.seconds)
        idle(desk, options.seconds)
        idle_watching(desk.helper, app, options.seconds)
        for toolkit, argv in EDITORS:
            editor(desk, toolkit, argv, options.rounds, options.seconds)


if __name__ == "__main__":
    main()

"""The user's typing on the headless Wayland desktop while the helper hears the keys, against the
same typing while it does not, in alternating rounds of the same run.

While a selection watch runs, the helper's keystroke listener is registered with the
accessibility registry, and the registry waits for its answer before the application may act on
each key (GTK 3 forwards every press and release). A round types one burst of keys through the
session's keyboard into the fixture's entry and measures from the request to type it until the
entry holds the whole burst (every key, in order: a round that loses or reorders one fails).
Baseline rounds run with the watch stopped (no listener registered), measured ones with it
running: median and p90 of each, and their ratio.

usage: wayland_typing_bench.py BUILD_DIR [--rounds N]
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "desktop"))
sys.path.insert(0, os.path.join(ROOT, "tests", "wayland"))
sys.path.insert(0, os.path.join(ROOT, "bench"))

from figures import report  # noqa: E402

BURST = "the quick brown fox jumps over the lazy dog 0123456789 " * 2


def percentile(values, fraction):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(fraction * len(ordered)))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--rounds", type=int, default=40)
    args = parser.parse_args()
    for name, path in (("WISTREL_BIN", "wistrel"), ("WDRIVE", "tests/wayland/wdrive"),
                       ("FIXTURE_APP", "tests/desktop/fixture_app")):
        os.environ.setdefault(name, os.path.join(args.build, path))
    from wayland_desktop import WaylandDesktop, sway_missing  # noqa: E402
    from desktop import Helper  # noqa: E402
    from test_wayland_commands import start_app  # noqa: E402
    if sway_missing():
        print(f"skipped: {sway_missing()}")
        return 0
    with WaylandDesktop() as desk:
        app = start_app(desk)
        user = desk.input()
        helper = Helper(desk)
        app.focus("entry")
        times = {False: [], True: []}
        try:
            for index in range(2 * args.rounds):
                watching = index % 2 == 1
                if watching:
                    answer = helper.request("watch-selection", ownerPid=os.getpid())
                    assert answer["data"] == {"watching": True}, answer
                app.set_text("entry", "")
                app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "" and s["active"],
                               what="the entry emptied")
                start = time.monotonic()
                user.type(BURST)
                app.wait_state(lambda s: s["widgets"]["entry"]["text"] == BURST,
                               what="the whole burst in the entry", deadline=60)
                times[watching].append(time.monotonic() - start)
                if watching:
                    assert helper.request("stop-selection")["ok"]
        finally:
            helper.close()
            user.close()
            app.close()
    keys = 2 * len(BURST)  # a press and a release each
    for watching, name in ((False, "no listener"), (True, "listener registered")):
        values = times[watching]
        print(f"typing {keys} key events, {name}: median {statistics.median(values) * 1000:.1f} ms, "
              f"p90 {percentile(values, 0.9) * 1000:.1f} ms over {len(values)} rounds")
    report("typing while the keys are heard (median, ratio to no listener)",
           statistics.median(times[True]) / statistics.median(times[False]), "x", baseline=1.0)
    return 0


if __name__ == "__main__":
    sys.exit(main())

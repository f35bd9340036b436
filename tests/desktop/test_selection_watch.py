"""The built helper watching selections on a private X11 desktop: the user's gestures, made with
real input through XTest, against what the fixture application really selected. The cases every
desktop has are in selection_cases.py; here they run with what X11 tells besides (the pointer, the
press, the window's frame), and the cases of the raw input only X11 gives follow.

Each gesture case gets a fresh application and a fresh helper, so no click of an earlier case
counts towards the click count of a later one (the toolkit takes a press soon after a double
click for the third click of a triple click, wherever it is). Pointer input may reach the
application after key input sent later (the window manager holds the pointer while it decides
about a click), so every step waits for the state it expects.
"""

import json
import os
import signal
import subprocess
import unittest

from desktop import DEADLINE, Desktop, desktop_python, has_selection, selected, wait_for
from selection_cases import SelectionCases
from test_clipboard import USER, ClipPeer

SECRET = "s3cret"


def published_click_settings(desk):
    """GTK's double-click time and distance on the desktop, as strings: what it publishes."""
    probe = ("import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk; "
             "s = Gtk.Settings.get_default(); "
             "print(s.props.gtk_double_click_time, s.props.gtk_double_click_distance)")
    return subprocess.run([desktop_python(), "-c", probe], env=desk.env, capture_output=True,
                          text=True).stdout.split()


class WatchingTest(unittest.TestCase):
    """One desktop for the class; a fresh application and a fresh watching helper per test."""

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        cls.user = cls.desk.input()

    def setUp(self):
        self.app = self.desk.start_app()
        self.addCleanup(self.app.close)
        self.helper = self.watching_helper()

    def watching_helper(self):
        helper = self.desk.helper()
        self.addCleanup(helper.close)
        # The host is this test's process: never frontmost, so every selection counts.
        answer = helper.request("watch-selection", ownerPid=os.getpid())
        self.assertEqual(answer["data"], {"watching": True})
        return helper

    def selection(self, text, deadline=DEADLINE):
        """The first selection event with this text (earlier ones of a gesture are dropped)."""
        return self.helper.wait_event(
            lambda e: e.get("event") == "selection" and e["text"] == text, deadline,
            what=f"a selection of {text!r}")

    def cleared_at(self, x, y):
        return self.helper.wait_event(
            lambda e: e == {"event": "selection-cleared", "x": x, "y": y},
            what=f"selection-cleared at {x},{y}")

    def dragged_selection(self, widget, what=None, helper=None):
        """A drag's selection event, and the application's state once its selection is the one
        reported: the check runs after the release, when the application's selection is final
        (during the drag it grows)."""
        event = (helper or self.helper).wait_event("selection")
        self.assertTrue(event["text"], event)
        state = self.app.wait_state(lambda s: selected(s, widget) == event["text"],
                                    what=f"the application selecting {event['text']!r}")
        return event, state

    def cleared_on_drag(self, x1, x2, y, deadline=DEADLINE):
        """The press of a horizontal drag from x1 to x2: the helper reads the pointer when it
        handles the press, and a drag's pointer may already have moved on by then (a loaded
        machine), so the point lies anywhere on the drag's path."""
        event = self.helper.wait_event("selection-cleared", deadline)
        self.assertEqual(event["y"], y, event)
        self.assertTrue(x1 <= event["x"] <= x2, f"{event} off the drag from {x1} to {x2}")
        return event


class X11Selection:
    """What the X11 desktop gives the shared selection cases."""

    user_clipboard = USER
    user_text = USER["UTF8_STRING"]

    def clip_peer(self):
        return ClipPeer(self.desk)

    def check_offered_types(self, reader):
        targets = set(reader.call("targets CLIPBOARD")["targets"])
        self.assertLessEqual(set(USER), targets)

    def rect(self, widget):
        return self.app.widget(widget)["rect"]

    def check_pointer(self, event):
        # The pointer, read when the selection was checked, has not moved since.
        self.assertEqual((event["mx"], event["my"]), self.user.pointer(), event)

    def check_drag(self, event, press, release):
        (x1, y), (x2, _) = press, release
        pressed = self.cleared_on_drag(x1, x2, y)
        self.assertEqual((event["mx"], event["my"]), release)
        # The area runs from where the press was read to the release.
        self.assertEqual(event["area"], {"x": pressed["x"], "y": y,
                                         "w": max(1, x2 - pressed["x"]), "h": 1})

    def check_keyboard_area(self, event, state):
        # A keyboard selection's area is its window's frame.
        self.assertEqual([event["area"][k] for k in "xywh"], state["frame"])


class GestureTest(SelectionCases, X11Selection, WatchingTest):
    def test_a_double_click_selects_a_word_and_a_triple_click_a_line(self):
        # The helper counts clicks from the raw input: a second application's clicks are its
        # own, and a second helper's count is its own too.
        x, y, _, _ = self.app.widget("view")["rect"]
        line = self.app.widget("view")["text"].split("\n")[1]
        self.user.click(x + 12, y + 17 + 8, count=2)  # on "smile", the second line's first word
        self.app.wait_state(lambda s: selected(s, "view") == "smile", what="the word selected")
        self.expect_found(self.selection("smile"), "view")
        self.app.close()
        self.app = self.desk.start_app()
        self.helper.close()
        self.helper = self.watching_helper()
        self.user.click(x + 12, y + 17 + 8, count=3)
        state = self.app.wait_state(lambda s: selected(s, "view").rstrip("\n") == line,
                                    what="the line")
        event = self.selection(selected(state, "view"))
        self.expect_found(event, "view")
        self.assertEqual(event["context"], state["widgets"]["view"]["text"])

    def test_a_shift_click_extends_the_selection_from_the_caret(self):
        self.app.focus("entry")
        self.app.select("entry", 0, 0)
        x, y, w, h = self.app.widget("entry")["rect"]
        self.user.key_down("Shift_L")
        self.user.click(x + 70, y + h // 2)
        self.user.key_up("Shift_L")
        state = self.app.wait_state(lambda s: has_selection(s, "entry"),
                                    what="the selection extended")
        self.assertEqual(state["widgets"]["entry"]["start"], 0)
        self.expect_found(self.selection(selected(state, "entry")), "entry")

    def test_a_press_a_plain_key_and_a_scroll_each_clear(self):
        x, y = self.app.center("plain")
        self.user.click(x, y)
        self.cleared_at(x, y)
        self.user.move(x + 30, y - 40)
        self.user.scroll(0, 1)
        self.cleared_at(x + 30, y - 40)
        self.user.key("Escape")
        self.cleared_at(x + 30, y - 40)
        # Keys with Shift or Control held do not clear.
        self.user.key("shift+Left")
        self.user.key("ctrl+Right")
        self.user.scroll(0, -1)
        self.cleared_at(x + 30, y - 40)
        self.assertFalse([e for e in self.helper.events if e["event"] == "selection-cleared"])

    def test_dragging_the_window_by_its_title_bar(self):
        x, y, w, _ = self.app.state()["frame"]
        # As a hand's drag takes its time: the pointer moves once the helper has seen the press
        # (and measured the window under it), and the release comes once the window manager has
        # moved the window to where the pointer left it.
        self.user.move(x + w // 2, y + 8)
        self.user.down()
        self.cleared_at(x + w // 2, y + 8)
        self.user.move(x + w // 2 + 90, y + 8 + 50, steps=10, pace_ms=5)
        self.app.wait_state(lambda s: s["frame"][:2] == [x + 90, y + 50], what="the window moved")
        self.user.up()
        event = self.helper.wait_event("selection")
        self.assertEqual(event["gesture"], "window")
        self.assertEqual(event["pid"], self.app.pid)


class DesktopSettingsTest(unittest.TestCase):
    """A desktop whose settings daemon sets a long, wide double click: the helper counts clicks
    with the desktop's settings, as the applications do, also when they change while it
    watches."""

    def test_the_desktops_double_click_distance_and_time(self):
        # The distance when the watch starts: already the wide one, or the narrowest one, widened
        # while the helper watches.
        for distance_at_start in (40, 1):
            with self.subTest(distance_at_start=distance_at_start), Desktop() as desk:
                daemon = SettingsDaemon(desk, distance_at_start)
                app = desk.start_app()
                user = desk.input()
                helper = desk.helper()
                helper.request("watch-selection", ownerPid=os.getpid())
                daemon.publish(40)
                x, y, _, _ = app.widget("view")["rect"]
                # Two presses 18 pixels apart: one double click for this desktop, two clicks for
                # the toolkits' defaults (5 pixels) and for the narrow setting.
                user.click(x + 12, y + 17 + 8)
                user.click(x + 30, y + 17 + 8)
                app.wait_state(lambda s: selected(s, "view") == "smile", what="the word selected")
                event = helper.wait_event(lambda e: e.get("event") == "selection")
                self.assertEqual(event["text"], "smile")


class SettingsDaemon:
    """xsettingsd in the desktop's process group publishing a 2 s double click `distance` pixels
    wide; ended with the desktop or by close()."""

    def __init__(self, desk, distance):
        self.desk = desk
        self.config = os.path.join(desk.dir, "xsettingsd.conf")
        self.distance = None
        self.write(distance)
        self.proc = desk.spawn(["xsettingsd", "-c", self.config], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
        desk.track(self)
        self.wait_published()

    def write(self, distance):
        with open(self.config, "w") as f:
            f.write(f"Net/DoubleClickTime 2000\nNet/DoubleClickDistance {distance}\n")
        self.distance = distance

    def wait_published(self):
        wait_for(lambda: published_click_settings(self.desk) == ["2000", str(self.distance)],
                 what=f"a double-click distance of {self.distance} published")

    def publish(self, distance):
        """Changes the distance, as a user in the desktop's settings would (nothing when it is
        already that)."""
        if distance == self.distance:
            return
        self.write(distance)
        self.proc.send_signal(signal.SIGHUP)  # xsettingsd reads its file again
        self.wait_published()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(timeout=DEADLINE)


class PrivacyAndLifecycleTest(WatchingTest):
    def test_a_password_is_never_in_any_output(self):
        self.app.focus("password")
        self.user.key("ctrl+a")
        self.app.wait_state(lambda s: s["widgets"]["password"]["end"] == len(SECRET),
                            what="the password selected")
        x, y, w, h = self.app.widget("password")["rect"]
        self.user.click(x + 3, y + h // 2, count=2)
        self.user.drag(x + 2, y + h // 2, x + w - 2, y + h // 2)
        self.app.wait_state(lambda s: s["widgets"]["password"]["end"] == len(SECRET),
                            what="the password selected by the mouse")
        # The last gesture's check has run once a later keyboard selection is reported.
        self.app.focus("entry")
        self.app.select("entry", 0, 0)
        self.user.key("shift+End")
        self.selection(self.app.widget("entry")["text"])
        answer = self.helper.request("get-focused")
        lines = [json.dumps(e, ensure_ascii=False) for e in self.helper.events] + [
            json.dumps(answer, ensure_ascii=False)]
        for line in lines:
            self.assertNotIn(SECRET, line)
            self.assertNotIn("●" * 3, line)

    def test_nothing_after_stop_selection(self):
        # A second helper that keeps watching shows what the gestures would have brought.
        witness = self.watching_helper()
        self.helper.request("stop-selection")
        x, y, _, _ = self.app.widget("view")["rect"]
        self.user.drag(x + 4, y + 8, x + 120, y + 8)
        self.dragged_selection("view", helper=witness)
        self.user.scroll(0, 1)
        self.app.focus("entry")
        self.user.key("ctrl+a")
        self.app.wait_state(lambda s: selected(s, "entry") == s["widgets"]["entry"]["text"],
                            what="the entry selected")
        witness.wait_event(lambda e: e.get("event") == "selection"
                           and e["text"] == selected(self.app.state(), "entry"))
        # Watching again: the first event is the new gesture's, nothing older comes before it.
        self.assertEqual(self.helper.request("check-permission")["data"], {"trusted": True})
        self.helper.request("watch-selection", ownerPid=os.getpid())
        self.user.scroll(0, -1)
        px, py = self.user.pointer()
        self.cleared_at(px, py)
        self.assertEqual(self.helper.events, [])

    def test_the_helper_stays_responsive_while_the_application_is_stopped_or_quits(self):
        x, y, _, _ = self.app.widget("view")["rect"]
        os.kill(self.app.pid, signal.SIGSTOP)
        try:
            # The gesture's handlers and its check run into the stopped application; each
            # request is answered meanwhile, and the gesture's events still come.
            self.user.drag(x + 4, y + 8, x + 120, y + 8)
            self.cleared_on_drag(x + 4, x + 120, y + 8, deadline=5)
            for _ in range(3):
                self.assertEqual(self.helper.request("check-permission", deadline=5)["data"],
                                 {"trusted": True})
                self.helper.request("get-focused", deadline=5)
            self.user.scroll(0, 1)
            self.helper.wait_event(lambda e: e == {"event": "selection-cleared", "x": x + 120,
                                                   "y": y + 8}, deadline=5)
        finally:
            os.kill(self.app.pid, signal.SIGCONT)
        # Once it runs again its selections are reported again.
        self.app.wait_state(lambda s: has_selection(s, "view"), what="the late drag")
        self.app.focus("entry")
        self.app.select("entry", 0, 0)
        self.user.key("shift+End")
        self.selection(self.app.widget("entry")["text"])
        # An application quitting while its gesture is being checked.
        other = self.desk.start_app(title="Other")
        ox, oy, _, _ = other.widget("view")["rect"]
        self.user.drag(ox + 4, oy + 8, ox + 120, oy + 8)
        other.quit()
        self.assertEqual(self.helper.request("check-permission", deadline=5)["data"],
                         {"trusted": True})
        self.app.activate()
        self.app.wait_state(lambda s: s["active"], what="the first application in front again")
        self.app.select("entry", 1, 1)
        self.user.key("shift+End")
        self.selection(self.app.widget("entry")["text"][1:])


class HelperStrokesTest(WatchingTest):
    def test_copy_and_paste_strokes_reach_the_application_with_only_their_modifiers(self):
        self.app.set_text("entry", "copy me")
        self.app.focus("entry")
        self.app.select("entry", 0, 0)
        # The user selects with Shift and is still holding it when the host asks for a copy.
        self.user.key_down("Shift_L")
        for _ in range(4):
            self.user.key("Right")
        self.app.wait_state(lambda s: selected(s, "entry") == "copy", what="copy selected")
        self.selection("copy")
        self.assertTrue(self.helper.request("copy-selection")["ok"])
        self.app.wait_state(lambda s: s["copies"] == 1, what="Copy run by the helper's Control+C")
        self.assertEqual(self.helper.request("paste-fallback", text="pasted")["data"],
                         {"method": "paste"})
        # Paste runs at once; the text arrives when the clipboard's owner has answered.
        self.app.wait_state(lambda s: s["pastes"] == 1 and s["widgets"]["entry"]["text"] ==
                            "pasted me", what="Paste run by the helper's Control+V")
        # The user's Shift is still down for the application, and nothing else is.
        self.user.type("x")
        self.user.key_up("Shift_L")
        self.user.type("y")
        state = self.app.wait_state(lambda s: s["widgets"]["entry"]["text"].endswith("Xy me"),
                                    what="X typed with Shift, y without")
        self.assertEqual((state["copies"], state["pastes"]), (1, 1))


if __name__ == "__main__":
    unittest.main()

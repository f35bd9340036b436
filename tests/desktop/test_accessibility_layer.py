"""The helper's accessibility layer over the Linux desktop backend, driven through ax_probe, against
the fixture application: the menu bar and its Copy item as the copy-command probing reads them,
hit-testing, parents, windows, element equality, process ids and the running applications.
"""

import unittest

from desktop import Desktop, wait_for

ROLES = {"entry": ("AXTextField", None), "view": ("AXTextArea", None),
         "password": ("AXTextField", "AXSecureTextField"), "label": ("AXStaticText", None),
         "button": ("AXButton", None)}


class AccessibilityLayerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        cls.probe = cls.desk.probe()

    def setUp(self):
        self.app = self.desk.start_app()
        self.addCleanup(self.app.close)
        self.root = self.probe.request("app", pid=self.app.pid)["el"]

    def menu_items(self):
        """The Edit menu's items as the copy-command probing walks to them."""
        probe = self.probe
        bar = probe.element(self.root, "AXMenuBar")
        self.assertEqual(probe.attr(bar, "AXRole"), "AXMenuBar")
        (edit,) = probe.children(bar)
        self.assertEqual((probe.attr(edit, "AXRole"), probe.attr(edit, "AXTitle")),
                         ("AXMenuBarItem", "Edit"))
        (menu,) = probe.children(edit)  # the menu that the bar item opens
        self.assertEqual(probe.attr(menu, "AXRole"), "AXMenu")
        self.assertTrue(probe.equal(probe.element(menu, "AXParent"), edit))
        items = {probe.attr(item, "AXTitle"): item for item in probe.children(menu)}
        self.assertEqual(set(items), {"Copy", "Paste"})
        for item in items.values():
            self.assertEqual(probe.attr(item, "AXRole"), "AXMenuItem")
        return items

    def test_copy_item_has_the_command_c_shortcut_and_follows_the_selection(self):
        items = self.menu_items()
        copy, paste = items["Copy"], items["Paste"]
        self.assertEqual(self.probe.attr(copy, "AXMenuItemCmdChar"), "C")
        self.assertEqual(self.probe.attr(copy, "AXMenuItemCmdModifiers"), 0)
        self.assertEqual(self.probe.attr(paste, "AXMenuItemCmdChar"), "V")
        self.assertEqual(self.probe.attr(paste, "AXMenuItemCmdModifiers"), 0)

        def enabled():
            return (self.probe.attr(copy, "AXEnabled"),
                    self.probe.request("copy-enabled", pid=self.app.pid)["enabled"])

        self.app.focus("entry")
        for start, end, expected in ((0, 4, True), (2, 2, False), (1, 3, True)):
            self.app.select("entry", start, end)
            self.assertEqual(self.app.state()["copyEnabled"], expected)
            self.assertEqual(enabled(), (expected, expected), (start, end))
        # A selection in a password field never enables Copy.
        self.app.focus("password")
        self.app.select("password", 0, 6)
        self.assertFalse(self.app.state()["copyEnabled"])
        self.assertEqual(enabled(), (False, False))
        # No menu bar, no copy command: an application element of no application.
        self.assertFalse(self.probe.request("copy-enabled", pid=self.probe.pid)["enabled"])

    def test_hit_testing_finds_each_widget_with_its_window_parents_and_pid(self):
        state = self.app.state()
        window = None
        for name, (role, subrole) in ROLES.items():
            x, y, w, h = state["widgets"][name]["rect"]
            answer = self.probe.request("hit", x=x + w // 2, y=y + h // 2)
            self.assertEqual(answer["code"], 0, name)
            hit = answer["el"]
            self.assertEqual(self.probe.attr(hit, "AXRole"), role, name)
            self.assertEqual(self.probe.attr(hit, "AXSubrole"), subrole, name)
            self.assertEqual(self.probe.request("secure", el=hit)["secure"], name == "password")
            self.assertEqual(self.probe.request("pid", el=hit), {"ok": True, "code": 0,
                                                                 "pid": self.app.pid})
            self.assertEqual(self.probe.attr(hit, "AXPosition"), {"point": [x, y]}, name)
            self.assertEqual(self.probe.attr(hit, "AXSize"), {"size": [w, h]}, name)
            # Its window: the frame, decorations included, as the window manager placed it.
            found = self.probe.request("window", el=hit)
            self.assertEqual(found["frame"], state["frame"], name)
            if window is None:
                window = found["el"]
                self.assertEqual(self.probe.attr(window, "AXRole"), "AXWindow")
                self.assertEqual(self.probe.attr(window, "AXTitle"), "Wistrel Fixture")
                self.assertTrue(self.probe.equal(
                    window, self.probe.element(self.root, "AXFocusedWindow")))
                self.assertTrue(self.probe.equal(window, self.probe.element(hit, "AXWindow")))
            self.assertTrue(self.probe.equal(found["el"], window), name)
            # Up the parents to the window, each child among its parent's children.
            child = hit
            for _ in range(12):
                parent = self.probe.element(child, "AXParent")
                self.assertIsNotNone(parent, name)
                self.assertTrue(any(self.probe.equal(c, child)
                                    for c in self.probe.children(parent)), name)
                if self.probe.equal(parent, window):
                    break
                child = parent
            else:
                self.fail(f"no window above the {name}")
        # Above the window: the application.
        application = self.probe.element(window, "AXParent")
        self.assertEqual(self.probe.attr(application, "AXRole"), "AXApplication")
        self.assertTrue(self.probe.equal(application, self.root))
        # The focused element is the entry found at its place, by either route.
        self.app.focus("entry")
        x, y, w, h = state["widgets"]["entry"]["rect"]
        hit = self.probe.request("hit", x=x + 3, y=y + 3)["el"]
        focused = wait_for(lambda: (lambda f: f if f["el"] and self.probe.equal(f["el"], hit)
                                    else None)(self.probe.request("focused")),
                           what="the entry focused")
        self.assertEqual(focused["pid"], self.app.pid)
        button = self.probe.request("hit", x=x + 3, y=state["widgets"]["button"]["rect"][1] + 3)
        self.assertFalse(self.probe.equal(button["el"], hit))

    def test_the_topmost_window_wins_and_outside_every_window_nothing_is_hit(self):
        x, y, w, h = self.app.widget("entry")["rect"]
        other = self.desk.start_app(title="Over", geometry=f"300x200+{x + 20}+{y - 60}")
        self.addCleanup(other.close)
        answer = self.probe.request("hit", x=x + 40, y=y + h // 2)
        self.assertEqual(self.probe.request("pid", el=answer["el"])["pid"], other.pid)
        answer = self.probe.request("hit", x=1270, y=790)  # the bare root window
        self.assertEqual((answer["code"], answer["el"]), (-25200, None))

    def test_without_the_window_system_the_bus_alone_answers_and_no_point_is_hit(self):
        """An accessibility layer that the window system tells nothing, as a backend that knows
        no windows has it: the focused element, its text and its geometry come from the bus as it
        gives them (this application draws at scale 1, so they are the screen's), and no element
        is found at a point, not even on a widget."""
        bare = self.desk.probe("--without-window-system")
        self.addCleanup(bare.close)
        self.app.focus("entry")
        self.app.select("entry", 1, 3)
        x, y, w, h = self.app.widget("entry")["rect"]
        entry = wait_for(
            lambda: (lambda f: f["el"] if f["el"] is not None
                     and bare.attr(f["el"], "AXRole") == "AXTextField" else None)(
                bare.request("focused")),
            what="the entry focused without the window system")
        self.assertEqual(bare.request("pid", el=entry)["pid"], self.app.pid)
        self.assertEqual(bare.attr(entry, "AXValue"), self.app.widget("entry")["text"])
        self.assertEqual(bare.attr(entry, "AXSelectedTextRange"), {"range": [1, 2]})
        self.assertEqual(bare.attr(entry, "AXPosition"), {"point": [x, y]})
        self.assertEqual(bare.attr(entry, "AXSize"), {"size": [w, h]})
        # A range's rectangle as the whole layer has it.
        hit = self.probe.request("hit", x=x + w // 2, y=y + h // 2)["el"]
        bounds = self.probe.request("bounds", el=hit, start=1, length=2)
        self.assertEqual(bounds["code"], 0)
        self.assertEqual(bare.request("bounds", el=entry, start=1, length=2), bounds)
        self.assertEqual(bare.request("hit", x=x + w // 2, y=y + h // 2),
                         {"ok": True, "code": -25200, "el": None})

    def test_manual_accessibility_turns_the_desktop_switch_on(self):
        self.desk.accessibility_switch(False)
        answer = self.probe.request("set", el=self.root, name="AXManualAccessibility",
                                    value=True)
        self.assertEqual(answer["code"], 0)
        self.assertTrue(self.desk.accessibility_switch())
        # Only applications take it.
        x, y = self.app.center("entry")
        entry = self.probe.request("hit", x=x, y=y)["el"]
        answer = self.probe.request("set", el=entry, name="AXManualAccessibility", value=True)
        self.assertEqual(answer["code"], -25205)

    def test_what_can_be_written_is_what_the_application_lets_be_edited(self):
        state = self.app.state()
        hits = {}
        for name in ROLES:
            x, y, w, h = state["widgets"][name]["rect"]
            hits[name] = self.probe.request("hit", x=x + w // 2, y=y + h // 2)["el"]

        def settable(name, attribute):
            """True or False, or None when the element has no such attribute."""
            answer = self.probe.request("settable", el=hits[name], name=attribute)
            if answer["code"] == -25205:
                return None
            self.assertEqual(answer["code"], 0, (name, attribute))
            return answer["settable"]

        # name: whether its text, and whether its selection, can be set (None: it has none).
        expected = {"entry": (True, True), "view": (True, True), "password": (True, True),
                    "label": (False, True), "button": (False, None)}
        for name, (text, selection) in expected.items():
            for attribute in ("AXValue", "AXSelectedText"):
                self.assertIs(settable(name, attribute), text, (name, attribute))
            self.assertIs(settable(name, "AXSelectedTextRange"), selection, name)
            self.assertIs(settable(name, "AXRole"), False, name)
        # Read-only, an entry still takes its selection, but a write of its text is refused
        # before anything reaches it (it would answer success and keep its text).
        self.app.set_text("entry", "fixed")
        self.app.set_editable("entry", False)
        wait_for(lambda: not settable("entry", "AXValue"), what="the entry read-only")
        self.assertTrue(settable("entry", "AXSelectedTextRange"))
        for attribute in ("AXValue", "AXSelectedText"):
            answer = self.probe.request("set", el=hits["entry"], name=attribute, value="x")
            self.assertEqual(answer["code"], -25205, attribute)
        self.assertEqual(self.app.widget("entry")["text"], "fixed")
        self.app.set_editable("entry", True)
        wait_for(lambda: settable("entry", "AXValue"), what="the entry editable again")
        self.assertEqual(self.probe.request("set", el=hits["entry"], name="AXValue",
                                            value="x")["code"], 0)
        self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "x", what="the write")
        # An application element takes only the switch that exposes its elements.
        answer = self.probe.request("settable", el=self.root, name="AXManualAccessibility")
        self.assertEqual((answer["code"], answer["settable"]), (0, True))

    def test_one_screen_and_the_pointer(self):
        keys = self.desk.input()
        self.addCleanup(keys.close)
        self.assertEqual(self.probe.request("screens")["frames"], [[0, 0, 1280, 800]])
        for x, y in ((0, 0), (640, 10), (1279, 799)):
            keys.move(x, y)
            self.assertEqual(self.probe.request("pointer"), {"ok": True, "event": [x, 800 - y],
                                                             "topLeft": [x, y]})

    def test_running_applications_by_pid_and_activation(self):
        other = self.desk.start_app(title="Other", name="other-fixture",
                                    app_id="org.wistrel.Other", geometry="300x260+700+120")
        self.addCleanup(other.close)
        # The window manager names the active window a moment after focusing it.
        front = wait_for(lambda: self.probe.request("frontmost")["app"], what="a frontmost app")
        self.assertEqual(front, {"pid": other.pid, "bundleId": "org.wistrel.Other",
                                 "name": "other-fixture"})
        self.assertEqual(self.probe.request("running", pid=self.app.pid)["app"],
                         {"pid": self.app.pid, "bundleId": "org.wistrel.Fixture",
                          "name": "wistrel-fixture"})
        self.assertIsNone(self.probe.request("running", pid=self.probe.pid)["app"])
        self.probe.request("activate", pid=self.app.pid)
        self.app.wait_state(lambda s: s["active"], what="the first application activated")
        # Between the two, the window manager names no active window for a moment.
        wait_for(lambda: (self.probe.request("frontmost")["app"] or {}).get("pid") ==
                 self.app.pid, what="the first application frontmost")


if __name__ == "__main__":
    unittest.main()

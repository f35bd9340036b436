"""The focus watch through the built helper on the fixture application, the cases written once
for every desktop they run on: "focused" events that carry the field's real place, size, length
and selection, "focus-lost" when the focus leaves text fields (a secure field counts as none),
and nothing while nothing changes.

A desktop's test file makes the class: FocusWatchCases, its own new_desktop(), start_app(),
rect(), bundle_id (and typed, where the user's keyboard types another character), and
unittest.TestCase.
"""


def inside(inner, outer):
    x, y, w, h = inner
    ox, oy, ow, oh = outer
    return ox <= x and oy <= y and x + w <= ox + ow and y + h <= oy + oh


class FocusWatchCases:
    """One desktop for the class (new_desktop(), a context manager) and the user's input; for
    each test a fresh fixture application (start_app()) and helper. rect(widget) is where the
    widget lies on the screen; bundle_id what the fixture's bundleId is there."""

    bundle_id = None
    typed = "é"  # one character the user types

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(cls.new_desktop())
        cls.input = cls.desk.input()

    def setUp(self):
        self.app = self.start_app()
        self.addCleanup(self.app.close)
        self.helper = self.desk.helper()
        self.addCleanup(self.helper.close)

    def event(self, predicate, what):
        return self.helper.wait_event(predicate, what=what)

    def focused_on(self, widget, **members):
        rect = self.rect(widget)

        def matches(event):
            return (event["event"] == "focused" and [event[k] for k in "xywh"] == rect and
                    all(event[k] == v for k, v in members.items()))

        return self.event(matches, f"focused on the {widget} with {members}")

    def test_events_follow_the_field_its_text_and_its_selection(self):
        self.app.set_text("entry", "Zoë e\u0301 👍🏽 🇫🇷")  # 9 characters as the user sees them
        self.app.focus("entry")
        self.app.select("entry", 2, 2)
        answer = self.helper.request("watch-focused")
        self.assertEqual(answer["data"], {"intervalMs": 120})
        event = self.focused_on("entry", valueLen=9, hasSelection=False)
        x, y, w, h = self.rect("entry")
        self.assertEqual(event, {"event": "focused", "bundleId": self.bundle_id,
                                 "role": "AXTextField", "x": x, "y": y, "w": w, "h": h,
                                 "valueLen": 9, "hasSelection": False, "selX": 0, "selY": 0,
                                 "selW": 0, "selH": 0})
        # Typing one character: one event with the new length.
        self.input.type(self.typed)
        self.focused_on("entry", valueLen=10, hasSelection=False)
        self.assertEqual(self.app.widget("entry")["text"], f"Zo{self.typed}ë e\u0301 👍🏽 🇫🇷")
        # A selection: its bounds lie inside the field, on its line.
        self.app.select("entry", 0, 3)
        event = self.focused_on("entry", valueLen=10, hasSelection=True)
        rect = self.rect("entry")
        selection = [event["selX"], event["selY"], event["selW"], event["selH"]]
        self.assertTrue(inside(selection, rect), (selection, rect))
        self.assertGreater(event["selW"], 0)
        # Another field: the text view, a text area.
        self.app.focus("view")
        self.app.select("view", 0, 0)
        length = len(self.app.widget("view")["text"])
        self.focused_on("view", role="AXTextArea", valueLen=length, hasSelection=False)
        # (Forgets what came before the view's event: once, on a loaded Wayland desktop, an
        # extra focus-lost came in this case; one that came before would pass for the button's.)
        self.helper.request("check-permission")
        self.helper.events.clear()
        # The button: focus lost; the password after it: still no text field, no event; the
        # entry again: focused.
        self.app.focus("button")
        self.event("focus-lost", "focus-lost on the button")
        self.app.focus("password")
        self.app.wait_state(lambda s: s["focus"] == "password")
        self.app.focus("entry")
        self.app.select("entry", 1, 1)
        self.focused_on("entry", valueLen=10, hasSelection=False)
        events = [e["event"] for e in self.helper.events]
        self.assertNotIn("focus-lost", events,
                         f"an event for the password field: {self.helper.events}")
        # A selection the user makes with the keys.
        self.input.key("shift+Home")
        self.focused_on("entry", valueLen=10, hasSelection=True)
        # The secure field straight from a text field: focus lost.
        self.app.focus("password")
        self.event("focus-lost", "focus-lost on the password field")
        answer = self.helper.request("stop-watch")
        self.assertEqual(answer, {"id": answer["id"], "ok": True})

    def test_an_unchanged_field_gives_one_event_and_stop_watch_starts_afresh(self):
        self.app.focus("entry")
        self.app.select("entry", 0, 0)
        self.helper.request("watch-focused", intervalMs=10)  # raised to 50
        first = self.focused_on("entry", hasSelection=False)
        # The field does not change while a change elsewhere in the application is made and
        # read back: no second event comes before the answer to a later request.
        self.app.set_text("label", "changed elsewhere")
        self.app.wait_state(lambda s: s["widgets"]["label"]["text"] == "changed elsewhere")
        self.assertEqual(self.helper.request("watch-focused")["error"], "already-watching")
        self.assertEqual(self.helper.events, [])
        self.helper.request("stop-watch")
        answer = self.helper.request("watch-focused", intervalMs=200)
        self.assertEqual(answer["data"], {"intervalMs": 200})
        self.assertEqual(self.focused_on("entry", hasSelection=False), first)
        self.helper.request("stop-watch")

"""get-focused, set-value and replace-range through the built helper, against the fixture
application: the cases written once for every desktop they run on. What the helper reports must
be what the application holds (read through its control channel), and what the helper writes
must land in the application, in UTF-16 units throughout.

A desktop's test file makes the class: FocusedFieldCases, its own new_desktop(), start_app() and
identity, and unittest.TestCase.
"""

import json

from desktop import utf16_offset, wait_for


def focused_data(helper, predicate, what):
    """Asks get-focused until its data satisfies predicate; returns that data.

    The toolkit tells the accessibility service about a focus change a moment after making it,
    so the first answers after a change may still show the old element.
    """
    def ask():
        answer = helper.request("get-focused")
        return answer["data"] if answer["ok"] and predicate(answer["data"]) else None

    return wait_for(ask, what=what)


class FocusedFieldCases:
    """One desktop and one helper for the class (new_desktop(), a context manager), a fresh
    fixture application for each test (start_app()); `identity` is what get-focused says of the
    fixture there: {"bundleId", "appName"}."""

    identity = None

    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(cls.new_desktop())
        cls.helper = cls.desk.helper()

    def setUp(self):
        self.app = self.start_app()
        self.addCleanup(self.app.close)
        self.helper.transcript.clear()

    def focus(self, widget, role):
        self.app.focus(widget)
        return focused_data(self.helper, lambda d: d["pid"] == self.app.pid and d["role"] == role,
                            f"{widget} focused ({role})")

    def test_entry_reports_text_and_selection_in_utf16_units(self):
        text = "a😀 café ñ"
        self.app.set_text("entry", text)
        self.focus("entry", "AXTextField")
        self.app.select("entry", 1, 5)  # "😀 ca"
        data = focused_data(self.helper, lambda d: d.get("selectedText") == "😀 ca",
                            "the new selection")
        self.assertEqual(data, {**self.identity, "pid": self.app.pid, "role": "AXTextField",
                                "value": text, "selectedText": "😀 ca", "selStart": 1,
                                "selLength": utf16_offset(text, 5) - 1})
        self.assertEqual(data["selLength"], 5)
        # The caret alone, after the emoji and an accent.
        self.app.select("entry", 6, 6)
        data = focused_data(self.helper, lambda d: d.get("selLength") == 0, "the caret")
        self.assertEqual((data["selStart"], data["selectedText"]), (utf16_offset(text, 6), ""))
        self.assertEqual(data["selStart"], 7)

    def test_text_view_is_a_text_area_with_its_lines(self):
        state = self.app.state()
        text = state["widgets"]["view"]["text"]
        self.focus("view", "AXTextArea")
        smile = text.index("😀")
        self.app.select("view", smile, smile + 6)  # the emoji and " café"
        data = focused_data(self.helper, lambda d: d.get("selLength", 0) > 0, "the selection")
        self.assertEqual(data["value"], text)
        self.assertEqual(data["selectedText"], "😀 café")
        self.assertEqual((data["selStart"], data["selLength"]), (utf16_offset(text, smile), 7))

    def test_password_field_never_shows_its_text(self):
        data = self.focus("password", "AXTextField")
        self.assertEqual(data, {**self.identity, "pid": self.app.pid, "role": "AXTextField",
                                "selStart": 0, "selLength": 6})
        # A new secret written through the helper lands, and shows nowhere either.
        answer = self.helper.request("set-value", text="n3w-Secr3t")
        self.assertEqual(answer["data"], {"method": "ax-set-value"})
        self.app.wait_state(lambda s: s["widgets"]["password"]["text"] == "n3w-Secr3t")
        self.app.select("password", 1, 4)
        data = focused_data(self.helper, lambda d: d["selLength"] == 3, "the secret's selection")
        self.assertNotIn("value", data)
        self.assertNotIn("selectedText", data)
        for line in self.helper.transcript:
            for secret in (b"s3cret", b"n3w-Secr3t", b"Secr", "●".encode()):
                self.assertNotIn(secret, line)

    def test_label_and_button(self):
        label = self.app.state()["widgets"]["label"]["text"]
        self.app.focus("label")
        self.app.select("label", 0, 3)
        data = focused_data(self.helper, lambda d: d["role"] == "AXStaticText", "the label")
        self.assertEqual(data, {**self.identity, "pid": self.app.pid, "role": "AXStaticText",
                                "value": label, "selectedText": label[:3], "selStart": 0,
                                "selLength": 3})
        data = self.focus("button", "AXButton")
        self.assertEqual(data, {**self.identity, "pid": self.app.pid, "role": "AXButton"})

    def test_set_value_writes_the_whole_text(self):
        self.focus("entry", "AXTextField")
        for text in ("Zoë à Paris 😀, ça va ?", "", "👍🏽 e\u0301"):
            answer = self.helper.request("set-value", text=text)
            self.assertEqual(answer, {"id": answer["id"], "ok": True,
                                      "data": {"method": "ax-set-value"}})
            self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == text,
                                what=f"{text!r} in the entry")
        self.focus("view", "AXTextArea")
        self.helper.request("set-value", text="one\ntwo 😀\nthree")
        self.app.wait_state(lambda s: s["widgets"]["view"]["text"] == "one\ntwo 😀\nthree")

    def test_replace_range_counts_utf16_units_and_leaves_the_caret_after_the_text(self):
        self.app.set_text("entry", "a😀b café")
        self.focus("entry", "AXTextField")
        # Units: a=0, 😀=1..2, b=3: replace the b.
        answer = self.helper.request("replace-range", start=3, length=1, text="ß😀")
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"})
        state = self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "a😀ß😀 café")
        entry = state["widgets"]["entry"]
        self.assertEqual((entry["caret"], entry["start"], entry["end"]), (4, 4, 4))
        # The accented word at the end, after two emoji: units 7..10 ("café"), text at 6.
        self.helper.request("replace-range", start=7, length=4, text="thé")
        state = self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "a😀ß😀 thé")
        self.assertEqual(state["widgets"]["entry"]["caret"], 8)
        # An insertion (length 0) and a deletion (empty text).
        self.helper.request("replace-range", start=0, length=0, text="«")
        state = self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "«a😀ß😀 thé")
        self.assertEqual(state["widgets"]["entry"]["caret"], 1)
        self.helper.request("replace-range", start=1, length=3, text="")
        state = self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "«ß😀 thé")
        self.assertEqual(state["widgets"]["entry"]["caret"], 1)

    def test_replace_range_in_the_text_view_across_lines(self):
        self.app.set_text("view", "première\n😀 deux\ntrois")
        self.focus("view", "AXTextArea")
        # From after "premi" (unit 5) to after the emoji (unit 11): "ère\n😀".
        self.helper.request("replace-range", start=5, length=6, text="er ✓")
        state = self.app.wait_state(lambda s: s["widgets"]["view"]["text"] ==
                                    "premier ✓ deux\ntrois")
        view = state["widgets"]["view"]
        self.assertEqual((view["start"], view["end"], view["caret"]), (9, 9, 9))

    def test_a_caret_inside_an_emoji_stays_a_caret(self):
        self.app.set_text("entry", "x😀y")
        self.focus("entry", "AXTextField")
        # Unit 2 is between the emoji's two halves: an insertion there goes before the emoji,
        # and the emoji stays whole.
        self.helper.request("replace-range", start=2, length=0, text="+")
        self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "x+😀y")

    def test_reads_in_the_same_read_as_a_write_see_the_write(self):
        self.app.set_text("entry", "before")
        self.focus("entry", "AXTextField")
        # Four requests arrive in one read and are answered in one wake-up of the helper: what
        # it read before each write must not answer the reads after it.
        ids = [f"p{i}" for i in range(4)]
        lines = [{"id": ids[0], "cmd": "get-focused"},
                 {"id": ids[1], "cmd": "set-value", "text": "a😀 after"},
                 {"id": ids[2], "cmd": "replace-range", "start": 0, "length": 1, "text": "«"},
                 {"id": ids[3], "cmd": "get-focused"}]
        self.helper.write_line("\n".join(json.dumps(line) for line in lines))
        answers = [self.helper.response(i) for i in ids]
        self.assertEqual(answers[0]["data"]["value"], "before")
        self.assertEqual(answers[3]["data"]["value"], "«😀 after")
        self.assertEqual((answers[3]["data"]["selStart"], answers[3]["data"]["selLength"]),
                         (1, 0))
        self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] == "«😀 after")

    def test_refused_writes_name_the_reason_and_change_nothing(self):
        self.app.set_text("entry", "abc")
        self.focus("entry", "AXTextField")
        for start, length in ((4, 0), (2, 5), (-1, 1), (1, -1)):
            answer = self.helper.request("replace-range", start=start, length=length, text="X")
            self.assertEqual(answer["error"], "set-range-failed:-25201", (start, length))
        self.assertEqual(self.app.widget("entry")["text"], "abc")
        # A label takes a selection but no text: it is not editable, and the write is refused
        # before anything is selected.
        self.app.focus("label")
        self.app.select("label", 1, 1)
        focused_data(self.helper, lambda d: d["role"] == "AXStaticText", "the label")
        answer = self.helper.request("replace-range", start=2, length=3, text="X")
        self.assertEqual(answer, {"id": answer["id"], "ok": False, "error": "not-editable"})
        label = self.app.widget("label")
        self.assertEqual((label["start"], label["end"]), (1, 1))
        answer = self.helper.request("set-value", text="X")
        self.assertEqual(answer["error"], "not-editable")
        self.focus("button", "AXButton")
        for cmd, arguments in (("set-value", {"text": "X"}),
                               ("replace-range", {"start": 0, "length": 0, "text": "X"})):
            self.assertEqual(self.helper.request(cmd, **arguments)["error"], "not-editable", cmd)
        self.assertEqual(self.app.widget("button")["text"], "Press me")
        self.assertEqual(self.app.widget("entry")["text"], "abc")

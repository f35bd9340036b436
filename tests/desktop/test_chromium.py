"""The helper in a web page in Debian's Chromium: a textarea, a text input, a password input and a
paragraph with a link, each with an emoji before its text.

The page is served by the test from localhost and tells the test its own state (its fields'
values, its selection, where its words are on the screen) on every change, so the page itself
says what a write or a paste did. Chromium runs on the desktop's X server (not headless), once
per test class: with its page's accessibility forced on, and without it, as a user's browser runs.

Chromium's page fields cannot be written through accessibility (no EditableText): set-value and
replace-range answer an error; the user edits them, so a selection in them is editable and
replace-selection pastes over it. Chromium (seen with 156) counts selection offsets wrongly after
an emoji: a second accessibility client reads the same wrong selection as the helper.
"""

import http.server
import json
import os
import shutil
import subprocess
import tempfile
import threading
import time
import unittest

from desktop import DEADLINE, Desktop, find_nodes, wait_for

CHROMIUM = "/usr/bin/chromium"

AREA = "😀 alpha beta\ngamma"
LINE = "😀 alpha beta gamma"
SECRET = "hunter2"

PAGE = """<!doctype html>
<html><head><meta charset="utf-8"><title>Wistrel Page</title>
<style>
body { font: 18px sans-serif; margin: 20px; }
textarea, input { font: 18px monospace; display: block; margin: 8px 0; width: 420px; }
textarea { height: 90px; line-height: 24px; }
</style></head><body>
<textarea id="area"></textarea>
<input id="line">
<input id="secret" type="password">
<p id="para">😀 alpha <b>beta</b> gamma <a href="#x">delta</a> epsilon</p>
<script>
const load = String(Math.random());
area.value = %(area)s;
line.value = %(line)s;
secret.value = %(secret)s;
// Client coordinates to the screen's: the window's frame is at screenX, screenY; its content
// area ends its outer frame.
function screen(x, y) {
  const border = (outerWidth - innerWidth) / 2;
  return [Math.round(screenX + border + x),
          Math.round(screenY + outerHeight - innerHeight - border + y)];
}
// The middle of `word` on the first line of a field, from the field's own font.
function inField(field, word) {
  const style = getComputedStyle(field);
  const context = document.createElement("canvas").getContext("2d");
  context.font = style.font;
  const text = field.value.split("\\n")[0];
  const before = context.measureText(text.slice(0, text.indexOf(word))).width;
  const width = context.measureText(word).width;
  const r = field.getBoundingClientRect();
  const left = r.left + parseFloat(style.borderLeftWidth) + parseFloat(style.paddingLeft);
  const top = r.top + parseFloat(style.borderTopWidth) + parseFloat(style.paddingTop);
  return screen(left + before + width / 2, top + parseFloat(style.fontSize) * 0.7);
}
// The left edge, middle and right edge of `word` in the paragraph, at half its height.
function inParagraph(word) {
  const walker = document.createTreeWalker(para, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode()) {
    const at = node.data.indexOf(word);
    if (at < 0) continue;
    const range = document.createRange();
    range.setStart(node, at);
    range.setEnd(node, at + word.length);
    const r = range.getBoundingClientRect();
    const y = r.top + r.height / 2;
    return {left: screen(r.left + 1, y), middle: screen(r.left + r.width / 2, y),
            right: screen(r.right - 1, y)};
  }
  return null;
}
let inputs = 0;  // keys and buttons the page has received
addEventListener("keydown", () => ++inputs, true);
addEventListener("mousedown", () => ++inputs, true);
function report() {
  const a = document.activeElement;
  const s = {load: load, inputs: inputs, area: area.value, line: line.value, secret: secret.value,
             active: a ? a.id : "", selection: String(document.getSelection()), rects: {},
             words: {area: {beta: inField(area, "beta")}, line: {gamma: inField(line, "gamma")},
                     para: {}}};
  for (const id of ["area", "line", "secret", "para"]) {
    const r = document.getElementById(id).getBoundingClientRect();
    s.rects[id] = [...screen(r.left, r.top), Math.round(r.width), Math.round(r.height)];
  }
  for (const word of ["alpha", "beta", "delta", "epsilon"]) s.words.para[word] = inParagraph(word);
  if (a && "selectionStart" in a && a.selectionStart !== null) {
    s.selection = a.value.slice(a.selectionStart, a.selectionEnd);
  }
  fetch("/state", {method: "POST", body: JSON.stringify(s)});
}
for (const name of ["input", "select", "selectionchange", "focusin", "keyup", "mouseup"]) {
  document.addEventListener(name, report, true);
}
// Moving the window tells the page nothing: its coordinates are sent again every 200 ms.
setInterval(report, 200);
report();
</script>
</body></html>""" % {"area": json.dumps(AREA), "line": json.dumps(LINE),
                    "secret": json.dumps(SECRET)}


class PageServer:
    """Serves the page on localhost and keeps the states it posts."""

    def __init__(self):
        self.states = []
        self.changed = threading.Condition()
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                body = PAGE.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                state = json.loads(self.rfile.read(length))
                with server.changed:
                    server.states.append(state)
                    server.changed.notify_all()
                self.send_response(204)
                self.end_headers()

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.httpd.shutdown()
        self.httpd.server_close()
        return False

    def state(self):
        with self.changed:
            return self.states[-1] if self.states else None

    def wait(self, predicate, what, deadline=DEADLINE):
        """The page's latest state once predicate holds for it."""
        end = time.monotonic() + deadline
        with self.changed:
            while True:
                if self.states and predicate(self.states[-1]):
                    return self.states[-1]
                left = end - time.monotonic()
                if left <= 0:
                    last = json.dumps(self.states[-1] if self.states else None,
                                      ensure_ascii=False)
                    raise AssertionError(f"page: not within {deadline} s: {what}; last: {last}")
                self.changed.wait(left)


class _ChromiumCase:
    """Chromium with the page, started once for its class on a desktop of its own."""

    force_accessibility = True

    @classmethod
    def setUpClass(cls):
        cls.page = cls.enterClassContext(PageServer())
        cls.desk = cls.enterClassContext(Desktop())
        profile = tempfile.mkdtemp(prefix="chromium-profile.")
        cls.addClassCleanup(shutil.rmtree, profile, ignore_errors=True)
        cls.helper = cls.desk.helper()
        # The switch the helper sets at request-permission is on before the browser starts, as
        # on a desktop where the host asked for the permission at its first start.
        cls.helper.request("request-permission")
        # --test-type: no warning bar about --no-sandbox over the page (which would move it).
        argv = [CHROMIUM, "--no-sandbox", "--test-type", "--disable-gpu", "--disable-quic",
                "--no-first-run", "--disable-background-networking", "--disable-component-update", "--disable-sync",
                f"--user-data-dir={profile}", "--window-position=0,0", "--window-size=900,700",
                f"--app={cls.page.url}"]
        if cls.force_accessibility:
            argv.insert(1, "--force-renderer-accessibility")
        cls.browser = cls.desk.start(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cls.user = cls.desk.input()
        cls.peer = cls.desk.accessibility()
        cls.load = cls.page.wait(lambda s: True, "the page loaded", deadline=60)["load"]
        cls.wait_input()

    @classmethod
    def wait_input(cls):
        """Waits until the page takes input: right after it loaded, Chromium drops it."""

        def taken():
            before = cls.page.state()["inputs"]
            cls.user.key("Shift_L")
            try:
                return cls.page.wait(lambda s: s["inputs"] > before, "a key", deadline=1)
            except AssertionError:
                return None

        wait_for(taken, deadline=30, what="the page taking input")

    def setUp(self):
        # Every test starts from the page as served: reloaded unless it is fresh.
        if self.page.state()["load"] != self.load or self._touched():
            self.user.key("F5")
            state = self.page.wait(lambda s: s["load"] != self.load, "the page reloaded",
                                   deadline=30)
            type(self).load = state["load"]
            self.wait_input()
        self.addCleanup(self.helper.request, "stop-selection")
        self.addCleanup(self.helper.request, "stop-watch")

    def _touched(self):
        state = self.page.state()
        return (state["area"], state["line"], state["secret"], state["active"]) != (
            AREA, LINE, SECRET, "")

    def words(self):
        return self.page.state()["words"]

    def click_field(self, name, word=None):
        """Clicks into a field of the page (on a word of it) and waits until it has the focus."""
        if word:
            x, y = self.words()[name][word]
        else:
            x, y, w, h = self.page.state()["rects"][name]
            x, y = x + w - 12, y + h // 2
        self.user.click(x, y)
        self.page.wait(lambda s: s["active"] == name, f"{name} focused")

    def selection_event(self):
        return self.helper.wait_event("selection")

    def double_click(self, field, word):
        """Double-clicks a word of a field, as a hand does (each press and release its own event),
        until the page has it selected: Chromium takes a double click that follows other clicks
        closely for more clicks of a series."""

        def selected():
            self.user.key("ctrl+Home")  # no selection: the double click makes one
            self.user.move(*self.words()[field][word])
            for _ in range(2):
                self.user.down()
                self.user.up()
            try:
                return self.page.wait(lambda s: s["selection"] == word, f"{word} selected",
                                      deadline=2)
            except AssertionError:
                return None

        wait_for(selected, deadline=30, what=f"{word} double-clicked")

    def reported(self, gesture, predicate, what):
        """Makes the gesture until the helper's next selection event satisfies predicate, and
        returns that event. Chromium's accessibility follows its page late: a check that comes
        before it catches up finds the selection as it was (or the focus), and the gesture is
        made again."""

        def made():
            self.helper.events.clear()
            gesture()
            try:
                event = self.helper.wait_event("selection", deadline=3)
            except AssertionError:
                return None
            return event if predicate(event) else None

        return wait_for(made, deadline=40, what=what)

    def watch_selection(self):
        answer = self.helper.request("watch-selection", ownerPid=os.getpid())
        self.assertTrue(answer["ok"], answer)


class ChromiumPageTest(_ChromiumCase, unittest.TestCase):
    """Chromium with --force-renderer-accessibility."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()

        def document():
            tree = cls.peer.tree(cls.browser.pid, depth=40)
            return find_nodes(tree, lambda n: n["role"] == "document web" and n["children"])

        wait_for(document, deadline=60, what="the page in the accessibility tree")

    def focused(self, role):
        """get-focused, once it answers an element of the browser with this role."""

        def answer():
            data = self.helper.request("get-focused").get("data")
            return data if data and data["pid"] == self.browser.pid and data["role"] == role \
                else None

        return wait_for(answer, what=f"the focused {role}")

    def peer_selection(self, role):
        """The selected text of the browser's focused element of this role, as the second
        accessibility client reads it (its own offsets applied to its own text)."""
        tree = self.peer.tree(self.browser.pid, depth=40)
        node = find_nodes(tree, lambda n: n["role"] == role and "focused" in n["states"])[0]
        start, end = node["selection"] or (0, 0)
        return node["text"][start:end]

    def test_fields_are_read_and_accessibility_writes_refused(self):
        self.click_field("area")
        data = self.focused("AXTextArea")
        self.assertEqual((data["value"], data["appName"]), (AREA, "Chromium"))

        # No EditableText: both writes are refused before anything is selected or written.
        for cmd, arguments in (("set-value", {"text": "x"}),
                               ("replace-range", {"start": 3, "length": 5, "text": "x"})):
            answer = self.helper.request(cmd, **arguments)
            self.assertEqual((answer["ok"], answer.get("error")), (False, "not-editable"), cmd)
        state = self.page.state()
        self.assertEqual((state["area"], state["selection"]), (AREA, ""))

        self.click_field("line")
        self.assertEqual(self.focused("AXTextField")["value"], LINE)

        # A password field's text is never read.
        self.click_field("secret")
        data = wait_for(lambda: (lambda d: d if d.get("value") != LINE else None)(
            self.focused("AXTextField")), what="the password field focused")
        self.assertNotIn("value", data)
        self.assertNotIn("selectedText", data)

    def test_focus_watch_follows_the_page_fields(self):
        self.click_field("area")
        answer = self.helper.request("watch-focused", intervalMs=50)
        self.assertTrue(answer["ok"], answer)
        event = self.helper.wait_event(lambda e: e.get("event") == "focused"
                                       and e["role"] == "AXTextArea", what="the textarea")
        x, y, w, h = self.page.state()["rects"]["area"]
        # 18 user-perceived characters; the field where the page has it.
        self.assertEqual((event["valueLen"], event["x"], event["y"], event["w"], event["h"]),
                         (18, x, y, w, h))
        self.click_field("line")
        event = self.helper.wait_event(lambda e: e.get("event") == "focused"
                                       and e["role"] == "AXTextField", what="the text input")
        self.assertEqual(event["valueLen"], 18)
        self.click_field("secret")
        self.helper.wait_event("focus-lost")

    def test_double_click_in_textarea_then_replace_pastes_over_the_selection(self):
        self.watch_selection()

        def beta_stands(event):
            # The page's own selection is still the word: a gesture the page took for more
            # clicks of a series (the whole line selected) is made again.
            try:
                self.page.wait(lambda s: s["selection"] == "beta", "beta selected", deadline=1)
            except AssertionError:
                return False
            return event["text"] and event["context"] == AREA

        event = self.reported(lambda: self.double_click("area", "beta"), beta_stands,
                              "the double click in the textarea")
        self.assertEqual((event["pid"], event["editable"], event["gesture"]),
                         (self.browser.pid, True, "select"))
        # What the application says is selected, whatever its offsets.
        self.assertEqual(event["text"], self.peer_selection("entry"))
        self.assertEqual(event["context"], AREA)

        # Pasted over the selection as it stands, never over a range selected again by the
        # application's offsets ("alphaBETA ✓a gamma").
        answer = self.helper.request("replace-selection", text="BETA ✓", pid=self.browser.pid)
        self.assertEqual(answer.get("data"), {"method": "paste"}, answer)
        self.page.wait(lambda s: s["area"] == "😀 alpha BETA ✓\ngamma", "BETA ✓ pasted")

    def select_by_keys(self):
        """Selects the last five characters of the text input by keys, until the helper reports
        the input's selection as the application has it. Chromium's accessibility follows its
        page late: a check that comes before it finds the focus or the selection as they were,
        and the strokes are made again."""
        self.helper.events.clear()

        def reported():
            self.user.key("End")
            for _ in range(5):
                self.user.key("shift+Left")
            self.page.wait(lambda s: s["selection"] == "gamma", "gamma selected")
            try:
                return self.helper.wait_event(
                    lambda e: e.get("event") == "selection" and e["context"] == LINE
                    and e["text"] == self.peer_selection("entry"), deadline=2)
            except AssertionError:
                return None

        return wait_for(reported, deadline=30, what="the keyboard selection reported")

    def test_keyboard_selection_in_input_is_replaced_only_while_it_stands(self):
        self.click_field("line")
        self.focused("AXTextField")
        self.watch_selection()
        event = self.select_by_keys()
        self.assertTrue(event["editable"], event)
        self.assertEqual(event["pid"], self.browser.pid)

        # The user moves the caret: the selection is gone, and nothing is pasted.
        self.user.key("Home")
        self.page.wait(lambda s: s["selection"] == "", "the selection dropped")
        # The helper knows only what the application's accessibility says, which follows late.
        wait_for(lambda: self.peer_selection("entry") == "", what="no selection to the peer")
        answer = self.helper.request("replace-selection", text="GAMMA", pid=self.browser.pid)
        self.assertEqual(answer.get("error"), "selection-changed", answer)

        self.select_by_keys()
        answer = self.helper.request("replace-selection", text="GAMMA", pid=self.browser.pid)
        self.assertEqual(answer.get("data"), {"method": "paste"}, answer)
        self.page.wait(lambda s: s["line"] == "😀 alpha beta GAMMA", "GAMMA pasted")
        self.assertEqual(self.page.state()["area"], AREA)

    def test_drag_over_static_text_reads_the_text_of_its_objects(self):
        self.watch_selection()
        words = self.words()["para"]
        (x1, y1), (x2, y2) = words["alpha"]["left"], words["epsilon"]["middle"]

        def drag():
            self.user.drag(x1, y1, x2, y2)
            self.page.wait(lambda s: s["selection"].startswith("alpha beta gamma delta e"),
                           "the paragraph selected")

        event = self.reported(drag, lambda e: e["text"], "the drag")
        truth = self.page.state()["selection"]
        # Read from the paragraph and its link, not the placeholder of an embedded object.
        self.assertNotIn("\ufffc", event["text"] + event["context"])
        self.assertIn("beta gamma delta", event["text"])
        self.assertIn("😀 alpha beta gamma delta epsilon", event["context"])
        self.assertEqual((event["editable"], event["canCopy"]), (False, True))
        # The rectangle from the text objects: on the paragraph's line, from "alpha" on.
        x, y, w, h = self.page.state()["rects"]["para"]
        self.assertLessEqual(abs(event["y"] - y), 2, event)
        self.assertLessEqual(abs(event["h"] - h), 4, event)
        self.assertLess(abs(event["x"] - x1), 30, event)
        self.assertLess(abs(event["x"] + event["w"] - x2), 30, event)

        # The application's own copy gives the page's selection exactly.
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer.get("data"), {"text": truth}, answer)

    def test_paste_fallback_into_the_text_input(self):
        self.click_field("line")
        self.user.key("End")
        # The paste is aimed at the element the helper sees focused; Chromium's accessibility
        # follows the page late, and a paste whose target changes before its keys is dropped.
        self.focused("AXTextField")
        answer = self.helper.request("paste-fallback", text=" ✓ ok")
        self.assertEqual(answer.get("data"), {"method": "paste"}, answer)
        self.page.wait(lambda s: s["line"] == LINE + " ✓ ok", "the paste in the input")


class ChromiumWithoutPageAccessibilityTest(_ChromiumCase, unittest.TestCase):
    """Chromium as a user starts it: the accessibility switch is on, no command-line flag. The
    page keeps its content to itself; the selection watch's fallback, copy-selection and the
    pastes are what reach it."""

    force_accessibility = False

    def test_page_cannot_be_read(self):
        self.assertTrue(self.desk.accessibility_switch())
        self.click_field("area")
        answer = self.helper.request("get-focused")
        self.assertEqual(answer.get("error"), "no-focused-element", answer)
        # The second client sees the browser, but none of its page.
        tree = self.peer.tree(self.browser.pid, depth=40)
        self.assertTrue(tree["children"])
        self.assertEqual(find_nodes(tree, lambda n: n["role"] == "document web"), [])

    def test_drag_reports_the_fallback_then_copy_and_paste_reach_the_page(self):
        self.watch_selection()
        words = self.words()["para"]
        (x1, y1), (x2, y2) = words["alpha"]["left"], words["delta"]["right"]
        self.user.drag(x1, y1, x2, y2)
        truth = self.page.wait(lambda s: s["selection"].startswith("alpha beta gamma del"),
                               "the paragraph selected")["selection"]
        event = self.selection_event()
        self.assertEqual((event["text"], event["editable"], event["gesture"], event["pid"]),
                         ("", False, "select", self.browser.pid))
        self.assertEqual((event["x"], event["y"], event["w"]), (x1, y1, x2 - x1))
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer.get("data"), {"text": truth}, answer)

        # A double click in the textarea, then the host's replacement pasted over it.
        self.helper.events.clear()
        self.double_click("area", "beta")
        event = self.selection_event()
        self.assertEqual(event["text"], "")
        answer = self.helper.request("replace-selection", text="BETA ✓", pid=self.browser.pid)
        self.assertEqual(answer.get("data"), {"method": "paste"}, answer)
        self.page.wait(lambda s: s["area"] == "😀 alpha BETA ✓\ngamma", "BETA ✓ pasted")

        self.click_field("line")
        self.user.key("End")
        answer = self.helper.request("paste-fallback", text=" ✓ ok")
        self.assertEqual(answer.get("data"), {"method": "paste"}, answer)
        self.page.wait(lambda s: s["line"] == LINE + " ✓ ok", "the paste in the input")


if __name__ == "__main__":
    unittest.main()

"""The helper in the office suite's word processor, drawn with GTK 3.

The word processor shows each paragraph of its document as an object of its own, and while its
window is new the document's panel says it is focused as well as the paragraph: the paragraph,
the deepest with text, is the focused element. It counts text offsets in UTF-16 units although
it names its toolkit "gtk", and takes an inserted text's length in bytes (-1 would bring it down
with the user's unsaved work). The word processor starts once for the class; each step writes
through the helper with an emoji before the text and compares what the document holds, read by a
second accessibility client, with what was asked.
"""

import json
import os
import subprocess
import unittest

from desktop import Desktop, wait_for

START_TEXT = "😀 alpha beta"
BETA = 9  # 😀 counts two UTF-16 units
# After "beta" became "🦊 BETA": its end, where the caret goes, is unit 16.
REPLACED_TEXT = "😀 alpha 🦊 BETA"
REPLACED_END = 16
UPPER_BETA = 12


def command_of(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return None


class OfficeWriterTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.desk = cls.enterClassContext(Desktop())
        profile = os.path.join(cls.desk.dir, "office-profile")
        # The launcher (oosplash) stays the parent of the word processor for its whole life; with
        # a new profile the word processor starts a second time.
        cls.launcher = cls.desk.start(
            ["/usr/lib/libreoffice/program/oosplash", "--writer", "--norestore", "--nologo",
             f"-env:UserInstallation=file://{profile}"],
            extra_env={"SAL_USE_VCLPLUGIN": "gtk3"}, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        cls.user = cls.desk.input()
        cls.peer = cls.desk.accessibility()
        cls.helper = cls.desk.helper()

    def focused(self, **members):
        """get-focused, once it answers the word processor's paragraph with these members."""

        last = []

        def in_writer():
            answer = self.helper.request("get-focused")
            last[:] = [answer]
            data = answer.get("data", {})
            if answer["ok"] and command_of(data["pid"]) == "soffice.bin" and all(
                    data.get(k) == v for k, v in members.items()):
                return data
            return None

        try:
            return wait_for(in_writer, deadline=60, what=f"the word processor's text with {members}")
        except AssertionError as error:
            raise AssertionError(f"{error}; the last answer: {last}") from None

    def document_text(self, expected):
        """The focused paragraph's text as the second client reads it, once it is `expected`."""
        seen = []

        def read():
            nodes = [n for n in self.peer_focused() if "text" in n]
            seen[:] = [n["text"] for n in nodes]
            return seen == [expected]

        try:
            wait_for(read, what=f"{expected!r} in the document")
        except AssertionError:
            self.fail(f"the document holds {seen!r}, not {expected!r}")

    def test_1_the_paragraph_not_its_panel_is_focused(self):
        # The panel around the document claims the focus too, in tree order before the paragraph.
        claims = wait_for(lambda: [n["role"] for n in self.peer_focused()]
                          if len(self.peer_focused()) > 1 else None, deadline=60,
                          what="the panel and the paragraph both focused")
        self.assertEqual(claims[-1], "paragraph", claims)
        # (A new window's application has no name for its first moments.)
        data = self.focused(role="AXTextArea", appName="soffice")
        self.assertEqual(data["value"], "")

    def test_2_writes_after_an_emoji_and_the_watch(self):
        self.focused(role="AXTextArea")
        answer = self.helper.request("set-value", text=START_TEXT)
        self.assertEqual(answer["data"], {"method": "ax-set-value"}, answer)
        self.document_text(START_TEXT)
        self.focused(value=START_TEXT)

        answer = self.helper.request("replace-range", start=BETA, length=4, text="🦊 BETA")
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"}, answer)
        self.document_text(REPLACED_TEXT)
        # The caret follows what was inserted, in UTF-16 units after the emoji.
        self.focused(value=REPLACED_TEXT, selStart=REPLACED_END, selLength=0)

        # A selection the user makes after the emojis reads as what the user selected.
        self.user.key("End")
        for _ in range(4):
            self.user.key("shift+Left")
        data = self.focused(selLength=4)
        self.assertEqual((data["selectedText"], data["selStart"]), ("BETA", UPPER_BETA))

        # The focus watch reports the paragraph: 14 characters as the user sees them.
        answer = self.helper.request("watch-focused")
        self.assertTrue(answer["ok"], answer)
        event = self.helper.wait_event(lambda e: e.get("event") == "focused", what="a focused event")
        self.assertEqual((event["role"], event["valueLen"], event["hasSelection"]),
                         ("AXTextArea", 14, True))
        # Typing over the selection: the watch sees the new length.
        self.user.type("b")
        event = self.helper.wait_event(lambda e: e.get("event") == "focused" and
                                       e["valueLen"] == 11, what="the typed length")
        self.assertFalse(event["hasSelection"])
        self.helper.request("stop-watch")
        self.document_text("😀 alpha 🦊 b")
        # Every write left the word processor running.
        self.assertIsNone(self.launcher.poll())
        self.assertEqual(command_of(data["pid"]), "soffice.bin")

    def peer_focused(self):
        """Every focused element the second client sees; none while an application it lists is
        going away (the word processor starts a second time with a new profile)."""
        answer = self.peer.call_raw(json.dumps({"cmd": "focused-all"}))
        return answer["focused"] if answer.get("ok") else []

    def writer_selection(self):
        """The focused paragraph's selected text as the second client reads it (its offsets
        count UTF-16 units here), or ""."""
        for node in self.peer_focused():
            if "text" in node and node.get("selection"):
                start, end = sorted(node["selection"])
                units = node["text"].encode("utf-16-le")
                return units[2 * start:2 * end].decode("utf-16-le")
        return ""

    def selection(self, predicate, what):
        """The first selection event for which predicate holds, once the word processor's own
        selection is its text (during a drag the selection grows)."""
        event = self.helper.wait_event(
            lambda e: e.get("event") == "selection" and predicate(e), what=what)
        wait_for(lambda: self.writer_selection() == event["text"],
                 what=f"the word processor selecting {event['text']!r}")
        self.assertTrue(event["editable"], event)
        self.assertEqual(command_of(event["pid"]), "soffice.bin")
        return event

    def test_3_selections_copy_paste_and_replace(self):
        self.focused(role="AXTextArea")
        self.helper.request("set-value", text="😀 alpha beta gamma")
        self.document_text("😀 alpha beta gamma")
        answer = self.helper.request("watch-selection", ownerPid=os.getpid())
        self.assertEqual(answer["data"], {"watching": True})
        # A drag from the start of the line, over the emoji, released once the word processor
        # shows its selection. A new window's document moves down once an information bar
        # opens above it: the drag is made again where the paragraph is then.
        for _ in range(3):
            paragraph = [n for n in self.peer_focused() if "text" in n][0]
            x, y, _, h = paragraph["extents"]
            middle = y + h // 2
            self.user.move(x + 1, middle)
            self.user.down()
            self.user.move(x + 90, middle, steps=10, pace_ms=20)
            try:
                wait_for(self.writer_selection, deadline=3, what="the drag selecting")
                break
            except AssertionError:
                continue
            finally:
                self.user.up()
        event = self.selection(lambda e: e["text"].startswith("😀"), "a dragged selection")
        self.assertIn(event["text"], "😀 alpha beta gamma")
        self.assertIn(event["text"], event["context"])
        # A double click selects the word under the pointer.
        self.user.click(x + 120, middle, count=2)
        event = self.selection(lambda e: e["text"] in ("alpha", "beta", "gamma"), "a word")
        # Keys: the last word, after the emoji.
        self.user.key("End")
        self.user.key("ctrl+shift+Left")
        event = self.selection(lambda e: e["text"] == "gamma", "gamma selected by keys")

        answer = self.helper.request("replace-selection", text="🦊 GAMMA", pid=event["pid"])
        self.assertEqual(answer["data"], {"method": "ax-replace-selected"}, answer)
        self.document_text("😀 alpha beta 🦊 GAMMA")

        # The word processor's own copy, and a paste over its selection.
        self.user.key("ctrl+shift+Left")
        self.selection(lambda e: e["text"] == "GAMMA", "GAMMA selected by keys")
        answer = self.helper.request("copy-selection")
        self.assertEqual(answer["data"], {"text": "GAMMA"}, answer)
        answer = self.helper.request("paste-fallback", text="delta 🦋")
        self.assertEqual(answer["data"], {"method": "paste"}, answer)
        self.document_text("😀 alpha beta 🦊 delta 🦋")
        self.helper.request("stop-selection")


if __name__ == "__main__":
    unittest.main()

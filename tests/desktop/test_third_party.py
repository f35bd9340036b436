"""The helper against a GTK3 application we did not write: zenity's entry dialog.

What the dialog really holds is what it prints when the user accepts it: the test reads and
writes through the helper, then presses Return and compares the dialog's own output.
"""

import subprocess
import unittest

from desktop import Desktop, LineReader, wait_for


class ZenityEntryTest(unittest.TestCase):
    def test_reads_and_writes_the_dialog_entry_in_utf16_units(self):
        with Desktop() as desk:
            dialog = desk.start(["zenity", "--entry", "--title", "Third party",
                                 "--text", "Your text", "--entry-text", "héllo 😀"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            helper = desk.helper()

            def focused_in_dialog():
                answer = helper.request("get-focused")
                return answer if answer["ok"] and answer["data"]["pid"] == dialog.pid else None

            answer = wait_for(focused_in_dialog, deadline=30, what="the dialog's entry focused")
            data = answer["data"]
            self.assertEqual(data["role"], "AXTextField")
            self.assertEqual(data["value"], "héllo 😀")
            self.assertEqual(data["appName"], "zenity")
            # GTK selects an entry's text when it takes the focus: the emoji counts two units.
            self.assertEqual((data["selStart"], data["selLength"]), (0, 8))

            self.assertTrue(helper.request("set-value", text="Grüße 😀 aus Bern")["ok"])
            answer = helper.request("replace-range", start=6, length=2, text="🦊!")
            self.assertEqual(answer, {"id": answer["id"], "ok": True,
                                      "data": {"method": "ax-replace-selected"}})
            data = helper.request("get-focused")["data"]
            self.assertEqual(data["value"], "Grüße 🦊! aus Bern")
            self.assertEqual((data["selStart"], data["selLength"]), (9, 0))

            desk.input().key("Return")
            printed = LineReader(dialog.stdout, "zenity").line(deadline=10)
            self.assertEqual(printed.decode(), "Grüße 🦊! aus Bern")
            self.assertEqual(dialog.wait(timeout=10), 0)


if __name__ == "__main__":
    unittest.main()

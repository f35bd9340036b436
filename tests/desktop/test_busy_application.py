"""The host is never starved by a slow desktop. The focused application's main loop is busy in
60 ms slices, so each of its replies comes after a slice and a look of the focus watch takes
longer than the watch's interval; with churn, every slice changes the entry, so every look that
ends reports a change. Each request is still answered before the watch's next look: between
writing a request and reading its answer at most the look running then (and one that ended as the
request was written) reports.

The deadlines are bounds on waiting, not measurements.
"""

import json
import unittest

from desktop import Desktop, wait_for

SLICE_MS = 60
ANSWER_DEADLINE = 30.0
WATCH_EVENTS = ("focused", "focus-lost")


class BusyApplicationTest(unittest.TestCase):
    def setUp(self):
        self.desk = self.enterContext(Desktop())
        self.app = self.desk.start_app()
        self.helper = self.desk.helper()
        wait_for(lambda: self.helper.request("get-focused").get("ok"), what="the entry focused")

    def drain(self):
        """Reads the lines the helper has written so far (a short poll, no fixed wait)."""
        while True:
            line = self.helper.stdout.line_or_none(0.001)
            if line is None:
                return
            self.helper.transcript.append(line)
            message = json.loads(line)
            if "id" in message and "event" not in message:
                self.helper.responses[message["id"]] = message
            else:
                self.helper.events.append(message)

    def reports_before_answer(self, cmd, **arguments):
        """The answer to a request, and how many watch events came between writing it and its
        answer."""
        self.drain()
        before = len(self.helper.transcript)
        request_id = self.helper.send(cmd, **arguments)
        answer = self.helper.response(request_id, deadline=ANSWER_DEADLINE)
        lines = [json.loads(line) for line in self.helper.transcript[before:]]
        reports = [m for m in lines if m.get("event") in WATCH_EVENTS]
        return answer, len(reports)

    def test_requests_go_before_the_next_look_at_a_busy_application(self):
        answer = self.helper.request("watch-focused", intervalMs=120)
        self.assertEqual(answer["data"], {"intervalMs": 120})
        self.helper.wait_event("focused", deadline=ANSWER_DEADLINE)
        self.app.busy(SLICE_MS, churn=True)
        # The busy application's entry changes under the watch, which keeps reporting it.
        self.helper.wait_event(lambda e: e["event"] == "focused" and e["valueLen"] <= 5,
                               ANSWER_DEADLINE, "the churning entry reported")
        for cmd in ("check-permission", "get-focused", "check-permission", "get-focused"):
            answer, reports = self.reports_before_answer(cmd)
            # An application on hold after one slow reply reads as having no focused element.
            self.assertTrue(answer["ok"] or answer.get("error") == "no-focused-element", answer)
            self.assertLessEqual(reports, 2, f"{cmd} waited for {reports} looks")
        answer, reports = self.reports_before_answer("stop-watch")
        self.assertEqual(answer["ok"], True)
        self.assertLessEqual(reports, 2, f"stop-watch waited for {reports} looks")
        # The watch has stopped: the entry keeps changing, and nothing more is reported.
        # (The application's own word on its text: a read through the helper may find the busy
        # application on hold after a reply that took longer than the bound on a loaded machine.)
        text = self.app.state()["widgets"]["entry"]["text"]
        self.drain()
        self.helper.events.clear()
        self.app.wait_state(lambda s: s["widgets"]["entry"]["text"] != text, ANSWER_DEADLINE,
                            "the entry changed again")
        self.helper.request("check-permission", deadline=ANSWER_DEADLINE)
        self.assertEqual([e for e in self.helper.events if e["event"] in WATCH_EVENTS], [])
        self.app.busy(0)


if __name__ == "__main__":
    unittest.main()

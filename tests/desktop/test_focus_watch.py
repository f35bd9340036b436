"""The focus watch on the X11 desktop (the cases: focus_watch_cases.py)."""

import unittest

from desktop import Desktop
from focus_watch_cases import FocusWatchCases


class FocusWatchTest(FocusWatchCases, unittest.TestCase):
    bundle_id = "org.wistrel.Fixture"

    @classmethod
    def new_desktop(cls):
        return Desktop()

    def start_app(self):
        return self.desk.start_app()

    def rect(self, widget):
        return self.app.widget(widget)["rect"]


if __name__ == "__main__":
    unittest.main()

"""get-focused, set-value and replace-range on the X11 desktop (the cases: focused_field_cases.py),
and the frontmost application following the window manager's activation.
"""

import unittest

from desktop import Desktop
from focused_field_cases import FocusedFieldCases, focused_data

APP = {"bundleId": "org.wistrel.Fixture", "appName": "wistrel-fixture"}


class FocusedFieldTest(FocusedFieldCases, unittest.TestCase):
    identity = APP

    @classmethod
    def new_desktop(cls):
        return Desktop()

    def start_app(self):
        return self.desk.start_app()


class FrontmostApplicationTest(unittest.TestCase):
    def test_the_frontmost_application_follows_activation_with_its_id_and_name(self):
        with Desktop() as desk:
            helper = desk.helper()
            first = desk.start_app()
            second = desk.start_app(title="Second", name="second-fixture",
                                    app_id="org.wistrel.Second", geometry="300x260+700+120")
            data = focused_data(helper, lambda d: d["pid"] == second.pid, "the second app")
            self.assertEqual((data["bundleId"], data["appName"], data["role"]),
                             ("org.wistrel.Second", "second-fixture", "AXTextField"))
            first.activate()
            first.wait_state(lambda s: s["active"])
            data = focused_data(helper, lambda d: d["pid"] == first.pid, "the first app again")
            self.assertEqual((data["bundleId"], data["appName"]),
                             (APP["bundleId"], APP["appName"]))
            # Writes go to the frontmost application's focused field only.
            helper.request("set-value", text="first")
            first.wait_state(lambda s: s["widgets"]["entry"]["text"] == "first")
            self.assertEqual(second.widget("entry")["text"], "Café crème 😀 naïve")


if __name__ == "__main__":
    unittest.main()

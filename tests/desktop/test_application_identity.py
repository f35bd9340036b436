"""Which process an application is: the one the X server and the accessibility bus see behind
its window and its bus connection, not what its window claims. An application in its own pid
namespace, as a sandboxed one runs, writes 1 into its window's _NET_WM_PID; it is read, watched
and told apart from another such application all the same.
"""

import shutil
import tempfile
import unittest

from desktop import Desktop, wait_for

SANDBOX = ["unshare", "--pid", "--fork"]


class SandboxedApplicationTest(unittest.TestCase):
    def setUp(self):
        self.desk = self.enterContext(Desktop())
        self.helper = self.desk.helper()

    def start(self, title, text, geometry):
        # A runtime directory of its own, as a sandbox gives: the toolkit names its accessibility
        # socket there by its process id, which is the same in every namespace.
        runtime = tempfile.mkdtemp(prefix="sandbox.")
        self.addCleanup(shutil.rmtree, runtime, True)
        app = self.desk.start_app(title=title, geometry=geometry, wrapper=SANDBOX,
                                  env={"XDG_RUNTIME_DIR": runtime})
        # It sees itself as the first process of its namespace, and says so in its window.
        self.assertEqual(app.state()["pid"], 1)
        self.assertNotEqual(app.pid, 1)
        app.set_text("entry", text)
        app.focus("entry")
        return app

    def focused(self, app, text):
        def read():
            answer = self.helper.request("get-focused")
            return answer if answer["ok"] and answer["data"]["pid"] == app.pid else None

        answer = wait_for(read, what=f"get-focused on {app.name}")
        self.assertEqual(answer["data"]["value"], text)
        self.assertEqual(answer["data"]["bundleId"], "org.wistrel.Fixture")
        self.assertEqual(answer["data"]["appName"], "wistrel-fixture")
        return answer

    def test_get_focused_and_the_focus_watch(self):
        app = self.start("Sandboxed", "inside a namespace", "420x300+80+60")
        self.focused(app, "inside a namespace")
        self.helper.request("watch-focused", intervalMs=50)
        event = self.helper.wait_event("focused")
        self.assertEqual([event[k] for k in "xywh"], app.widget("entry")["rect"])
        self.assertEqual(event["valueLen"], len("inside a namespace"))
        app.set_text("entry", "changed")
        event = self.helper.wait_event("focused")
        self.assertEqual(event["valueLen"], len("changed"))
        self.helper.request("stop-watch")

    def test_two_sandboxed_applications_are_told_apart(self):
        first = self.start("First", "first app", "420x300+40+40")
        second = self.start("Second", "second app", "420x300+560+40")
        second.activate()
        second.wait_state(lambda s: s["active"], what="the second active")
        self.focused(second, "second app")
        first.activate()
        first.wait_state(lambda s: s["active"], what="the first active")
        self.focused(first, "first app")


    def test_a_paste_into_a_sandboxed_application_in_the_background(self):
        first = self.start("First", "first app", "420x300+40+40")
        second = self.start("Second", "second app", "420x300+560+40")
        second.activate()
        second.wait_state(lambda s: s["active"], what="the second active")
        first.select("entry", 0, len("first app"))
        # No selection was reported: the helper brings the first to the front and pastes there.
        answer = self.helper.request("replace-selection", text="pasted", pid=first.pid)
        self.assertEqual(answer, {"id": answer["id"], "ok": True, "data": {"method": "paste"}})
        first.wait_state(lambda s: s["active"] and s["widgets"]["entry"]["text"] == "pasted",
                         what="the first active with the text pasted")
        self.assertEqual(second.widget("entry")["text"], "second app")


if __name__ == "__main__":
    unittest.main()

"""Harness for tests on a private headless desktop.

    with Desktop() as desk:                       # desktop-session up ... down, always
        app = desk.start_app()                    # fixture_app, in the tree and active
        keys = desk.input()                       # xdrive
        keys.type("café 😀")
        app.wait_state(lambda s: s["widgets"]["entry"]["text"].endswith("😀"))
        tree = desk.accessibility().tree(app.pid) # pyatspi, in a process of the desktop
        helper = desk.helper()                    # the wistrel executable under test
        answer = helper.request("get-focused")

Every process the harness starts joins the desktop's process group and is ended with it; every
wait has a deadline and polls its condition, nothing sleeps a fixed time. Paths come from the
environment: WISTREL_BIN, FIXTURE_APP and XDRIVE (CTest sets them), or WISTREL_BUILD, a build
directory to find them in; DESKTOP_PYTHON is the Python with pyatspi (default /usr/bin/python3).
"""

import json
import os
import re
import select
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SESSION = os.path.join(HERE, "desktop-session")
INSPECTOR = os.path.join(HERE, "atspi_inspect.py")
DEADLINE = 10.0


def tool(variable, relative):
    """Path of a built program: from its environment variable, else from WISTREL_BUILD."""
    path = os.environ.get(variable)
    if not path and os.environ.get("WISTREL_BUILD"):
        path = os.path.join(os.environ["WISTREL_BUILD"], relative)
    if not path or not os.access(path, os.X_OK):
        raise RuntimeError(f"{variable} (or WISTREL_BUILD) must name the built program {relative}")
    return path


def desktop_python():
    return os.environ.get("DESKTOP_PYTHON", "/usr/bin/python3")


def wait_for(condition, deadline=DEADLINE, interval=0.01, what=None):
    """Calls condition() until it returns something true and returns that; fails at the deadline.

    The short wait between calls only spaces the polls: the result is always the condition's.
    """
    end = time.monotonic() + deadline
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() >= end:
            raise AssertionError(f"not within {deadline} s: {what or condition}; last: {value!r}")
        time.sleep(interval)


def selected(state, name):
    """The text a fixture widget has selected, from FixtureApp.state()."""
    widget = state["widgets"][name]
    return widget["text"][widget["start"]:widget["end"]]


def has_selection(state, name):
    widget = state["widgets"][name]
    return widget["start"] < widget["end"]


def only_child(pid):
    """The one child process of pid, or None while it has none."""
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as f:
            children = f.read().split()
    except OSError:
        return None
    return int(children[0]) if len(children) == 1 else None


def utf16_offset(text, offset):
    """A character (code point) offset in text as a count of UTF-16 code units."""
    return len(text[:offset].encode("utf-16-le")) // 2


class LineReader:
    """Lines of one pipe, each read with a deadline."""

    def __init__(self, stream, name):
        self.fd = stream.fileno()
        self.name = name
        self.buffer = b""
        self.closed = False

    def line(self, deadline=DEADLINE):
        """The next line (bytes, without its newline); fails at the deadline or at end of file."""
        found = self.line_or_none(deadline)
        if found is None:
            raise AssertionError(f"{self.name}: no line within {deadline} s; have {self.buffer!r}")
        return found

    def line_or_none(self, deadline):
        end = time.monotonic() + deadline
        while b"\n" not in self.buffer:
            if self.closed:
                raise AssertionError(f"{self.name}: closed; have {self.buffer!r}")
            left = end - time.monotonic()
            if left <= 0:
                return None
            ready, _, _ = select.select([self.fd], [], [], left)
            if ready:
                chunk = os.read(self.fd, 65536)
                if chunk:
                    self.buffer += chunk
                else:
                    self.closed = True
        line, _, self.buffer = self.buffer.partition(b"\n")
        return line


class LineProcess:
    """A program of the desktop that answers each line it reads with one JSON line."""

    def __init__(self, desktop, argv, name, stderr=None, env=None):
        self.name = name
        self.process_id = None  # the program's own process, when argv runs it under a wrapper
        self.proc = desktop.spawn(argv, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=stderr, extra_env=env)
        self.stdout = LineReader(self.proc.stdout, name)
        desktop.track(self)

    @property
    def pid(self):
        return self.process_id or self.proc.pid

    def call(self, line, deadline=DEADLINE):
        """Sends one line, returns the parsed answer; an answer with "ok" false fails."""
        answer = self.call_raw(line, deadline)
        if answer.get("ok") is not True:
            raise AssertionError(f"{self.name}: {line!r} -> {answer}")
        return answer

    def call_raw(self, line, deadline=DEADLINE):
        os.write(self.proc.stdin.fileno(), line.encode() + b"\n")
        return json.loads(self.stdout.line(deadline))

    def close(self):
        """Closes its input (each of these programs ends then), or kills it at the deadline."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=DEADLINE)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            if stream:
                try:
                    stream.close()
                except OSError:
                    pass


def _escape(text):
    return text.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")


class FixtureApp(LineProcess):
    """fixture_app and its control channel: the application's own view of its state.

    state() answers {"pid", "title", "focus": widget name or None, "mapped", "active",
    "copyEnabled", "copies", "pastes", "clicks", "scale": the window's scale (GDK_SCALE),
    "window": client area [x, y, w, h],
    "frame": [x, y, w, h] with the decorations, "widgets": {name: {"text", "start", "end",
    "caret", "rect": [x, y, w, h]}}}; offsets count characters (code points; see utf16_offset),
    rectangles are root-window pixels.
    Widgets: entry, view (multi-line), password, label (selectable), plain, button.
    """

    WIDGETS = ("entry", "view", "password", "label", "plain", "button")

    def state(self):
        return self.call("state")

    def widget(self, name):
        return self.state()["widgets"][name]

    def wait_state(self, predicate, deadline=DEADLINE, what=None):
        """Polls state() until predicate(state) holds; returns that state."""
        last = []

        def holds():
            last[:] = [self.state()]
            return last[0] if predicate(last[0]) else None

        try:
            return wait_for(holds, deadline, what=what or predicate)
        except AssertionError as error:
            shown = json.dumps(last[0], ensure_ascii=False)
            raise AssertionError(f"{error}\nlast state: {shown}") from None

    def focus(self, name):
        self.call(f"focus {name}")

    def set_text(self, name, text):
        self.call(f"set {name} {_escape(text)}")

    def select(self, name, start, end):
        self.call(f"select {name} {start} {end}")

    def set_editable(self, name, editable):
        self.call(f"editable {name} {1 if editable else 0}")

    def set_max_length(self, name, length):
        self.call(f"max-length {name} {length}")

    def activate(self):
        self.call("activate")

    def busy(self, ms, churn=False):
        """Keeps the application's main loop busy in slices of ms milliseconds (0: no more);
        with churn, each slice gives the entry a text of another length."""
        self.call(f"busy {ms}" + (" churn" if churn else ""))

    def move(self, x, y):
        self.call(f"move {x} {y}")

    def clipboard(self):
        return self.call("clipboard")["text"]

    def set_clipboard(self, text):
        self.call(f"set-clipboard {_escape(text)}")

    def center(self, name):
        x, y, w, h = self.widget(name)["rect"]
        return x + w // 2, y + h // 2

    def quit(self):
        if self.proc.poll() is None:
            self.call("quit")
            self.proc.wait(timeout=DEADLINE)


class Input(LineProcess):
    """Synthetic input through XTest (xdrive); each call returns once the X server has it."""

    def move(self, x, y, steps=8, pace_ms=0):
        """Real pointer motion in steps, the X server spacing them pace_ms apart."""
        self.call(f"move {int(x)} {int(y)} {int(steps)} {int(pace_ms)}")

    def down(self, button=1):
        self.call(f"down {button}")

    def up(self, button=1):
        self.call(f"up {button}")

    def click(self, x=None, y=None, button=1, count=1):
        if x is not None:
            self.move(x, y)
        self.call(f"click {button} {count}")

    def drag(self, x1, y1, x2, y2, steps=8, pace_ms=5):
        """Press button 1 at (x1, y1), move to (x2, y2) in steps pace_ms apart, release."""
        self.call(f"drag {int(x1)} {int(y1)} {int(x2)} {int(y2)} {int(steps)} {int(pace_ms)}")

    def scroll(self, dx, dy):
        self.call(f"scroll {dx} {dy}")

    def key(self, combo):
        """A stroke with modifiers held around it: "ctrl+c", "shift+Left", "Return"."""
        self.call(f"key {combo}")

    def key_down(self, name):
        self.call(f"keydown {name}")

    def key_up(self, name):
        self.call(f"keyup {name}")

    def repeat(self, name, count, pace_ms):
        """Count strokes of one key, the X server spacing them pace_ms apart; returns once the
        last has been sent."""
        self.call(f"repeat {name} {count} {pace_ms}", deadline=DEADLINE + count * pace_ms / 1000)

    def type(self, text):
        if "\n" in text:
            raise ValueError("type() takes one line; send key('Return') for a new line")
        self.call(f"type {text}")

    def pointer(self):
        answer = self.call("pointer")
        return answer["x"], answer["y"]

    def monitors(self):
        """RandR monitors as [x, y, width, height, primary]."""
        return self.call("monitors")["monitors"]


class Accessibility(LineProcess):
    """The accessibility tree read with pyatspi, by a process of the desktop (atspi_inspect.py).

    apps() lists {"name", "pid"}; tree(pid) returns the application's tree, each node
    {"role", "name", "states", "children", and where they apply "text", "selection" [start, end]
    or None, "caret", "editable", "keyBindings", "extents" [x, y, w, h] (screen)}.
    """

    def request(self, **request):
        return self.call(json.dumps(request))

    def apps(self):
        return self.request(cmd="apps")["apps"]

    def tree(self, pid, depth=32):
        return self.request(cmd="tree", pid=pid, depth=depth)["tree"]

    def focused(self):
        """The focused element of the application whose window is active, or None."""
        return self.request(cmd="focused")["focused"]

    def select(self, pid, start, end):
        """Selects [start, end) (the application's offsets) in the focused text of application
        pid as another program may; returns the selection read back, [start, end] or None."""
        return self.request(cmd="select", pid=pid, start=start, end=end)["selection"]


class Probe(LineProcess):
    """The helper's accessibility layer over the Linux desktop backend (ax_probe.cpp): one request
    a line, answered with the backend's error code and value; elements are numbers ("el")."""

    def request(self, cmd, **arguments):
        return self.call(json.dumps({"cmd": cmd, **arguments}))

    def attr(self, el, name):
        """The attribute's value, or None when the read fails."""
        answer = self.request("attr", el=el, name=name)
        return answer["value"] if answer["code"] == 0 else None

    def element(self, el, name):
        """The element number an attribute holds, or None."""
        value = self.attr(el, name)
        return value["el"] if isinstance(value, dict) and "el" in value else None

    def children(self, el):
        return [item["el"] for item in self.attr(el, "AXChildren") or []]

    def equal(self, a, b):
        return self.request("equal", a=a, b=b)["equal"]


def find_nodes(node, predicate):
    """Every node of an accessibility tree (depth first) for which predicate(node) holds."""
    found = [node] if predicate(node) else []
    for child in node.get("children", []):
        found += find_nodes(child, predicate)
    return found


def find_node(node, predicate, what="node"):
    """The one node that predicate picks; fails when there is none or more than one."""
    found = find_nodes(node, predicate)
    if len(found) != 1:
        raise AssertionError(f"expected one {what}, found {len(found)}")
    return found[0]


class Helper:
    """The executable under test, speaking JSON lines: requests with ids, responses, events.

    Every stdout line must be one JSON object; one that is not fails the next call that reads it.
    Lines without the awaited id are events (or answers to other requests) and are kept in
    `events` / `responses`; `transcript` keeps every line read.
    """

    def __init__(self, desktop, path=None, deadline=DEADLINE, env=None):
        self.path = path or tool("WISTREL_BIN", "wistrel")
        self.proc = desktop.spawn([self.path], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, extra_env=env)
        desktop.track(self)
        self.stdout = LineReader(self.proc.stdout, "helper stdout")
        self.stderr = LineReader(self.proc.stderr, "helper stderr")
        self.events = []
        self.responses = {}
        self.transcript = []  # every stdout line, as bytes, in order
        self.next_id = 0
        ready = self.stderr.line(deadline)
        match = re.fullmatch(rb'\{"event":"ready","version":"([^"\\]+)"\}', ready)
        if not match:
            raise AssertionError(f"first stderr line is not the ready line: {ready!r}")
        self.version = match.group(1).decode()

    @property
    def pid(self):
        return self.proc.pid

    def stderr_line(self, deadline=DEADLINE):
        """The next line on standard error (after the ready line), as bytes."""
        return self.stderr.line(deadline)

    def send(self, cmd, **arguments):
        """Writes one request; returns its id."""
        self.next_id += 1
        request_id = f"t{self.next_id}"
        self.write_line(json.dumps({"id": request_id, "cmd": cmd, **arguments}))
        return request_id

    def write_line(self, text):
        os.write(self.proc.stdin.fileno(), text.encode() + b"\n")

    def request(self, cmd, deadline=DEADLINE, **arguments):
        """Sends a request and returns its response."""
        return self.response(self.send(cmd, **arguments), deadline)

    def response(self, request_id, deadline=DEADLINE):
        end = time.monotonic() + deadline
        while request_id not in self.responses:
            self._read_one(end - time.monotonic(), f"the response to {request_id}")
        return self.responses.pop(request_id)

    def wait_event(self, predicate, deadline=DEADLINE, what="event"):
        """The first collected or coming event for which predicate(event) holds (it is removed).

        predicate may also be an event name ("focused", "selection", ...).
        """
        if isinstance(predicate, str):
            name = predicate
            predicate = lambda event: event.get("event") == name  # noqa: E731
            what = name
        end = time.monotonic() + deadline
        while True:
            for index, event in enumerate(self.events):
                if predicate(event):
                    return self.events.pop(index)
            self._read_one(end - time.monotonic(), what)

    def _read_one(self, left, what):
        line = self.stdout.line_or_none(max(left, 0))
        if line is None:
            raise AssertionError(f"no {what} within the deadline; events so far: {self.events}")
        self.transcript.append(line)
        try:
            message = json.loads(line)
        except ValueError as error:
            raise AssertionError(f"stdout line is not JSON: {line!r}") from error
        if not isinstance(message, dict):
            raise AssertionError(f"stdout line is not one JSON object: {line!r}")
        if "id" in message and "event" not in message:
            self.responses[message["id"]] = message
        else:
            self.events.append(message)

    def close(self, deadline=DEADLINE):
        """Closes standard input (the helper exits then); returns its exit status."""
        if self.proc.poll() is None:
            try:
                self.proc.stdin.close()
                self.proc.wait(timeout=deadline)
            except (OSError, subprocess.TimeoutExpired):
                self.proc.kill()
                self.proc.wait()
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass
        return self.proc.returncode


class Ended:
    """Ends a process a test started if the test did not see it end (the helper processes of a
    program started in the desktop's process group go with the desktop)."""

    def __init__(self, proc):
        self.proc = proc

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        if self.proc.stdout:
            self.proc.stdout.close()


class Session:
    """A private headless desktop that a session script (`up DIR`, `down DIR`) brings up for the
    duration of a `with` block, and every process started in it or registered with track() ends
    with it.

    A kind of desktop says which script (session()), the prefix of its directory, the variables
    of this process's environment that must not reach its programs (`unset`) and what else the
    script's `up` takes (up_arguments()). `env` is the desktop's environment; `pgid` its process
    group; `dir` its directory (logs).
    """

    prefix = "session."
    unset = ()

    def __init__(self):
        self.owned = []
        self.dir = None
        self.pgid = None
        self.env = None
        self.lifeline = None

    def session(self):
        raise NotImplementedError

    def up_arguments(self):
        return []

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix=self.prefix)
        try:
            self._up()
        except BaseException:
            self._down()
            raise
        return self

    def __exit__(self, *exc):
        self._down()
        return False

    def _up(self):
        session = self.session()
        # The lifeline: the desktop ends itself when this process ends, whatever the way.
        read_end, self.lifeline = os.pipe()
        argv = [session, "up", self.dir, "--lifeline", str(read_end), *self.up_arguments()]
        try:
            result = subprocess.run(argv, pass_fds=(read_end,), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True, timeout=120)
        finally:
            os.close(read_end)
        if os.path.exists(os.path.join(self.dir, "pgid")):
            with open(os.path.join(self.dir, "pgid")) as f:
                self.pgid = int(f.read())
        if result.returncode != 0:
            raise RuntimeError(f"{os.path.basename(session)} up failed:\n{result.stderr}")
        self.env = {name: value for name, value in os.environ.items() if name not in self.unset}
        with open(os.path.join(self.dir, "env")) as f:
            for line in f:
                name, _, value = line.rstrip("\n").partition("=")
                self.env[name] = value

    def _down(self):
        errors = []
        for owned in reversed(self.owned):
            try:
                owned.close()
            except Exception as error:  # the desktop must come down all the same
                errors.append(error)
        self.owned = []
        if self.pgid is not None or os.path.exists(os.path.join(self.dir, "pgid")):
            session = self.session()
            result = subprocess.run([session, "down", self.dir], stderr=subprocess.PIPE,
                                    text=True, timeout=60)
            if result.returncode != 0:
                errors.append(RuntimeError(
                    f"{os.path.basename(session)} down failed: {result.stderr}"))
        if self.lifeline is not None:
            os.close(self.lifeline)
            self.lifeline = None
        if os.environ.get("DESKTOP_KEEP_LOGS"):
            print(f"desktop logs kept in {self.dir}")
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
        if errors:
            raise errors[0]

    def group_alive(self):
        """Whether any process of the desktop's group is still running (zombies excepted)."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat") as f:
                    fields = f.read().rpartition(")")[2].split()
            except OSError:
                continue
            if int(fields[2]) == self.pgid and fields[0] not in ("Z", "X"):
                return True
        return False

    def spawn(self, argv, extra_env=None, **kwargs):
        """Starts a program in the desktop's environment (with extra_env's variables added) and
        process group."""
        env = {**self.env, **(extra_env or {})}
        return subprocess.Popen(argv, env=env, process_group=self.pgid, **kwargs)

    def track(self, owned):
        """Registers something with close() to end before the desktop goes down."""
        self.owned.append(owned)

    def start(self, argv, extra_env=None, **kwargs):
        """spawn(), with the program ended before the desktop goes down if it did not end
        before."""
        proc = self.spawn(argv, extra_env=extra_env, **kwargs)
        self.track(Ended(proc))
        return proc


class Desktop(Session):
    """A private headless X11 desktop (desktop-session) for the duration of a `with` block.

    Options: monitors (list of "WxH+X+Y"), window_manager (default True), size ("WxH").
    """

    prefix = "desktop."
    unset = ("NO_AT_BRIDGE", "WAYLAND_DISPLAY", "SESSION_MANAGER", "AT_SPI_BUS_ADDRESS")

    def __init__(self, monitors=None, window_manager=True, size=None):
        super().__init__()
        self.monitors = monitors
        self.window_manager = window_manager
        self.size = size
        self._accessibility = None

    def session(self):
        return SESSION

    def up_arguments(self):
        argv = []
        if self.monitors:
            argv += ["--monitors", ",".join(self.monitors),
                     "--xdrive", tool("XDRIVE", "tests/desktop/xdrive")]
        if not self.window_manager:
            argv.append("--no-wm")
        if self.size:
            argv += ["--size", self.size]
        return argv

    def service_pid(self, name):
        """The process id of one of the desktop's services, as desktop-session recorded it:
        xserver, session-bus, a11y-launcher, a11y-bus, a11y-registry, window-manager."""
        with open(os.path.join(self.dir, "pids")) as f:
            for line in f:
                key, _, value = line.strip().partition("=")
                if key == name:
                    return int(value)
        raise KeyError(f"no service {name!r} recorded")

    def accessibility_switch(self, value=None):
        """Reads the desktop's accessibility switch (org.a11y.Status IsEnabled), or sets it."""
        if value is None:
            args = ["org.freedesktop.DBus.Properties.Get", "org.a11y.Status", "IsEnabled"]
        else:
            args = ["org.freedesktop.DBus.Properties.Set", "org.a11y.Status", "IsEnabled",
                    "<true>" if value else "<false>"]
        out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.a11y.Bus",
                              "--object-path", "/org/a11y/bus", "--method", *args],
                             env=self.env, capture_output=True, text=True, timeout=DEADLINE,
                             check=True).stdout
        return "true" in out

    def log(self, name):
        with open(os.path.join(self.dir, name), errors="replace") as f:
            return f.read()

    def input(self):
        return Input(self, [tool("XDRIVE", "tests/desktop/xdrive")], "xdrive")

    def accessibility(self):
        """The desktop's accessibility inspector (one per desktop, started on first use)."""
        if self._accessibility is None:
            self._accessibility = Accessibility(self, [desktop_python(), INSPECTOR],
                                                "atspi_inspect")
        return self._accessibility

    def probe(self, *arguments):
        return Probe(self, [tool("AX_PROBE", "tests/desktop/ax_probe"), *arguments], "ax_probe")

    def helper(self, path=None, env=None):
        return Helper(self, path, env=env)

    def start_app(self, title="Wistrel Fixture", name=None, app_id=None, geometry=None,
                  wait_active=True, deadline=DEADLINE, env=None, wrapper=None):
        """Starts fixture_app and waits until its window is mapped (and active, by default) and
        its application is in the accessibility tree with that window.

        env: variables added to its environment (GDK_SCALE=2); wrapper: a command that runs it
        as its one child (unshare --pid --fork): app.pid is then the child's process id."""
        argv = list(wrapper or []) + [tool("FIXTURE_APP", "tests/desktop/fixture_app"), "--title",
                                      title]
        if name:
            argv += ["--name", name]
        if app_id:
            argv += ["--app-id", app_id]
        if geometry:
            argv += ["--geometry", geometry]
        app = FixtureApp(self, argv, f"fixture_app {title!r}", env=env)
        if wrapper:
            app.process_id = wait_for(lambda: only_child(app.proc.pid), deadline,
                                      what=f"the child of {wrapper[0]}")
        if wait_active:
            app.wait_state(lambda s: s["active"], deadline, what=f"{title!r} active")
        else:
            app.wait_state(lambda s: s["mapped"], deadline, what=f"{title!r} mapped")
        accessibility = self.accessibility()

        def in_tree():
            if not any(a["pid"] == app.pid for a in accessibility.apps()):
                return None
            tree = accessibility.tree(app.pid, depth=1)
            return any(c["role"] == "frame" and c["name"] == title for c in tree["children"])

        wait_for(in_tree, deadline, what=f"{title!r} in the accessibility tree")
        return app

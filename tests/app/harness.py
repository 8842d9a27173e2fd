"""Runs the real kestrix program for the end-to-end tests.

Without a window: run() starts it with no display at all, so any attempt to
open one fails at once (status 1) instead of drawing somewhere.

With a window, under the X server named by DISPLAY (Xvfb in the test script):
Window starts the program, finds its window by process id, gives it the
keyboard focus, and then sends keys as a person presses them (through the
server's test extension, to the focused window), captures what the window
shows as RGB, and asks the window to close as a window manager's close button
does. Every key tap is sent while the program is stopped, so that its press and
its release wait together in the event queue: the press is then taken in one
frame and the release in the next, whatever the frame rate. While a Window is
open the server's key auto-repeat is off (and put back as it was afterwards),
so a key held down stays one press.

The window tests share the one server and its keyboard focus, so they run one
at a time (ctest's RESOURCE_LOCK in tests/CMakeLists.txt).

Paths come from the environment that ctest sets: KESTRIX_PROGRAM,
KESTRIX_FRAME_TOOL and KESTRIX_SOURCE_DIR.
"""

import ctypes
import math
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

WIDTH, HEIGHT = 640, 480
USAGE_TAIL = " filename.asc mode(0/1/2/3/4/5/6)\n"
REPORT = re.compile(
    r"Scene has (-?\d+) triangles and (-?\d+) vertexes\.\n\n"
    r"Rendering speed: (-?\d+) triangles/sec \((\d+\.\d{6}) frames/sec\)\.\n\Z"
)
LOAD_TOTALS = re.compile(r"Vertexes: (\d+) Triangles: (\d+)\n")

START_TIMEOUT = 15.0  # seconds until the window shows
EXIT_TIMEOUT = 10.0  # seconds until the program ends after it was asked to
# A busy Xvfb now and then drops a connection opened right after the same
# client closed one, which the library does while it starts: the program then
# ends at once with this message, and the run is simply started again.
X_REFUSED = "Couldn't initialize SDL: "
START_ATTEMPTS = 4


def program():
    return os.path.abspath(os.environ.get("KESTRIX_PROGRAM") or source_path("build/kestrix"))


def frame_tool():
    return os.path.abspath(os.environ.get("KESTRIX_FRAME_TOOL") or source_path("build/tools/frame/kestrix-frame"))


def source_path(relative):
    root = os.environ.get("KESTRIX_SOURCE_DIR") or os.path.join(os.path.dirname(__file__), "..", "..")
    return os.path.normpath(os.path.join(root, relative))


def sample_mesh():
    return source_path("assets/sample.asc")


def headless_env():
    """An environment in which the program can open no window anywhere."""
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env["SDL_VIDEODRIVER"] = "x11"
    return env


def window_env():
    """The environment of a run in a window: the library is held to X, so that a
    failure to reach the server shows as one instead of a fall-back to a text terminal."""
    env = dict(os.environ)
    env["SDL_VIDEODRIVER"] = "x11"
    return env


def run(args, timeout=30, env=None, argv0=None):
    """Runs the program with args and no display; returns the CompletedProcess (bytes)."""
    command = [argv0 if argv0 is not None else program()] + list(args)
    return subprocess.run(command, executable=program(), capture_output=True, timeout=timeout,
                          env=env if env is not None else headless_env())


def loads_nothing():
    """Whether the mesh loader is still one that reads nothing (no progress lines)."""
    with tempfile.TemporaryDirectory() as folder:
        out = subprocess.run([frame_tool(), sample_mesh(), "7", os.path.join(folder, "frame.pgm")],
                             capture_output=True, timeout=60)
    return b"Preparing Object Loading..." not in out.stdout


def load_totals(stdout):
    """(vertexes, triangles) of the last loader totals line in stdout (text)."""
    found = LOAD_TOTALS.findall(stdout)
    if not found:
        return 0, 0
    return int(found[-1][0]), int(found[-1][1])


def write_grid_mesh(path, size):
    """Writes an .asc mesh of a rolling height field, size × size squares of two
    faces each in four colours: large enough to be drawn on several threads."""
    lines = ["Named object: \"grid\"\n",
             "Tri-mesh, Vertices: %d     Faces: %d\n" % ((size + 1) ** 2, 2 * size * size), "Vertex list:\n"]
    for i in range(size + 1):
        for j in range(size + 1):
            # Centred, and tilted towards the start-up viewer on the +x axis, so that it fills many rows.
            x, y = 2.0 * i - size, 2.0 * j - size
            z = -0.8 * x + 8.0 * math.sin(i * 0.21) * math.cos(j * 0.17)
            lines.append("Vertex %d:  X:%f     Y:%f     Z:%f\n" % (i * (size + 1) + j, x, y, z))
    lines.append("Face list:\n")
    colours = ("r200g40b40a0", "r40g200b40a0", "r40g40b200a0", "r220g220b40a0")
    face = 0
    for i in range(size):
        for j in range(size):
            a = i * (size + 1) + j
            b = a + size + 1
            for corners in ((a, b, a + 1), (a + 1, b, b + 1)):
                lines.append("Face %d:    A:%d B:%d C:%d AB:1 BC:1 CA:1\n" % ((face,) + corners))
                lines.append("Material:\"%s\"\n" % colours[(i // 8 + j // 8 + face) % 4])
                face += 1
    with open(path, "w") as f:
        f.writelines(lines)


def read_ppm(data):
    """(width, height, rgb bytes) of a binary 8-bit PPM, comments allowed."""
    fields = []
    i = 0
    while len(fields) < 4:
        while data[i:i + 1].isspace():
            i += 1
        if data[i:i + 1] == b"#":
            i = data.index(b"\n", i) + 1
            continue
        j = i
        while not data[j:j + 1].isspace():
            j += 1
        fields.append(data[i:j])
        i = j
    i += 1  # the one white space character before the pixels
    if fields[0] != b"P6" or fields[3] != b"255":
        raise ValueError("not an 8-bit binary PPM")
    width, height = int(fields[1]), int(fields[2])
    pixels = data[i:i + width * height * 3]
    if len(pixels) != width * height * 3:
        raise ValueError("PPM cut short")
    return width, height, pixels


def frame_image(mesh, mode):
    """The RGB bytes of the frame kestrix-frame draws for mesh in mode (a text, as on the command line)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "frame.ppm")
        subprocess.run([frame_tool(), mesh, str(mode), path, "--quiet"], check=True, timeout=120)
        with open(path, "rb") as f:
            width, height, pixels = read_ppm(f.read())
    assert (width, height) == (WIDTH, HEIGHT)
    return pixels


def describe_difference(expected, actual):
    """None when equal, else how many pixels differ and the first of them."""
    if expected == actual:
        return None
    if len(expected) != len(actual):
        return "sizes differ: %d and %d bytes" % (len(expected), len(actual))
    differing = 0
    first = None
    for p in range(0, len(expected), 3):
        if expected[p:p + 3] != actual[p:p + 3]:
            differing += 1
            if first is None:
                first = p // 3
    x, y = first % WIDTH, first // WIDTH
    return "%d pixels differ; the first at (%d, %d): expected %s, shown %s" % (
        differing, x, y, tuple(expected[3 * first:3 * first + 3]), tuple(actual[3 * first:3 * first + 3]))


def is_black(pixels):
    return pixels.count(0) == len(pixels)


def require_display(test):
    """Skips the test where no X server or no X tool is at hand."""
    if not os.environ.get("DISPLAY"):
        test.skipTest("no DISPLAY: the window tests need an X server (scripts/test.sh starts Xvfb)")
    for tool in ("xdotool", "xwd", "convert"):
        if not shutil.which(tool):
            test.skipTest("%s is not installed" % tool)


# The close request: a WM_DELETE_WINDOW ClientMessage, as a window manager
# sends it when the close button is pressed. No window manager runs under a
# bare X server, so it is sent straight to the window.
class _ClientMessage(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_int),
        ("serial", ctypes.c_ulong),
        ("send_event", ctypes.c_int),
        ("display", ctypes.c_void_p),
        ("window", ctypes.c_ulong),
        ("message_type", ctypes.c_ulong),
        ("format", ctypes.c_int),
        ("data", ctypes.c_long * 5),
    ]


class _Event(ctypes.Union):
    _fields_ = [("message", _ClientMessage), ("pad", ctypes.c_long * 24)]


class _KeyboardState(ctypes.Structure):
    _fields_ = [
        ("key_click_percent", ctypes.c_int),
        ("bell_percent", ctypes.c_int),
        ("bell_pitch", ctypes.c_uint),
        ("bell_duration", ctypes.c_uint),
        ("led_mask", ctypes.c_ulong),
        ("global_auto_repeat", ctypes.c_int),
        ("auto_repeats", ctypes.c_char * 32),
    ]


def _xlib():
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x.XAutoRepeatOff.argtypes = [ctypes.c_void_p]
    x.XAutoRepeatOn.argtypes = [ctypes.c_void_p]
    x.XGetKeyboardControl.argtypes = [ctypes.c_void_p, ctypes.POINTER(_KeyboardState)]
    x.XSetInputFocus.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_ulong]
    return x


def send_close_request(window):
    x = _xlib()
    display = x.XOpenDisplay(None)
    if not display:
        raise RuntimeError("cannot open the X display")
    try:
        event = _Event()
        event.message.type = 33  # ClientMessage
        event.message.display = display
        event.message.window = window
        event.message.message_type = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        event.message.format = 32
        event.message.data[0] = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        event.message.data[1] = 0  # CurrentTime
        x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
        x.XSync(display, 0)
    finally:
        x.XCloseDisplay(display)


def set_auto_repeat(on):
    """Turns the server's key auto-repeat on or off; returns whether it was on.
    Off, a key held down by a test stays one press however long it is held."""
    x = _xlib()
    display = x.XOpenDisplay(None)
    if not display:
        return False
    try:
        state = _KeyboardState()
        x.XGetKeyboardControl(display, ctypes.byref(state))
        (x.XAutoRepeatOn if on else x.XAutoRepeatOff)(display)
        x.XSync(display, 0)
        return bool(state.global_auto_repeat)
    finally:
        x.XCloseDisplay(display)


def xdotool(*args, timeout=10):
    return subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True,
                          timeout=timeout, check=False)


class Window:
    """The program running with its window; use it as a context manager so that
    the program never outlives the test."""

    def __init__(self, mesh, mode, env=None, args=None):
        self._folder = tempfile.TemporaryDirectory()
        self._stdout = open(os.path.join(self._folder.name, "stdout"), "w+b")
        self._stderr = open(os.path.join(self._folder.name, "stderr"), "w+b")
        self._held = set()
        self.window = None
        self.process = None
        self._auto_repeat_was_on = set_auto_repeat(False)
        command = [program()] + (list(args) if args is not None else [mesh, str(mode)])
        if env is None:
            env = window_env()
        try:
            for attempt in range(START_ATTEMPTS):
                self._stdout.seek(0)
                self._stdout.truncate()
                self._stderr.seek(0)
                self._stderr.truncate()
                self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=self._stdout,
                                                stderr=self._stderr, env=env, preexec_fn=_die_with_parent)
                self.window = self._find_window(last_attempt=attempt + 1 == START_ATTEMPTS)
                if self.window is not None:
                    break
                time.sleep(0.2)
            self.focus()
        except BaseException:
            self.close()
            raise

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def close(self):
        for key in list(self._held):
            self.key_up(key)
        if self._stdout.closed:
            return
        if self.process is not None and self.process.poll() is None:
            try:
                os.kill(self.process.pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
            self.process.kill()
            self.process.wait(timeout=EXIT_TIMEOUT)
        if self._auto_repeat_was_on:
            set_auto_repeat(True)
            self._auto_repeat_was_on = False
        self._stdout.close()
        self._stderr.close()
        self._folder.cleanup()

    def _output(self):
        self._stdout.flush()
        self._stdout.seek(0)
        out = self._stdout.read().decode("utf-8", "replace")
        self._stderr.seek(0)
        err = self._stderr.read().decode("utf-8", "replace")
        return out, err

    def _find_window(self, last_attempt):
        """The window's id; None when the program could not reach the server and may try again."""
        deadline = time.monotonic() + START_TIMEOUT
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                out, err = self._output()
                if not last_attempt and self.process.returncode == 1 and err.startswith(X_REFUSED):
                    return None
                raise AssertionError("the program ended with status %d before its window showed:\n%s%s"
                                     % (self.process.returncode, out, err))
            found = xdotool("search", "--onlyvisible", "--pid", self.process.pid).stdout.split()
            if found:
                return int(found[0])
            time.sleep(0.05)
        out, err = self._output()
        raise AssertionError("no window within %g s; windows of the process: %r; output so far:\n%s%s"
                             % (START_TIMEOUT, xdotool("search", "--pid", self.process.pid).stdout, out, err))

    def focus(self):
        xdotool("windowfocus", "--sync", self.window)

    def title(self):
        """The window title as the server holds it, as bytes."""
        done = subprocess.run(["xdotool", "getwindowname", str(self.window)], capture_output=True, timeout=10)
        return done.stdout[:-1] if done.stdout.endswith(b"\n") else done.stdout

    def _stopped(self):
        """Stops the program and waits until it is stopped."""
        os.kill(self.process.pid, signal.SIGSTOP)
        for _ in range(200):
            try:
                with open("/proc/%d/stat" % self.process.pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] in "Tt":
                        return
            except (FileNotFoundError, ProcessLookupError):
                return
            time.sleep(0.001)

    def _while_stopped(self, *xdotool_args):
        self._stopped()
        try:
            xdotool(*xdotool_args)
            time.sleep(0.02)  # lets the server hand the events to the program's connection
        finally:
            os.kill(self.process.pid, signal.SIGCONT)
        time.sleep(0.05)

    def tap(self, key):
        """One press and one release of key (an X key name such as space, Escape, z)."""
        self._while_stopped("key", key)

    def key_down(self, key):
        self._held.add(key)
        self._while_stopped("keydown", key)

    def key_up(self, key):
        self._held.discard(key)
        if self.process.poll() is None:
            self._while_stopped("keyup", key)
        else:
            xdotool("keyup", key)

    def release_without_press(self, key):
        """A release of key whose press the program never saw: the key goes down
        while no window has the focus, the window gets the focus back (and with
        it the state of the keyboard, key held), then the key goes up."""
        _focus_nowhere()
        xdotool("keydown", key)
        self.focus()
        time.sleep(0.1)
        xdotool("keyup", key)

    def request_close(self):
        send_close_request(self.window)

    def capture(self):
        """What the window shows, as 640 × 480 RGB bytes."""
        xwd = subprocess.run(["xwd", "-silent", "-id", str(self.window)], capture_output=True, timeout=20,
                             check=True).stdout
        ppm = subprocess.run(["convert", "xwd:-", "ppm:-"], input=xwd, capture_output=True, timeout=20,
                             check=True).stdout
        width, height, pixels = read_ppm(ppm)
        if (width, height) != (WIDTH, HEIGHT):
            raise AssertionError("the window is %d × %d" % (width, height))
        return pixels

    def wait_for_image(self, expected, timeout=8.0):
        """Captures until the window shows expected; returns None, or the last difference."""
        deadline = time.monotonic() + timeout
        while True:
            difference = describe_difference(expected, self.capture())
            if difference is None or time.monotonic() > deadline:
                return difference
            if self.process.poll() is not None:
                return "the program ended: " + difference
            time.sleep(0.1)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=EXIT_TIMEOUT):
        """(status, stdout, stderr) once the program has ended by itself."""
        try:
            self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError("the program still runs after %g s" % timeout)
        out, err = self._output()
        return self.process.returncode, out, err


def _die_with_parent():
    """Runs in the child before the program starts: it is killed if the test dies."""
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


def _focus_nowhere():
    """Takes the keyboard focus from every window: the server then drops key events."""
    x = _xlib()
    display = x.XOpenDisplay(None)
    if display:
        x.XSetInputFocus(display, 0, 0, 0)  # None, RevertToNone, CurrentTime
        x.XSync(display, 0)
        x.XCloseDisplay(display)


def main():
    """Runs the tests of the calling script; exits 77 (skipped, for ctest) when every test was skipped."""
    program_ = unittest.main(exit=False, verbosity=2)
    result = program_.result
    if not result.wasSuccessful():
        sys.exit(1)
    if result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0)

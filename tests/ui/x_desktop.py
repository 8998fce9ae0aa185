"""Driving the real window under Xvfb from outside, as a user would, with
xdotool and xclip."""

import ctypes
import os
import queue
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check  # noqa: E402

BOUND = 60  # seconds; only stops a window that hangs


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                          timeout=BOUND).stdout.split()


def window(name, pattern=None):
    """The visible window of that exact title (or whose title matches the
    pattern), once it is there, with the focus."""
    try:
        found = xdotool("search", "--sync", "--onlyvisible", "--name", pattern or f"^{name}$")
    except subprocess.TimeoutExpired:
        raise AssertionError(f"no window {pattern or name!r} came") from None
    xdotool("windowfocus", "--sync", found[0])
    return found[0]


def main_window():
    """The main window, with the focus: the largest visible window named
    "Derur…", as the new-mail notice is named "Derur" too."""
    def area(window_id):
        size = geometry(window_id)
        return size["WIDTH"] * size["HEIGHT"]
    found = max(xdotool("search", "--sync", "--onlyvisible", "--name", "^Derur"), key=area)
    xdotool("windowfocus", "--sync", found)
    return found


class _ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _Event(ctypes.Union):
    _fields_ = [("client", _ClientMessage), ("pad", ctypes.c_long * 24)]


def close(window_id, display=None):
    """Asks the window to close, as a window manager's close button does
    (WM_DELETE_WINDOW); xdotool's windowclose destroys it instead."""
    x = ctypes.CDLL("libX11.so.6")
    x.XOpenDisplay.restype = ctypes.c_void_p
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XInternAtom.restype = ctypes.c_ulong
    x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_Event)]
    x.XFlush.argtypes = x.XCloseDisplay.argtypes = [ctypes.c_void_p]
    d = x.XOpenDisplay(display.encode() if display else None)
    check(d, "no X display")
    try:
        event = _Event()
        event.client.type = 33  # ClientMessage
        event.client.window = int(window_id)
        event.client.message_type = x.XInternAtom(d, b"WM_PROTOCOLS", 0)
        event.client.format = 32
        event.client.data[0] = x.XInternAtom(d, b"WM_DELETE_WINDOW", 0)
        check(x.XSendEvent(d, int(window_id), 0, 0, ctypes.byref(event)), "XSendEvent failed")
        x.XFlush(d)
    finally:
        x.XCloseDisplay(d)


def keys(*names):
    xdotool("key", "--clearmodifiers", *names)


def typed(text):
    """ASCII only: xdotool types other characters by remapping a key under
    the program's feet, and a key read before the new map is lost. Japanese
    goes through Clipboard."""
    check(text.isascii(), f"typed() takes ASCII; paste {text!r} through the clipboard")
    xdotool("type", "--clearmodifiers", text)


class Clipboard:
    """Holds one text on the clipboard until closed, so every Ctrl+V finds
    it whenever the program reads it."""

    def __init__(self, text, env=None):
        self.clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.clip.stdin.write(text.encode("utf-8"))
        self.clip.stdin.close()
        # Said once it owns the clipboard.
        check(b"Waiting for selection requests" in self.clip.stdout.readline(), "xclip did not take the clipboard")

    def close(self):
        self.clip.terminate()
        self.clip.wait(timeout=BOUND)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()



def wait(what, done, bound=BOUND):
    """Polls done() until it holds; the bound only stops a hung program."""
    deadline = time.monotonic() + bound
    while not done():
        check(time.monotonic() < deadline, what)
        time.sleep(0.05)


class Screen:
    """xdotool and import on one given Xvfb display, for tests that start
    their own."""

    def __init__(self, display):
        self.env = dict(os.environ, DISPLAY=display)

    def run(self, *args):
        return subprocess.run(args, env=self.env, capture_output=True, text=True, timeout=BOUND).stdout.strip()

    def window(self, title):
        """The first shown window whose title matches, once there is one."""
        found = []

        def shown():
            found[:] = self.run("xdotool", "search", "--onlyvisible", "--name", title).split()
            return bool(found)
        wait(f"no window {title!r}", shown)
        return found[0]

    def visible(self, title):
        return bool(self.run("xdotool", "search", "--onlyvisible", "--name", title))

    def gone(self, title):
        wait(f"the window {title!r} stayed", lambda: not self.visible(title))

    def keys(self, window, *keys):
        """Without a window manager the focus is given by hand."""
        self.run("xdotool", "windowfocus", "--sync", window)
        self.run("xdotool", "key", *keys)

    def click(self, window, x, y):
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")


def gone(name, pattern=None):
    """Waits until no visible window has that exact title (or one that matches the pattern)."""
    wait(f"the window {pattern or name!r} stayed",
         lambda: not subprocess.run(["xdotool", "search", "--onlyvisible", "--name", pattern or f"^{name}$"],
                                    capture_output=True, timeout=BOUND).stdout.split())


def geometry(window_id):
    """The window's X, Y, WIDTH and HEIGHT on the screen."""
    shell = dict(line.split("=", 1) for line in xdotool("getwindowgeometry", "--shell", window_id))
    return {key: int(shell[key]) for key in ("X", "Y", "WIDTH", "HEIGHT")}


def open_menu(pid, window, x, y):
    """Clicks a menu title at (x, y) in the window and waits for its popup,
    a new window of the program just below the click: keys sent before the
    popup grabs the keyboard would go to the window."""
    def shown():
        return set(subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                                  capture_output=True, text=True, timeout=BOUND).stdout.split())
    before = shown()
    at = geometry(window)
    xdotool("mousemove", "--window", window, str(x), str(y), "click", "1")

    def popup():
        for new in shown() - before:
            place = geometry(new)
            if abs(place["X"] - at["X"] - x) < 100 and 0 <= place["Y"] - at["Y"] - y < 60:
                return True
        return False
    wait("the menu did not open", popup)


def failure_picture():
    """Keeps what the screen shows in a file of its own and says where:
    for a test that failed, before its windows go."""
    if shutil.which("import"):
        picture = tempfile.mktemp(prefix="derur-failed-", suffix=".png")
        if subprocess.run(["import", "-window", "root", picture], capture_output=True,
                          timeout=BOUND).returncode == 0:
            print("the screen at the failure:", picture)


class Display:
    """A private Xvfb of its own (-displayfd picks a free number), made this
    process's DISPLAY until closed."""

    def __init__(self, geometry="1280x1024x24"):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", geometry,
                                        "-nolisten", "tcp"], pass_fds=(write,),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            number = f.readline().strip()
        check(number.isdigit(), "Xvfb did not start")
        self.saved = os.environ.get("DISPLAY")
        os.environ["DISPLAY"] = ":" + number

    def close(self):
        self.server.terminate()
        self.server.wait(timeout=BOUND)
        if self.saved is None:
            os.environ.pop("DISPLAY", None)
        else:
            os.environ["DISPLAY"] = self.saved

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Traces:
    """The lines a window writes on stderr (its DERUR_TRACE_* hooks), read
    as they come and taken in order by next_matching."""

    def __init__(self, window):
        self.window = window
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(window.stderr,), daemon=True).start()

    def _read(self, stream):
        for raw in stream:
            self.lines.put(raw.decode("utf-8", "replace").rstrip("\n"))
        self.lines.put(None)

    def next_matching(self, what, match, bound=BOUND):
        """The first line from here on for which match(line) is true (not None)."""
        deadline = time.monotonic() + bound
        while True:
            left = deadline - time.monotonic()
            check(left > 0, f"no {what}; the last lines: {self.seen[-5:]}")
            try:
                line = self.lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"the window ended ({self.window.wait()}) before {what}: {self.seen[-5:]}")
            self.seen.append(line)
            found = match(line)
            if found:
                return found


def fill_account_sheet(sheet, name, server, port, user, password, address, smtp_server, smtp_port,
                       after_name=None):
    """Fills the account sheet (the window sheet, focused) from the keyboard
    and presses OK: on "受信" the name (through the clipboard), the POP3
    server, port, user and password; on "送信" the user's name (the same
    text), the address and the SMTP server and port. Returns the clipboard,
    for the caller to close once the sheet has saved. after_name runs once
    the name is in (for a picture)."""
    xdotool("windowfocus", "--sync", sheet)
    clipboard = Clipboard(name)

    def field(text=None):
        keys("ctrl+a")
        keys("ctrl+v") if text is None else typed(text)
        keys("Tab")

    # The sheet opens on its tabs; Tab enters the account name.
    keys("Tab")
    field()
    if after_name:
        after_name()
    for text in (server, port, user, password):
        field(text)
    # Ctrl+Tab goes to "送信" and lands in its first field.
    keys("ctrl+Tab")
    field()
    field(address)
    field(smtp_server)
    keys("ctrl+a")
    typed(smtp_port)
    keys("Return")  # OK
    return clipboard

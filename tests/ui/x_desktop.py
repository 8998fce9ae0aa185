"""Driving the real window under Xvfb from outside, as a user would, with
xdotool and xclip."""

import ctypes
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check  # noqa: E402

BOUND = 60  # seconds; only stops a window that hangs


def xdotool(*args):
    return subprocess.run(["xdotool", *args], check=True, capture_output=True, text=True,
                          timeout=BOUND).stdout.split()


def window(name):
    """The visible window of that exact title, once it is there, with the focus."""
    found = xdotool("search", "--sync", "--onlyvisible", "--name", f"^{name}$")
    xdotool("windowfocus", "--sync", found[0])
    return found[0]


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


"""Driving the real window under Xvfb from outside, as a user would, with
xdotool and xclip."""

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


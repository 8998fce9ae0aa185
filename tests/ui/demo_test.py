#!/usr/bin/env python3
"""scripts/demo.py under Xvfb, ended both ways a user ends it: the window
lists alice's sample mail after its start-up check; then the window is
closed (WM_DELETE_WINDOW), or the demo gets SIGINT as from Ctrl-C in its
terminal. Either way the servers' masters are gone, their ports are free
and the demo's folder is removed. The window reports the list on stderr
(DERUR_TRACE_LIST).

usage: demo_test.py DEMO_PY DERUR PORT_BASE
(exits 77 when not root: the servers need it)
"""
import json
import os
import queue
import re
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
sys.path.insert(0, HERE)
from mail_tool_support import check, read_env  # noqa: E402
import x_desktop  # noqa: E402

DEMO, DERUR, PORT_BASE = sys.argv[1:4]
sys.path.insert(0, os.path.dirname(os.path.abspath(DEMO)))
from demo_mail import ALICE_MAIL  # noqa: E402

SKIPPED = 77
BOUND = 120  # seconds; only stops a demo that hangs


class Lines:
    """The demo's stderr (its own lines and the window's), as they come."""

    def __init__(self, stream):
        self.queue = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, args=(stream,), daemon=True).start()

    def _read(self, stream):
        for line in stream:
            self.queue.put(line.decode("utf-8", "replace").rstrip("\n"))
        self.queue.put(None)

    def wait_for(self, pattern):
        """The match of the first line that matches pattern from here on."""
        deadline = time.monotonic() + BOUND
        while True:
            try:
                line = self.queue.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                line = None
            check(line is not None, f"no line like {pattern!r}; saw:\n" + "\n".join(self.seen[-30:]))
            self.seen.append(line)
            found = re.search(pattern, line)
            if found:
                return found


def listening(port):
    with socket.socket() as s:
        return s.connect_ex(("127.0.0.1", int(port))) == 0


def master_pids(folder):
    paths = ("servers/dovecot/run/master.pid", "servers/postfix/spool/pid/master.pid")
    return [int(open(os.path.join(folder, p)).read().split()[0]) for p in paths]


def alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    # A zombie is gone but for its parent's wait.
    with open(f"/proc/{pid}/stat") as f:
        return f.read().rsplit(")", 1)[1].split()[0] != "Z"


def run_demo(display, ending):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=tempfile.mkdtemp(),
               DERUR_TRACE_LIST="1", DERUR_DEMO_PORT_BASE=PORT_BASE)
    env.pop("DERUR_HOME", None)
    demo = subprocess.Popen([sys.executable, DEMO, DERUR], env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        lines = Lines(demo.stderr)
        folder = lines.wait_for(r"^derur demo: folder (\S+)$").group(1)
        servers = read_env(os.path.join(folder, "servers", "servers.env"))
        ports = [servers[k] for k in ("POP3_PORT", "POP3S_PORT", "SMTP_PORT", "SMTPS_PORT", "LMTP_PORT")]
        masters = master_pids(folder)
        # The first account's list once the start-up check has put every sample in it.
        want = sorted(subject for subject, _ in ALICE_MAIL)
        while True:
            shown = json.loads(lines.wait_for(r"^derur: list (.*)$").group(1))
            listed = [row[0] for row in shown["rows"]]  # the subjects
            if sorted(listed) == want:
                break
        if ending == "close":
            x_desktop.close(x_desktop.main_window())
        else:
            demo.send_signal(signal.SIGINT)
        lines.wait_for(r"^derur demo: servers stopped, folder removed$")
        status = demo.wait(timeout=BOUND)
    finally:
        if demo.poll() is None:
            demo.kill()
            demo.wait()
    check(status == (0 if ending == "close" else 130), f"{ending}: the demo ended with {status}")
    check(not os.path.exists(folder), f"{ending}: {folder} is still there")
    check(not any(alive(pid) for pid in masters), f"{ending}: a server master outlived the demo: {masters}")
    check(not any(listening(port) for port in ports), f"{ending}: a server port is still open: {ports}")


def main():
    if os.geteuid() != 0:
        print("not root: the demo's servers need it")
        return SKIPPED
    read, write = os.pipe()
    screen = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              pass_fds=(write,), stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        display = ":" + f.readline().strip()
    os.environ["DISPLAY"] = display  # for xdotool and Xlib
    try:
        for ending in ("close", "sigint"):
            run_demo(display, ending)
    finally:
        screen.terminate()
        screen.wait(timeout=BOUND)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The password prompt of the real derur under Xvfb: an account without a
stored password checks at start, the prompt "Derur - [alice]" comes up over
the window, the password typed there logs in to the private Dovecot, the
check fetches the mail, and the typed password never reaches "Dudo.ini".
Dovecot's log and derur-tool's listing of the saved mailbox are the oracles.

usage: window_password_test.py DERUR DERUR_TOOL SERVERS_ENV
(exits 77 when the servers are not running)
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check, clear_mailbox, deliver, mailbox_rows, read_env, write_profile  # noqa: E402

SKIPPED = 77
BOUND = 60  # seconds; only stops a window that hangs
SUBJECTS = ["first", "second"]


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=BOUND).stdout.split()


def wait_for_window(name, window):
    """The id of the visible window whose title matches name, once it is there."""
    deadline = time.monotonic() + BOUND
    while True:
        ids = xdotool("search", "--onlyvisible", "--name", name)
        if ids:
            return ids[0]
        check(window.poll() is None, f"the window ended with {window.returncode}")
        check(time.monotonic() < deadline, f"no window named {name!r}")
        time.sleep(0.05)


def wait_for_logouts(log, start, count, window):
    """Waits until Dovecot logged count logouts of alice after offset start
    (a check of the whole mailbox reads every message's headers)."""
    deadline = time.monotonic() + BOUND
    while True:
        with open(log, "rb") as f:
            f.seek(start)
            lines = f.read().decode(errors="replace")
        if len(re.findall(rf"pop3\(alice\).*Logged out top={len(SUBJECTS)}/", lines)) >= count:
            return lines
        check(window.poll() is None, f"the window ended with {window.returncode}")
        check(time.monotonic() < deadline, f"{count} logouts of alice never came: " + lines)
        time.sleep(0.05)


def main(derur, tool, env_path):
    if not os.path.exists(env_path):
        print(f"servers not running ({env_path} missing)")
        return SKIPPED
    if "DISPLAY" not in os.environ:
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable,
                               os.path.abspath(__file__), derur, tool, env_path]).returncode
    env = read_env(env_path)
    clear_mailbox(env, "alice")
    deliver(env, "alice", [f"Subject: {s}\r\n\r\nbody\r\n" for s in SUBJECTS])

    home = tempfile.mkdtemp(prefix="derur-password-")
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "StartCheck=1",
                         "[MAILBOX-0]", 'Name="alice"', f'Server="{env["MAIL_HOST"]}"',
                         f"Port={env['POP3_PORT']}", 'User="alice"'])
    log = os.path.join(os.path.dirname(env_path), "dovecot", "dovecot.log")
    start = os.path.getsize(log)
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=tempfile.mkdtemp())
    window = subprocess.Popen([derur, "--home", home], env=environment,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        prompt = wait_for_window(r"^Derur - \[alice\]$", window)
        xdotool("windowfocus", "--sync", prompt)
        # The focus starts in the password field; Enter is OK.
        xdotool("type", "--delay", "30", env["ALICE_PASS"])
        xdotool("key", "Return")
        wait_for_logouts(log, start, 1, window)
    finally:
        if window.poll() is None:
            window.send_signal(signal.SIGTERM)
        _, errors = window.communicate(timeout=BOUND)
    check(window.returncode == 0, f"exit status {window.returncode}: " + errors.decode(errors="replace")[-2000:])

    subjects = [r[6] for r in mailbox_rows(tool, home, "MailBox0.dat")]
    check(subjects == SUBJECTS, subjects)
    text = open(os.path.join(home, "Dudo.ini"), "rb").read().decode("cp932")
    section = text[text.index("[MAILBOX-0]"):]
    check(not re.search(r'^Pass="?[^"\r\n]', section, re.M), "the typed password was saved: " + section)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

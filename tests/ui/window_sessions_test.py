#!/usr/bin/env python3
"""The real derur window against the private Dovecot: with StartCheck it
checks every account at start ("巡回ﾁｪｯｸ"), a wrong password comes up as the
error box, and SIGTERM saves what the check found. poplib and the tool's
mailbox listing are the oracles.

usage: window_sessions_test.py DERUR DERUR_TOOL SERVERS_ENV
(exits 77 when the servers are not running)
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check, clear_mailbox, deliver, mailbox_rows, read_env, scramble, write_profile  # noqa: E402

DERUR, TOOL, ENV_PATH = sys.argv[1:4]
SKIPPED = 77


def main():
    if not os.path.exists(ENV_PATH):
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    env = read_env(ENV_PATH)
    for user in ("alice", "carol"):
        clear_mailbox(env, user)
    for user, subjects in (("alice", ("first", "second")), ("carol", ("third",))):
        deliver(env, user, [f"Subject: {s}\r\n\r\nbody\r\n" for s in subjects])

    home = tempfile.mkdtemp(prefix="derur-window-")
    lines = ["[GENERAL]", "MailBoxCnt=3", "StartCheck=1", "SocLog=1", "SocIgnoreError=1"]
    for i, (user, password) in enumerate((("alice", env["ALICE_PASS"]), ("bob", "wrong"),
                                          ("carol", env["CAROL_PASS"]))):
        lines += [f"[MAILBOX-{i}]", f'Name="{user}"', f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}",
                  f'User="{user}"', f'Pass="{scramble(user, password)}"']
    write_profile(home, lines)

    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=tempfile.mkdtemp())
    window = subprocess.Popen([DERUR, "--home", home], env=environment,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    log_path = os.path.join(home, "Dudo.log")
    deadline = time.monotonic() + 60
    while True:
        log = open(log_path, "rb").read().decode("cp932", "replace") if os.path.exists(log_path) else ""
        if "[carol] +OK Logging out" in log:
            break
        if window.poll() is not None:
            raise AssertionError("the window ended early: " + window.communicate()[1].decode(errors="replace"))
        check(time.monotonic() < deadline, "the run did not reach carol: " + log)
        time.sleep(0.05)
    check("[alice] +OK Logging out" in log, log)
    check("ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています" in log, "bob's error is logged: " + log)
    window.send_signal(signal.SIGTERM)
    _, errors = window.communicate(timeout=30)
    check(window.returncode == 0, f"exit status {window.returncode}: " + errors.decode(errors="replace")[-2000:])

    def subjects(n):
        return [r[6] for r in mailbox_rows(TOOL, home, f"MailBox{n}.dat")]
    check(subjects(0) == ["first", "second"], subjects(0))
    check(subjects(2) == ["third"], subjects(2))
    return 0


if __name__ == "__main__":
    sys.exit(main())

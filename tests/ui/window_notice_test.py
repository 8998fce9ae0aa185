#!/usr/bin/env python3
"""The real derur window after a check against the private Dovecot: two
accounts get Japanese mail while the first is shown; the second gets " *" in
the account box and the title counts it; showing the second (a hand-over of
"/a:carol" from a second start) takes both away. The window reports each new
title with the account entries on stderr (DERUR_TRACE_TITLE).

usage: window_notice_test.py DERUR SERVERS_ENV
(exits 77 when the servers are not running)
"""
import base64
import os
import signal
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check, clear_mailbox, deliver, read_env, scramble, write_profile  # noqa: E402
from x_desktop import Traces  # noqa: E402

DERUR, ENV_PATH = sys.argv[1:3]
SKIPPED = 77
BOUND = 60  # seconds; only stops a window that hangs


def japanese(subject, body):
    return ("Subject: =?ISO-2022-JP?B?" + base64.b64encode(subject.encode("iso2022_jp")).decode() +
            "?=\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\n").encode() + body.encode("iso2022_jp") + b"\r\n"


def wait_for_title(traces, title, accounts):
    want = f"derur: title {title}; accounts {accounts}"
    traces.next_matching(repr(want), lambda line: line == want)


def main():
    if not os.path.exists(ENV_PATH):
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    env = read_env(ENV_PATH)
    for user in ("alice", "carol"):
        clear_mailbox(env, user)
    deliver(env, "alice", [japanese("会議のお知らせ", "明日の会議は十時からです。")])
    deliver(env, "carol", [japanese("新着のご案内", "お元気ですか。"), japanese("三月の件", "よろしく")])

    home = tempfile.mkdtemp(prefix="derur-notice-")
    lines = ["[GENERAL]", "MailBoxCnt=2", "StartCheck=1", "SocLog=1"]
    for i, user in enumerate(("alice", "carol")):
        lines += [f"[MAILBOX-{i}]", f'Name="{user}"', f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}",
                  f'User="{user}"', f'Pass="{scramble(user, env[user.upper() + "_PASS"])}"']
    write_profile(home, lines)

    runtime = tempfile.mkdtemp()
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime, DERUR_TRACE_TITLE="1")
    window = subprocess.Popen([DERUR, "--home", home], env=environment,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        traces = Traces(window)
        # alice is shown: only carol is marked, and the title counts one account.
        wait_for_title(traces, "Derur - [未読ｱｶｳﾝﾄ: 1]", "[保存箱]|[送信箱]|alice|carol *")
        log = open(os.path.join(home, "Dudo.log"), "rb").read().decode("cp932", "replace")
        check("[alice] +OK Logging out" in log and "[carol] +OK Logging out" in log, log)

        second = subprocess.run([DERUR, "--home", home, "/a:carol"], env=environment, timeout=BOUND,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        check(second.returncode == 0, second.stderr.decode(errors="replace"))
        wait_for_title(traces, "Derur", "[保存箱]|[送信箱]|alice|carol")
    finally:
        if window.poll() is None:
            window.send_signal(signal.SIGTERM)
        window.wait(timeout=BOUND)
    check(window.returncode == 0, f"exit status {window.returncode}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

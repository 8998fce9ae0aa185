#!/usr/bin/env python3
"""A new user's whole way through the real derur under Xvfb, against the
private Dovecot and Postfix, driven from outside with xdotool and the
clipboard:

1. the first start on an empty folder opens the account sheet; alice's
   account is filled in and saved;
2. "新着ﾁｪｯｸ" lists the Japanese message bob sent her;
3. Enter opens it, Ctrl+R replies, a line goes above the quoted text and
   "直ちに送信" sends it: Python's email package finds the reply in bob's
   server mailbox, answering the message and quoting it;
4. bob's account is added from the "ﾌｧｲﾙ" menu; its check lists the reply;
5. "終了" from the menu ends the program; a new start on the folder shows
   every box with the same rows.

What the window lists is read from its list hook (DERUR_TRACE_LIST), one
line per change; the hook also says when a session runs, so each step
waits for its session's end.

usage: user_journey_test.py DERUR SERVERS_ENV
(exits 77 when the servers or the X tools are missing)
"""
import base64
import contextlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check, clear_mailbox, deliver, messages_of, read_env  # noqa: E402
from x_desktop import (Clipboard, Display, Traces, failure_picture, fill_account_sheet, gone, keys,  # noqa: E402
                       main_window, open_menu, window)

DERUR, ENV_PATH = sys.argv[1:3]
SKIPPED = 77
BOUND = 60  # seconds; only stops a window that hangs
SUBJECT = "来週の打ち合わせ"
BODY = ["アリスさん", "来週の打ち合わせは水曜の十時でどうでしょう。", "ボブ"]
REPLY_LINE = "水曜の十時で大丈夫です。"
MESSAGE_ID = "<journey-1@example.test>"
ALICE, BOB = "有栖 アリス", "ボブ"
FIRST_ACCOUNT = 2  # after 保存箱 and 送信箱


def from_bob(domain):
    return ("Subject: =?ISO-2022-JP?B?" + base64.b64encode(SUBJECT.encode("iso2022_jp")).decode() + "?=\r\n"
            f"From: bob@{domain}\r\nTo: alice@{domain}\r\nDate: Mon, 4 Jan 2027 09:02:11 +0900\r\n"
            f"Message-ID: {MESSAGE_ID}\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
            ).encode() + "\r\n".join(BODY).encode("iso2022_jp") + b"\r\n"


def shown(line):
    """The list a trace line reports, or None for other lines."""
    prefix = "derur: list "
    return json.loads(line[len(prefix):]) if line.startswith(prefix) else None


def session_ends(traces, what):
    """The list once the session the last keys started is over: the hook
    reports it running, then not."""
    traces.next_matching(f"{what} running", lambda l: (s := shown(l)) and s["busy"] and s)
    return traces.next_matching(f"the end of {what}", lambda l: (s := shown(l)) and not s["busy"] and s)


def subjects(listed):
    # The subject column is the first.
    return [row[0] for row in listed["rows"]]


def walk_boxes(traces, listed, count):
    """Every box's list, seen by stepping with Left to the first box and
    with Right to the last, starting from the shown box's list."""
    box = listed["box"]
    lists = {box: listed}

    def step(key, target):
        keys(key)
        lists[target] = traces.next_matching(f"box {target} shown",
                                             lambda l: (s := shown(l)) and s["box"] == target and s)
    for target in range(box - 1, -1, -1):
        step("Left", target)
    for target in range(1, count):
        step("Right", target)
    return lists


@contextlib.contextmanager
def running(home, runtime):
    """The window on home; a failure leaves its picture, and the window
    never outlives the run."""
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime, DERUR_TRACE_LIST="1")
    environment.pop("DERUR_HOME", None)
    program = subprocess.Popen([DERUR, "--home", home], env=environment,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        yield program, Traces(program)
    except BaseException:
        failure_picture()
        raise
    finally:
        if program.poll() is None:
            program.kill()
            program.wait()


def exit_from_menu(program):
    """"終了", the last entry of "ﾌｧｲﾙ"; the window must end cleanly."""
    file_menu(program, rows_up=1)
    check(program.wait(timeout=BOUND) == 0, f"exit status {program.returncode}")


def add_account(env, user, name, after_name=None):
    """Fills the account sheet that is open for user, waits until it is gone."""
    sheet = window("ｱｶｳﾝﾄ設定")
    clipboard = fill_account_sheet(sheet, name, env["MAIL_HOST"], env["POP3_PORT"], user,
                                   env[user.upper() + "_PASS"], f"{user}@{env['MAIL_DOMAIN']}",
                                   env["MAIL_HOST"], env["SMTP_PORT"], after_name)
    try:
        gone("ｱｶｳﾝﾄ設定")
    finally:
        clipboard.close()


def file_menu(program, rows_down=None, rows_up=None):
    """Chooses an entry of "ﾌｧｲﾙ", the first menu, counted from the top or the bottom."""
    main = main_window()
    open_menu(program.pid, main, 20, 8)
    keys(*(["Down"] * rows_down if rows_down else ["Up"] * rows_up), "Return")


def first_run(env, home, runtime):
    with running(home, runtime) as (program, traces):
        # 1. The first start opens the sheet.
        add_account(env, "alice", ALICE)
        check(os.path.exists(os.path.join(home, "Dudo.ini")), "the sheet did not save Dudo.ini")

        # 2. Check.
        main_window()
        keys("ctrl+n")
        listed = session_ends(traces, "alice's check")
        check(listed["box"] == FIRST_ACCOUNT and subjects(listed) == [SUBJECT], f"after the check: {listed}")

        # 3. Open (the new message is selected), reply, send at once.
        main_window()
        keys("Return")
        window(None, "^ﾒｰﾙ表示")
        keys("ctrl+r")
        window("送信情報")
        keys("Return")
        window(None, "^ﾒｰﾙ編集 - \\[Re: " + SUBJECT + "\\]$")
        keys("ctrl+Home")
        with Clipboard(REPLY_LINE):
            keys("ctrl+v", "Return")
            keys("ctrl+Return")
            window("直ちに送信")
            keys("Return")
        listed = session_ends(traces, "the sending")
        # The window has gone to 送信箱, which keeps the reply.
        check(listed["box"] == 1 and subjects(listed) == ["Re: " + SUBJECT], f"after sending: {listed}")
        reply = messages_of(env, "bob", 1)[0]
        check(str(reply["subject"]) == "Re: " + SUBJECT, f"the reply's Subject: {reply['subject']}")
        check(str(reply["in-reply-to"]) == MESSAGE_ID, f"the reply's In-Reply-To: {reply['in-reply-to']}")
        check(reply["to"].addresses[0].addr_spec == f"bob@{env['MAIL_DOMAIN']}", f"the reply's To: {reply['to']}")
        text = reply.get_body(("plain",)).get_content().replace("\r\n", "\n").split("\n")
        check(text[0] == REPLY_LINE, text)
        at = text.index(">" + BODY[0]) if ">" + BODY[0] in text else -1
        check(at > 0 and text[at:at + len(BODY)] == [">" + line for line in BODY], f"not quoted: {text}")
        gone(None, "^ﾒｰﾙ(編集|表示)")

        # 4. bob's account from "ﾌｧｲﾙ" - "追加..." (the third entry); its check.
        file_menu(program, rows_down=3)
        add_account(env, "bob", BOB)
        main_window()
        keys("ctrl+n")
        listed = session_ends(traces, "bob's check")
        check(listed["box"] == FIRST_ACCOUNT + 1 and subjects(listed) == ["Re: " + SUBJECT],
              f"bob's check: {listed}")
        main_window()
        lists = walk_boxes(traces, listed, FIRST_ACCOUNT + 2)

        # 5. "終了", the last entry.
        exit_from_menu(program)
        return lists


def second_run(home, runtime, count):
    with running(home, runtime) as (program, traces):
        listed = traces.next_matching("a list", shown)
        main_window()
        lists = walk_boxes(traces, listed, count)
        exit_from_menu(program)
        return lists


def main():
    if not os.path.exists(ENV_PATH):
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    if not all(shutil.which(t) for t in ("Xvfb", "xdotool", "xclip")):
        print("Xvfb, xdotool or xclip missing")
        return SKIPPED
    env = read_env(ENV_PATH)
    for user in ("alice", "bob"):
        clear_mailbox(env, user)
    deliver(env, "alice", [from_bob(env["MAIL_DOMAIN"])], sender=f"bob@{env['MAIL_DOMAIN']}")
    home = tempfile.mkdtemp(prefix="derur-journey-")
    runtime = tempfile.mkdtemp(prefix="derur-journey-run-")
    with Display():
        before = first_run(env, home, runtime)
        after = second_run(home, runtime, len(before))
    for box in before:
        check(after[box] == before[box], f"box {box} after the new start: {after[box]}, before: {before[box]}")
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(runtime, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

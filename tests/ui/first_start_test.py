#!/usr/bin/env python3
"""A new user's first start: the real derur on an empty folder under Xvfb
opens the account sheet; it is filled from the keyboard (xdotool) with the
private Dovecot and Postfix; OK saves "Dudo.ini" and the window shows the
account; "新着ﾁｪｯｸ" (Ctrl+N) then lists the seeded Japanese messages. The
saved settings and derur-tool's listing of the saved mailbox are the
oracles, and "derur-tool resave" writes the files back byte for byte.

usage: first_start_test.py DERUR DERUR_TOOL SERVERS_ENV [PICTURE_DIR]
(with PICTURE_DIR: first-start-sheet.png and first-start-checked.png go there)
(exits 77 when the servers are not running)
"""
import base64
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check, clear_mailbox, deliver, mailbox_rows, read_env, run_tool  # noqa: E402
from x_desktop import fill_account_sheet  # noqa: E402

SKIPPED = 77
BOUND = 60  # seconds; only stops a window that hangs
NAME = "有栖 アリス"  # the account and the sender's name
SUBJECTS = ["新年会のお知らせ", "見積書の送付", "週報 第1週"]


def japanese(subject, body):
    return ("Subject: =?ISO-2022-JP?B?" + base64.b64encode(subject.encode("iso2022_jp")).decode() +
            "?=\r\nFrom: taro@example.jp\r\nDate: Mon, 4 Jan 2027 09:02:11 +0900\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
            "Content-Transfer-Encoding: 7bit\r\n\r\n").encode() + body.encode("iso2022_jp") + b"\r\n"


def xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=BOUND).stdout.split()


def wait_for_windows(name, count, window):
    """The ids of the visible windows named name, once there are count of them."""
    deadline = time.monotonic() + BOUND
    while True:
        ids = xdotool("search", "--onlyvisible", "--name", name)
        if len(ids) >= count:
            return ids
        check(window.poll() is None, f"the window ended with {window.returncode}")
        check(time.monotonic() < deadline, f"no {count} windows named {name!r}")
        time.sleep(0.05)


def keys(*names):
    xdotool("key", "--delay", "30", *names)


def picture(folder, name):
    time.sleep(1)  # the last repaint, for the picture only
    subprocess.run(["import", "-window", "root", "-crop", "720x480+0+0", os.path.join(folder, name)], check=True)


def main(derur, tool, env_path, pictures=None):
    if not os.path.exists(env_path):
        print(f"servers not running ({env_path} missing)")
        return SKIPPED
    if "DISPLAY" not in os.environ:
        args = [derur, tool, env_path] + ([os.path.abspath(pictures)] if pictures else [])
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable,
                               os.path.abspath(__file__), *args]).returncode
    env = read_env(env_path)
    clear_mailbox(env, "alice")
    deliver(env, "alice", [japanese(s, "本文です。") for s in SUBJECTS])

    home = tempfile.mkdtemp(prefix="derur-first-")
    runtime = tempfile.mkdtemp()
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
    window = subprocess.Popen([derur, "--home", home], env=environment,
                              stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        sheet = wait_for_windows("ｱｶｳﾝﾄ設定", 1, window)[0]
        clipboard = fill_account_sheet(
            sheet, NAME, env["MAIL_HOST"], env["POP3_PORT"], "alice", env["ALICE_PASS"],
            f"alice@{env['MAIL_DOMAIN']}", env["MAIL_HOST"], env["SMTP_PORT"],
            after_name=(lambda: picture(pictures, "first-start-sheet.png")) if pictures else None)

        # The account is saved and shown; Ctrl+N checks it.
        ini = os.path.join(home, "Dudo.ini")
        deadline = time.monotonic() + BOUND
        while not os.path.exists(ini):
            check(window.poll() is None and time.monotonic() < deadline, "no Dudo.ini after the sheet")
            time.sleep(0.05)
        clipboard.close()
        main_window = wait_for_windows("^Derur$", 1, window)[0]
        # The check ends with QUIT, sent once every listed item is in the box:
        # Dovecot's line for that logout is the end of the check (the line of
        # the session that emptied the mailbox, if written late, read no headers).
        log = os.path.join(os.path.dirname(env_path), "dovecot", "dovecot.log")
        start = os.path.getsize(log)
        xdotool("windowfocus", "--sync", main_window)
        keys("ctrl+n")
        deadline = time.monotonic() + BOUND
        while True:
            with open(log, "rb") as f:
                f.seek(start)
                lines = f.read().decode(errors="replace")
            # Only the check reads the headers of all the messages (TOP).
            if re.search(rf"pop3\(alice\).*Logged out top={len(SUBJECTS)}/", lines):
                break
            check(window.poll() is None, f"the window ended with {window.returncode}")
            check(time.monotonic() < deadline, "alice's check never ended: " + lines)
            time.sleep(0.05)
        if pictures:
            picture(pictures, "first-start-checked.png")
    finally:
        if window.poll() is None:
            window.send_signal(signal.SIGTERM)
        _, errors = window.communicate(timeout=BOUND)
    check(window.returncode == 0, f"exit status {window.returncode}: " + errors.decode(errors="replace")[-2000:])

    text = open(os.path.join(home, "Dudo.ini"), "rb").read().decode("cp932")
    section = text[text.index("[MAILBOX-0]"):]
    values = dict(re.findall(r'^(\w+)="?([^"\r\n]*)"?\r$', section, re.M))
    want = {"Name": NAME, "Server": env["MAIL_HOST"], "Port": env["POP3_PORT"], "User": "alice",
            "UserName": NAME, "MailAddress": f"alice@{env['MAIL_DOMAIN']}", "SmtpServer": env["MAIL_HOST"],
            "SmtpPort": env["SMTP_PORT"], "PopSSLVerify": "1", "SmtpSSLVerify": "1"}
    check({k: values.get(k) for k in want} == want, f"saved account: {values}")
    check(values.get("Pass", "").startswith("="), "the password is stored scrambled")
    subjects = [r[6] for r in mailbox_rows(tool, home, "MailBox0.dat")]
    check(sorted(subjects) == sorted(SUBJECTS), subjects)
    # A new process reads the settings the sheet made and writes them back byte for byte.
    before = {name: open(os.path.join(home, name), "rb").read() for name in ("Dudo.ini", "MailBox0.dat")}
    run_tool(tool, home, "resave")
    for name, data in before.items():
        check(open(os.path.join(home, name), "rb").read() == data, f"{name} changed when read back and saved again")
    shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))

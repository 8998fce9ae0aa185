#!/usr/bin/env python3
"""derur-tool send, then check and exec on the receiving account: items of
SendBox go out through the private Postfix (STARTTLS, SMTP AUTH) into the
private Dovecot, come back through the program's own check and execution,
and derur-tool show prints the text that was written.

usage: smtp_round_trip_tool_test.py DERUR_TOOL SERVERS_ENV
(exits 77 when the servers are not running)
"""
import os
import sys
import tempfile
import time

from mail_tool_support import (check, clear_mailbox, mailbox_rows, pop_login, read_env, record, run_tool, scramble,
                               write_profile)

TOOL = sys.argv[1]
ENV_PATH = sys.argv[2]
SKIPPED = 77


def wait_for(env, counts):
    """Postfix delivers after it accepted: wait until each user holds its count."""
    deadline = time.monotonic() + 60
    while True:
        held = {}
        for user in counts:
            p = pop_login(env, user)
            held[user] = p.stat()[0]
            p.quit()
        if held == counts:
            return
        check(time.monotonic() < deadline, f"delivered {held}, want {counts}")
        time.sleep(0.05)


def account_lines(env, user, extra=()):
    return [f'Name="{user}"', f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}",
            f'User="{user}"', f'Pass="{scramble(user, env[user.upper() + "_PASS"])}"', *extra]


# (subject, body as shown, the stored record's extra fields, the stored body)
ITEMS = [
    ("会議のお知らせ①髙", "本文です。\n.で始まる行\n..二つの点\n最後の行①髙",
     [("Cc", "carol@example.test"), ("Bcc", "alice@example.test")],
     "本文です。\r\n..で始まる行\r\n...二つの点\r\n最後の行①髙".encode("cp932")),
    ("Re: 会議のお知らせ", "返信の本文\nUTF-8 で送ります: ①髙",
     [("In-Reply-To", "<parent@example.test>"), ("References", "<root@example.test> <parent@example.test>"),
      ("X-Body-Charset", "UTF-8"), ("X-Body-Encodeing", "2")],
     "返信の本文\r\nUTF-8 で送ります: ①髙".encode("utf-8")),
    ("添付ファイル二つ", "添付を二つ付けました。", [], "添付を二つ付けました。".encode("cp932")),
]


def main():
    if not os.path.exists(ENV_PATH):
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    env = read_env(ENV_PATH)
    for user in ("alice", "bob", "carol"):
        clear_mailbox(env, user)

    sender = tempfile.mkdtemp(prefix="derur-send-")
    files = os.path.join(sender, "files")
    os.mkdir(files)
    binary = bytes(range(256)) * 40 + b"\x00\x00end"
    with open(os.path.join(files, "data.bin"), "wb") as f:
        f.write(binary)
    with open(os.path.join(files, "メモ.txt"), "wb") as f:
        f.write("テキストの添付\r\n".encode("cp932"))
    write_profile(sender, [
        "[GENERAL]", "MailBoxCnt=1", f'CAFile="{env["TLS_CA"]}"',
        "[MAILBOX-0]", *account_lines(env, "alice", [
            f'SmtpServer="{env["TLS_NAME"]}"', f"SmtpPort={env['SMTP_PORT']}",
            'MailAddress="alice@example.test"', 'UserName="Alice 有栖"',
            "SmtpAuth=1", "SmtpSSL=1", "SmtpSSLType=4", "SmtpSSLVerify=1"])])
    with open(os.path.join(sender, "SendBox.dat"), "wb") as f:
        for i, (subject, _, fields, body) in enumerate(ITEMS):
            extra = list(fields)
            if i == 2:
                extra.append(("X-File", os.path.join(files, "data.bin") + "|" + os.path.join(files, "メモ.txt")))
            f.write(record([("To", "Bob <bob@example.test>"), ("Subject", subject), *extra,
                            ("X-MailBox", "alice"), ("X-No", "0"), ("X-Status", "6"), ("X-Download", "0")], body))

    out, err = run_tool(TOOL, sender, "send")
    check(out.strip() == "3 sent, 0 failed", out + err)
    lines = err.splitlines()
    check("STARTTLS" in lines and "AUTH CRAM-MD5" in lines, err)
    check(lines.count("接続中...") == 1 and sum(l.startswith("MAIL FROM:") for l in lines) == 3,
          "one connection for the three: " + err)
    states = [r[1:3] for r in mailbox_rows(TOOL, sender, "SendBox.dat")]
    check(states == [["5", "5"]] * 3, states)

    wait_for(env, {"bob": 3, "carol": 1, "alice": 1})
    receiver = tempfile.mkdtemp(prefix="derur-recv-")
    write_profile(receiver, ["[GENERAL]", "MailBoxCnt=1", "[MAILBOX-0]", *account_lines(env, "bob", [
        "FilterEnable=1", "FilterCnt=1", "FILTER-0_Enable=1", "FILTER-0_Action=2",
        'FILTER-0_Header1="Subject:"', 'FILTER-0_Content1=""'])])
    out, _ = run_tool(TOOL, receiver, "check", "0")
    check(out.strip() == "bob: 3 new, 3 on the server", out)
    out, _ = run_tool(TOOL, receiver, "exec", "0")
    check(out.strip() == "bob: 3 downloaded, 0 deleted", out)

    mbox = os.path.join(receiver, "out.mbox")
    run_tool(TOOL, receiver, "export-mbox", os.path.join(receiver, "MailBox0.dat"), mbox)
    with open(mbox, "rb") as f:
        messages = [m for m in f.read().split(b"\nFrom ") if m.strip()]
    check(len(messages) == 3, len(messages))
    # Postfix may deliver them in any order: each is known by its subject.
    seen = set()
    for n, raw in enumerate(messages):
        path = os.path.join(receiver, f"m{n}.eml")
        with open(path, "wb") as f:
            f.write(raw.split(b"\n", 1)[1])  # the mbox separator line goes
        shown, _ = run_tool(TOOL, receiver, "show", path)
        matches = [i for i, item in enumerate(ITEMS) if f"件名: {item[0]} (" in shown]
        check(len(matches) == 1, shown)
        i = matches[0]
        seen.add(i)
        check("差出人: Alice 有栖 <alice@example.test>" in shown, shown)
        check(ITEMS[i][1] in shown.replace("\r\n", "\n"), f"{ITEMS[i][1]!r} not in {shown!r}")
        if i == 2:
            check("data.bin" in shown and "メモ.txt" in shown, shown)
    check(seen == {0, 1, 2}, seen)

    # The copy for Cc arrived; the Bcc address got its copy without a Bcc line.
    for user in ("carol", "alice"):
        p = pop_login(env, user)
        check(p.stat()[0] == 1, f"{user} got {p.stat()[0]}")
        head = b"\r\n".join(p.top(1, 0)[1])
        check(b"\nBcc:" not in head and b"Cc: carol@example.test" in head, head)
        p.quit()
    for user in ("alice", "bob", "carol"):
        clear_mailbox(env, user)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

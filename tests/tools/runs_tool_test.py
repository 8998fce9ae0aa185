#!/usr/bin/env python3
"""derur-tool check --all and exec --all against the private Dovecot and
Postfix: runs over three accounts, one of them with a wrong password, and
an execution run that downloads, deletes and sends in one go. poplib is
the oracle for what the servers hold.

usage: runs_tool_test.py DERUR_TOOL SERVERS_ENV
(exits 77 when the servers are not running)
"""
import os
import sys
import tempfile
import time

from mail_tool_support import (check, clear_mailbox, deliver, mailbox_rows, pop_login, read_env, record, run_tool,
                               scramble, write_profile)

TOOL = sys.argv[1]
ENV_PATH = sys.argv[2]
SKIPPED = 77
USERS = ("alice", "bob", "carol")


def seed(env, user, subjects):
    deliver(env, user, [f"From: seed@example.test\r\nTo: {user}@example.test\r\nSubject: {s}\r\n\r\nbody of {s}\r\n"
                        for s in subjects])


def server_subjects(env, user):
    p = pop_login(env, user)
    subjects = []
    for n in range(1, p.stat()[0] + 1):
        _, lines, _ = p.top(n, 0)
        subjects += [l.decode()[9:] for l in lines if l.startswith(b"Subject: ")]
    p.quit()
    return subjects


def wait_for(env, user, count):
    deadline = time.monotonic() + 60
    while len(server_subjects(env, user)) != count:
        check(time.monotonic() < deadline, f"{user} never held {count}")
        time.sleep(0.05)


def account(env, i, user, password, smtp=False):
    lines = [f"[MAILBOX-{i}]", f'Name="{user}"', f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}",
             f'User="{user}"', f'Pass="{scramble(user, password)}"', f'MailAddress="{user}@example.test"',
             # filters: download "get*", delete "drop*"
             "FilterEnable=1", "FilterCnt=2",
             "FILTER-0_Enable=1", "FILTER-0_Action=2", 'FILTER-0_Header1="Subject:"', 'FILTER-0_Content1="get*"',
             "FILTER-1_Enable=1", "FILTER-1_Action=3", 'FILTER-1_Header1="Subject:"', 'FILTER-1_Content1="drop*"']
    if smtp:
        lines += [f'SmtpServer="{env["TLS_NAME"]}"', f"SmtpPort={env['SMTP_PORT']}", "SmtpAuth=1",
                  "SmtpSSL=1", "SmtpSSLType=4", "SmtpSSLVerify=1"]
    return lines


def main():
    if not os.path.exists(ENV_PATH):
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    env = read_env(ENV_PATH)
    for user in USERS:
        clear_mailbox(env, user)
    seed(env, "alice", ["get one", "keep two", "drop three"])
    seed(env, "bob", ["bob's mail"])
    seed(env, "carol", ["get four", "drop five"])

    home = tempfile.mkdtemp(prefix="derur-runs-")
    write_profile(home, [
        "[GENERAL]", "MailBoxCnt=3", "SocIgnoreError=1", f'CAFile="{env["TLS_CA"]}"',
        *account(env, 0, "alice", env["ALICE_PASS"], smtp=True),
        *account(env, 1, "bob", "not-bobs-password"),
        *account(env, 2, "carol", env["CAROL_PASS"])])

    # The check run: the wrong password is reported, the others are checked.
    out, err = run_tool(TOOL, home, "check", "--all", ok=False)
    check(out.splitlines() == ["alice: 3 new, 3 on the server", "carol: 2 new, 2 on the server"], out + err)
    failures = [l for l in err.splitlines() if l.startswith("derur-tool: ")]
    check(len(failures) == 1 and failures[0].startswith("derur-tool: bob: "), err)
    check(server_subjects(env, "bob") == ["bob's mail"], "bob's mailbox is untouched")

    # A queued message for carol, sent by alice's account in the same run.
    with open(os.path.join(home, "SendBox.dat"), "wb") as f:
        f.write(record([("To", "carol@example.test"), ("Subject", "sent in the run"), ("X-MailBox", "alice"),
                        ("X-No", "0"), ("X-Status", "6"), ("X-Download", "0")], "本文"))
    out, err = run_tool(TOOL, home, "exec", "--all")
    check(out.splitlines() == ["alice: 1 downloaded, 1 deleted", "carol: 1 downloaded, 1 deleted",
                               "1 sent, 0 failed"], out + err)
    check("ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？" in err, "the delete question was asked: " + err)
    check(server_subjects(env, "alice") == ["get one", "keep two"], server_subjects(env, "alice"))
    wait_for(env, "carol", 2)
    check(sorted(server_subjects(env, "carol")) == ["get four", "sent in the run"], server_subjects(env, "carol"))

    rows = {r[6]: r for r in mailbox_rows(TOOL, home, "MailBox0.dat")}
    check(rows["get one"][3] == "1" and rows["keep two"][3] == "0", rows)  # downloaded or header only
    check("drop three" not in rows, rows)
    sent = [r[1:3] for r in mailbox_rows(TOOL, home, "SendBox.dat")]
    check(sent == [["5", "5"]], f"the item is sent: {sent}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

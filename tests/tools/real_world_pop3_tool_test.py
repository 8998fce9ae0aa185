#!/usr/bin/env python3
"""The real-world fixtures through the private Dovecot: the header check
(TOP), the filter and the download read them as derur-tool show does.

usage: real_world_pop3_tool_test.py DERUR_TOOL SERVERS_ENV
(exits 77 when the servers are not running)
"""
import os
import sys
import tempfile

from mail_tool_support import check, clear_mailbox, deliver, mailbox_rows, read_env, run_tool, scramble, write_profile

TOOL = sys.argv[1]
ENV_PATH = sys.argv[2]
USER = "bob"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mime", "data")

# (fixture, Subject after the check, bytes the downloaded record holds)
CASES = [
    ("obsolete-blank-before-colon.eml", "会議 obsolete", "\r\n本文です\r\n".encode("utf-8")),  # out of base64
    ("no-empty-line-before-body.eml", "no empty line", b"\r\nfirst body line: looks like a field but has a blank\r\n"),
    ("rfc2231-boundary.eml", "rfc2231 boundary", b"\r\n--=_part one\r\n"),
    ("utf7-broken-run.eml", "utf-7 body with a broken run", b"\r\nx +Zg\r\nhello +ZeVnLA- world\r\n"),
]


def main():
    if not os.path.exists(ENV_PATH):
        return 77
    env = read_env(ENV_PATH)
    clear_mailbox(env, USER)
    deliver(env, USER, [open(os.path.join(FIXTURES, name), "rb").read() for name, _, _ in CASES],
            sender=f"seed@{env['MAIL_DOMAIN']}")
    home = tempfile.mkdtemp(prefix="derur-real-world-")
    # Action 2 marks for download: the filter reads "Subject :" too.
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "ListGetLine=5",
                         "[MAILBOX-0]", f'Name="{USER}"', f'Server="{env["MAIL_HOST"]}"',
                         f"Port={env['POP3_PORT']}", f'User="{USER}"', f'Pass="{scramble(USER, env["BOB_PASS"])}"',
                         "FilterEnable=1", "FilterCnt=1", "FILTER-0_Enable=1", "FILTER-0_Action=2",
                         'FILTER-0_Header1="Subject:"', 'FILTER-0_Content1="*o*"'])
    run_tool(TOOL, home, "check", "0")
    rows = mailbox_rows(TOOL, home, "MailBox0.dat")
    check([r[6] for r in rows] == [subject for _, subject, _ in CASES], rows)
    check([r[2] for r in rows] == ["3"] * len(CASES), f"every item marked for download: {rows}")
    out, _ = run_tool(TOOL, home, "exec", "0")
    check(out.strip() == f"{USER}: {len(CASES)} downloaded, 0 deleted", out)
    rows = mailbox_rows(TOOL, home, "MailBox0.dat")
    check([r[6] for r in rows] == [subject for _, subject, _ in CASES] and all(r[3] == "1" for r in rows), rows)
    stored = open(os.path.join(home, "MailBox0.dat"), "rb").read()
    for name, _, held in CASES:
        check(held in stored, f"{name}: {held!r} not in the downloaded record")
    clear_mailbox(env, USER)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

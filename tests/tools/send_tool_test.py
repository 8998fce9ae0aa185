#!/usr/bin/env python3
"""derur-tool send with items whose account no longer exists: they are
named on stderr and stay marked for sending; when nothing else could be
sent the tool fails. A small SMTP peer on loopback takes the other items.

usage: send_tool_test.py DERUR_TOOL
"""
import os
import socket
import sys
import tempfile
import threading

from mail_tool_support import check, mailbox_rows, record, run_tool, write_profile

TOOL = sys.argv[1]
NO_ACCOUNT = "ｱｶｳﾝﾄが指定されていません"


def item(account, subject):
    return record([("To", "bob@example.test"), ("Subject", subject), ("X-MailBox", account), ("X-No", "0"),
                   ("X-Status", "6"), ("X-Download", "0")], "Hello.\r\n")


class Peer:
    """Accepts every transaction of one connection; bounded by a time-out."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(30)
        self.port = self.listener.getsockname()[1]
        self.texts = 0
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        conn, _ = self.listener.accept()
        conn.settimeout(30)
        f = conn.makefile("rb")
        conn.sendall(b"220 peer\r\n")
        for raw in f:
            command = raw.rstrip(b"\r\n").upper()
            if command == b"DATA":
                conn.sendall(b"354 go\r\n")
                for line in f:
                    if line == b".\r\n":
                        break
                self.texts += 1
                conn.sendall(b"250 queued\r\n")
            elif command == b"QUIT":
                conn.sendall(b"221 bye\r\n")
                break
            else:
                conn.sendall(b"250 ok\r\n")
        conn.close()
        self.listener.close()


def home_with(items, port=1):
    home = tempfile.mkdtemp(prefix="derur-send-")
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "[MAILBOX-0]", 'Name="alice"', 'Server="127.0.0.1"',
                         'SmtpServer="127.0.0.1"', f"SmtpPort={port}", 'MailAddress="alice@example.test"'])
    with open(os.path.join(home, "SendBox.dat"), "wb") as f:
        for account, subject in items:
            f.write(item(account, subject))
    return home


def states(home):
    return [r[1:3] for r in mailbox_rows(TOOL, home, "SendBox.dat")]


def main():
    # Nothing could be sent: an error, and the items keep their mark.
    home = home_with([("gone", "one"), ("", "two")])
    out, err = run_tool(TOOL, home, "send", ok=False)
    check(f"2 not sent: {NO_ACCOUNT}" in err and "ﾏｰｸされたﾒｰﾙがありません" not in err, err)
    check(states(home) == [["6", "6"]] * 2, states(home))

    # The rest is sent; the one without an account is named and stays marked.
    peer = Peer()
    home = home_with([("alice", "sent"), ("gone", "kept")], peer.port)
    out, err = run_tool(TOOL, home, "send")
    peer.thread.join(30)
    check(out.strip() == "1 sent, 0 failed" and peer.texts == 1, out + err)
    check(f"1 not sent: {NO_ACCOUNT}" in err, err)
    check(states(home) == [["5", "5"], ["6", "6"]], states(home))

    # Sending one account's items does not speak of others.
    home = home_with([("gone", "one")])
    out, err = run_tool(TOOL, home, "send", "alice")
    check(NO_ACCOUNT not in err and "ﾏｰｸされたﾒｰﾙがありません" in err, err)
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""derur-tool check against a POP3 peer whose replies carry terminal
escapes (a title change, a screen clear, a bell): none of them reaches the
terminal through stderr, nor "Dudo.log"; each shows as "?".

usage: hostile_reply_tool_test.py DERUR_TOOL
"""
import os
import socket
import subprocess
import sys
import tempfile
import threading

from mail_tool_support import check, scramble, write_profile

TOOL = sys.argv[1]
GREETING = b"+OK \x1b]0;owned\x07ready\r\n"
REFUSAL = b"-ERR \x1b[2J\x1b[31mno\x07\x7f\r\n"
CONTROLS = [b"\x1b", b"\x07", b"\x7f"]


def serve(listener):
    """One session: the greeting, USER taken, PASS refused, QUIT answered."""
    conn, _ = listener.accept()
    conn.settimeout(30)
    conn.sendall(GREETING)
    with conn, conn.makefile("rb") as lines:
        for raw in lines:
            command = raw.split(b" ", 1)[0].strip().upper()
            if command == b"USER":
                conn.sendall(b"+OK\r\n")
            elif command == b"PASS":
                conn.sendall(REFUSAL)
            elif command == b"QUIT":
                conn.sendall(b"+OK bye\r\n")
                return
            else:
                conn.sendall(b"-ERR\r\n")


def main():
    listener = socket.create_server(("127.0.0.1", 0))
    listener.settimeout(30)
    peer = threading.Thread(target=serve, args=(listener,), daemon=True)
    peer.start()
    home = tempfile.mkdtemp(prefix="derur-hostile-")
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "SocLog=1", "[MAILBOX-0]", 'Name="main"',
                         'Server="127.0.0.1"', f"Port={listener.getsockname()[1]}", 'User="alice"',
                         f'Pass="{scramble("alice", "secret")}"'])
    p = subprocess.run([TOOL, "--home", home, "check", "0"], capture_output=True, timeout=60)
    peer.join(30)
    listener.close()
    check(p.returncode == 1, (p.returncode, p.stderr))
    err = p.stderr
    check("ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています".encode() in err, err)
    check(b"-ERR ?[2J?[31mno??" in err and b"+OK ?]0;owned?ready" in err, err)
    for c in CONTROLS:
        check(c not in err, err)
    with open(os.path.join(home, "Dudo.log"), "rb") as f:
        log = f.read()
    check(b"+OK ?]0;owned?ready\r\n" in log and b"-ERR ?[2J?[31mno??" in log, log)
    for c in CONTROLS:
        check(c not in log, log)
    print("ok")


if __name__ == "__main__":
    main()

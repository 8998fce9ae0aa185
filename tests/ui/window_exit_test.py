#!/usr/bin/env python3
"""SIGTERM while the window's session is in the middle of a POP3 dialogue:
the exit sends RSET and QUIT before it saves, so the server undoes the
session. The peer is a small POP3 server of the test's own that stops
answering after the login.

usage: window_exit_test.py DERUR
"""
import os
import signal
import socket
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import scramble, write_profile  # noqa: E402

DERUR = sys.argv[1]


def serve(listener, received, waiting):
    connection, _ = listener.accept()
    connection.settimeout(120)
    connection.sendall(b"+OK ready\r\n")
    buffer = b""
    try:
        while True:
            data = connection.recv(4096)
            if not data:
                return
            buffer += data
            while b"\r\n" in buffer:
                line, buffer = buffer.split(b"\r\n", 1)
                received.append(line.decode(errors="replace"))
                if line.startswith((b"USER", b"PASS")):
                    connection.sendall(b"+OK\r\n")
                else:
                    # Everything after the login stays unanswered: the
                    # window now waits for this reply.
                    waiting.set()
    except OSError:
        return
    finally:
        connection.close()


def main():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(1)
    port = listener.getsockname()[1]
    received, waiting = [], threading.Event()
    server = threading.Thread(target=serve, args=(listener, received, waiting), daemon=True)
    server.start()

    home = tempfile.mkdtemp(prefix="derur-exit-")
    lines = ["[GENERAL]", "MailBoxCnt=1", "StartCheck=1", "[MAILBOX-0]", 'Name="main"',
             'Server="127.0.0.1"', f"Port={port}", 'User="alice"', f'Pass="{scramble("alice", "secret")}"']
    write_profile(home, lines)
    environment = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=tempfile.mkdtemp())
    window = subprocess.Popen([DERUR, "--home", home], env=environment,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not waiting.wait(120):
            raise AssertionError(f"no command after the login: {received}")
        window.send_signal(signal.SIGTERM)
        if window.wait(timeout=60) != 0:
            raise AssertionError(f"exit status {window.returncode}")
    finally:
        if window.poll() is None:
            window.kill()
    server.join(60)
    if received[-2:] != ["RSET", "QUIT"]:
        raise AssertionError(f"the session was not ended with RSET and QUIT: {received}")
    if not os.path.exists(os.path.join(home, "MailBox0.dat")):
        raise AssertionError("the exit did not save")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The window started on a folder derur-tool is working on: it says so,
waits without touching the folder, and starts once the tool is done.

The tool is held at its password prompt on a terminal of the test's own, so
it keeps the folder exactly as long as the test wants; every step waits for
what the programs print or do, never for a time.

usage: window_beside_tool_test.py DERUR DERUR_TOOL
"""
import os
import pty
import select
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import wait_until_window_answers, write_profile  # noqa: E402

DERUR, TOOL = sys.argv[1], sys.argv[2]
WAITING = "derur-tool がこのﾌｫﾙﾀﾞで作業中です".encode()
BOUND = 60  # seconds: only a broken program reaches it


def read_until(fd, needle, what):
    """Reads fd until needle appeared; returns all that was read."""
    seen = b""
    deadline = time.monotonic() + BOUND
    while needle not in seen:
        if time.monotonic() > deadline:
            raise AssertionError(f"no {what}: {seen!r}")
        ready, _, _ = select.select([fd], [], [], 1)
        if ready:
            data = os.read(fd, 4096)
            if not data:
                raise AssertionError(f"closed before {what}: {seen!r}")
            seen += data
    return seen


def has_socket(folder):
    for root, _dirs, files in os.walk(folder):
        for name in files:
            if stat.S_ISSOCK(os.lstat(os.path.join(root, name)).st_mode):
                return True
    return False


def main():
    work = tempfile.mkdtemp(prefix="derur-beside-")
    home, runtime = os.path.join(work, "home"), os.path.join(work, "run")
    os.mkdir(home)
    os.mkdir(runtime, 0o700)
    # Bound and never listening: the tool's connection is refused at once.
    closed = socket.socket()
    closed.bind(("127.0.0.1", 0))
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "[MAILBOX-0]", 'Name="main"', 'Server="127.0.0.1"',
                         f"Port={closed.getsockname()[1]}", 'User="alice"'])
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime, HOME=work)
    env.pop("DERUR_HOME", None)

    tool_pid, tool_fd = pty.fork()
    if tool_pid == 0:
        os.execve(TOOL, [TOOL, "--home", home, "check", "0"], env)
    window = None
    try:
        read_until(tool_fd, b"Password for", "password prompt of the tool")

        window = subprocess.Popen([DERUR, "--home", home], env=env,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        said = read_until(window.stderr.fileno(), WAITING, "word from the window that the tool works")
        assert b"did not answer" not in said, said
        assert window.poll() is None, "the window gave up instead of waiting"
        # Still the tool's folder: another command is refused, and the window has not taken it.
        other = subprocess.run([TOOL, "--home", home, "resave"], env=env, capture_output=True, timeout=BOUND)
        assert other.returncode == 1 and b"derur-tool is already working on" in other.stderr, other.stderr
        assert not has_socket(runtime), "the window runs beside the tool"

        os.write(tool_fd, b"secret\n")
        read_until(tool_fd, "ｻｰﾊﾞ接続に失敗しました".encode(), "end of the tool's session")
        _, status = os.waitpid(tool_pid, 0)
        tool_pid = None
        assert os.waitstatus_to_exitcode(status) == 1, status

        # The tool is gone: the window takes the folder and answers a second
        # start, which is made once it runs, so its wait for the answer is
        # never spent on the window's start-up.
        wait_until_window_answers(runtime, window, BOUND)
        second = subprocess.run([DERUR, "--home", home], env=env, capture_output=True, timeout=BOUND)
        assert second.returncode == 0, second.stderr
        window.send_signal(signal.SIGTERM)
        assert window.wait(timeout=BOUND) == 0
    finally:
        if tool_pid is not None:
            os.kill(tool_pid, signal.SIGKILL)
            os.waitpid(tool_pid, 0)
        if window is not None and window.poll() is None:
            window.kill()
            window.wait()
        os.close(tool_fd)
        closed.close()
    assert os.path.exists(os.path.join(home, "SaveBox.dat")), "the window did not save at its end"
    print("ok")


if __name__ == "__main__":
    main()

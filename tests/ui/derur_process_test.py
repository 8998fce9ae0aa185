#!/usr/bin/env python3
"""Runs the real derur program twice on one program directory: the second
start hands its command line to the first and ends; a SIGTERM makes the
first save every file and end."""
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import wait_until_window_answers, write_profile  # noqa: E402

DERUR = sys.argv[1]
RECORD = (b"From: taro@example.jp\r\nSubject: \x83\x65\x83\x58\x83\x67\r\n"
          b"X-No: 1\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nbody\r\n..dots\r\n\r\n.\r\n")


def wait_for(pred, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if pred():
            return
        time.sleep(0.05)
    raise AssertionError("timed out waiting for " + what)


def main():
    work = tempfile.mkdtemp(prefix="derur-proc-")
    home = os.path.join(work, "home")
    runtime = os.path.join(work, "run")
    os.mkdir(home)
    os.mkdir(runtime, 0o700)
    with open(os.path.join(home, "MailBox0.dat"), "wb") as f:
        f.write(RECORD)
    # One account: not a first start, whose account sheet would hold creation.
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "[MAILBOX-0]", 'Name="taro"'])
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=runtime, HOME=work, DERUR_TRACE_COMPOSE="1")
    env.pop("DERUR_HOME", None)
    log = open(os.path.join(work, "first.log"), "w+")
    first = subprocess.Popen([DERUR, "--home", home], env=env, stdout=log, stderr=subprocess.STDOUT)
    try:
        # Up and running, so the second start's wait for an answer is never
        # spent on the first one's start-up.
        wait_until_window_answers(runtime, first)

        url = "mailto:hanako@example.jp?subject=%E4%BB%B6%E5%90%8D"
        second = subprocess.run([DERUR, "--home", home, url], env=env, capture_output=True, timeout=60)
        assert second.returncode == 0, second.stderr
        # The hand-over reached the running copy: it opens a compose window for the URL.
        wait_for(lambda: ("compose: " + url) in open(log.name).read(), 60, "the hand-over")

        # An empty command line is the show request; it must not start a second copy.
        third = subprocess.run([DERUR, "--home", home], env=env, capture_output=True, timeout=60)
        assert third.returncode == 0, third.stderr
        assert first.poll() is None

        first.send_signal(signal.SIGTERM)
        assert first.wait(timeout=60) == 0
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()
    for name in ("Address.lst", "SaveBox.dat", "SendBox.dat"):
        assert os.path.exists(os.path.join(home, name)), name + " was not saved"
    with open(os.path.join(home, "MailBox0.dat"), "rb") as f:
        assert f.read() == RECORD, "the account file changed"
    mode = stat.S_IMODE(os.stat(os.path.join(home, "SaveBox.dat")).st_mode)
    assert mode == 0o600, oct(mode)
    # Nothing of the run is left in the runtime folder but its own folder.
    shutil.rmtree(work)
    print("ok")


if __name__ == "__main__":
    main()

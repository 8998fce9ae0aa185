#!/usr/bin/env python3
"""Links in the real view window under Xvfb: a click on a web link starts
URLApp with it (a recording script stands in for the browser), a click on a
mail address of the next message opens the send information of a new
message, and Escape closes the view with the main window back. The
messages come from a mailbox file written here; no server is involved.

usage: window_view_links_test.py DERUR
Exits 77 when the X tools are missing.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check, record, write_profile  # noqa: E402
from x_desktop import Screen, wait  # noqa: E402

DERUR = sys.argv[1]
SKIPPED = 77
BOUND = 60  # seconds; only a hung program meets it
LINK = "http://example.jp/page?a=1"
ADDRESS = "hanako@example.jp"


def main():
    if not all(shutil.which(t) for t in ("Xvfb", "xdotool")):
        print("Xvfb or xdotool missing")
        return SKIPPED
    home = tempfile.mkdtemp(prefix="derur-links-")
    seen = os.path.join(home, "browser-args")
    browser = os.path.join(home, "browser")
    with open(browser, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" > '{seen}.part' && mv '{seen}.part' '{seen}'\n")
    os.chmod(browser, 0o755)
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", f'URLApp="{browser}"', "ShowNewMailMessgae=0",
                         "[MAILBOX-0]", 'Name="アリス"', 'Server="127.0.0.1"', "Port=9", 'User="alice"',
                         'MailAddress="alice@example.test"'])
    # Every line of a message is the link (or the address), so a click
    # anywhere along the left edge of the text lands on one.
    with open(os.path.join(home, "MailBox0.dat"), "wb") as f:
        for no, (subject, line) in enumerate((("リンク", LINK), ("宛先", ADDRESS)), 1):
            f.write(record([("From", "山田 太郎 <taro@example.jp>"), ("To", "alice@example.test"),
                            ("Subject", subject), ("Date", "2027/01/04 10:00"), ("X-No", str(no)),
                            ("X-Status", "1"), ("X-Download", "1")], (line + "\r\n") * 60))

    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    program = None
    try:
        with os.fdopen(read_fd) as f:
            number = f.readline().strip()
        check(number.isdigit(), "Xvfb did not start")
        screen = Screen(":" + number)
        program = subprocess.Popen([DERUR, "--home", home],
                                   env=dict(screen.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=tempfile.mkdtemp()),
                                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # The first unopened row is selected; Enter opens it.
        screen.keys(screen.window("^Derur$"), "Return")
        view = screen.window("^ﾒｰﾙ表示 - アリス - \\[1 件目\\]$")
        screen.click(view, 30, 200)
        wait("the browser was not started", lambda: os.path.exists(seen))
        with open(seen) as f:
            check(f.read() == LINK + "\n", "the browser gets the link alone")
        check(screen.visible("^ﾒｰﾙ表示"), "a web link leaves the view in place")

        # Tab: the next message, whose lines are the address.
        screen.keys(view, "Tab")
        screen.window("^ﾒｰﾙ表示 - アリス - \\[2 件目\\]$")
        screen.click(view, 30, 200)
        info = screen.window("^送信情報$")
        screen.keys(info, "Escape")
        wait("the send information stayed", lambda: not screen.visible("^送信情報$"))
        # Nothing was written: the view is still there, and Escape closes it.
        screen.keys(screen.window("^ﾒｰﾙ表示"), "Escape")
        wait("the view did not close", lambda: not screen.visible("^ﾒｰﾙ表示"))
        screen.window("^Derur$")
        program.terminate()
        _, errors = program.communicate(timeout=BOUND)
        check(program.returncode == 0, f"exit status {program.returncode}: " + errors.decode(errors="replace")[-2000:])
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait(timeout=BOUND)
        xvfb.terminate()
        xvfb.wait(timeout=BOUND)
        shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

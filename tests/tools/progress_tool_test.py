#!/usr/bin/env python3
"""derur-tool's progress line against the private Dovecot: on a terminal
(a pseudo-terminal of the test's own) check and exec draw "[name] n / total
通 ..." over in place, one drawing per message at least, and wipe it before
the summary; with stderr on a pipe there is no such line. poplib gives the
sizes the line must add up.

usage: progress_tool_test.py DERUR_TOOL SERVERS_ENV   (exits 77 when the servers are not running)
"""
import os
import pty
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from mail_tool_support import check, clear_mailbox, deliver, pop_login, read_env, scramble, write_profile

TOOL, ENV_PATH = sys.argv[1:3]
SKIPPED = 77
USER = "carol"
WIPE = b"\r\x1b[K"


def on_terminal(home, *args, term=None):
    """What the terminal showed while the tool ran with stdout and stderr on
    it (with TERM set to term when given), and its exit code."""
    pid, fd = pty.fork()
    if pid == 0:
        env = dict(os.environ, **({"TERM": term} if term else {}))
        os.execve(TOOL, [TOOL, "--home", home, *args], env)
    seen = b""
    deadline = time.monotonic() + 120  # only a hung tool meets it
    while time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            continue
        try:
            data = os.read(fd, 65536)
        except OSError:
            data = b""  # the child closed the terminal
        if not data:
            break
        seen += data
    else:
        os.kill(pid, signal.SIGKILL)
    _, status = os.waitpid(pid, 0)
    os.close(fd)
    return seen, os.waitstatus_to_exitcode(status)


def kb(n):
    return f"{n // 1024:,} KB" if n > 1023 else f"{n:,} ﾊﾞｲﾄ"


def progress_lines(seen):
    """The texts the progress line showed, in order: drawn after a wipe and
    wiped again, where a status line ends in a line break (CR LF on a terminal)."""
    return [m.decode("utf-8") for m in re.findall(rb"\r\x1b\[K(\[" + USER.encode() + rb"\] [^\r\n]*)(?=\r\x1b\[K)", seen)]


def main():
    if not os.path.exists(ENV_PATH):
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    env = read_env(ENV_PATH)
    clear_mailbox(env, USER)
    body = "\r\n".join(f"line {i:05d} " + "x" * 70 for i in range(4000))  # about 320 KB
    deliver(env, USER, [f"Subject: progress {n}\r\nMessage-ID: <p{n}@example.test>\r\n\r\n{body}\r\n"
                        for n in range(1, 4)])
    p = pop_login(env, USER)
    sizes = [int(line.split()[1]) for line in p.list()[1]]
    p.quit()

    home = tempfile.mkdtemp(prefix="derur-progress-")
    # The check takes the headers; a filter marks every message for download.
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "ListGetLine=5",
                         "[MAILBOX-0]", f'Name="{USER}"', f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}",
                         f'User="{USER}"', f'Pass="{scramble(USER, env["CAROL_PASS"])}"',
                         "FilterEnable=1", "FilterCnt=1", "FILTER-0_Enable=1", "FILTER-0_Action=2",
                         'FILTER-0_Header1="Subject:"', 'FILTER-0_Content1="*progress*"'])

    seen, code = on_terminal(home, "check", "0")
    check(code == 0, seen)
    shown = progress_lines(seen)
    for n in range(4):
        check(any(s.startswith(f"[{USER}] {n} / 3 通") for s in shown), f"{n} of 3 not drawn: {shown}")
    check(seen.index(b"carol: 3 new") > seen.rindex(WIPE), "the line is wiped before the summary")
    check("3 / 3 通" in shown[-1], shown[-1:])

    seen, code = on_terminal(home, "exec", "0")
    check(code == 0, seen)
    shown = progress_lines(seen)
    total = kb(sum(sizes))
    check(shown and shown[0] == f"[{USER}] 0 / 3 通 (0 ﾊﾞｲﾄ / {total})", shown[:1])
    check(shown[-1].startswith(f"[{USER}] 3 / 3 通 (") and shown[-1].endswith(f" / {total})"), shown[-1:])
    for n in range(4):
        check(any(s.startswith(f"[{USER}] {n} / 3 通") for s in shown), f"{n} of 3 not drawn: {shown}")
    check(seen.index(b"carol: 3 downloaded") > seen.rindex(WIPE), "the line is wiped before the summary")

    # Not a terminal, or one that cannot wipe a line: the status lines as
    # ever, no progress line.
    deliver(env, USER, [f"Subject: progress {n}\r\n\r\n{body}\r\n" for n in (4, 5)])
    p = subprocess.run([TOOL, "--home", home, "check", "0"], capture_output=True, timeout=120)
    check(p.returncode == 0, p.stderr)
    check(b"\x1b" not in p.stderr and "通".encode() not in p.stderr and b"\r" not in p.stderr, p.stderr[-500:])
    check(b"QUIT" in p.stderr and b"carol: 2 new" in p.stdout, (p.stdout, p.stderr[-500:]))
    deliver(env, USER, [f"Subject: progress {n}\r\n\r\n{body}\r\n" for n in (6, 7)])
    seen, code = on_terminal(home, "check", "0", term="dumb")
    check(code == 0 and b"carol: 2 new" in seen, seen[-500:])
    check(b"\x1b" not in seen and "通".encode() not in seen, seen[-500:])
    shutil.rmtree(home)  # kept after a failure, to look at
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

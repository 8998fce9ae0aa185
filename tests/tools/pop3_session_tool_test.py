#!/usr/bin/env python3
"""derur-tool check and exec against the private Dovecot: what a user sees
day after day. Python's poplib and email package are the oracle for what
the server holds and what each message says.

usage: pop3_session_tool_test.py DERUR_TOOL SERVERS_ENV [DERUR]
(exits 77 when the servers are not running; with DERUR, the program, it
also checks that the tool refuses while the window runs)
"""
import base64
import collections
import email
import email.header
import email.policy
import os
import pty
import random
import re
import select
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time

from mail_tool_support import (check, clear_mailbox, deliver, mailbox_rows, pop_login, read_env,
                               run_tool, scramble, wait_until_window_answers, write_profile)

TOOL = sys.argv[1]
ENV_PATH = sys.argv[2]
DERUR = sys.argv[3] if len(sys.argv) > 3 else None
SKIPPED = 77
USER = "bob"

ENV = read_env(ENV_PATH) if os.path.exists(ENV_PATH) else None


# --- the server side -------------------------------------------------------

def pop():
    return pop_login(ENV, USER)


def server_subjects():
    """The decoded Subject of every message on the server, in server order."""
    p = pop()
    count, _ = p.stat()
    subjects = []
    for n in range(1, count + 1):
        _, lines, _ = p.top(n, 0)
        subjects.append(decode_subject(b"\r\n".join(lines)))
    p.quit()
    return subjects


def seed(messages):
    deliver(ENV, USER, messages, sender=f"seed@{ENV['MAIL_DOMAIN']}")


def delete_on_server(numbers):
    p = pop()
    for n in numbers:
        p.dele(n)
    p.quit()


# (label in the message, Python codec that writes it as senders do)
CHARSETS = {
    "ascii": ("US-ASCII", "ascii"),
    "iso-2022-jp": ("ISO-2022-JP", "iso2022_jp_ext"),  # half-width kana as ESC ( I
    "utf-8": ("UTF-8", "utf-8"),
    "cp932": ("Shift_JIS", "cp932"),  # labelled Shift_JIS, written with CP932's ① and 髙
}
# How the oracle reads each label: as the program does, by the superset.
READ_AS = {"shift_jis": "cp932", "iso-2022-jp": "iso2022_jp_ext", "us-ascii": "ascii"}

SUBJECT_FORMS = [
    ("ascii", "plain note {n}"),
    ("iso-2022-jp", "会議のお知らせ {n}"),
    ("utf-8", "Ünïcode と日本語 {n}"),
    ("cp932", "機種依存①髙 {n}"),
    ("iso-2022-jp", "ﾊﾝｶｸ混じり {n}"),
]


def encoded_word(text, kind):
    label, codec = CHARSETS[kind]
    if kind == "ascii":
        return text
    return f"=?{label}?B?" + base64.b64encode(text.encode(codec)).decode() + "?="


def decode_subject(header_block):
    """The Subject of a raw header block, decoded with the superset charsets."""
    msg = email.message_from_bytes(header_block, policy=email.policy.compat32)
    raw = msg.get("Subject", "")
    out = []
    for chunk, charset in email.header.decode_header(raw):
        if isinstance(chunk, str):
            out.append(chunk)
        else:
            out.append(chunk.decode(READ_AS.get((charset or "ascii").lower(), charset or "ascii")))
    return "".join(out)


def make_message(n, rng, tag=""):
    """Raw bytes of message n: Japanese in several charsets, some with attachments."""
    kind, pattern = SUBJECT_FORMS[n % len(SUBJECT_FORMS)]
    label, codec = CHARSETS[kind]
    subject = pattern.format(n=n) + tag
    body = "\r\n".join(f"{subject} 本文の行 {i}" if kind != "ascii" else f"line {i} of {n}"
                       for i in range(rng.randint(3, 160)))
    head = [
        f"From: sender{n % 7} <sender{n % 7}@example.test>",
        f"To: {USER}@example.test",
        f"Subject: {encoded_word(subject, kind)}",
        f"Date: Mon, {1 + n % 28} Jun 2026 10:{n % 60:02d}:00 +0900",
        f"Message-ID: <msg{n}.{rng.randrange(1 << 30)}@example.test>",
        "MIME-Version: 1.0",
    ]
    cte = "7bit" if kind in ("ascii", "iso-2022-jp") else "8bit"
    text_part = [f"Content-Type: text/plain; charset={label}", f"Content-Transfer-Encoding: {cte}"]
    if n % 10 == 3:
        boundary = f"b{n}"
        attachment = base64.encodebytes(bytes(rng.randrange(256) for _ in range(rng.randint(2000, 30000))))
        head.append(f'Content-Type: multipart/mixed; boundary="{boundary}"')
        top = ("\r\n".join(head) + "\r\n\r\n" + f"--{boundary}\r\n" + "\r\n".join(text_part) + "\r\n\r\n")
        tail = (f"\r\n--{boundary}\r\n"
                f'Content-Type: application/octet-stream; name="data{n}.bin"\r\n'
                "Content-Transfer-Encoding: base64\r\n"
                f'Content-Disposition: attachment; filename="data{n}.bin"\r\n\r\n'
                + attachment.decode().replace("\n", "\r\n") + f"--{boundary}--\r\n")
        return top.encode("ascii") + body.encode(codec) + tail.encode("ascii")
    return ("\r\n".join(head + text_part) + "\r\n\r\n").encode("ascii") + body.encode(codec) + b"\r\n"


def subject_of(raw):
    return decode_subject(raw.partition(b"\r\n\r\n")[0] + b"\r\n\r\n")


# --- the program side ------------------------------------------------------

def make_home(no_uidl=0, filters=(), extra=""):
    home = tempfile.mkdtemp(prefix="derur-pop3-")
    lines = ["[GENERAL]", "MailBoxCnt=1", "ListGetLine=5", extra,
             "[MAILBOX-0]", f'Name="{USER}"', f'Server="{ENV["MAIL_HOST"]}"', f"Port={ENV['POP3_PORT']}",
             f'User="{USER}"', f'Pass="{scramble(USER, ENV["BOB_PASS"])}"', f"NoUIDL={no_uidl}"]
    if filters:
        lines += ["FilterEnable=1", f"FilterCnt={len(filters)}"]
        for i, (action, header, pattern) in enumerate(filters):
            lines += [f"FILTER-{i}_Enable=1", f"FILTER-{i}_Action={action}",
                      f'FILTER-{i}_Header1="{header}"', f'FILTER-{i}_Content1="{pattern}"']
    write_profile(home, lines)
    return home


def tool(home, *args, ok=True):
    return run_tool(TOOL, home, *args, ok=ok)


def items(home):
    """(No, Status, Mark, Download, Subject) of every item of the account's file."""
    return [(int(f[0]), int(f[1]), int(f[2]), int(f[3]), f[6]) for f in mailbox_rows(TOOL, home, "MailBox0.dat")]


def settings_value(home, key):
    with open(os.path.join(home, "Dudo.ini"), "rb") as f:
        for line in f.read().decode("cp932").split("\r\n"):
            if line.startswith(key + "="):
                return line[len(key) + 1:]
    return None


def check_mirrors_server(home, what):
    local = items(home)
    server = server_subjects()
    check([r[0] for r in local] == list(range(1, len(server) + 1)), f"{what}: numbers {[r[0] for r in local][:20]}")
    check([r[4] for r in local] == server, f"{what}: subjects differ")


# --- the cases -------------------------------------------------------------

def test_daily_checks(rng):
    clear_mailbox(ENV, USER)
    originals = [make_message(n, rng) for n in range(1, 301)]
    seed(originals)
    home = make_home()
    out, _ = tool(home, "check", "0")
    check(out.strip() == f"{USER}: 300 new, 300 on the server", out)
    rows = items(home)
    check(len(rows) == 300, len(rows))
    check([r[4] for r in rows] == [subject_of(m) for m in originals], "subjects decode to the originals")
    check(all(r[3] == 0 for r in rows), "a header check downloads no whole message")
    check(settings_value(home, "LastNo") == "300", settings_value(home, "LastNo"))

    out, _ = tool(home, "check", USER)  # by name, from a fresh process: the restart keeps the positions
    check(out.strip() == f"{USER}: 0 new, 300 on the server", out)
    check(len(items(home)) == 300, "nothing fetched twice")

    seed([make_message(301, rng, " added")])
    delete_on_server([5])  # another client took one
    out, _ = tool(home, "check", "0")
    check(out.strip() == f"{USER}: 1 new, 300 on the server", out)
    check_mirrors_server(home, "after an add and a delete")


def test_identity_path(rng):
    clear_mailbox(ENV, USER)
    seed([make_message(n, rng, " id") for n in range(1, 41)])
    home = make_home(no_uidl=1)
    out, _ = tool(home, "check", "0")
    check(out.strip() == f"{USER}: 40 new, 40 on the server", out)
    out, _ = tool(home, "check", "0")
    check(out.strip() == f"{USER}: 0 new, 40 on the server", out)
    seed([make_message(41, rng, " id added")])
    out, _ = tool(home, "check", "0")
    check(out.strip() == f"{USER}: 1 new, 41 on the server", out)
    delete_on_server([2, 41])
    seed([make_message(42, rng, " id replaced")])
    tool(home, "check", "0")
    check_mirrors_server(home, "identity path after deletions")
    check(all(r[0] > 0 for r in items(home)), "no item without its number")


def test_filter_marks_then_exec(rng):
    clear_mailbox(ENV, USER)
    subjects = []
    messages = []
    for n in range(1, 31):
        tag = " keep"
        if n % 5 == 1:
            tag = " getme"
        elif n % 7 == 2:
            tag = " dropme"
        messages.append(make_message(n, rng, tag))
        subjects.append(subject_of(messages[-1]))
    seed(messages)
    # Action 2 marks for download, 3 for deletion on the server.
    home = make_home(filters=[(2, "Subject:", "*getme*"), (3, "Subject:", "*dropme*")])
    tool(home, "check", "0")
    rows = items(home)
    check(sum(r[2] == 3 for r in rows) == 6 and sum(r[2] == 4 for r in rows) == 4,
          [r[2] for r in rows])
    out, _ = tool(home, "exec", "0")
    check(out.strip() == f"{USER}: 6 downloaded, 4 deleted", out)
    expected = [s for s in subjects if "dropme" not in s]
    check(server_subjects() == expected, "the server holds exactly the messages not marked for deletion")
    rows = items(home)
    check([r[4] for r in rows] == expected and [r[0] for r in rows] == list(range(1, 27)), "renumbered")
    for r in rows:
        if "getme" in r[4]:
            check(r[3] == 1 and r[1] == 1 and r[2] == 1, f"downloaded item {r}")
        else:
            check(r[3] == 0, f"not downloaded {r}")
    check(settings_value(home, "LastNo") == "26", settings_value(home, "LastNo"))
    out, _ = tool(home, "check", "0")
    check(out.strip() == f"{USER}: 0 new, 26 on the server", out)


class HeldPop3:
    """A relay between the tool and the private Dovecot. It passes the
    client's commands as they come, and the server's replies until the
    status line of the hold_at-th RETR reply; after that line it passes
    nothing, so that download stays in flight until the client leaves.
    When the client has gone, the server gets the end of the stream and the
    relay reads it out, so the server's session is over once join()
    returns."""

    MULTI_LINE = {b"CAPA", b"RETR", b"TOP"}
    MULTI_LINE_WITHOUT_ARGUMENT = {b"UIDL", b"LIST"}
    BOUND = 120  # seconds; only a hung peer meets it

    def __init__(self, hold_at):
        self.hold_at = hold_at
        self.held = threading.Event()
        self.commands = []
        self.failure = None
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(self.BOUND)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def join(self):
        self.thread.join(self.BOUND)
        check(not self.thread.is_alive(), "the relay did not end")
        check(self.failure is None, f"relay: {self.failure}")

    def run(self):
        try:
            with self.listener:
                client, _ = self.listener.accept()
            with client, socket.create_connection((ENV["MAIL_HOST"], int(ENV["POP3_PORT"])), self.BOUND) as server:
                client.settimeout(self.BOUND)
                self.relay(client, server)
        except Exception as e:  # noqa: BLE001  (reported by join)
            self.failure = repr(e)

    def relay(self, client, server):
        asked = collections.deque([None])  # the greeting answers no command
        from_client, from_server = b"", b""
        in_text = False  # inside a multi-line reply
        retr_replies = 0
        while True:
            ready, _, _ = select.select([client, server], [], [], self.BOUND)
            check(ready, "the relay saw nothing for too long")
            if client in ready:
                try:
                    data = client.recv(65536)
                except ConnectionResetError:
                    data = b""
                if not data:
                    break
                from_client += data
                *lines, from_client = from_client.split(b"\r\n")
                for line in lines:
                    words = line.split()
                    verb = words[0].upper() if words else b""
                    self.commands.append(line.decode("ascii", "replace"))
                    asked.append(verb if verb in self.MULTI_LINE or
                                 (verb in self.MULTI_LINE_WITHOUT_ARGUMENT and len(words) == 1) else b"-")
                server.sendall(data)
            if server in ready:
                data = server.recv(65536)
                if not data:
                    return
                if self.held.is_set():
                    continue
                from_server += data
                passed = b""
                while not self.held.is_set() and b"\r\n" in from_server:
                    line, _, from_server = from_server.partition(b"\r\n")
                    passed += line + b"\r\n"
                    if in_text:
                        in_text = line != b"."
                        continue
                    verb = asked.popleft() if asked else None
                    in_text = line.startswith(b"+OK") and verb not in (None, b"-")
                    if verb == b"RETR" and in_text:
                        retr_replies += 1
                        if retr_replies == self.hold_at:
                            self.held.set()
                client.sendall(passed)
        # The client left: the server sees the end of its commands, and ends.
        server.shutdown(socket.SHUT_WR)
        while server.recv(1 << 20):
            pass


def set_port(home, port):
    path = os.path.join(home, "Dudo.ini")
    with open(path, "rb") as f:
        text = re.sub(rb"(?m)^Port=\d+", f"Port={port}".encode(), f.read())
    with open(path, "wb") as f:
        f.write(text)


def test_interrupted_download_deletes_nothing(rng):
    clear_mailbox(ENV, USER)
    big = "\r\n".join("x" * 998 for _ in range(1000))  # about 1 MB each
    messages = []
    for n in range(1, 41):
        tag = " dropme" if n <= 5 else " getme"
        raw = make_message(n, rng, tag)
        head, _, _ = raw.partition(b"\r\n\r\n")
        messages.append(head.replace(b"multipart/mixed", b"text/plain") + b"\r\n\r\n" + big.encode() + b"\r\n")
    seed(messages)
    home = make_home(filters=[(2, "Subject:", "*getme*"), (3, "Subject:", "*dropme*")])
    tool(home, "check", "0")
    before = server_subjects()
    # The first download comes whole; the second stops after its status
    # line, so the stop lands while it is in flight, however fast the machine.
    relay = HeldPop3(hold_at=2)
    set_port(home, relay.port)
    p = subprocess.Popen([TOOL, "--home", home, "exec", "0"], stderr=subprocess.PIPE)
    started = 0
    for line in p.stderr:
        started += "受信中".encode() in line
        if started == 2:
            p.send_signal(signal.SIGINT)
            break
    rest = p.stderr.read().decode("utf-8", "replace")
    check(p.wait(timeout=120) == 1 and "interrupted" in rest, rest)
    relay.join()
    check(relay.held.is_set() and relay.commands[-2:] == ["RSET", "QUIT"], relay.commands[-6:])
    set_port(home, ENV["POP3_PORT"])
    check(server_subjects() == before, "a stop during a download loses no message")
    rows = items(home)
    check(sum(r[2] == 4 for r in rows) == 5, "the deletion marks are kept")
    downloaded = [r for r in rows if r[3] == 1]
    check([r[:3] for r in downloaded] == [(6, 1, 1)], f"the first download is kept, and only that: {downloaded}")
    check(sum(r[2] == 3 for r in rows) == 34, "the rest stay marked for download")
    out, _ = tool(home, "exec", "0")
    check(out.strip() == f"{USER}: 34 downloaded, 5 deleted", out)
    check(len(server_subjects()) == 35, "the second execution deletes")


def test_password_asked_on_the_terminal(rng):
    clear_mailbox(ENV, USER)
    seed([make_message(1, rng, " prompted")])
    home = make_home()
    path = os.path.join(home, "Dudo.ini")
    with open(path, "rb") as f:
        text = re.sub(rb'Pass="[^"]*"', b'Pass=""', f.read())
    with open(path, "wb") as f:
        f.write(text)
    # Without a terminal the prompt counts as cancelled: nothing starts.
    p = subprocess.run([TOOL, "--home", home, "check", "0"], capture_output=True, timeout=60,
                       start_new_session=True)
    check(p.returncode == 1 and b"password" in p.stderr and b"USER" not in p.stderr, p.stderr)
    # Ctrl-C at the prompt ends the command and gives the terminal its echo back.
    seen, status, echo = on_terminal(home, lambda pid, fd: os.kill(pid, signal.SIGINT))
    check(os.waitstatus_to_exitcode(status) == 1 and b"interrupted" in seen, seen)
    check(echo, "the terminal was left without echo")
    seen, status, _ = on_terminal(home, lambda pid, fd: os.write(fd, ENV["BOB_PASS"].encode() + b"\n"))
    check(os.waitstatus_to_exitcode(status) == 0, seen)
    check(ENV["BOB_PASS"].encode() not in seen, "the password was echoed")
    check(f"{USER}: 1 new".encode() in seen, seen)


def on_terminal(home, answer):
    """Runs a check on a new terminal, calls answer(pid, fd) at the password
    prompt; returns what the terminal showed, the exit status, and whether
    the terminal echoes again at the end."""
    pid, fd = pty.fork()
    if pid == 0:
        os.execv(TOOL, [TOOL, "--home", home, "check", "0"])
    seen, answered, ended = b"", False, False
    deadline = time.monotonic() + 120  # only a hung tool meets it
    while not ended and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], 1)
        if not ready:
            continue
        try:
            data = os.read(fd, 4096)
        except OSError:
            data = b""  # the child closed the terminal
        ended = not data
        seen += data
        if b"Password for" in seen and not answered:
            answer(pid, fd)
            answered = True
    if not ended:
        os.kill(pid, signal.SIGKILL)  # reported below, instead of a wait for ever
    _, status = os.waitpid(pid, 0)
    check(ended, f"the tool hung: {seen!r}")
    echo = bool(termios.tcgetattr(fd)[3] & termios.ECHO)
    os.close(fd)
    return seen, status, echo


def test_refuses_while_window_runs(rng):
    home = make_home()
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_RUNTIME_DIR=tempfile.mkdtemp(prefix="derur-run-"))
    window = subprocess.Popen([DERUR, "--home", home], env=env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_until_window_answers(env["XDG_RUNTIME_DIR"], window)
        p = subprocess.run([TOOL, "--home", home, "check", "0"], env=env, capture_output=True, timeout=60)
        check(p.returncode == 1 and b"close it first" in p.stderr, p.stderr)
    finally:
        window.terminate()
        window.wait(timeout=60)


def main():
    if ENV is None:
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    rng = random.Random(7)
    cases = [test_daily_checks, test_identity_path, test_filter_marks_then_exec,
             test_interrupted_download_deletes_nothing, test_password_asked_on_the_terminal]
    if DERUR:
        cases.append(test_refuses_while_window_runs)
    for case in cases:
        case(rng)
        print(f"ok {case.__name__}")
    clear_mailbox(ENV, USER)
    return 0


if __name__ == "__main__":
    sys.exit(main())

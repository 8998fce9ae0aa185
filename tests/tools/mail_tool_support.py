"""What the tool tests against the private mail servers share: the
servers' env file, the stored password form, the test users' server
mailboxes, mailbox-file records, running derur-tool, and waiting for a
started window."""
import base64
import email
import email.policy
import hashlib
import os
import poplib
import smtplib
import socket
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "servers"))
from servers_env import read_env  # noqa: E402,F401  (the tests import it from here)


def pop_login(env, user, timeout=30):
    """A POP3 session of a test user on the private Dovecot, logged in."""
    p = poplib.POP3(env["MAIL_HOST"], int(env["POP3_PORT"]), timeout=timeout)
    p.user(user)
    p.pass_(env[user.upper() + "_PASS"])
    return p


def clear_mailbox(env, user):
    """Deletes every message of a test user on the server."""
    p = pop_login(env, user)
    for n in range(1, p.stat()[0] + 1):
        p.dele(n)
    p.quit()


def deliver(env, user, messages, sender="seed@example.test"):
    """Puts the messages (str or bytes) straight into a test user's mailbox over LMTP."""
    lmtp = smtplib.LMTP(env["MAIL_HOST"], int(env["LMTP_PORT"]))
    for m in messages:
        lmtp.sendmail(sender, [f"{user}@{env['MAIL_DOMAIN']}"], m.encode() if isinstance(m, str) else m)
    lmtp.quit()


def messages_of(env, user, count, bound=60):
    """The messages in a test user's server mailbox (read by Python's email
    package, left there) once there are count of them."""
    deadline = time.monotonic() + bound
    while True:
        pop = pop_login(env, user)
        try:
            n = len(pop.list()[1])
            if n >= count:
                return [email.message_from_bytes(b"\r\n".join(pop.retr(i)[1]), policy=email.policy.default)
                        for i in range(1, n + 1)]
        finally:
            pop.quit()
        check(time.monotonic() < deadline, f"{user} did not get {count} message(s)")
        time.sleep(0.2)


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def scramble(user, password):
    """The stored form of a password: "=" + base64 of the CP932 bytes XORed with MD5(user)."""
    key = hashlib.md5(user.encode("cp932")).digest()
    data = bytes(b ^ key[i % 16] for i, b in enumerate(password.encode("cp932")))
    return "=" + base64.b64encode(data).decode()


def run_tool(tool, home, *args, ok=True):
    """stdout and stderr of derur-tool --home HOME ARGS..., checking its exit status."""
    p = subprocess.run([tool, "--home", home, *args], capture_output=True, timeout=300)
    out, err = p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")
    check((p.returncode == 0) == ok, f"{args}: exit {p.returncode}\n{err[-3000:]}")
    return out, err


def write_profile(home, lines):
    """Dudo.ini from its lines, in CP932 with CR LF as the program writes it."""
    with open(f"{home}/Dudo.ini", "wb") as f:
        f.write(("\r\n".join(l for l in lines if l) + "\r\n").encode("cp932"))


def mailbox_rows(tool, home, file):
    """The fields of every item derur-tool lists for a mailbox file of home."""
    out, _ = run_tool(tool, home, "mailbox", os.path.join(home, file))
    return [line.split("\t") for line in out.splitlines()]


def record(fields, body):
    """One mailbox-file record: header lines, an empty line, the body, the end line.
    Text is written in CP932; a body given as bytes goes as it is."""
    head = b"".join(f"{name}: {value}\r\n".encode("cp932") for name, value in fields)
    if isinstance(body, str):
        body = body.encode("cp932")
    return head + b"\r\n" + body + b"\r\n.\r\n"


SHOW_REQUEST = b"\x02\x00\x00\x00\x00\x00"  # an empty command line: length 2, then the terminator
HAND_OVER_ACK = b"\x06"


def wait_until_window_answers(runtime, window, bound=120):
    """Waits until the window started with XDG_RUNTIME_DIR=runtime takes a
    show request on its hand-over socket: it holds the program directory and
    its loop runs. The bound only stops a window that hangs."""
    deadline = time.monotonic() + bound
    while True:
        check(window.poll() is None, f"the window ended with {window.returncode} before it answered")
        check(time.monotonic() < deadline, "the window never answered")
        path = next((os.path.join(root, name) for root, _, names in os.walk(runtime) for name in names
                     if name == "sock"), None)
        if path:
            try:
                with socket.socket(socket.AF_UNIX) as s:
                    s.settimeout(bound)
                    s.connect(path)
                    s.sendall(SHOW_REQUEST)
                    reply = s.recv(1)
                check(reply == HAND_OVER_ACK, f"the window answered {reply!r}")
                return
            except (FileNotFoundError, ConnectionRefusedError):
                pass  # bound, not listening yet
        time.sleep(0.02)

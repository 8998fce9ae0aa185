#!/usr/bin/env python3
"""The passwords in a real desktop keyring: a private gnome-keyring-daemon on
a private D-Bus session, read back with secret-tool. derur-tool moves the
passwords there and checks the private Dovecot with no password in
Dudo.ini; the window's exit save does the same; a locked keyring and a
missing one are told once and leave the passwords in the file form; turning
the option off puts them back and empties the keyring.

usage: keyring_tool_test.py DERUR_TOOL SERVERS_ENV DERUR
(exits 77 when the servers are not running or a keyring tool is missing)
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from mail_tool_support import (check, clear_mailbox, deliver, read_env, scramble, wait_until_window_answers,
                               write_profile)

TOOL, ENV_PATH, DERUR = sys.argv[1:4]
SKIPPED = 77
USER = "carol"
TOLD = "ｷｰﾘﾝｸﾞを使用できません\nﾊﾟｽﾜｰﾄﾞはDudo.iniに保存します"
NEEDED = ["dbus-run-session", "gnome-keyring-daemon", "secret-tool", "gdbus"]


def bus_has(name, environment):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                         env=environment, capture_output=True, text=True, timeout=60)
    return out.stdout.strip() == "(true,)"


class Keyring:
    """A gnome-keyring-daemon whose login keyring is made (or unlocked) with
    a password of its own, so nothing ever prompts."""

    def __init__(self, environment):
        self.env = environment
        self.daemon = None

    def start(self):
        self.daemon = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                       env=self.env, stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
        self.daemon.stdin.write(b"keyring-test-password")
        self.daemon.stdin.close()
        # Bounded: a daemon that never comes up fails the test.
        deadline = time.monotonic() + 60
        while not bus_has("org.freedesktop.secrets", self.env):
            check(self.daemon.poll() is None, "gnome-keyring-daemon ended")
            check(time.monotonic() < deadline, "gnome-keyring-daemon never took its name")
            time.sleep(0.02)

    def stop(self):
        if self.daemon and self.daemon.poll() is None:
            self.daemon.terminate()
            self.daemon.wait(timeout=60)
        self.daemon = None

    def lock(self):
        subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.secrets", "--object-path",
                        "/org/freedesktop/secrets", "--method", "org.freedesktop.Secret.Service.Lock",
                        "['/org/freedesktop/secrets/collection/login']"],
                       env=self.env, check=True, capture_output=True, timeout=60)

    def entries(self):
        """{key: secret} of Derur's entries, as secret-tool reads them: each
        item's secret on stdout, its attributes on stderr, both in item order."""
        out = subprocess.run(["secret-tool", "search", "--all", "server", "Derur"], env=self.env,
                             capture_output=True, timeout=60)
        secrets = [l.split(" = ", 1)[1] for l in out.stdout.decode("utf-8").splitlines() if l.startswith("secret = ")]
        keys = [l.split(" = ", 1)[1] for l in out.stderr.decode("utf-8").splitlines()
                if l.startswith("attribute.user = ")]
        check(len(secrets) == len(keys), f"secret-tool: {out}")
        return dict(zip(keys, secrets))


def tool(home, environment, *args, ok=True):
    p = subprocess.run([TOOL, "--home", home, *args], env=environment, capture_output=True, stdin=subprocess.DEVNULL,
                       start_new_session=True, timeout=300)
    err = p.stderr.decode("utf-8", "replace")
    check((p.returncode == 0) == ok, f"{args}: exit {p.returncode}\n{err[-3000:]}")
    return err


def stored(home, section, key):
    """The value of a key of Dudo.ini as it stands in the file."""
    current = None
    for line in open(os.path.join(home, "Dudo.ini"), "rb").read().decode("cp932").split("\r\n"):
        if line.startswith("["):
            current = line
        elif current == f"[{section}]" and line.split("=", 1)[0] == key:
            return line.split("=", 1)[1]
    return None


def options(home, on=True):
    with open(os.path.join(home, "derur.conf"), "wb") as f:
        f.write(b"[Derur]\r\nKeyringPasswords=%d\r\n" % (1 if on else 0))


def inside(env):
    environment = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        environment.pop(name, None)  # no unlock prompt can show
    keyring = Keyring(environment)
    keyring.start()
    try:
        run(env, keyring, environment)
    finally:
        keyring.stop()


def run(env, keyring, environment):
    home = tempfile.mkdtemp(prefix="derur-keyring-")
    folder = os.path.realpath(home) + "/"
    password = env[USER.upper() + "_PASS"]
    pop_key = f"pop3://{USER}@{env['MAIL_HOST']} ({folder})"
    smtp_key = f"smtp://送信者@smtp.example.jp ({folder})"
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "[MAILBOX-0]", f'Name="{USER}"',
                         f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}", f'User="{USER}"',
                         f'Pass="{scramble(USER, password)}"', 'SmtpUser="送信者"', 'SmtpServer="smtp.example.jp"',
                         f'SmtpPass="{scramble("送信者", "ﾊﾟｽﾜｰﾄﾞ①")}"'])

    # Off, nothing reaches the keyring.
    tool(home, environment, "resave")
    check(keyring.entries() == {}, f"off: {keyring.entries()}")
    check(stored(home, "MAILBOX-0", "Pass") == f'"{scramble(USER, password)}"', "off: the file form")

    # On, the passwords move; the device's form stays readable.
    options(home, True)
    err = tool(home, environment, "resave")
    check(TOLD not in err, err)
    check(keyring.entries() == {pop_key: password, smtp_key: "ﾊﾟｽﾜｰﾄﾞ①"}, f"on: {keyring.entries()}")
    check(stored(home, "MAILBOX-0", "Pass") == "" and stored(home, "MAILBOX-0", "SmtpPass") == "", "on: empty values")

    # A check from cron: no terminal and no password in the file.
    clear_mailbox(env, USER)
    deliver(env, USER, ["Subject: keyring\r\n\r\nfrom the keyring\r\n"], sender=f"seed@{env['MAIL_DOMAIN']}")
    tool(home, environment, "check", "0")
    check(any(f.startswith("MailBox0.dat") for f in os.listdir(home)), "the check saved the account's file")
    out = subprocess.run([TOOL, "--home", home, "mailbox", os.path.join(home, "MailBox0.dat")], capture_output=True,
                         env=environment, check=True).stdout.decode()
    check("keyring" in out, f"the message checked: {out}")

    # The window: its start-up check logs in with the password from the
    # keyring, and its exit save, after the loop has ended (SIGTERM), moves
    # the SMTP password the file holds to the keyring.
    write_profile(home, ["[GENERAL]", "StartCheck=1", "SocLog=1", "MailBoxCnt=1", "[MAILBOX-0]", f'Name="{USER}"',
                         f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}", f'User="{USER}"', "Pass=",
                         'SmtpUser="送信者"', 'SmtpServer="smtp.example.jp"', f'SmtpPass="{scramble("送信者", "窓のﾊﾟｽ")}"'])
    runtime = tempfile.mkdtemp(prefix="derur-keyring-run-")
    window = subprocess.Popen([DERUR, "--home", home], env=dict(environment, QT_QPA_PLATFORM="offscreen",
                                                                XDG_RUNTIME_DIR=runtime),
                              stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        log_path = os.path.join(home, "Dudo.log")
        deadline = time.monotonic() + 120
        while True:
            log = open(log_path, "rb").read().decode("cp932", "replace") if os.path.exists(log_path) else ""
            if f"[{USER}] +OK Logging out" in log:
                break
            if window.poll() is not None:
                raise AssertionError("the window ended early: " + window.communicate()[1].decode(errors="replace"))
            check(time.monotonic() < deadline, "the window's check did not end: " + log)
            time.sleep(0.05)
        window.send_signal(signal.SIGTERM)
        _, werr = window.communicate(timeout=300)
    finally:
        if window.poll() is None:
            window.kill()
            window.wait()
    check(window.returncode == 0, f"window: {window.returncode} {werr.decode(errors='replace')[-2000:]}")
    check(keyring.entries() == {pop_key: password, smtp_key: "窓のﾊﾟｽ"}, f"window: {keyring.entries()}")
    check(stored(home, "MAILBOX-0", "Pass") == "" and stored(home, "MAILBOX-0", "SmtpPass") == "", "window: empty")

    # Locked: told once, the session has no password (and no terminal to
    # ask on), the file keeps its empty value and the entry stays.
    keyring.lock()
    err = tool(home, environment, "check", "0", ok=False)
    check(err.count(TOLD) == 1, err)
    check("a password is needed" in err, err)
    check(stored(home, "MAILBOX-0", "Pass") == "", "locked: the file as it was")
    keyring.stop()
    keyring.start()  # unlocked again with its password
    check(keyring.entries() == {pop_key: password, smtp_key: "窓のﾊﾟｽ"}, f"locked: {keyring.entries()}")

    # Missing: no session bus at all. The password typed into the file (as
    # the device would) stays there, scrambled as the device reads it.
    write_new_pass(home, "typed")
    err = tool(home, dict(environment, DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus"), "resave")
    check(err.count(TOLD) == 1, err)
    check(stored(home, "MAILBOX-0", "Pass") == f'"{scramble(USER, "typed")}"', "missing: the file form")

    check(keyring.entries() == {pop_key: password, smtp_key: "窓のﾊﾟｽ"}, f"missing: {keyring.entries()}")

    # Off again (the file says so, its other lines kept): the passwords come
    # back into the file and the keyring is emptied.
    conf = os.path.join(home, "derur.conf")
    text = open(conf, "rb").read()
    check(b"KeyringPasswords=1\r\n" in text, f"derur.conf: {text}")
    open(conf, "wb").write(text.replace(b"KeyringPasswords=1\r\n", b"KeyringPasswords=0\r\n"))
    tool(home, environment, "resave")
    check(stored(home, "MAILBOX-0", "Pass") == f'"{scramble(USER, "typed")}"', "off again: Pass")
    check(stored(home, "MAILBOX-0", "SmtpPass") == f'"{scramble("送信者", "窓のﾊﾟｽ")}"', "off again: SmtpPass")
    check(keyring.entries() == {}, f"off again: {keyring.entries()}")
    shutil.rmtree(home, ignore_errors=True)
    shutil.rmtree(runtime, ignore_errors=True)


def write_new_pass(home, password):
    path = os.path.join(home, "Dudo.ini")
    text = open(path, "rb").read().decode("cp932").replace("\r\nPass=\r\n", f'\r\nPass="{scramble(USER, password)}"\r\n')
    check(f'Pass="{scramble(USER, password)}"' in text, "a Pass line to replace")
    open(path, "wb").write(text.encode("cp932"))


def main():
    if not os.path.exists(ENV_PATH):
        return SKIPPED
    missing = [p for p in NEEDED if not shutil.which(p)]
    if missing:
        print("skipped: not installed: " + " ".join(missing), file=sys.stderr)
        return SKIPPED
    if not os.environ.get("DERUR_KEYRING_SESSION"):
        # A private bus and a private home, so no keyring of the machine is touched.
        home = tempfile.mkdtemp(prefix="derur-keyring-home-")
        runtime = os.path.join(home, "run")
        os.mkdir(runtime, 0o700)
        environment = dict(os.environ, DERUR_KEYRING_SESSION="1", HOME=home, XDG_DATA_HOME=f"{home}/data",
                           XDG_CONFIG_HOME=f"{home}/config", XDG_CACHE_HOME=f"{home}/cache", XDG_RUNTIME_DIR=runtime)
        environment.pop("DBUS_SESSION_BUS_ADDRESS", None)
        try:
            return subprocess.run(["dbus-run-session", "--", sys.executable, __file__, *sys.argv[1:]],
                                  env=environment, stdin=subprocess.DEVNULL, timeout=600).returncode
        finally:
            shutil.rmtree(home, ignore_errors=True)
    inside(read_env(ENV_PATH))
    print("keyring tool test: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Derur on real mail servers in a minute: the private Dovecot and Postfix
of tests/servers/ start in a temporary folder, alice and bob get the sample
mail of demo_mail.py, and the window opens on a program directory of its
own that holds both accounts. When the window ends (closed, or Ctrl-C here),
the servers stop and the folder is removed.

usage: demo.py DERUR [ARGUMENTS FOR DERUR...]     (as root; scripts/run --demo)
The servers take the ports from DERUR_DEMO_PORT_BASE on (default 26000).
Prints "derur demo: folder DIR" once DIR holds the servers and the home.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "tools"))
from mail_tool_support import deliver, read_env, scramble, write_profile  # noqa: E402
from demo_mail import ALICE_MAIL, BOB_MAIL  # noqa: E402

SERVERS = os.path.join(HERE, "..", "tests", "servers", "test_servers.sh")
INTERRUPTED = 130  # the shell's status for a run ended by Ctrl-C
ENDING = (signal.SIGINT, signal.SIGTERM, signal.SIGHUP)


def say(text):
    print(f"derur demo: {text}", file=sys.stderr, flush=True)


class Interrupted(Exception):
    pass


def account(env, user, name):
    return [f'Name="{user}"', f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}", f'User="{user}"',
            f'Pass="{scramble(user, env[user.upper() + "_PASS"])}"', f'UserName="{name}"',
            f'MailAddress="{user}@{env["MAIL_DOMAIN"]}"',
            # STARTTLS with the servers' own certificate, which CAFile trusts.
            f'SmtpServer="{env["TLS_NAME"]}"', f"SmtpPort={env['SMTP_PORT']}", "SmtpAuth=1", "SmtpSSL=1",
            "SmtpSSLType=4", "SmtpSSLVerify=1"]


def make_home(home, env):
    os.mkdir(home, 0o700)
    write_profile(home, ["[GENERAL]", "MailBoxCnt=2", "StartCheck=1", "ListDownload=1", 'TimeZone="+0900"',
                         f'CAFile="{env["TLS_CA"]}"', "LvColSize-0=260", "LvColSize-1=170", "LvColSize-2=120",
                         "[MAILBOX-0]", *account(env, "alice", "有栖 アリス"),
                         "[MAILBOX-1]", *account(env, "bob", "ボブ")])


def start_servers(folder):
    servers = os.path.join(folder, "servers")
    run = subprocess.run(["bash", SERVERS, "start", servers], capture_output=True, text=True,
                         env=dict(os.environ, TEST_PORT_BASE=os.environ.get("DERUR_DEMO_PORT_BASE", "26000")))
    if run.returncode != 0:
        last = (run.stderr.strip().splitlines() or ["no message"])[-1]
        raise RuntimeError(f"the mail servers did not start: {last}")
    return read_env(os.path.join(servers, "servers.env"))


def stop_servers(folder):
    servers = os.path.join(folder, "servers")
    if os.path.isdir(servers):
        subprocess.run(["bash", SERVERS, "stop", servers], stdout=subprocess.DEVNULL)


def main(derur, *arguments):
    if os.geteuid() != 0:
        say("needs root: the private Dovecot and Postfix run as root")
        return 1
    missing = [p for p in ("dovecot", "postfix", "openssl") if not shutil.which(p)]
    if missing:
        say(f"not installed: {' '.join(missing)} (scripts/deps installs them)")
        return 1

    window = None

    def ending(signum, _frame):
        # A signal before the window runs ends the set-up; after, it ends
        # the window, which saves and exits as when closed.
        if window is None:
            raise Interrupted()
        if window.poll() is None:
            window.send_signal(signal.SIGTERM)
        ended.append(signum)

    ended = []
    for s in ENDING:
        signal.signal(s, ending)
    folder = tempfile.mkdtemp(prefix="derur-demo-")
    os.chmod(folder, 0o755)  # the servers' own users reach their folders below it
    try:
        env = start_servers(folder)
        deliver(env, "alice", [m for _, m in ALICE_MAIL], sender=f"demo@{env['MAIL_DOMAIN']}")
        deliver(env, "bob", [m for _, m in BOB_MAIL], sender=f"demo@{env['MAIL_DOMAIN']}")
        home = os.path.join(folder, "home")
        make_home(home, env)
        say(f"folder {folder}")
        say(f"POP3 {env['MAIL_HOST']}:{env['POP3_PORT']}, SMTP {env['TLS_NAME']}:{env['SMTP_PORT']}; "
            "accounts alice and bob; close the window or press Ctrl-C to end")
        # Held off until the window is known, so an ending signal always finds it.
        signal.pthread_sigmask(signal.SIG_BLOCK, ENDING)
        try:
            window = subprocess.Popen([derur, "--home", home, *arguments],
                                      preexec_fn=lambda: signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDING))
        finally:
            signal.pthread_sigmask(signal.SIG_UNBLOCK, ENDING)
        status = window.wait()
        if not ended and status != 0:
            say(f"the window ended with status {status}")
            return 1
        return INTERRUPTED if ended else 0
    except Interrupted:
        return INTERRUPTED
    except (RuntimeError, OSError) as e:
        say(str(e))
        return 1
    finally:
        for s in ENDING:
            signal.signal(s, signal.SIG_IGN)  # the clean-up runs to its end
        if window is not None and window.poll() is None:
            window.terminate()
            window.wait()
        stop_servers(folder)
        shutil.rmtree(folder, ignore_errors=True)
        say("servers stopped, folder removed")


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))

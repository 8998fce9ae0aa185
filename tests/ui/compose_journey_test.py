#!/usr/bin/env python3
"""A user writes mail in the real derur under Xvfb, with xdotool at the
keyboard, against the private Postfix and Dovecot:

1. alice starts derur with a mailto link naming bob and a file to attach,
   types a Japanese subject into "送信情報" and a Japanese body (one line
   beginning with ".") into the compose window, and sends it with
   "直ちに送信". Python's email package reads it from bob's mailbox: the
   subject, the body and the attachment are what was typed and attached.
2. bob fetches it, opens it in the view window, replies with Ctrl+R, types
   a line above the quoted text and sends the reply at once. In alice's
   mailbox the reply carries In-Reply-To and References of the message and
   quotes its text.

usage: compose_journey_test.py DERUR DERUR_TOOL SERVERS_ENV
(exits 77 when the servers are not running)
"""
import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import (check, clear_mailbox, messages_of, read_env, run_tool, scramble,  # noqa: E402
                               write_profile)

DERUR, TOOL, ENV_PATH = sys.argv[1:4]
SKIPPED = 77
SUBJECT = "会議の資料について"
LINES = ["ボブさん、こんにちは。", ".で始まる行もそのまま届きます", "資料を添付します。よろしく。"]
REPLY_LINE = "受け取りました。ありがとう。"
ATTACHMENT = bytes(range(256)) * 16 + "添付の終わり".encode("utf-8")


class Screen:
    """A private X server and the keyboard of the user on it."""

    def __init__(self):
        read, write = os.pipe()
        self.server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24",
                                        "-nolisten", "tcp"], pass_fds=(write,), stderr=subprocess.DEVNULL)
        os.close(write)
        with os.fdopen(read) as f:
            self.display = ":" + f.readline().strip()
        self.env = dict(os.environ, DISPLAY=self.display)

    def close(self):
        self.drop_clip()
        self.server.terminate()
        self.server.wait(timeout=30)

    def xdo(self, *args):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=60).stdout

    def window(self, name, bound=60, gone=False):
        """The newest window whose title matches name, once it is there."""
        deadline = time.monotonic() + bound
        while True:
            found = self.xdo("search", "--onlyvisible", "--name", name).split()
            if found and not gone:
                return found[-1]
            if gone and not found:
                return None
            check(time.monotonic() < deadline, f"window {name!r} {'stayed' if gone else 'did not come'}")
            time.sleep(0.05)

    def focus(self, name):
        window = self.window(name)
        self.xdo("windowfocus", "--sync", window)
        return window

    def keys(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)

    def enter(self, text):
        """Japanese text goes in through the clipboard and Ctrl+V: typing
        characters the keymap lacks makes xdotool remap a key under the
        program's feet, and a key read before the new map is lost. The
        program reads the clipboard while it handles Ctrl+V, so the keys
        after it find the text in place. The clipboard holds the text until
        the next one: call again only after a window came or went, which
        shows the program has handled the keys before it."""
        self.drop_clip()
        self.clip = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=self.env,
                                     stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        self.clip.stdin.write(text.encode("utf-8"))
        self.clip.stdin.close()
        # Said once it owns the clipboard.
        check(b"Waiting for selection requests" in self.clip.stdout.readline(), "xclip did not take the clipboard")
        self.keys("ctrl+v")

    def drop_clip(self):
        if getattr(self, "clip", None):
            self.clip.terminate()
            self.clip.wait(timeout=30)
            self.clip = None

def account(env, user, extra=()):
    return [f'Name="{user}"', f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}", f'User="{user}"',
            f'Pass="{scramble(user, env[user.upper() + "_PASS"])}"',
            f'SmtpServer="{env["TLS_NAME"]}"', f"SmtpPort={env['SMTP_PORT']}",
            f'MailAddress="{user}@example.test"', "SmtpAuth=1", "SmtpSSL=1", "SmtpSSLType=4", "SmtpSSLVerify=1",
            *extra]


def home_of(env, user, extra=()):
    home = tempfile.mkdtemp(prefix=f"derur-journey-{user}-")
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", f'CAFile="{env["TLS_CA"]}"', "[MAILBOX-0]",
                         *account(env, user, extra)])
    return home


def start(screen):
    runtime = tempfile.mkdtemp(prefix="derur-run-")
    env = dict(screen.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=runtime)
    env.pop("DERUR_HOME", None)
    return env


def stop(window):
    if window.poll() is None:
        window.send_signal(signal.SIGTERM)
        try:
            window.wait(timeout=30)
        except subprocess.TimeoutExpired:
            window.kill()
            window.wait()


def send_now(screen):
    """"直ちに送信" with its question answered Yes, and the window gone."""
    screen.keys("ctrl+Return")
    screen.focus("^直ちに送信$")
    screen.keys("Return")
    screen.window("^直ちに送信$", gone=True)


def main():
    if not os.path.exists(ENV_PATH):
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    env = read_env(ENV_PATH)
    for user in ("alice", "bob"):
        clear_mailbox(env, user)
    screen = Screen()
    try:
        # alice writes.
        alice = home_of(env, "alice", ['UserName="Alice 有栖"'])
        attachment = os.path.join(alice, "資料 1.bin")
        with open(attachment, "wb") as f:
            f.write(ATTACHMENT)
        link = "mailto:bob@example.test?attach=" + attachment.replace(" ", "%20")
        window = subprocess.Popen([DERUR, "--home", alice, link], env=start(screen),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            screen.focus("^送信情報$")
            screen.keys("Tab", "Tab", "Tab")  # account, "宛先:", the address, then the subject
            screen.enter(SUBJECT)
            screen.keys("Return")
            screen.focus("^ﾒｰﾙ編集 - \\[" + SUBJECT + "\\]$")
            # One paste: a later clipboard must not be up before the program read this one.
            screen.enter("\n".join(LINES))
            send_now(screen)
            got = messages_of(env, "bob", 1)[0]
        finally:
            stop(window)
        check(str(got["subject"]) == SUBJECT, got["subject"])
        check(got["to"].addresses[0].addr_spec == "bob@example.test", got["to"])
        check(got.is_multipart(), got.get_content_type())
        text = got.get_body(("plain",))
        body = text.get_content()
        check(body.replace("\r\n", "\n").rstrip("\n") == "\n".join(LINES), repr(body))
        files = [p for p in got.iter_attachments()]
        check(len(files) == 1 and files[0].get_filename() == "資料 1.bin", [p.get_filename() for p in files])
        check(files[0].get_payload(decode=True) == ATTACHMENT, "the attachment's bytes differ")
        message_id = str(got["message-id"])
        check(message_id.startswith("<"), message_id)

        # bob fetches it with the tool, opens it in the window and replies.
        bob = home_of(env, "bob", ["FilterEnable=1", "FilterCnt=1", "FILTER-0_Enable=1", "FILTER-0_Action=2",
                                   'FILTER-0_Header1="Subject:"', 'FILTER-0_Content1=""'])
        run_tool(TOOL, bob, "check", "0")
        run_tool(TOOL, bob, "exec", "0")
        window = subprocess.Popen([DERUR, "--home", bob], env=start(screen),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            screen.focus("^Derur")
            screen.keys("Return")  # opens the selected (first unread) message
            screen.focus("^ﾒｰﾙ表示")
            screen.keys("ctrl+r")
            screen.focus("^送信情報$")
            screen.keys("Return")
            screen.focus("^ﾒｰﾙ編集 - \\[Re: " + SUBJECT + "\\]$")
            screen.keys("ctrl+Home")
            screen.enter(REPLY_LINE + "\n")
            send_now(screen)
            reply = messages_of(env, "alice", 1)[0]
        finally:
            stop(window)
        check(str(reply["subject"]) == "Re: " + SUBJECT, reply["subject"])
        check(str(reply["in-reply-to"]) == message_id, reply["in-reply-to"])
        check(str(reply["references"]) == message_id, reply["references"])
        check(reply["to"].addresses[0].addr_spec == "alice@example.test", reply["to"])
        quoted = reply.get_body(("plain",)).get_content().replace("\r\n", "\n")
        check(quoted.startswith(REPLY_LINE + "\n"), repr(quoted))
        shown = quoted.split("\n")
        at = shown.index(">" + LINES[0]) if ">" + LINES[0] in shown else -1
        check(at > 0 and shown[at:at + len(LINES)] == [">" + line for line in LINES], f"not quoted: {quoted!r}")
    finally:
        screen.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

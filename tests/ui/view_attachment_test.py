#!/usr/bin/env python3
"""A Japanese multipart message with two attachments goes through the
private Postfix (sent with Python's smtplib); the real derur checks the
mailbox under Xvfb and fetches it whole; the message is opened in the view
window and each attachment is saved from the "編集" menu through the
attachment dialog. The chooser is the program's test hook
(DERUR_TEST_CHOOSER_DIR), which answers with the proposed name in one
folder. The oracle is Python's email package reading the message as sent:
each saved file holds exactly the bytes of its part. One attachment has
lines that begin with a dot, doubled on the wire and in the mailbox file.

usage: view_attachment_test.py DERUR SERVERS_ENV [--shots OUT_DIR]
With --shots the view window and its menu with the attachment entries are
also taken as pictures (the dialogs are pictured by tests/ui/dialog_gallery). Exits 77 when the servers or the X tools are missing.
"""
import os
import shutil
import smtplib
import subprocess
import sys
import tempfile
from email import encoders, message_from_bytes, policy
from email.header import Header
from email.mime.application import MIMEApplication
from email.mime.multipart import MIMEMultipart
from email.mime.text import MIMEText

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from mail_tool_support import check, clear_mailbox, pop_login, read_env, scramble, write_profile  # noqa: E402
import x_desktop  # noqa: E402
from x_desktop import wait  # noqa: E402

DERUR, ENV_PATH = sys.argv[1:3]
SHOTS = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--shots" else None
SKIPPED = 77
BOUND = 60  # seconds; only a hung program or server meets it

PDF = b"%PDF-1.4\n" + bytes(range(256)) * 16 + b"\r\n.\r\n..\r\n%%EOF\n"
PATCH = b".leading dot\r\n..two dots\r\n.\r\nend\r\n"
# In menu order: the name each is saved under.
ATTACHMENTS = [("見積書.pdf", PDF), ("fix.diff", PATCH)]


def build_message(domain):
    """As Japanese mailers write it: ISO-2022-JP words in the headers and the name."""
    m = MIMEMultipart()
    m["From"] = Header("山田 太郎", "iso-2022-jp").encode() + " <taro@example.jp>"
    m["To"] = f"alice@{domain}"
    m["Subject"] = Header("見積書と修正の送付", "iso-2022-jp")
    m["Message-ID"] = "<attach-e2e@example.jp>"
    m.attach(MIMEText("見積書と修正をお送りします。\nご確認ください。\n", "plain", "iso-2022-jp"))
    pdf = MIMEApplication(PDF, "octet-stream")
    name = Header("見積書.pdf", "iso-2022-jp").encode()
    pdf.set_param("name", name)
    pdf.add_header("Content-Disposition", "attachment", filename=name)
    m.attach(pdf)
    patch = MIMEApplication(PATCH, "x-patch", _encoder=encoders.encode_7or8bit)
    patch.add_header("Content-Disposition", "attachment", filename="fix.diff")
    m.attach(patch)
    return m.as_bytes(policy=policy.compat32.clone(linesep="\r\n"))


class Screen(x_desktop.Screen):
    """The shared screen, with the popup and the pictures of this test."""

    def shown_of(self, pid):
        return len(self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid)).split())

    def open_popup(self, pid, window, x, y):
        """Clicks and waits for the popup: keys sent before it grabs the
        keyboard would go to the window (Enter closes the view)."""
        before = self.shown_of(pid)
        self.run("xdotool", "mousemove", "--window", window, str(x), str(y), "click", "1")
        wait("the menu did not open", lambda: self.shown_of(pid) > before)

    def shoot(self, name, geometry):
        if SHOTS:
            os.makedirs(SHOTS, exist_ok=True)
            out = os.path.join(SHOTS, name)
            subprocess.run(["import", "-window", "root", "-crop", geometry, out], env=self.env, check=True,
                           timeout=BOUND)
            print(out)


def main():
    if not os.path.exists(ENV_PATH):
        print(f"servers not running ({ENV_PATH} missing)")
        return SKIPPED
    if not all(shutil.which(t) for t in ("Xvfb", "xdotool", "import")):
        print("Xvfb, xdotool or import missing")
        return SKIPPED
    env = read_env(ENV_PATH)
    domain = env["MAIL_DOMAIN"]
    clear_mailbox(env, "alice")
    raw = build_message(domain)
    sent = [part.get_payload(decode=True) for part in message_from_bytes(raw).walk()
            if part.get_content_maintype() == "application"]
    check(sent == [data for _, data in ATTACHMENTS], "the oracle reads the parts as built")
    smtp = smtplib.SMTP(env["MAIL_HOST"], int(env["SMTP_PORT"]), timeout=BOUND)
    smtp.sendmail(f"bob@{domain}", [f"alice@{domain}"], raw)
    smtp.quit()
    def delivered():
        p = pop_login(env, "alice")
        count = p.stat()[0]
        p.quit()
        return count == 1
    wait("the message never reached alice", delivered)

    home = tempfile.mkdtemp(prefix="derur-attach-")
    saved = tempfile.mkdtemp(prefix="derur-attach-saved-")
    write_profile(home, ["[GENERAL]", "MailBoxCnt=1", "StartCheck=1", "ListDownload=1", "SocLog=1",
                         "ShowNewMailMessgae=0",  # no notice window beside the menus
                         "[MAILBOX-0]", 'Name="アリス"', f'Server="{env["MAIL_HOST"]}"',
                         f"Port={env['POP3_PORT']}", 'User="alice"',
                         f'Pass="{scramble("alice", env["ALICE_PASS"])}"'])
    # A display of our own; -displayfd tells which one is free.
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
        program = subprocess.Popen(
            [DERUR, "--home", home],
            env=dict(screen.env, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=tempfile.mkdtemp(), DERUR_TEST_CHOOSER_DIR=saved),
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        log = os.path.join(home, "Dudo.log")
        def checked():
            check(program.poll() is None, "derur ended early")
            return os.path.exists(log) and "+OK Logging out" in open(log, "rb").read().decode("cp932", "replace")
        wait("the check did not end", checked)

        # The new message is the selected row; Enter opens it.
        screen.keys(screen.window("^Derur$"), "Return")
        view = screen.window("^ﾒｰﾙ表示")
        screen.shoot("view-window.png", "720x640+0+0")
        for i, (name, data) in enumerate(ATTACHMENTS):
            # "編集" is the second menu; its attachment entries come last.
            screen.open_popup(program.pid, view, 60, 8)
            if i == 0:
                screen.shoot("view-attachment-menu.png", "720x640+0+0")
            screen.run("xdotool", "key", *["Up"] * (len(ATTACHMENTS) - i), "Return")
            dialog = screen.window("^添付ﾌｧｲﾙ$")
            # "名前を付けて保存する" is preselected: OK saves.
            screen.keys(dialog, "Return")
            screen.gone("^添付ﾌｧｲﾙ$")
            path = os.path.join(saved, name)
            wait(f"{name} was not saved", lambda: os.path.exists(path) and os.path.getsize(path) == len(data))
            with open(path, "rb") as f:
                check(f.read() == data, f"{name} differs from the part as sent")
        check(sorted(os.listdir(saved)) == sorted(n for n, _ in ATTACHMENTS), os.listdir(saved))
        program.terminate()
        _, errors = program.communicate(timeout=BOUND)
        check(program.returncode == 0, f"exit status {program.returncode}: " + errors.decode(errors="replace")[-2000:])
    finally:
        if program and program.poll() is None:
            program.kill()
            program.wait(timeout=BOUND)
        xvfb.terminate()
        xvfb.wait(timeout=BOUND)
    return 0


if __name__ == "__main__":
    sys.exit(main())

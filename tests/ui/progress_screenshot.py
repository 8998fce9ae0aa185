#!/usr/bin/env python3
"""A picture of the progress bar during a long download: the real derur
under Xvfb checks a mailbox of big Japanese messages on the private
Dovecot, a filter marks them for download and the execution after the
check fetches them. A relay between the two holds the server's replies
once about half of the downloads' bytes went through, so the picture
shows the bar part way, however fast the machine; then the screen is taken
with ImageMagick's import. A tray (trayer) under the window shows the busy
picture of the tray icon.

usage: progress_screenshot.py BUILD_DIR OUT_FILE   (as root: the servers need it)
"""
import base64
import os
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from mail_tool_support import check, clear_mailbox, deliver, pop_login, read_env, scramble, write_profile  # noqa: E402

SERVERS = os.path.join(HERE, "..", "servers", "test_servers.sh")
SIZE = "720x480"  # the window as it first opens
TRAY = 24  # the tray's strip under it
BOUND = 120  # seconds; only a hung peer meets it


def jis(text):
    return "=?ISO-2022-JP?B?" + base64.b64encode(text.encode("iso2022_jp")).decode() + "?="


def message(n, subject):
    line = "新年度の資料を添付いたします。ご確認のほどよろしくお願いいたします。"
    body = base64.encodebytes(("\n".join(f"{i:05d} {line}" for i in range(6000))).encode("iso2022_jp")).decode()
    return (f"From: {jis('山田 太郎')} <taro@example.jp>\r\nTo: alice@example.test\r\nSubject: {jis(subject)}\r\n"
            f"Date: Mon, 4 Jan 2027 09:{n:02d}:00 +0900\r\nMessage-ID: <big{n}@example.jp>\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + body.replace("\n", "\r\n"))


SUBJECTS = ["第1四半期 売上報告", "新製品の仕様書", "会議資料 (全体)", "顧客アンケート集計", "年間計画 改訂版", "研修テキスト"]


class HoldingRelay:
    """Passes a POP3 session between derur and Dovecot, and stops passing
    the server's bytes once `hold_after` of them went out after the first
    RETR; `held` is set then. The client's leaving ends it."""

    def __init__(self, server_port, hold_after):
        self.server_port = server_port
        self.hold_after = hold_after
        self.held = threading.Event()
        self.listener = socket.create_server(("127.0.0.1", 0))
        self.listener.settimeout(BOUND)
        self.port = self.listener.getsockname()[1]
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        # The check and the execution after it are two sessions.
        for _ in range(2):
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            with client, socket.create_connection(("127.0.0.1", self.server_port), BOUND) as server:
                self.relay(client, server)
            if self.held.is_set():
                return

    def relay(self, client, server):
        downloading, passed = False, 0
        while True:
            ready, _, _ = select.select([client] + ([] if self.held.is_set() else [server]), [], [], BOUND)
            if not ready:
                return
            if client in ready:
                data = client.recv(65536)
                if not data:
                    return
                downloading = downloading or b"RETR " in data
                server.sendall(data)
            if server in ready:
                data = server.recv(65536)
                if not data:
                    return
                if downloading and passed + len(data) >= self.hold_after:
                    data = data[:self.hold_after - passed]
                    self.held.set()
                if downloading:
                    passed += len(data)
                client.sendall(data)


def main():
    build, out = (os.path.abspath(a) for a in sys.argv[1:3])
    if "DISPLAY" not in os.environ:
        # Again inside a server of its own, the screen the size of the window.
        width, height = SIZE.split("x")
        os.execvp("xvfb-run", ["xvfb-run", "-a", "-s", f"-screen 0 {width}x{int(height) + TRAY}x24 -wr",
                               sys.executable, *sys.argv])
    servers = tempfile.mkdtemp(prefix="derur-progress-servers-")
    subprocess.run(["bash", SERVERS, "start", servers], check=True,
                   env=dict(os.environ, TEST_PORT_BASE=os.environ.get("TEST_PORT_BASE", "27100")))
    home = tempfile.mkdtemp(prefix="derur-progress-shot-")
    window = None
    tray = subprocess.Popen(["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "percent",
                             "--width", "100", "--height", str(TRAY)])
    try:
        env = read_env(os.path.join(servers, "servers.env"))
        clear_mailbox(env, "alice")
        deliver(env, "alice", [message(n, s) for n, s in enumerate(SUBJECTS, 1)])
        p = pop_login(env, "alice")
        total = sum(int(line.split()[1]) for line in p.list()[1])
        p.quit()
        relay = HoldingRelay(int(env["POP3_PORT"]), total * 45 // 100)
        write_profile(home, [
            "[GENERAL]", "MailBoxCnt=1", "StartCheck=1", "CheckEndExec=1", "ListGetLine=5", 'TimeZone="+0900"',
            "LvColSize-0=250", "LvColSize-1=170", "LvColSize-2=120", "LvColSize-3=70",
            "[MAILBOX-0]", 'Name="アリス"', f'Server="{env["MAIL_HOST"]}"', f"Port={relay.port}", 'User="alice"',
            f'Pass="{scramble("alice", env["ALICE_PASS"])}"', "FilterEnable=1", "FilterCnt=1", "FILTER-0_Enable=1",
            "FILTER-0_Action=2", 'FILTER-0_Header1="From:"', 'FILTER-0_Content1="*taro@example.jp*"'])
        window = subprocess.Popen([os.path.join(build, "ui", "derur"), "--home", home],
                                  env=dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=tempfile.mkdtemp()))
        check(relay.held.wait(BOUND), "the download never reached the middle")
        # The bar's last repaint: the program has read all the relay passed.
        subprocess.run(["sleep", "2"], check=True)
        subprocess.run(["import", "-window", "root", out], check=True)
        print(out)
    finally:
        if window:
            window.kill()
            window.wait()
        tray.terminate()
        tray.wait()
        subprocess.run(["bash", SERVERS, "stop", servers])
        shutil.rmtree(servers, ignore_errors=True)
        shutil.rmtree(home, ignore_errors=True)


if __name__ == "__main__":
    main()

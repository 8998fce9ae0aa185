#!/usr/bin/env python3
"""Pictures of the real derur for the README: the private servers get a
Japanese mailbox, the window checks it under Xvfb, and each view is taken
with ImageMagick's import.

usage: take_screenshots.py BUILD_DIR OUT_DIR   (as root: the servers need it)
"""
import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from mail_tool_support import clear_mailbox, deliver, read_env, scramble, write_profile  # noqa: E402

BUILD, OUT = (os.path.abspath(a) for a in sys.argv[1:3])
SERVERS = os.path.join(HERE, "..", "servers", "test_servers.sh")
SIZE = "720x480"  # the window as it first opens


def jis(text):
    return "=?ISO-2022-JP?B?" + base64.b64encode(text.encode("iso2022_jp")).decode() + "?="


def utf8(text):
    return "=?UTF-8?B?" + base64.b64encode(text.encode("utf-8")).decode() + "?="


def message(subject, sender, date, mid, reply_to=None, body="本日の資料をお送りします。\n", attach=None):
    head = [f"From: {sender}", "To: alice@example.test", f"Subject: {subject}",
            f"Date: {date}", f"Message-ID: {mid}", "MIME-Version: 1.0"]
    if reply_to:
        head.append(f"In-Reply-To: {reply_to}")
    text = base64.b64encode(body.encode("iso2022_jp")).decode()
    if not attach:
        head += ["Content-Type: text/plain; charset=ISO-2022-JP", "Content-Transfer-Encoding: base64"]
        return "\r\n".join(head) + "\r\n\r\n" + text + "\r\n"
    name, data = attach
    head.append('Content-Type: multipart/mixed; boundary="b1"')
    return ("\r\n".join(head) + "\r\n\r\n--b1\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n"
            "Content-Transfer-Encoding: base64\r\n\r\n" + text + "\r\n--b1\r\n"
            f'Content-Type: application/pdf; name="{jis(name)}"\r\nContent-Transfer-Encoding: base64\r\n\r\n'
            + base64.b64encode(data).decode() + "\r\n--b1--\r\n")


MESSAGES = [
    message(jis("新年会のお知らせ"), f"{jis('山田 太郎')} <taro@example.jp>", "Mon, 4 Jan 2027 09:02:11 +0900", "<t1@example.jp>"),
    message(jis("Re: 新年会のお知らせ"), f"{jis('佐藤 花子')} <hanako@example.jp>", "Mon, 4 Jan 2027 10:15:40 +0900",
            "<t2@example.jp>", "<t1@example.jp>", "参加します。\n"),
    message(jis("Re: Re: 新年会のお知らせ"), f"{jis('山田 太郎')} <taro@example.jp>", "Mon, 4 Jan 2027 10:48:03 +0900",
            "<t3@example.jp>", "<t2@example.jp>", "ありがとうございます。\n"),
    message(jis("Re: 新年会のお知らせ"), f"{jis('鈴木 一郎')} <ichiro@example.jp>", "Mon, 4 Jan 2027 11:30:27 +0900",
            "<t4@example.jp>", "<t1@example.jp>", "少し遅れます。\n"),
    message(jis("見積書の送付"), f"{jis('株式会社サンプル 営業部')} <sales@example.co.jp>", "Sun, 3 Jan 2027 16:20:00 +0900",
            "<q1@example.co.jp>", attach=("見積書.pdf", b"%PDF-1.4\n" + bytes(range(256)) * 8)),
    message(utf8("ｾｰﾙのご案内 (半角ｶﾅ)"), "shop@example.com", "Sat, 2 Jan 2027 08:00:00 +0900", "<s1@example.com>"),
    message(jis("週報 第1週"), f"{jis('高橋 美咲')} <misaki@example.jp>", "Fri, 1 Jan 2027 17:45:12 +0900", "<w1@example.jp>"),
]


def shoot(home, name, env_extra=None, wait_log=None, click=None):
    """Starts derur on home under Xvfb, waits for the log line, clicks where
    asked (a menu), and takes the screen."""
    out = os.path.join(OUT, name)
    log = os.path.join(home, "Dudo.log")
    script = f"""
      QT_QPA_PLATFORM=xcb "{BUILD}/ui/derur" --home "{home}" & pid=$!
      python3 - "{log}" "{wait_log or ''}" <<'PY'
import os, sys, time
log, line = sys.argv[1:3]
deadline = time.monotonic() + 60
while line and time.monotonic() < deadline:
    if os.path.exists(log) and line in open(log, "rb").read().decode("cp932", "replace"):
        break
    time.sleep(0.1)
PY
      sleep 2   # the last repaint after the session's end
      {f"xdotool mousemove {click[0]} {click[1]} click 1; sleep 1" if click else ""}
      import -window root -crop {SIZE}+0+0 "{out}"
      kill $pid; wait $pid
    """
    subprocess.run(["xvfb-run", "-a", "-s", f"-screen 0 {SIZE}x24", "bash", "-c", script], check=True,
                   env=dict(os.environ, **(env_extra or {})))
    print(out)


def main():
    os.makedirs(OUT, exist_ok=True)
    servers = tempfile.mkdtemp(prefix="derur-shots-servers-")
    subprocess.run(["bash", SERVERS, "start", servers], check=True, env=dict(os.environ, TEST_PORT_BASE="27000"))
    try:
        env = read_env(os.path.join(servers, "servers.env"))
        clear_mailbox(env, "alice")
        deliver(env, "alice", MESSAGES)
        home = tempfile.mkdtemp(prefix="derur-shots-")
        profile = ["[GENERAL]", "MailBoxCnt=1", "StartCheck=1", "SocLog=1", "ListDownload=1", 'TimeZone="+0900"',
                   "LvColSize-0=230", "LvColSize-1=190", "LvColSize-2=120", "LvColSize-3=60",
                   "[MAILBOX-0]", 'Name="アリス"', f'Server="{env["MAIL_HOST"]}"', f"Port={env['POP3_PORT']}",
                   'User="alice"', f'Pass="{scramble("alice", env["ALICE_PASS"])}"']
        write_profile(home, profile)
        shoot(home, "main-window.png", wait_log="+OK Logging out")
        # The same box again, in thread view, without a new check.
        text = open(os.path.join(home, "Dudo.ini"), "rb").read().decode("cp932")
        text = text.replace("StartCheck=1", "StartCheck=0").replace("LvThreadView=0", "LvThreadView=1")
        open(os.path.join(home, "Dudo.ini"), "wb").write(text.encode("cp932"))
        shoot(home, "thread-view.png")
        shoot(home, "mail-menu.png", click=(57, 8))
        # A second account gets mail while the first is shown: the notice.
        clear_mailbox(env, "carol")
        deliver(env, "carol", [
            message(jis("来週の打ち合わせ"), f"{jis('田中 健')} <ken@example.jp>", "Mon, 4 Jan 2027 13:05:00 +0900",
                    "<c1@example.jp>"),
            message(jis("資料の件"), f"{jis('伊藤 由美')} <yumi@example.jp>", "Mon, 4 Jan 2027 13:40:00 +0900",
                    "<c2@example.jp>")])
        text = open(os.path.join(home, "Dudo.ini"), "rb").read().decode("cp932")
        text = text.replace("StartCheck=0", "StartCheck=1").replace("LvThreadView=1", "LvThreadView=0")
        text = text.replace("MailBoxCnt=1", "MailBoxCnt=2")
        text += "\r\n".join(["[MAILBOX-1]", 'Name="キャロル"', f'Server="{env["MAIL_HOST"]}"',
                              f"Port={env['POP3_PORT']}", 'User="carol"',
                              f'Pass="{scramble("carol", env["CAROL_PASS"])}"']) + "\r\n"
        open(os.path.join(home, "Dudo.ini"), "wb").write(text.encode("cp932"))
        shoot(home, "notice.png", wait_log="[キャロル] +OK Logging out")
        shutil.rmtree(home, ignore_errors=True)
    finally:
        subprocess.run(["bash", SERVERS, "stop", servers])
        shutil.rmtree(servers, ignore_errors=True)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Options changed with the keyboard in the real derur under Xvfb reach
"Dudo.ini": the sheet's OK saves them, the exit saves again, and a new
process (derur-tool resave) reads the file back and writes it byte for byte
as it found it, the lines the program does not know included.

Keys go to the X window that has the focus, and each step first waits for
the window it types into; nothing waits for a time.

usage: options_round_trip_test.py DERUR DERUR_TOOL
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))
from mail_tool_support import check, run_tool, write_profile  # noqa: E402
from x_desktop import Clipboard, keys, typed, window, xdotool  # noqa: E402

DERUR, TOOL = sys.argv[1], sys.argv[2]
BOUND = 60  # seconds: only a broken program reaches it
SKIP = 77


def general(home):
    """The GENERAL keys of the saved file."""
    text = open(os.path.join(home, "Dudo.ini"), "rb").read().decode("cp932")
    out, section = {}, None
    for line in text.split("\r\n"):
        if line.startswith("["):
            section = line
        elif section == "[GENERAL]" and "=" in line:
            key, value = line.split("=", 1)
            out[key] = value
    return out


EXPECTED = {
    "ListGetLine": "250", "ListDownload": "1", "ShowHeader": "1", "ListSaveMode": "1",
    "WordBreakSize": "72", "QuotationBreak": "0", "EncodeType": "1",
    "HeadCharset": '"UTF-8"', "HeadEncoding": "3", "BodyEncoding": "2",
    "AutoQuotation": "0", "QuotationChar": '"#"', "ReHeader": '"\\n%f wrote:\\n(%d)\\nさん"',
    "ShowNoMailMessage": "1", "AutoCheck": "1", "AutoCheckTime": "30",
    "RasCon": "0", "RasWaitSec": "12", "ShowTrayIcon": "0",
}


def change_options():
    """The whole sheet by keyboard. Each page starts from its tab, where
    Tab enters the page; after the page's last control Tab passes OK and
    Cancel and comes back to the tabs."""
    main = window("Derur.*")
    keys("alt", "Return", "Up", "Up", "Up", "Return")  # ﾌｧｲﾙ > ｵﾌﾟｼｮﾝ...
    sheet = window("ｵﾌﾟｼｮﾝ")
    back_to_tabs = ["Tab", "Tab", "Tab"]
    # 受信: lines, whole messages (the lines field greys), header, headers only.
    keys("Tab"); typed("250")
    keys("Tab", "space", "Tab", "space", "Tab", "Down", *back_to_tabs)
    # 送信: wrap column, quoted lines wrapped, encoded names, then the encoding dialog.
    keys("Right", "Tab"); typed("72")
    keys("Tab", "space", "Tab", "Tab", "Tab", "space", "Tab", "Tab", "space")
    window("ｴﾝｺｰﾄﾞ")
    keys("ctrl+a"); typed("UTF-8")
    keys("Tab", "Down", "Tab", "Tab", "Down", "Down", "Return")
    xdotool("windowfocus", "--sync", sheet)
    keys(*back_to_tabs)
    # 作成: no quoting, the mark, a line added to the reply header.
    keys("Right", "Tab", "space", "Tab"); typed("#")
    keys("Tab", "ctrl+End", "ctrl+v")  # the clipboard holds "さん"
    keys(*back_to_tabs)
    # ﾁｪｯｸ: the no-mail message, the automatic check every 30 minutes.
    keys("Right", "Tab", "Tab", "space", "Tab", "Tab", "space", "Tab"); typed("30")
    keys("Tab", "Tab", "Tab", "Tab", *back_to_tabs)
    # 接続: no dialling, 12 seconds.
    keys("Right", "Tab", "space", "Tab", "Tab", "Tab", "Tab"); typed("12")
    keys(*back_to_tabs)
    # その他: no tray icon; OK.
    keys("Right", "Tab", "space", "Return")
    return main


def main():
    if not shutil.which("xdotool") or not shutil.which("xvfb-run"):
        return SKIP
    if not os.environ.get("DERUR_UNDER_XVFB"):
        return subprocess.run(["xvfb-run", "-a", "-s", "-screen 0 1024x768x24", sys.executable, __file__, *sys.argv[1:]],
                              env=dict(os.environ, DERUR_UNDER_XVFB="1")).returncode

    home = tempfile.mkdtemp(prefix="derur-options-")
    write_profile(home, ["# kept by every save", "[GENERAL]", "SomeOtherVersionKey=7", "MailBoxCnt=1",
                         "[MAILBOX-0]", 'Name="main"', "[AFTER]", 'x="y"'])
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_RUNTIME_DIR=tempfile.mkdtemp())
    derur = subprocess.Popen([DERUR, "--home", home], env=environment,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        # Held until the sheet's OK has saved, whenever the program reads it.
        with Clipboard("さん", env=environment):
            change_options()
            # The sheet's OK saves at once (AutoSave).
            deadline = time.monotonic() + BOUND
            while not os.path.exists(os.path.join(home, "Dudo.ini")) or general(home).get("ListGetLine") != "250":
                check(derur.poll() is None, f"derur ended with {derur.returncode}")
                check(time.monotonic() < deadline, "the sheet's OK did not save")
                time.sleep(0.05)
        derur.send_signal(signal.SIGTERM)
        check(derur.wait(timeout=BOUND) == 0, f"exit status {derur.returncode}")
    finally:
        if derur.poll() is None:
            derur.kill()

    saved = general(home)
    wrong = {k: (saved.get(k), v) for k, v in EXPECTED.items() if saved.get(k) != v}
    check(not wrong, f"settings not as typed (stored, typed): {wrong}")
    check(saved.get("SomeOtherVersionKey") == "7", "a key of another version was lost")
    before = {name: open(os.path.join(home, name), "rb").read() for name in ("Dudo.ini", "MailBox0.dat")}
    run_tool(TOOL, home, "resave")
    for name, data in before.items():
        after = open(os.path.join(home, name), "rb").read()
        check(after == data, f"{name} changed when read back and saved again:\n{data!r}\n{after!r}")
    check(before["Dudo.ini"].startswith(b"# kept by every save\r\n"), "the comment was lost")
    shutil.rmtree(home, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

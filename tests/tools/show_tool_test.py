#!/usr/bin/env python3
"""derur-tool show, on messages written by Python's email package."""
import base64
import email.message
import email.policy
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
# A program directory without "Dudo.ini": the default settings.
HOME = tempfile.mkdtemp(prefix="derur-show-home-")
# Real-world messages, each named after what a careless reader gets wrong.
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "mime", "data")
ENV = dict(os.environ, TZ="UTC", DERUR_HOME=HOME)


def run(*args, data=None, ok=True, home=HOME):
    p = subprocess.run([TOOL, *args], input=data, capture_output=True, env=dict(ENV, DERUR_HOME=home))
    if ok:
        assert p.returncode == 0, (args, p.stderr)
    else:
        assert p.returncode == 1 and p.stderr.startswith(b"derur-tool: "), (args, p.returncode, p.stderr)
    return p.stdout.decode("utf-8")


def japanese_multipart():
    m = email.message.EmailMessage(policy=email.policy.SMTP)
    m["From"] = "山田 太郎 <taro@example.jp>"
    m["To"] = "Hanako <hanako@example.jp>, jiro@example.jp"
    m["Cc"] = "\"Sato, Ichiro\" <ichiro@example.jp>"
    m["Subject"] = "会議の資料 ①"
    m["Date"] = "Mon, 5 Jan 2004 12:34:56 +0900"
    m["Message-ID"] = "<show@example.jp>"
    m.set_content("本日の会議です。\n.\n.終わり\n", charset="iso-2022-jp", cte="7bit")
    m.add_attachment(b"%PDF-1.4\n\x00\x01", maintype="application", subtype="pdf", filename="議事録.pdf")
    m.add_attachment(b"\x89PNG\r\n", maintype="image", subtype="png")
    return m.as_bytes()


def home_with(settings):
    """A program directory whose "Dudo.ini" holds these GENERAL lines."""
    home = tempfile.mkdtemp(prefix="derur-show-home-")
    with open(os.path.join(home, "Dudo.ini"), "wb") as f:
        f.write(("[GENERAL]\r\n" + "".join(f"{line}\r\n" for line in settings)).encode("cp932"))
    return home


def check_settings(path):
    """The view window's settings of the program directory."""
    # ViewShowDate adds the date line, in DateFormat, TimeFormat and TimeZone.
    dated = home_with(["ViewShowDate=1", "DateFormat=dd.MM.yyyy", "TimeFormat=HH:mm", "TimeZone=+0900"])
    out = run("show", path, home=dated).splitlines()
    assert out[2] == "日付: 05.01.2004 12:34", out
    assert run("--home", dated, "show", path).splitlines()[2] == out[2]

    # ShowHeader keeps the header block in front of the text; a body that
    # stayed in its transfer encoding is still shown decoded after it.
    kept = home_with(["ShowHeader=1"])
    message = (b"Subject: s\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
               + base64.b64encode("日本\x00語\r\n".encode("utf-8")) + b"\r\n")
    assert run("show", "-", data=message, home=kept) == (
        "差出人: \n件名: s\n\nSubject: s\nContent-Type: text/plain; charset=utf-8\n"
        "Content-Transfer-Encoding: base64\n\n日本\ufffd語\n"), run("show", "-", data=message, home=kept)
    assert run("show", "-", data=message) == "差出人: \n件名: s\n\n日本\ufffd語\n"

    # The text is cut at 30,000 UTF-16 units, never inside a surrogate pair.
    for text, shown in (("a" * 40000, "a" * 30000), ("a" + "\U0001F600" * 20000, "a" + "\U0001F600" * 14999),
                        ("a" * 29999 + "\r\nb", "a" * 29999 + "\n")):
        message = b"Content-Type: text/plain; charset=utf-8\r\n\r\n" + text.encode("utf-8")
        assert run("show", "-", data=message) == "差出人: \n件名: \n\n" + shown + ("" if shown.endswith("\n") else "\n")

    # A settings file that exists but cannot be read is an error; none at all is not.
    broken = tempfile.mkdtemp(prefix="derur-show-home-")
    os.mkdir(os.path.join(broken, "Dudo.ini"))
    run("show", path, home=broken, ok=False)


# (fixture, what the view shows)
REAL_WORLD = [
    ("utf7-broken-run.eml", "差出人: a@example.com\n件名: utf-7 body with a broken run\n\nx \ufffd\nhello 日本 world\n"),
    ("obsolete-blank-before-colon.eml", "差出人: Taro <taro@example.jp>\n件名: 会議 obsolete\n\n本文です\n"),
    ("no-empty-line-before-body.eml", "差出人: a@example.com\n件名: no empty line\n\n"
     "first body line: looks like a field but has a blank\nsecond line\n"),
    ("rfc2231-boundary.eml", "差出人: a@example.com\n件名: rfc2231 boundary\n\n本文\n\n添付: 資料.pdf\n"),
    ("rfc2231-boundary-segments.eml",
     "差出人: a@example.com\n件名: rfc2231 boundary in segments\n\nplain part\n\n添付: text/html\n"),
]


def check_real_world():
    for name, shown in REAL_WORLD:
        out = run("show", os.path.join(FIXTURES, name))
        assert out == shown, (name, out)


def main():
    work = tempfile.mkdtemp(prefix="derur-show-")
    path = os.path.join(work, "m.eml")
    raw = japanese_multipart()
    with open(path, "wb") as f:
        f.write(raw)
    expected = ("差出人: 山田 太郎 <taro@example.jp>\n"
                "件名: 会議の資料 ① (To: hanako@example.jp, jiro@example.jp) (Cc: ichiro@example.jp)\n"
                "\n"
                "本日の会議です。\n.\n.終わり\n"
                "\n"
                "添付: 議事録.pdf\n"
                "添付: image/png\n")
    out = run("show", path)
    assert out == expected, out

    # The same message with LF line ends, and read from stdin.
    lf = raw.replace(b"\r\n", b"\n")
    assert run("show", "-", data=lf) == expected

    # A multipart message cut off in its last part: that entry is marked.
    cut = (b"From: a@example.com\r\nSubject: =?UTF-8?Q?caf=C3=A9?=\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
           b"--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
           b"=2E first\r\n..\r\n--b\r\nContent-Type: application/zip; name=a.zip\r\n\r\nPK")
    assert run("show", "-", data=cut) == ("差出人: a@example.com\n件名: café\n\n. first\n..\n\n"
                                          "添付: a.zip (一部)\n"), run("show", "-", data=cut)

    # Hostile text cannot drive the terminal: every control character but TAB
    # and LF (C1 and DEL too) prints as U+FFFD, in the header panel, the body
    # and the attachment entries. The body decodes to a NUL, so it is stored
    # in its transfer encoding and decoded only for the view.
    text = b"one\x1b]0;title\x07\r\ntwo\x00three\rfour\x7f\xc2\x9b5m\ttab\r\n"
    hostile = (b"From: =?UTF-8?B?" + base64.b64encode(b"a\x1b]0;pwned\x07b") + b"?= <x@example.com>\r\n"
               b"Subject: =?UTF-8?B?G1sySg==?=\r\nContent-Type: multipart/mixed; boundary=b\r\n\r\n"
               b"--b\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
               + base64.b64encode(text) + b"\r\n--b\r\nContent-Type: application/x-\x1b[31mred\r\n\r\nx\r\n"
               b"--b\r\nContent-Type: application/octet-stream; name=\"=?UTF-8?B?" + base64.b64encode(b"n\x1b[Ha.bin") +
               b"?=\"\r\n\r\nx\r\n--b--\r\n")
    out = run("show", "-", data=hostile)
    r = "\ufffd"
    assert out == (f"差出人: a{r}]0;pwned{r}b <x@example.com>\n件名: {r}[2J\n\n"
                   f"one{r}]0;title{r}\ntwo{r}three{r}four{r}{r}5m\ttab\n\n"
                   f"添付: application/x-{r}[31mred\n添付: n[Ha.bin\n"), ascii(out)
    assert not any(ord(c) < 0x20 and c not in "\t\n" or 0x7f <= ord(c) <= 0x9f for c in out), ascii(out)

    check_settings(path)
    check_real_world()
    run("show", os.path.join(work, "missing.eml"), ok=False)
    run("show", ok=False)
    print("ok")


if __name__ == "__main__":
    main()

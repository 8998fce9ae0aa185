#!/usr/bin/env python3
"""derur-tool show and decode-header on mail whose bytes their label does not
describe (fixtures in data/guess), and the files that keep such mail."""
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "guess")
HOME = tempfile.mkdtemp(prefix="derur-guess-home-")
ENV = dict(os.environ, TZ="UTC", DERUR_HOME=HOME)

TEXT = "こんにちは、世界\n"

# fixture: (From, Subject, body text, attachment lines)
SHOWN = {
    # Raw 8-bit header bytes: UTF-8 when they are valid UTF-8, CP932 otherwise.
    "raw-utf8-subject.eml": ("山田 太郎 <taro@example.jp>", "Re: 会議の資料", TEXT, ""),
    "raw-cp932-subject.eml": ("山田 太郎 <taro@example.jp>", "Re: 会議の資料 ①", TEXT, ""),
    "raw-utf8-attachment-name.eml": ("a@example.jp", "x", "hi\n", "\n添付: 資料.pdf\n"),
    # Bodies with no label, or a 7-bit one, that hold 8-bit bytes.
    "unlabelled-utf8-body.eml": ("taro@example.jp", "no label", TEXT, ""),
    "unlabelled-cp932-body.eml": ("taro@example.jp", "no label", TEXT, ""),
    "us-ascii-labelled-euc-jp-body.eml": ("taro@example.jp", "us-ascii", TEXT, ""),
    "iso-2022-jp-labelled-utf8-body.eml": ("taro@example.jp", "iso-2022-jp", TEXT, ""),
    "iso-2022-jp-with-raw-shift-jis.eml": ("taro@example.jp", "iso-2022-jp", "会議\n" + TEXT, ""),
    "multipart-unlabelled-euc-jp-part.eml": ("taro@example.jp", "multipart", TEXT, "\n添付: a.bin\n"),
    # Correctly labelled text reads as it always did.
    "labelled-utf8.eml": ("taro@example.jp", "utf-8", TEXT + "ｶﾀｶﾅ と ①\n", ""),
    "labelled-shift-jis.eml": ("taro@example.jp", "shift_jis", TEXT + "ｶﾀｶﾅ と ①\n", ""),
    "labelled-euc-jp.eml": ("taro@example.jp", "euc-jp", TEXT + "ｶﾀｶﾅ と\n", ""),
    "labelled-iso-2022-jp.eml": ("taro@example.jp", "iso-2022-jp", TEXT + "①\n", ""),
}


def run(*args, data=None):
    p = subprocess.run([TOOL, *args], input=data, capture_output=True, env=ENV)
    assert p.returncode == 0, (args, p.stderr)
    return p.stdout


def check_show():
    names = sorted(n for n in os.listdir(DATA) if n.endswith(".eml"))
    assert names == sorted(SHOWN), names
    for name, (sender, subject, body, attachments) in SHOWN.items():
        out = run("show", os.path.join(DATA, name)).decode("utf-8")
        expected = f"差出人: {sender}\n件名: {subject}\n\n{body}{attachments}"
        assert out == expected, (name, out)


def check_decode_header():
    for raw, shown in (("Re: 会議の資料".encode("utf-8"), "Re: 会議の資料"),
                       ("Re: 会議の資料".encode("cp932"), "Re: 会議の資料"),
                       # valid UTF-8 of two bytes is UTF-8 too
                       ("Café".encode("utf-8"), "Café"),
                       # EUC-JP is never guessed in a header: CP932, as before
                       ("あ".encode("euc_jp"), "､｢")):
        assert run("decode-header", raw).decode("utf-8") == shown + "\n", raw
        assert run("decode-header", "-", data=raw + b"\r\n").decode("utf-8") == shown + "\n", raw


def body_of(message):
    return message[message.index(b"\r\n\r\n") + 4:]


def check_files_keep_the_bytes():
    """A mailbox file keeps a body as it came; only the view decodes it."""
    work = tempfile.mkdtemp(prefix="derur-guess-")
    src, dat, out = (os.path.join(work, n) for n in ("in.mbox", "Box.dat", "out.mbox"))
    names = ["us-ascii-labelled-euc-jp-body.eml", "iso-2022-jp-labelled-utf8-body.eml",
             "iso-2022-jp-with-raw-shift-jis.eml"]
    bodies = [body_of(open(os.path.join(DATA, n), "rb").read()) for n in names]
    with open(src, "wb") as f:
        for name in names:
            f.write(b"From guess@example.jp Mon Jan  5 12:34:56 2004\n")
            f.write(open(os.path.join(DATA, name), "rb").read().replace(b"\r\n", b"\n") + b"\n")
    run("import-mbox", src, dat)
    stored = open(dat, "rb").read()
    for body in bodies:
        assert body in stored, (body, stored)
    run("export-mbox", dat, out)
    exported = open(out, "rb").read().replace(b"\r\n", b"\n")
    for body in bodies:
        assert body.replace(b"\r\n", b"\n") in exported, (body, exported)


def main():
    check_show()
    check_decode_header()
    check_files_keep_the_bytes()
    print("ok")


if __name__ == "__main__":
    main()

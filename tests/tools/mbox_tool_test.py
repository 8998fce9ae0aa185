#!/usr/bin/env python3
"""derur-tool's mailbox, import-mbox and export-mbox, checked with Python's
mailbox and email packages as the independent reader and writer."""
import email
import email.header
import email.policy
import mailbox
import os
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
# The program directory whose settings import-mbox follows; no "Dudo.ini" yet.
HOME = tempfile.mkdtemp(prefix="derur-mbox-home-")


def run(*args, ok=True):
    p = subprocess.run([TOOL, *args], capture_output=True, env=dict(os.environ, DERUR_HOME=HOME))
    if ok:
        assert p.returncode == 0, (args, p.stderr)
    else:
        assert p.returncode == 1, (args, p.returncode)
        assert p.stderr.startswith(b"derur-tool: "), p.stderr
    return p


def write_mbox(path):
    box = mailbox.mbox(path, create=True)
    m1 = email.message.EmailMessage()
    m1["From"] = "Taro <taro@example.jp>"
    m1["To"] = "hanako@example.jp"
    m1["Subject"] = "plain subject"
    m1["Message-Id"] = "<m1@example.jp>"
    m1["Date"] = "Sun, 20 Dec 2026 10:00:00 +0900"
    m1.set_content("line one\nFrom the start of a line\n.leading dot\n..two dots\n")
    box.add(m1)
    m2 = email.message.Message()
    m2["From"] = "jiro@example.jp"
    m2["To"] = "a@example.jp"
    m2["To"] = "b@example.jp"
    m2["Subject"] = "second"
    m2["In-Reply-To"] = "<m1@example.jp>"
    m2["References"] = "<m0@example.jp> <m1@example.jp>"
    m2.set_payload("reply body\n")
    box.add(m2)
    box.flush()
    box.close()


def main():
    work = tempfile.mkdtemp(prefix="derur-mbox-")
    src = os.path.join(work, "in.mbox")
    dat = os.path.join(work, "Box.dat")
    out = os.path.join(work, "out.mbox")
    write_mbox(src)

    run("import-mbox", src, dat)
    listing = run("mailbox", dat).stdout.decode("utf-8").splitlines()
    assert len(listing) == 2, listing
    first = listing[0].split("\t")
    # No, Status, Mark, Download: a received, downloaded, unopened item.
    assert first[:4] == ["0", "1", "1", "1"], first
    assert first[5] == "Taro <taro@example.jp>" and first[6] == "plain subject", first

    raw = open(dat, "rb").read()
    assert b"To: a@example.jp,b@example.jp\r\n" in raw, raw
    assert b"In-Reply-To: <m1@example.jp>\r\nReferences: <m0@example.jp>\r\n" in raw, raw
    # Bodies are kept in transmission form: the dot line is doubled.
    assert b"\r\n..leading dot\r\n...two dots\r\n" in raw, raw

    # Importing again appends.
    run("import-mbox", src, dat)
    assert len(run("mailbox", dat).stdout.splitlines()) == 4

    run("export-mbox", dat, out)
    messages = list(mailbox.mbox(out))
    assert len(messages) == 4
    m = messages[0]
    assert m["Subject"] == "plain subject"
    body = m.get_payload()
    assert "From the start of a line" in body and "\n.leading dot\n..two dots\n" in body, body
    assert messages[1]["To"] == "a@example.jp,b@example.jp"

    # Japanese header text goes out as encoded words any reader decodes.
    jp = os.path.join(work, "jp.dat")
    with open(jp, "wb") as f:
        f.write("From: 山田 太郎 <taro@example.jp>\r\nSubject: 会議のお知らせ ①\r\nX-No: 0\r\nX-Status: 2\r\n"
                "X-Download: 1\r\n\r\nbody\r\n\r\n.\r\n".encode("cp932"))
    run("export-mbox", jp, out)
    m = list(mailbox.mbox(out, factory=lambda f: email.message_from_binary_file(f, policy=email.policy.default)))[0]
    assert str(m["Subject"]) == "会議のお知らせ ①", str(m["Subject"])
    assert m["From"].addresses[0].addr_spec == "taro@example.jp"
    assert m["From"].addresses[0].display_name == "山田 太郎"
    listing = run("mailbox", jp).stdout.decode("utf-8")
    assert listing == "0\t2\t2\t1\t\t山田 太郎 <taro@example.jp>\t会議のお知らせ ①\n", listing

    # Every row keeps its seven fields on one line: a TAB kept from a folded
    # Subject, and NUL, ESC, BEL, DEL or a C1 control in a stored value, each
    # print as one space.
    folded = os.path.join(work, "folded.mbox")
    with open(folded, "wb") as f:
        f.write(b"From x@example.jp Sun Dec 20 10:00:00 2026\n"
                b"From: x@example.jp\nSubject: tab-in-folded-subject\n\tsecond\tpart\n\nbody\n")
    tabbed = os.path.join(work, "tabbed.dat")
    run("import-mbox", folded, tabbed)
    rows = run("mailbox", tabbed).stdout.decode("utf-8").split("\n")
    assert rows[1:] == [""] and rows[0].split("\t")[6] == "tab-in-folded-subject second part", rows
    controls = os.path.join(work, "controls.dat")
    hostile = "nul\0esc\x1b[31mbel\x07del\x7fcsi\x9b2J"
    with open(controls, "wb") as f:
        f.write(b"From: =?UTF-8?B?" + __import__("base64").b64encode("a\tb\x01c".encode("utf-8")) +
                b"?=\r\nSubject: =?UTF-8?B?" + __import__("base64").b64encode(hostile.encode("utf-8")) +
                b"?=\r\nX-No: 0\r\nX-Status: 2\r\nX-Download: 1\r\n\r\nbody\r\n.\r\n")
    listing = run("mailbox", controls).stdout.decode("utf-8")
    assert listing == "0\t2\t2\t1\t\ta b c\tnul esc [31mbel del csi 2J\n", repr(listing)

    # A stored value with a line break that is not a fold cannot add a header line.
    odd = os.path.join(work, "odd.dat")
    with open(odd, "wb") as f:
        f.write(b"Subject: =?UTF-8?B?" + __import__("base64").b64encode(b"a\r\nX-Evil: 1") +
                b"?=\r\nX-No: 0\r\nX-Status: 2\r\nX-Download: 1\r\n\r\n.\r\n")
    run("export-mbox", odd, out)
    m = list(mailbox.mbox(out))[0]
    assert m["X-Evil"] is None and m["Subject"] == "a  X-Evil: 1", m.items()

    # Imported dates are shown in the date settings of the program directory.
    with open(os.path.join(HOME, "Dudo.ini"), "wb") as f:
        f.write(b"[GENERAL]\r\nDateFormat=dd.MM.yyyy\r\nTimeFormat=HH:mm\r\nTimeZone=+0100\r\n")
    dated = os.path.join(work, "dated.dat")
    run("import-mbox", src, dated)
    assert run("mailbox", dated).stdout.decode("utf-8").split("\t")[4] == "20.12.2026 02:00"
    os.remove(os.path.join(HOME, "Dudo.ini"))
    os.mkdir(os.path.join(HOME, "Dudo.ini"))
    run("import-mbox", src, dated, ok=False)

    # Errors: a missing mbox, a wrong argument count, an unknown command.
    run("import-mbox", os.path.join(work, "missing.mbox"), dat, ok=False)
    run("mailbox", ok=False)
    run("no-such-command", ok=False)
    print("ok")


if __name__ == "__main__":
    main()

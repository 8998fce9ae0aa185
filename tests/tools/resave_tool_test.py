#!/usr/bin/env python3
"""derur-tool resave: the start-up load and the exit save of a program
directory. Fixture folders under data/resave hold a settings file as it came
from the handheld, with its mailbox files."""
import os
import shutil
import stat
import subprocess
import sys
import tempfile

TOOL = sys.argv[1]
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data", "resave")

# Every change a save makes to a file written by another version. Anything
# else that differs between the input and the output fails the test.
NORMALISED = {
    '  HeadCharset = "ISO-2022-JP"': 'HeadCharset="ISO-2022-JP"',  # a set key is written plainly
    " Port = 110 ": "Port=110",
    "TimeoutInterval=0": "TimeoutInterval=1",  # values below 1 read as 1
    "NoValueKey": "NoValueKey=",  # key lines without "="
    'Pass="kJObj56MjA=="': 'Pass="=gX2vwfEhlw=="',  # the older password form
    'FILTER-0_Header2=""': "FILTER-0_Header2=",  # an empty text has no quotes
    'FILTER-0_Content2=""': "FILTER-0_Content2=",
    'Pass=""': "Pass=",
    "RasInfoCnt=2": "RasInfoCnt=1",  # the record without an entry name is dropped
}


def run(home, ok=True):
    p = subprocess.run([TOOL, "resave", "--home", home], capture_output=True)
    assert (p.returncode == 0) == ok, (p.returncode, p.stderr)
    if not ok:
        assert p.stderr.startswith(b"derur-tool: "), p.stderr
    return p


def sections(path):
    """[(header, [lines])] of a CP932 settings file."""
    result = [("", [])]
    with open(path, "rb") as f:
        for line in f.read().decode("cp932").split("\r\n"):
            if line.strip().startswith("[") and line.strip().endswith("]"):
                result.append((line.strip(), []))
            elif line:
                result[-1][1].append(line)
    return result


def key_of(line):
    return line.split("=", 1)[0].strip()


def check_only_documented_changes(before, after):
    old, new = sections(before), sections(after)
    assert [h for h, _ in old] == [h for h, _ in new], "sections kept in order"
    for (header, old_lines), (_, new_lines) in zip(old, new):
        assert len(new_lines) >= len(old_lines), header
        for o, n in zip(old_lines, new_lines):
            assert n == o or NORMALISED.get(o) == n, (header, o, n)
        known = {key_of(l) for l in old_lines}
        for added in new_lines[len(old_lines):]:
            # Keys the file lacked are appended at the end of their section.
            assert "=" in added and key_of(added) not in known, (header, added)


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def device_file(work):
    home = os.path.join(work, "device")
    shutil.copytree(os.path.join(DATA, "device", "in"), home)
    # Whatever the checkout's umask gave: readable by all, as files copied over often are.
    for name in ("Dudo.ini", "MailBox0.dat", "MailBox1.dat", "SaveBox.dat", "Address.lst"):
        os.chmod(os.path.join(home, name), 0o644)
    run(home)
    out = os.path.join(DATA, "device", "out")
    assert same_bytes(os.path.join(home, "Dudo.ini"), os.path.join(out, "Dudo.ini"))
    check_only_documented_changes(os.path.join(DATA, "device", "in", "Dudo.ini"), os.path.join(home, "Dudo.ini"))
    # The mailbox files were read with their accounts and written back as they were.
    for name in ("MailBox0.dat", "MailBox1.dat", "SaveBox.dat", "Address.lst"):
        assert same_bytes(os.path.join(home, name), os.path.join(DATA, "device", "in", name)), name
    assert stat.S_IMODE(os.stat(os.path.join(home, "SendBox.dat")).st_mode) == 0o600
    # The passwords and the mail become the user's alone; the address book keeps its mode.
    for name in ("Dudo.ini", "MailBox0.dat", "MailBox1.dat", "SaveBox.dat"):
        assert stat.S_IMODE(os.stat(os.path.join(home, name)).st_mode) == 0o600, name
    assert stat.S_IMODE(os.stat(os.path.join(home, "Address.lst")).st_mode) == 0o644
    # A second save changes nothing.
    snapshot = {n: open(os.path.join(home, n), "rb").read() for n in os.listdir(home)}
    run(home)
    assert {n: open(os.path.join(home, n), "rb").read() for n in os.listdir(home)} == snapshot


def empty_home(work):
    home = os.path.join(work, "empty")
    os.mkdir(home)
    run(home)
    assert same_bytes(os.path.join(home, "Dudo.ini"), os.path.join(DATA, "empty", "Dudo.ini"))
    assert stat.S_IMODE(os.stat(os.path.join(home, "Dudo.ini")).st_mode) == 0o600


def data_file_dir(work):
    home = os.path.join(work, "datadir")
    mail = os.path.join(home, "mail")
    os.makedirs(mail)
    with open(os.path.join(home, "Dudo.ini"), "wb") as f:
        f.write(b'[GENERAL]\r\nDataFileDir="%s"\r\nMailBoxCnt=1\r\n' % mail.encode())
    record = b"From: a@example.jp\r\nX-No: 1\r\nX-Status: 1\r\nX-Download: 0\r\n\r\nbody\r\n\r\n.\r\n"
    with open(os.path.join(mail, "MailBox0.dat"), "wb") as f:
        f.write(record)
    run(home)
    ini = open(os.path.join(home, "Dudo.ini"), "rb").read()
    assert b'DataFileDir="%s/"\r\n' % mail.encode() in ini, ini[:200]
    assert open(os.path.join(mail, "MailBox0.dat"), "rb").read() == record
    assert os.path.exists(os.path.join(mail, "SaveBox.dat"))
    assert not os.path.exists(os.path.join(home, "MailBox0.dat"))


def unreadable_mailbox(work):
    home = os.path.join(work, "broken")
    shutil.copytree(os.path.join(DATA, "device", "in"), home)
    os.remove(os.path.join(home, "MailBox1.dat"))
    os.mkdir(os.path.join(home, "MailBox1.dat"))  # there, but no file can be read from it
    run(home, ok=False)
    assert same_bytes(os.path.join(home, "Dudo.ini"), os.path.join(DATA, "device", "in", "Dudo.ini"))
    assert same_bytes(os.path.join(home, "MailBox0.dat"), os.path.join(DATA, "device", "in", "MailBox0.dat"))


def main():
    work = tempfile.mkdtemp(prefix="derur-resave-")
    try:
        for test in (device_file, empty_home, data_file_dir, unreadable_mailbox):
            test(work)
            print("ok", test.__name__)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()

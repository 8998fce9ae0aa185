"""Reads delivered messages with Python's email package and prints what a
reader sees, for the sending tests to compare with what they sent.

usage: smtp_sent_oracle.py FILE...

For each file: a line "message FILE", then one line per fact, a key, a TAB
and the value as hex of its UTF-8 bytes (attachments: of their bytes):
  header NAME      every header the tests look at, decoded, when present
  has NAME         "1" when the header is there at all
  text CHARSET     the text part, decoded, line ends as LF
  attachment NAME  an attached file's bytes
"""
import email
import email.header
import re
import sys

# Windows reads Shift_JIS as CP932, with the NEC and IBM rows.
CODECS = {"shift_jis": "cp932", "shift-jis": "cp932", "x-sjis": "cp932", "sjis": "cp932"}

HEADERS = ("From", "To", "Cc", "Subject", "Reply-To", "In-Reply-To", "References", "Message-Id", "Date",
           "Content-Type", "Content-Transfer-Encoding")


def codec(charset):
    charset = (charset or "us-ascii").lower()
    return CODECS.get(charset, charset)


def decode_header(value):
    value = re.sub(r"\r?\n(?=[ \t])", "", value)  # unfold
    out = []
    for data, charset in email.header.decode_header(value):
        out.append(data if isinstance(data, str) else data.decode(codec(charset)))
    return "".join(out)


def put(key, data):
    if isinstance(data, str):
        data = data.encode("utf-8")
    print(key + "\t" + data.hex())


def report(path):
    with open(path, "rb") as f:
        msg = email.message_from_binary_file(f)
    print("message\t" + path.encode("utf-8").hex())
    for name in HEADERS + ("Bcc",):
        if msg[name] is not None:
            put("has " + name, "1")
            put("header " + name, decode_header(str(msg[name])))
    for part in msg.walk():
        if part.is_multipart():
            continue
        payload = part.get_payload(decode=True) or b""
        name = part.get_filename()
        if name is not None:
            put("attachment " + decode_header(name), payload)
        elif part.get_content_maintype() == "text":
            charset = part.get_content_charset()
            text = payload.decode(codec(charset)).replace("\r\n", "\n")
            put("text " + (charset or ""), text)


def main():
    for path in sys.argv[1:]:
        report(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())

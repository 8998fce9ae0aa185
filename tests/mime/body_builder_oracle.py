#!/usr/bin/env python3
"""Python's email package as the reader of the bodies we build.

  parse FILE             FILE holds messages, each framed as "LENGTH\\n" and
                         LENGTH bytes, in the form they are handed to DATA.
                         For each message prints
                           MESSAGE index
                           WIRE ok | WIRE <what is wrong with the DATA text>
                           DEFECT <text>          (one per defect found)
                           PART ctype charset cte filename name payload text
                         one PART line per leaf part, every field after cte a
                         hex string led by "x" (so an empty value is "x"),
                         "-" when absent; text is the payload decoded with
                         the part's charset, as UTF-8.
  boundary LIST TIME     LIST in hex; prints the boundary an HMAC-MD5 of LIST
                         keyed by TIME gives.
"""
import email
import email.header
import email.policy
import hashlib
import hmac
import sys

# The program's "Shift_JIS" is Windows-31J.
CODECS = {"shift_jis": "cp932", "us-ascii": "ascii"}


def field(value):
    if value is None:
        return "-"
    if isinstance(value, str):
        value = value.encode("utf-8")
    return "x" + value.hex()


def wire_problem(data):
    """What an SMTP server would object to in the text sent after DATA."""
    if b"\r" in data.replace(b"\r\n", b"") or b"\n" in data.replace(b"\r\n", b""):
        return "bare CR or LF"
    lines = data.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    for n, line in enumerate(lines):
        if line == b".":
            return "line %d is a lone dot" % n
        if len(line) > 998:
            return "line %d is %d bytes long" % (n, len(line))
    return None


def unstuff(data):
    """The receiving server's side of dot-stuffing (RFC 5321 4.5.2)."""
    lines = data.split(b"\r\n")
    return b"\r\n".join(line[1:] if line.startswith(b".") else line for line in lines)


def decoded_param(value):
    # Encoded words inside a quoted parameter are not standard, so Python
    # does not always decode them there; RFC 2047 decoding of the value does.
    if value is None:
        return None
    value = str(value)
    if "=?" in value:
        value = str(email.header.make_header(email.header.decode_header(value)))
    return value


def part_text(part, payload):
    charset = part.get_content_charset()
    if part.get_content_maintype() != "text" or charset is None or payload is None:
        return None
    return payload.decode(CODECS.get(charset, charset))


def parse(path):
    data = open(path, "rb").read()
    pos = index = 0
    while pos < len(data):
        newline = data.index(b"\n", pos)
        length = int(data[pos:newline])
        raw = data[newline + 1:newline + 1 + length]
        pos = newline + 1 + length
        print("MESSAGE", index)
        index += 1
        problem = wire_problem(raw)
        print("WIRE", problem or "ok")
        msg = email.message_from_bytes(unstuff(raw), policy=email.policy.default)
        for part in msg.walk():
            for defect in part.defects:
                print("DEFECT", type(defect).__name__)
            if part.is_multipart():
                continue
            payload = part.get_payload(decode=True)
            print("PART", part.get_content_type(), field(part.get_content_charset()),
                  part.get("Content-Transfer-Encoding", "-").strip() or "-",
                  field(decoded_param(part.get_filename())),
                  field(decoded_param(part.get_param("name"))),
                  field(payload), field(part_text(part, payload)))


def boundary(list_hex, time_text):
    digest = hmac.new(time_text.encode("ascii"), bytes.fromhex(list_hex), hashlib.md5).hexdigest().upper()
    print("-----_MULTIPART_" + digest + "_")


def main():
    if sys.argv[1] == "parse":
        parse(sys.argv[2])
    elif sys.argv[1] == "boundary":
        boundary(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + sys.argv[1])


if __name__ == "__main__":
    main()

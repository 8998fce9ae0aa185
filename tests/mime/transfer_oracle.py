#!/usr/bin/env python3
"""Python's binascii as the oracle for base64 and quoted-printable.

  b2a_base64 FILE   FILE lines: hex of bytes; prints their base64 text
  a2b_base64 FILE   FILE lines: hex of base64 text; prints hex of the bytes
  a2b_qp FILE       FILE lines: "p HEX" or "s HEX"; prints hex of the decoded
                    bytes. "s" marks SMTP wire text: one leading "." is taken
                    off every line first, as a receiving server does.
  unquote_plus FILE FILE lines: hex of percent text; prints hex of the bytes
                    urllib gives ("+" a space, bad escapes kept)
"""
import binascii
import re
import sys
import urllib.parse


def lines(path):
    with open(path, "rb") as f:
        return f.read().decode("ascii").split("\n")[:-1]


def main():
    mode, path = sys.argv[1], sys.argv[2]
    out = []
    for line in lines(path):
        if mode == "b2a_base64":
            out.append(binascii.b2a_base64(bytes.fromhex(line), newline=False).decode("ascii"))
        elif mode == "a2b_base64":
            out.append(binascii.a2b_base64(bytes.fromhex(line)).hex())
        elif mode == "a2b_qp":
            flag, _, text = line.partition(" ")
            data = bytes.fromhex(text)
            if flag == "s":
                data = re.sub(rb"(?m)^\.", b"", data)
            out.append(binascii.a2b_qp(data).hex())
        elif mode == "unquote_plus":
            out.append(urllib.parse.unquote_to_bytes(bytes.fromhex(line).replace(b"+", b" ")).hex())
        else:
            sys.exit("unknown mode " + mode)
    sys.stdout.write("".join(o + "\n" for o in out))


if __name__ == "__main__":
    main()

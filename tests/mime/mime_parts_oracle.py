#!/usr/bin/env python3
"""Leaf parts of multipart messages as Python's email package sees them.

Input: one message per line, hex encoded. Output: one line per message, its
leaf parts separated by spaces, each "type|filename-utf8-hex|payload-hex".
"""
import email
import email.header
import email.policy
import sys


def file_name(part):
    name = part.get_filename()
    if name is None:
        return ""
    if "=?" in name:
        name = str(email.header.make_header(email.header.decode_header(name)))
    return name.encode("utf-8").hex()


def leaves(message):
    if message.is_multipart():
        for sub in message.get_payload():
            yield from leaves(sub)
    else:
        yield message


with open(sys.argv[1], "rb") as f:
    for line in f:
        raw = bytes.fromhex(line.strip().decode("ascii"))
        message = email.message_from_bytes(raw, policy=email.policy.compat32)
        out = []
        for part in leaves(message):
            payload = part.get_payload(decode=True) or b""
            out.append("%s|%s|%s" % (part.get_content_type(), file_name(part), payload.hex()))
        print(" ".join(out))

#!/usr/bin/env python3
"""The text a message shows, as Python's email package decodes it: the first
leaf part that is text (or has no Content-Type), out of its transfer encoding
and by its charset. Input: one path per line. Output: one line per message,
the text as UTF-8 in hex, or "-" when the message has no text part."""
import email
import email.policy
import sys

CODECS = {"shift_jis": "cp932", "iso-2022-jp": "iso2022_jp", "us-ascii": "ascii", None: "iso2022_jp"}


def leaves(message):
    if message.is_multipart():
        for sub in message.get_payload():
            yield from leaves(sub)
    else:
        yield message


with open(sys.argv[1], encoding="utf-8") as f:
    for path in f.read().split():
        with open(path, "rb") as m:
            message = email.message_from_bytes(m.read(), policy=email.policy.compat32)
        text = None
        for part in leaves(message):
            if part.get("Content-Type") is None or part.get_content_maintype() == "text":
                charset = part.get_content_charset()
                text = part.get_payload(decode=True).decode(CODECS.get(charset, charset))
                break
        print("-" if text is None else text.encode("utf-8").hex())

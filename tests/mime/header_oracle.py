#!/usr/bin/env python3
"""Python's email package as the oracle for header words.

  words SEED N       print "TEXT ENCODED" (hex of UTF-8, hex of bytes): texts that
                     Python encodes as RFC 2047 words, unfolded the way a
                     received header is (CR LF and one blank removed)
  plain SEED N       print generated subject texts (hex of UTF-8)
  addresses SEED N   print generated address lists (hex of UTF-8)
  check FILE         FILE lines: "MODE TEXT OURS" (plain|address, hex, hex);
                     prints every case where Python reads OURS differently
"""
import email
import email.charset
import email.header
import email.policy
import email.utils
import random
import sys

HIRAGANA = [chr(c) for c in range(0x3041, 0x3094)]
KATAKANA = [chr(c) for c in range(0x30A1, 0x30F7)]
# JIS X 0208 level-1 kanji, taken from the EUC-JP rows 16-47.
KANJI = [bytes([r, c]).decode("euc_jp") for r in range(0xB0, 0xCF) for c in range(0xA1, 0xFF)
         if not (r == 0xCF and c > 0xD3)]
SYMBOLS = list("、。・ー「」（）：！？")
ASCII_WORDS = ["Re:", "Fwd:", "[ML:123]", "hello", "World", "2004", "test-mail", "a.b", "x"]


def japanese_word(rng):
    pool = rng.choice([HIRAGANA, KATAKANA, KANJI, HIRAGANA + KANJI + SYMBOLS])
    return "".join(rng.choice(pool) for _ in range(rng.randint(1, 24)))


def subject(rng):
    words = []
    for _ in range(rng.randint(1, 6)):
        words.append(rng.choice(ASCII_WORDS) if rng.random() < 0.4 else japanese_word(rng))
    return " ".join(words)


def address(rng):
    local = "".join(rng.choice("abcdefghijklmnopqrstuvwxyz0123456789._") for _ in range(rng.randint(1, 10)))
    addr = "%s@%s.example.jp" % (local.strip(".") or "u", rng.choice(["mail", "a", "b-c"]))
    shape = rng.randint(0, 3)
    if shape == 0:
        return addr
    name = " ".join(japanese_word(rng) if rng.random() < 0.7 else rng.choice(["Taro", "Yamada", "ML"])
                    for _ in range(rng.randint(1, 3)))
    if shape == 1:
        return '"%s" <%s>' % (name, addr)
    return "%s <%s>" % (name, addr)


def address_list(rng):
    return ", ".join(address(rng) for _ in range(rng.randint(1, 4)))


def unfold(value):
    return value.replace("\r\n ", "").replace("\n ", "")


def words(seed, n):
    rng = random.Random(seed)
    for _ in range(n):
        text = subject(rng)
        kind = rng.choice(["iso-2022-jp", "utf-8-b", "utf-8-q", "shift_jis"])
        if kind.startswith("utf-8"):
            cs = email.charset.Charset("utf-8")
            cs.header_encoding = email.charset.QP if kind == "utf-8-q" else email.charset.BASE64
        else:
            cs = kind
        encoded = unfold(email.header.Header(text, cs, maxlinelen=rng.choice([40, 76, 200])).encode())
        print(text.encode("utf-8").hex(), encoded.encode("ascii").hex())


def squeeze(text):
    return " ".join(text.split())


def read_addresses(raw):
    # Python's address parser keeps the blank between two encoded words of a
    # display name, which RFC 2047 drops: names are compared without blanks.
    header = email.policy.default.header_factory("To", raw)
    return [("".join(a.display_name.split()).strip('"'), a.addr_spec) for a in header.addresses]


def read_addresses_first(raw):
    """As older readers do: split the list first, then decode each name."""
    pairs = email.utils.getaddresses([raw.replace("\r\n ", " ")])
    return [("".join(str(email.header.make_header(email.header.decode_header(name))).split()).strip('"'), addr)
            for name, addr in pairs]


def check(path):
    bad = 0
    for line in open(path, encoding="ascii"):
        mode, text_hex, ours_hex = line.split()
        text = bytes.fromhex(text_hex).decode("utf-8")
        ours = bytes.fromhex(ours_hex)
        msg = email.message_from_bytes(b"Subject: " + ours + b"\r\nTo: " + ours + b"\r\n\r\n",
                                       policy=email.policy.default)
        if mode == "plain":
            got, want = str(msg["Subject"]), text
        else:
            got, want = read_addresses(str(msg["To"])), read_addresses(text)
            # Splitting before decoding must find the same addresses in a list.
            if got == want and len(want) > 1:
                got = read_addresses_first(ours.decode("ascii"))
        if got != want:
            bad += 1
            if bad <= 10:
                print("MISMATCH %s\n  text %r\n  ours %r\n  python %r" % (mode, text, ours, got))
    print("checked", "bad", bad)
    return 1 if bad else 0


def main():
    cmd = sys.argv[1]
    if cmd == "check":
        sys.exit(check(sys.argv[2]))
    seed, n = int(sys.argv[2]), int(sys.argv[3])
    if cmd == "words":
        words(seed, n)
        return
    rng = random.Random(seed)
    make = subject if cmd == "plain" else address_list
    for _ in range(n):
        print(make(rng).encode("utf-8").hex())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Python's codecs as the oracle for the charset guess.

  corpus CODEC SEED N   print "BYTES TEXT VALID" per generated Japanese text:
                        hex of the text in CODEC (cp932, euc_jp or utf_8),
                        hex of its UTF-8, and 1 when the bytes happen to be
                        valid UTF-8 (Python's strict decoder), else 0
"""
import random
import sys

HIRAGANA = [chr(c) for c in range(0x3041, 0x3094)]
KATAKANA = [chr(c) for c in range(0x30A1, 0x30F7)]
HALF_WIDTH = [chr(c) for c in range(0xFF61, 0xFFA0)]
# JIS X 0208 kanji of both levels, taken from the EUC-JP rows 16-84.
KANJI = [bytes([r, c]).decode("euc_jp") for r in range(0xB0, 0xF5) for c in range(0xA1, 0xFF)
         if not (r == 0xCF and c > 0xD3) and not (r == 0xF4 and c > 0xA6)]
SYMBOLS = list("、。・ー「」（）：！？①②③㈱～")
ASCII_WORDS = ["Re:", "Fwd:", "[ML:123]", "hello", "World", "2004", "test-mail", "a.b", "x", "RE:", "1"]


def japanese_word(rng):
    pool = rng.choice([HIRAGANA, KATAKANA, KANJI, HALF_WIDTH, HIRAGANA + KANJI + SYMBOLS, KATAKANA + KANJI])
    return "".join(rng.choice(pool) for _ in range(rng.randint(1, 24)))


def text(rng):
    words = []
    for _ in range(rng.randint(1, 8)):
        words.append(rng.choice(ASCII_WORDS) if rng.random() < 0.3 else japanese_word(rng))
    return " ".join(words)


def main():
    if len(sys.argv) != 5 or sys.argv[1] != "corpus":
        sys.exit(__doc__)
    codec, rng, n = sys.argv[2], random.Random(int(sys.argv[3])), int(sys.argv[4])
    written = 0
    while written < n:
        t = text(rng)
        if t.isascii():
            continue  # only 8-bit bytes call for a guess
        # EUC-JP mail is Japanese prose: it has kana, and half-width
        # katakana (which mail never carried in EUC-JP) it has not.
        if codec == "euc_jp" and (not any(c in HIRAGANA or c in KATAKANA for c in t)
                                  or any(c in HALF_WIDTH for c in t)):
            continue
        try:
            data = t.encode(codec)
        except UnicodeEncodeError:
            continue
        try:
            data.decode("utf-8")
            valid = 1
        except UnicodeDecodeError:
            valid = 0
        print(data.hex(), t.encode("utf-8").hex(), valid)
        written += 1


if __name__ == "__main__":
    main()

"""Writes Python's cp932 codec as a table, for the code page oracle test.

Lines (all numbers hex):
  D <bytes> <units>   decoding of a one- or two-byte input, errors replaced;
                      units are the UTF-16 units of the result, joined by '.'
  E <unit> <bytes>    encoding of every BMP code point Python can encode
"""
import sys


def units(text):
    return ".".join("%04x" % ord(c) for c in text)


def main(path):
    out = []
    for b in range(256):
        raw = bytes([b])
        out.append("D %s %s" % (raw.hex(), units(raw.decode("cp932", "replace"))))
    for lead in range(0x80, 0x100):
        for trail in range(256):
            raw = bytes([lead, trail])
            out.append("D %s %s" % (raw.hex(), units(raw.decode("cp932", "replace"))))
    for cp in range(0x10000):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        try:
            raw = chr(cp).encode("cp932")
        except UnicodeEncodeError:
            continue
        out.append("E %04x %s" % (cp, raw.hex()))
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main(sys.argv[1])

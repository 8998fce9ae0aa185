"""Cases for the character set tests, made by Python's own codecs.

  charset_oracle.py MODE          prints generated cases, fixed seed
  charset_oracle.py check FILE    checks our encodings in FILE with Python

Case lines: TAG CHARSET HEX HEX, where a byte string is hex and a text is
its UTF-16 units as four hex digits each ("-" for empty):
  B charset bytes text   decodes to the text and the text encodes to the bytes
  D charset bytes text   decodes to the text
  E charset text bytes   the text encodes to the bytes
  R charset text -       our encoding decodes back (by us) to the text

check FILE reads lines "CODEC text bytes" (our encodings) and prints
"bad LINE PYTHON-TEXT" for each that Python's codec does not decode back
to the text, then "checked N".
"""
import random
import sys
import unicodedata

ESC = "\x1b"


def hex_bytes(b):
    return b.hex() if b else "-"


def hex_text(t):
    units = t.encode("utf-16-le")
    return "".join("%02x%02x" % (units[i + 1], units[i]) for i in range(0, len(units), 2)) or "-"


def text_of(h):
    if h == "-":
        return ""
    raw = bytes.fromhex(h)
    return b"".join(raw[i + 1:i + 2] + raw[i:i + 1] for i in range(0, len(raw), 2)).decode("utf-16-le")


def line(tag, charset, a, b):
    print(tag, charset, a, b)


# --- pools -----------------------------------------------------------------

def sjis_to_jis(code):
    """Shift_JIS pair to JIS X 0208 by the usual row/cell rule, written anew here."""
    s1, s2 = code
    j1 = (s1 - (0x70 if s1 < 0xA0 else 0xB0)) * 2 - 1
    if s2 >= 0x9F:
        j1 += 1
        j2 = s2 - 0x7E
    else:
        j2 = s2 - 0x1F - (1 if s2 >= 0x80 else 0)
    return bytes([j1, j2])


def jis_to_sjis(jis):
    j1, j2 = jis
    s1 = ((j1 + 1) >> 1) + (0x70 if j1 <= 0x5E else 0xB0)
    s2 = j2 + 0x1F + (1 if j2 >= 0x60 else 0) if j1 % 2 else j2 + 0x7E
    return bytes([s1, s2])


def jis0208_pool():
    """JIS X 0208 characters on which iso2022_jp and cp932 agree."""
    pool = []
    for row in range(0x21, 0x75):
        for cell in range(0x21, 0x7F):
            jis = bytes([row, cell])
            try:
                c = (ESC + "$B").encode() + jis
                c = c.decode("iso2022_jp")
                via_cp932 = jis_to_sjis(jis).decode("cp932")
            except UnicodeDecodeError:
                continue
            if len(c) == 1 and c == via_cp932 and c.encode("iso2022_jp") == b"\x1b$B" + jis + b"\x1b(B":
                pool.append(c)
    return pool


ASCII_PRINTABLE = [chr(c) for c in range(0x20, 0x7F)]
HALFWIDTH_KANA = [chr(c) for c in range(0xFF61, 0xFFA0)]
VOICEABLE = "ｳｶｷｸｹｺｻｼｽｾｿﾀﾁﾂﾃﾄﾊﾋﾌﾍﾎﾜｦｱ"


def cp932_pool():
    """Every character of a valid CP932 code, with the code."""
    pool = []
    for b in range(0x100):
        try:
            pool.append((bytes([b]).decode("cp932"), bytes([b])))
        except UnicodeDecodeError:
            pass
    for lead in list(range(0x81, 0xA0)) + list(range(0xE0, 0xFD)):
        for trail in range(0x40, 0xFD):
            if trail == 0x7F:
                continue
            code = bytes([lead, trail])
            try:
                pool.append((code.decode("cp932"), code))
            except UnicodeDecodeError:
                pass
    return pool


def text(rng, pools, length=40):
    """A random text: pieces from the weighted pools, some line breaks."""
    weights = [w for w, _ in pools]
    out = []
    for _ in range(rng.randrange(length + 1)):
        if rng.random() < 0.04:
            out.append("\r\n")
        else:
            out.append(rng.choice(rng.choices([p for _, p in pools], weights)[0]))
    return "".join(out)


# --- modes -----------------------------------------------------------------

def mode_cp932(rng):
    pool = cp932_pool()
    chars = [c for c, _ in pool]
    nec_selected = {c for c, code in pool if len(code) == 2 and code[0] in (0xED, 0xEE)}
    ascii_all = [chr(c) for c in range(0x80)]
    for i in range(3000):
        t = text(rng, [(0.3, ascii_all), (0.1, HALFWIDTH_KANA), (0.6, chars)])
        raw = t.encode("cp932")
        name = "Shift_JIS" if i % 2 else "Windows-31J"
        # Windows, and we, encode the NEC-selected characters to their IBM twins.
        tag = "D" if any(c in nec_selected for c in t) else "B"
        line(tag, name, hex_bytes(raw), hex_text(t))


def mode_iso2022jp(rng):
    pool = jis0208_pool()
    ascii_pool = ASCII_PRINTABLE + ["\t", "\0"]
    for _ in range(3000):
        t = text(rng, [(0.35, ascii_pool), (0.65, pool)])
        line("B", "ISO-2022-JP", hex_bytes(t.encode("iso2022_jp")), hex_text(t))


def full_width(t):
    """Half-width katakana as full-width JIS X 0208 text: a sound mark joins
    the kana before it only where JIS X 0208 has the joined character."""
    out, i = [], 0
    while i < len(t):
        c = t[i]
        if "\uff61" <= c <= "\uff9f":
            if i + 1 < len(t) and t[i + 1] in "\uff9e\uff9f":
                joined = unicodedata.normalize("NFKC", t[i:i + 2])
                if len(joined) == 1:
                    try:
                        joined.encode("iso2022_jp")
                        out.append(joined)
                        i += 2
                        continue
                    except UnicodeEncodeError:
                        pass
            wide = unicodedata.normalize("NFKC", c)
            out.append({"\u3099": "\u309b", "\u309a": "\u309c"}.get(wide, wide))
        else:
            out.append(c)
        i += 1
    return "".join(out)


def mode_kana(rng):
    pool = jis0208_pool()
    voiced = [k + m for k in VOICEABLE for m in "ﾞﾟ"]
    for _ in range(3000):
        t = text(rng, [(0.2, ASCII_PRINTABLE), (0.3, HALFWIDTH_KANA), (0.2, voiced), (0.3, pool)])
        line("D", "ISO-2022-JP", hex_bytes(t.encode("iso2022_jp_ext")), hex_text(t))
        line("E", "ISO-2022-JP", hex_text(t), hex_bytes(full_width(t).encode("iso2022_jp")))


def vendor_iso2022jp(t):
    """ISO-2022-JP of text with vendor characters: Python's cp932 code (it
    picks the NEC form of the IBM twins) through the row/cell rule."""
    out, two = bytearray(), False
    for c in t:
        if ord(c) < 0x80:
            if two:
                out += b"\x1b(B"
                two = False
            out += c.encode("ascii")
        else:
            if not two:
                out += b"\x1b$B"
                two = True
            out += sjis_to_jis(c.encode("cp932"))
    if two:
        out += b"\x1b(B"
    return bytes(out)


def mode_vendor(rng):
    row13, ibm = [], []
    for lead, trails, into in ((0x87, range(0x40, 0x9D), row13), (0xFA, range(0x40, 0xFD), ibm),
                               (0xFB, range(0x40, 0xFD), ibm), (0xFC, range(0x40, 0x4C), ibm)):
        for trail in trails:
            try:
                into.append(bytes([lead, trail]).decode("cp932"))
            except UnicodeDecodeError:
                pass
    pool = jis0208_pool()
    for _ in range(3000):
        t = text(rng, [(0.2, ASCII_PRINTABLE), (0.3, row13), (0.3, ibm), (0.2, pool)])
        line("B", "ISO-2022-JP", hex_bytes(vendor_iso2022jp(t)), hex_text(t))


def unicode_pool(rng, n):
    """Code points of many scripts, outside the surrogates."""
    ranges = [(0x20, 0x7E), (0xA0, 0x24F), (0x370, 0x4FF), (0x3040, 0x30FF), (0x4E00, 0x9FFF),
              (0xAC00, 0xD7A3), (0xE000, 0xF8FF), (0xFF00, 0xFFFD), (0x10000, 0x10FFFF)]
    out = []
    while len(out) < n:
        lo, hi = rng.choice(ranges)
        out.append(chr(rng.randint(lo, hi)))
    return out


def mode_utf7(rng):
    pool = unicode_pool(rng, 3000) + list("+-~\\!\"#$%&*;<=>@[]^_`{|}\t\0")
    for _ in range(3000):
        t = text(rng, [(0.5, ASCII_PRINTABLE), (0.5, pool)])
        line("D", "UTF-7", hex_bytes(t.encode("utf_7")), hex_text(t))


def mode_utf8(rng):
    pool = unicode_pool(rng, 3000) + ["\0"]
    for _ in range(3000):
        t = text(rng, [(0.4, ASCII_PRINTABLE), (0.6, pool)])
        line("B", "UTF-8", hex_bytes(t.encode("utf-8")), hex_text(t))


def mode_latin1(rng):
    for _ in range(2000):
        raw = bytes(rng.randrange(256) for _ in range(rng.randrange(40)))
        line("B", "ISO-8859-1", hex_bytes(raw), hex_text(raw.decode("latin_1")))
    pool = unicode_pool(rng, 500)
    for _ in range(1000):
        t = text(rng, [(0.5, ASCII_PRINTABLE), (0.5, pool)])
        line("E", "latin1", hex_text(t), hex_bytes(t.encode("latin_1", "replace")))


def mode_eucjp(rng):
    pool = jis0208_pool()
    for _ in range(3000):
        t = text(rng, [(0.3, ASCII_PRINTABLE), (0.2, HALFWIDTH_KANA), (0.5, pool)])
        line("B", "EUC-JP", hex_bytes(t.encode("euc_jp")), hex_text(t))


# Our name, Python's codec, and whether encoding is byte for byte the same
# (stateful encoders may place their shifts differently).
OTHERS = [
    ("EUC-KR", "cp949", True), ("ks_c_5601-1987", "cp949", True), ("ISO-2022-KR", "iso2022_kr", False),
    ("GB2312", "gbk", True), ("GB18030", "gb18030", True), ("HZ-GB-2312", "hz", True),
    ("Big5", "cp950", True), ("KOI8-R", "koi8_r", True), ("KOI8-U", "koi8_u", True),
    ("Windows-874", "cp874", True),
] + [("ISO-8859-%d" % n, "iso8859_%d" % n, True) for n in list(range(2, 12)) + [13, 14, 15, 16]] \
  + [("Windows-%d" % n, "cp%d" % n, True) for n in range(1250, 1259)]


def codec_pool(codec):
    """Characters that the codec encodes and decodes back."""
    pool = []
    for b in range(0x80, 0x100):
        try:
            c = bytes([b]).decode(codec)
            if len(c) == 1 and c.encode(codec) == bytes([b]):
                pool.append(c)
        except (UnicodeDecodeError, UnicodeEncodeError):
            pass
    if codec not in MULTIBYTE:
        return pool
    pool = []
    for lo, hi in ((0x80, 0x2FFF), (0x3000, 0x9FFF), (0xAC00, 0xD7A3), (0xF900, 0xFFFD)):
        for cp in range(lo, hi + 1):
            c = chr(cp)
            try:
                raw = c.encode(codec)
                # Python's cp950 puts ETEN kana into rows 0xC6A1-0xC8FE, which
                # Windows keeps for user-defined characters.
                if codec == "cp950" and len(raw) == 2 and 0xC6A1 <= int.from_bytes(raw, "big") <= 0xC8FE:
                    continue
                if raw.decode(codec) == c:
                    pool.append(c)
            except (UnicodeDecodeError, UnicodeEncodeError):
                pass
    return pool


MULTIBYTE = {"cp949", "iso2022_kr", "gbk", "gb18030", "hz", "cp950"}


def mode_others(rng):
    for name, codec, exact in OTHERS:
        pool = codec_pool(codec)
        for _ in range(150):
            t = text(rng, [(0.4, ASCII_PRINTABLE), (0.6, pool)], 30)
            raw = t.encode(codec)
            line("B" if exact else "D", name, hex_bytes(raw), hex_text(t))
            if not exact:
                line("R", name, hex_text(t), "-")


def check(path):
    count = 0
    with open(path, encoding="ascii") as f:
        for n, row in enumerate(f, 1):
            codec, t, raw = row.split()
            count += 1
            try:
                back = bytes.fromhex("" if raw == "-" else raw).decode(codec)
            except UnicodeDecodeError as e:
                print("bad", n, "error:", str(e).replace(" ", "_"))
                continue
            if back != text_of(t):
                print("bad", n, hex_text(back))
    print("checked", count)


MODES = {
    "cp932": mode_cp932, "iso2022jp": mode_iso2022jp, "kana": mode_kana, "vendor": mode_vendor,
    "utf7": mode_utf7, "utf8": mode_utf8, "latin1": mode_latin1, "eucjp": mode_eucjp, "others": mode_others,
}

if __name__ == "__main__":
    if sys.argv[1] == "check":
        check(sys.argv[2])
    else:
        MODES[sys.argv[1]](random.Random(2022))

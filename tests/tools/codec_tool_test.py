#!/usr/bin/env python3
"""derur-tool convert and decode-header, against Python's codecs and email package."""
import email.header
import random
import subprocess
import sys

TOOL = sys.argv[1]


def run(*args, data=b"", ok=True):
    p = subprocess.run([TOOL, *args], input=data, capture_output=True)
    if ok:
        assert p.returncode == 0, (args, p.stderr)
    else:
        assert p.returncode == 1 and p.stderr.startswith(b"derur-tool: "), (args, p.returncode, p.stderr)
    return p.stdout


def sample_text(seed):
    rng = random.Random(seed)
    pools = ["abc XYZ 123\r\n", "日本語のテキストと漢字", "①②Ⅲ㈱№", "ｱｲｳｴｵｶﾞ", "髙﨑"]
    return "".join(rng.choice(pools) for _ in range(2000))


def convert_cases():
    text = sample_text(1)
    cp932 = text.encode("cp932")
    # cp932 to the wide form (printed as UTF-8) and back.
    assert run("convert", "--from", "Shift_JIS", "--to", "UTF-16", data=cp932) == text.encode("utf-8")
    back = run("convert", "--from", "UTF-16", "--to", "Windows-31J", data=text.encode("utf-8"))
    assert back.decode("cp932") == text
    # ISO-2022-JP round trip keeps row 13, the IBM kanji and half-width katakana
    # as CP932 bytes (the katakana go out full width).
    jis = run("convert", "--from", "CP932", "--to", "ISO-2022-JP", data=cp932)
    assert max(jis) < 0x80, "ISO-2022-JP output must be 7-bit"
    plain = "日本語のテキスト abc\r\n"
    assert run("convert", "--from", "UTF-16", "--to", "ISO-2022-JP",
               data=plain.encode("utf-8")).decode("iso2022_jp") == plain
    assert run("convert", "--from", "ISO-2022-JP", "--to", "UTF-16",
               data=plain.encode("iso2022_jp")).decode("utf-8") == plain
    utf7 = run("convert", "--from", "UTF-16", "--to", "UTF-7", data=plain.encode("utf-8"))
    assert utf7.decode("utf_7") == plain
    # A broken UTF-7 run costs one character, not the rest of the text.
    broken = run("convert", "--from", "UTF-7", "--to", "UTF-8", data=b"x +Zg\nhello world\n")
    assert broken.endswith(b"hello world\n"), broken
    run("convert", "--from", "x-no-such", "--to", "UTF-16", ok=False)
    run("convert", "--from", "UTF-8", ok=False)


def decode_header_cases():
    value = "Re: 会議の件 ①"
    encoded = email.header.Header(value, "utf-8").encode()
    assert run("decode-header", encoded).decode("utf-8") == value + "\n"
    folded = email.header.Header("とても長い件名" * 6, "iso-2022-jp").encode(linesep="\r\n")
    assert "\r\n " in folded
    assert run("decode-header", "-", data=folded.encode("ascii") + b"\r\n").decode("utf-8") == "とても長い件名" * 6 + "\n"
    run("decode-header", "a", "b", ok=False)


convert_cases()
decode_header_cases()
print("ok")

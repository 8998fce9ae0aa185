# The standard library's view of RFC 2047 encoded words, for the store tests.
#   decode: each input line is a header value; prints its decoded text as UTF-8 hex.
#   encode: each input line is UTF-8 hex; prints the text as B words, then as Q words.
import sys
from email.charset import BASE64, QP, Charset
from email.header import Header, decode_header, make_header

mode = sys.argv[1]
for line in sys.stdin.read().split("\n"):
    if not line:
        continue
    if mode == "decode":
        print(str(make_header(decode_header(line))).encode("utf-8").hex())
    else:
        text = bytes.fromhex(line).decode("utf-8")
        for encoding in (BASE64, QP):
            charset = Charset("utf-8")
            charset.header_encoding = encoding
            print(Header(text, charset).encode().replace("\n", "\\r\\n"))

"""The demo's sample mail: what alice and bob find at their first check.
Each message shows one thing a Japanese mailbox holds (a character set, a
thread, an attachment with a Japanese name, HTML only, a long text); the
texts are our own."""
import base64
import quopri

DOMAIN = "example.test"


def words(charset, text, codec):
    return f"=?{charset}?B?" + base64.b64encode(text.encode(codec)).decode() + "?="


def jis(text):
    return words("ISO-2022-JP", text, "iso2022_jp")


def sjis(text):
    return words("Shift_JIS", text, "cp932")


def utf8(text):
    return words("UTF-8", text, "utf-8")


def head(subject, sender, to, date, mid, parents=()):
    lines = [f"From: {sender}", f"To: {to}", f"Subject: {subject}", f"Date: {date}",
             f"Message-ID: <{mid}@demo.{DOMAIN}>", "MIME-Version: 1.0"]
    if parents:
        lines.append(f"In-Reply-To: <{parents[-1]}@demo.{DOMAIN}>")
        lines.append("References: " + " ".join(f"<{p}@demo.{DOMAIN}>" for p in parents))
    return lines


def crlf(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def plain(lines, body, charset, codec, encoding="7bit"):
    """A single-part text message as bytes, the body in the charset and transfer encoding."""
    data = crlf(body).encode(codec)
    if encoding == "base64":
        data = base64.encodebytes(data).replace(b"\n", b"\r\n")
    lines = lines + [f"Content-Type: text/plain; charset={charset}", f"Content-Transfer-Encoding: {encoding}"]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + data


ALICE = f"alice@{DOMAIN}"
BOB = f"bob@{DOMAIN}"
IZUMI = f"{jis('和泉 健')} <izumi@example.jp>"
OKAMOTO = f"{jis('岡本 さくら')} <okamoto@example.jp>"
MORI = f"{jis('森 大地')} <mori@example.jp>"


def thread():
    """Five messages on one subject, each answering the one before it
    (the fourth answers the second, so the thread branches)."""
    posts = [
        (IZUMI, "週末の勉強会", "Fri, 1 Jan 2027 10:00:00 +0900", (),
         "土曜日の勉強会は十時から、駅前の会議室で行います。\n資料は当日お配りします。\n"),
        (f"{jis('ボブ')} <{BOB}>", "Re: 週末の勉強会", "Fri, 1 Jan 2027 12:30:00 +0900", ("study1",),
         "参加します。プロジェクターは私が持っていきます。\n"),
        (OKAMOTO, "Re: 週末の勉強会", "Fri, 1 Jan 2027 18:05:00 +0900", ("study1", "study2"),
         "ありがとうございます。延長コードもあると助かります。\n"),
        (MORI, "Re: 週末の勉強会", "Sat, 2 Jan 2027 08:40:00 +0900", ("study1", "study2"),
         "少し遅れて十時半ごろに着きます。\n"),
        (IZUMI, "Re: 週末の勉強会", "Sat, 2 Jan 2027 09:10:00 +0900", ("study1", "study2", "study3"),
         "延長コードはこちらで用意しました。皆さん、お気をつけて。\n"),
    ]
    return [plain(head(jis(subject), sender, ALICE, date, f"study{n}", parents), body, "ISO-2022-JP", "iso2022_jp")
            for n, (sender, subject, date, parents, body) in enumerate(posts, 1)]


def with_attachment():
    name = "議事録_1月.txt"
    text = base64.encodebytes(crlf("議事録をお送りします。ご確認ください。\n").encode("iso2022_jp")).decode()
    minutes = crlf("一月定例会 議事録\n\n一、予算の確認\n二、次回の日程\n").encode("utf-8")
    lines = head(jis("議事録を送ります"), MORI, ALICE, "Mon, 4 Jan 2027 09:15:00 +0900", "minutes")
    lines.append('Content-Type: multipart/mixed; boundary="demo-part"')
    return ("\r\n".join(lines) + "\r\n\r\n"
            "--demo-part\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\nContent-Transfer-Encoding: base64\r\n\r\n"
            + text.replace("\n", "\r\n") +
            f'--demo-part\r\nContent-Type: text/plain; charset=UTF-8; name="{jis(name)}"\r\n'
            f'Content-Disposition: attachment; filename="{jis(name)}"\r\nContent-Transfer-Encoding: base64\r\n\r\n'
            + base64.encodebytes(minutes).decode().replace("\n", "\r\n") + "--demo-part--\r\n").encode()


def html_only():
    page = ("""<html><head><style>h1 { color: #c03; }</style></head><body>
<h1>新商品のご案内</h1>
<p>いつもご利用ありがとうございます。<b>春の新商品</b>が入荷しました。</p>
<table border="1"><tr><th>品名</th><th>価格</th></tr>
<tr><td>抹茶のクッキー</td><td>480円</td></tr><tr><td>桜のお茶</td><td>650円</td></tr></table>
<p>詳しくは <a href="https://shop.example.com/new">こちら</a> をご覧ください。</p>
<img src="https://shop.example.com/banner.png" alt="バナー">
</body></html>
""").encode("utf-8")
    lines = head(utf8("新商品のご案内"), f"{utf8('みなと商店')} <news@shop.example.com>", ALICE,
                 "Sun, 3 Jan 2027 07:00:00 +0900", "news")
    lines += ["Content-Type: text/html; charset=UTF-8", "Content-Transfer-Encoding: quoted-printable"]
    return ("\r\n".join(lines) + "\r\n\r\n").encode() + quopri.encodestring(page).replace(b"\n", b"\r\n")


def long_text():
    seasons = ["春", "夏", "秋", "冬"]
    parts = ["長いお便りです。最後までスクロールしてご覧ください。\n"]
    for n in range(1, 121):
        season = seasons[n % 4]
        parts.append(f"\n第{n}段\n{season}の朝、川沿いの道を歩いていると、{n}羽の鳥が空を横切りました。\n"
                     f"橋のたもとの喫茶店では、{season}限定の菓子が並んでいます。\n")
    parts.append("\n以上、おしまい。\n")
    return plain(head(jis("長いお便り（百二十段）"), OKAMOTO, ALICE, "Thu, 31 Dec 2026 21:00:00 +0900", "long"),
                 "".join(parts), "ISO-2022-JP", "iso2022_jp")


# (subject as the list shows it, raw message), per user.
ALICE_MAIL = [
    ("花見の下見について", plain(head(jis("花見の下見について"), IZUMI, ALICE, "Mon, 4 Jan 2027 08:30:00 +0900", "hanami"),
                          "来週の土曜日に公園の下見へ行きませんか。\n桜の木の場所を確かめておきたいと思います。\n",
                          "ISO-2022-JP", "iso2022_jp")),
    ("①見積の件（㈱みなと商会）～ご確認のお願い",
     plain(head(sjis("①見積の件（㈱みなと商会）～ご確認のお願い"), f"{sjis('営業部 髙橋')} <sales@minato.example.jp>", ALICE,
                "Mon, 4 Jan 2027 11:20:00 +0900", "quote"),
           "お世話になっております。㈱みなと商会の髙橋です。\n①本体 ≒ 12,000円\n②送料 ～ 800円\nよろしくお願いいたします。\n",
           "Shift_JIS", "cp932", "8bit")),
    ("UTF-8 のお便り：𠮷野さんより",
     plain(head(utf8("UTF-8 のお便り：𠮷野さんより"), f"{utf8('𠮷野 葵')} <yoshino@example.org>", ALICE,
                "Sun, 3 Jan 2027 15:45:00 +0900", "utf8"),
           "こんにちは。UTF-8 で書いています。\n𠮷 の字も、한국어 も、Ελληνικά も届くでしょうか。\n",
           "UTF-8", "utf-8", "base64")),
    ("ｱﾙﾊﾞｲﾄ募集のお知らせ",
     plain(head(sjis("ｱﾙﾊﾞｲﾄ募集のお知らせ"), f"{sjis('ｶﾌｪ ﾐﾅﾄ')} <cafe@minato.example.jp>", ALICE,
                "Sat, 2 Jan 2027 13:00:00 +0900", "kana"),
           "ｶﾌｪ ﾐﾅﾄ では ﾎｰﾙｽﾀｯﾌ を募集しています。\n時給 1,100円、ﾏｶﾅｲ付きです。\n", "Shift_JIS", "cp932", "8bit")),
    *zip(["週末の勉強会"] + ["Re: 週末の勉強会"] * 4, thread()),
    ("議事録を送ります", with_attachment()),
    ("新商品のご案内", html_only()),
    ("長いお便り（百二十段）", long_text()),
]

BOB_MAIL = [
    ("ランチのお誘い", plain(head(utf8("ランチのお誘い"), f"{utf8('有栖 アリス')} <{ALICE}>", BOB,
                              "Mon, 4 Jan 2027 11:50:00 +0900", "lunch"),
                         "ボブさん、今日のお昼は駅前のそば屋はいかがですか。\n", "UTF-8", "utf-8", "base64")),
    ("プロジェクターの件", plain(head(jis("プロジェクターの件"), IZUMI, BOB, "Fri, 1 Jan 2027 13:00:00 +0900", "projector"),
                            "持ってきていただけるとのこと、ありがとうございます。\n", "ISO-2022-JP", "iso2022_jp")),
]

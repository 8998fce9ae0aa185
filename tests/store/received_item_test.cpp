// Items built from received headers: the message identity, the decoded
// fields, the thread links, rebuilds and the body as it is stored.
#include <store/received_item.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <mime/date_format.h>
#include <platform/sim/sim_clock.h>
#include <text/utf8.h>

#include "received_test_util.h"

namespace derur {
namespace {

using test::ReceivedItem;

// Each row leaves out or empties the fields that rank above the expected one, so it passes only if
// the fallback gets that far. In the fourth row Message-Id holds just a blank, and X-UIDL must win
// although a Date is present too.
TEST(MessageIdentity, FirstNonEmptyOfMessageIdXUidlDateElseDigest) {
  struct Case {
    std::string text;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Message-Id: Taro's note <abc@example.jp>\r\nX-UIDL: u1\r\n\r\nbody", "<abc@example.jp>"},
      {"message-ID:\r\n <folded@example.jp>\r\n\r\n", "<folded@example.jp>"},
      {"Message-Id: no-brackets@example.jp\r\n\r\n", "no-brackets@example.jp"},
      {"Message-Id: \r\nX-UIDL: 00000a1b\r\nDate: Mon, 5 Jan 2004\r\n\r\n", "00000a1b"},
      {"Date: Mon, 5 Jan 2004 12:34:56 +0900\r\n\r\n", "Mon, 5 Jan 2004 12:34:56 +0900"},
      {"Subject: s\r\n\r\nMessage-Id: <in-body@example.jp>\r\n", ""},  // body lines are never fields
  };
  for (const Case& c : cases) {
    const OptA id = MessageIdentity(c.text);
    ASSERT_TRUE(id) << c.text;
    // An empty expected value marks a row that must fall through to the digest. Only its length is
    // checked here; the next test pins exact values.
    if (!c.expected.empty()) {
      EXPECT_EQ(*id, c.expected) << c.text;
    } else {
      // An MD5 digest has 16 bytes, and base64 writes them as six groups of four characters,
      // padding included: 24.
      EXPECT_EQ(id->size(), 24u) << c.text;
    }
  }
}

TEST(MessageIdentity, DigestCoversTheHeaderBlockOnly) {
  // MD5("Subject: s\r\n\r\n") in base64, from openssl dgst -md5 -binary | base64.
  EXPECT_EQ(MessageIdentity("Subject: s\r\n\r\nbody one"), "DxQhlu6bcCRiL/30vIsEqg==");
  // The two texts differ only after the empty line. The identity must not depend on the body, or a
  // message seen first as a header alone and later in full would count as two.
  EXPECT_EQ(MessageIdentity("Subject: s\r\n\r\nbody two"), MessageIdentity("Subject: s\r\n\r\nbody one"));
  // Without an empty line the whole text is the header.
  EXPECT_EQ(MessageIdentity(""), "1B2M2Y8AsgTpgAmY7PhCfg==");
}

// With an In-Reply-To identity, that one is the parent; without one, the last entry of References
// takes its place. The stored References is then a single identity, the last one in the list that
// differs from the parent. For the list <a> <b> <c> that gives <b> when the parent is <c>, but <c>
// when the parent is <x>.
TEST(BuildItemFromHeader, ThreadLinksFromInReplyToAndReferences) {
  struct Case {
    const char* header;
    OptW inReplyTo;
    OptW references;
  };
  const std::vector<Case> cases = {
      {"In-Reply-To: <c>\r\nReferences: <a> <b> <c>\r\n", u"<c>", u"<b>"},
      {"In-Reply-To: <x>\r\nReferences: <a> <b> <c>\r\n", u"<x>", u"<c>"},
      {"References: <a> <b> <c>\r\n", u"<c>", u"<b>"},
      {"References: <a>\r\n", u"<a>", std::nullopt},
      {"In-Reply-To: Taro's message <p@example.jp>\r\n", u"<p@example.jp>", std::nullopt},
      {"In-Reply-To: <c>\r\nReferences: <c>\r\n", u"<c>", std::nullopt},
      {"In-Reply-To: \r\nReferences:\r\n <a>\r\n <b>\r\n", u"<b>", u"<a>"},  // folded list, empty In-Reply-To
      {"References: \r\n", std::nullopt, std::nullopt},
      {"Subject: none\r\n", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    // The rows hold header lines only; the CR LF added here makes the empty line that ends the
    // header.
    const MailItem item = ReceivedItem(std::string(c.header) + "\r\n");
    EXPECT_EQ(item.InReplyTo, c.inReplyTo) << c.header;
    EXPECT_EQ(item.References, c.references) << c.header;
  }
}

// Two To lines must be joined by a comma in the order they came, while the To line after the empty
// line belongs to the body and must not show up. Encoded words in ISO-2022-JP and UTF-8 are
// decoded before the fields are compared.
TEST(BuildItemFromHeader, DecodedFieldsJoinedLinesAndEncoding) {
  const std::string text =
      "From: =?ISO-2022-JP?B?GyRCRnxLXBsoQg==?= <taro@example.jp>\r\n"
      "To: a@example.jp\r\n"
      "Subject: =?UTF-8?B?5Lu25ZCN?=\r\n"
      "Cc: c1@example.jp\r\n"
      "To: =?UTF-8?B?5qyh?= <b@example.jp>\r\n"
      "Reply-To: r@example.jp\r\n"
      "Content-Type: text/plain;\r\n charset=utf-8\r\n"
      "Content-Transfer-Encoding: 8bit\r\n"
      "\r\n"
      "To: not-a-field@example.jp\r\n";
  const MailItem item = ReceivedItem(text);
  EXPECT_EQ(item.From, u"日本 <taro@example.jp>");
  EXPECT_EQ(item.To, u"a@example.jp,次 <b@example.jp>");
  EXPECT_EQ(item.Cc, u"c1@example.jp");
  EXPECT_EQ(item.Subject, u"件名");
  EXPECT_EQ(item.ReplyTo, u"r@example.jp");
  EXPECT_EQ(item.ContentType, u"text/plain; charset=utf-8");  // unfolded, the fold's blank kept
  EXPECT_EQ(item.Multipart, 0);
  EXPECT_EQ(item.Encoding, std::nullopt);  // a stored text body counts as not encoded
  // ReceivedItem passes the length of the whole text as the size, so header and body bytes both
  // count.
  EXPECT_EQ(item.Size, Utf8ToWide(std::to_string(text.size())));
  EXPECT_EQ(item.Date, std::nullopt);
  // The text has no Message-Id, X-UIDL or Date, so the identity is the 24-character digest.
  EXPECT_EQ(item.MessageId->size(), 24u);

  // The type is matched without regard to case. The base64 in the header must not end up in
  // Encoding, because a multipart body is stored as it came and its parts carry encodings of their
  // own.
  for (const char* type : {"Multipart/Mixed; boundary=b", "MULTIPART/alternative; boundary=b"}) {
    const MailItem multi = ReceivedItem(std::string("Content-Type: ") + type +
                                        "\r\nContent-Transfer-Encoding: base64\r\n\r\n--b\r\n\r\nx\r\n--b--\r\n");
    EXPECT_EQ(multi.Multipart, 1) << type;
    EXPECT_EQ(multi.Encoding, std::nullopt) << type;
  }
  const MailItem image = ReceivedItem("Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBO\r\n");
  // A single body that is not text stays in its transfer form, so the item has to keep the
  // encoding needed to decode it later.
  EXPECT_EQ(image.Encoding, u"base64");
  EXPECT_EQ(image.Body, "iVBO\r\n");
}

TEST(BuildItemFromHeader, MultipartFollowsTheContentTypeAlone) {
  // An attachment list (as an item copied from elsewhere may hold) does not make a received body multipart.
  MailItem item;
  item.Attach = u"/tmp/a.txt";
  // Starts at the opposite of the first expected value, so a build that left the field alone would
  // fail. The same item then goes through all three builds, and each has to overwrite what the one
  // before it set.
  item.Multipart = 1;
  BuildItemFromHeader(item, "Content-Type: text/plain\r\nContent-Transfer-Encoding: 7bit\r\n\r\nx\r\n", -1, true, {});
  EXPECT_EQ(item.Multipart, 0);
  BuildItemFromHeader(item, "Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nx\r\n", -1, true, {});
  EXPECT_EQ(item.Multipart, 1);
  // With no Content-Type at all the flag must fall back to 0 and not keep the 1 from the build
  // above.
  BuildItemFromHeader(item, "Subject: no type\r\n\r\nx\r\n", -1, true, {});
  EXPECT_EQ(item.Multipart, 0);
}

TEST(BuildItemFromHeader, DatesInTheDisplayFormWhenACodecIsGiven) {
  SimClock clock;
  DateSettings settings;
  settings.TimeZone = u"+0900";
  DateCodec dates(clock, settings);
  ReceiveContext ctx;
  // The context holds just a pointer, so the codec has to outlive the calls that use it.
  ctx.dates = &dates;
  // 12:34:56 at +0000 is nine hours later at +0900, which gives 21:34 on the same day; the display
  // form drops the seconds. A date that cannot be parsed keeps its text, as does any date when the
  // context has no codec.
  EXPECT_EQ(ReceivedItem("Date: Mon, 5 Jan 2004 12:34:56 +0000\r\n\r\n", ctx).Date, u"2004/01/05 21:34");
  EXPECT_EQ(ReceivedItem("Date: someday\r\n\r\n", ctx).Date, u"someday");
  EXPECT_EQ(ReceivedItem("Date: Mon, 5 Jan 2004 12:34:56 +0000\r\n\r\n").Date, u"Mon, 5 Jan 2004 12:34:56 +0000");
}

TEST(BuildItemFromHeader, RebuildReplacesHeaderAndBodyAndKeepsTheRest) {
  MailItem item = ReceivedItem("Subject: old\r\nCc: old@example.jp\r\nMessage-Id: <m@x>\r\n\r\nfirst line\r\n");
  item.No = 7;
  item.Uidl = u"uidl-7";
  item.Bcc = u"keep@example.jp";
  // Download and Mark put the item in the state of one whose body is still to be fetched, so the
  // rebuild with the full text has something to clear.
  item.Download = 0;
  item.Mark = kMarkDownload;
  item.MailBoxName = u"account";
  const OptW size = item.Size;
  const std::string full = "Subject: new\r\nMessage-Id: <m@x>\r\n\r\nfirst line\r\nsecond line\r\n";
  BuildItemFromHeader(item, full, -1, true, {});
  EXPECT_EQ(item.No, 7);
  EXPECT_EQ(item.Uidl, u"uidl-7");
  EXPECT_EQ(item.Bcc, u"keep@example.jp");
  EXPECT_EQ(item.MailBoxName, u"account");
  EXPECT_EQ(item.Size, size);  // an unknown size leaves the old one
  EXPECT_EQ(item.Subject, u"new");
  // The new header has no Cc, so the old value must be cleared; keeping it would mix fields of two
  // headers.
  EXPECT_EQ(item.Cc, std::nullopt);
  EXPECT_EQ(item.Body, "first line\r\nsecond line\r\n");
  // The whole message is here now: the download mark is done with.
  EXPECT_EQ(item.Status, kStateUnopened);
  EXPECT_EQ(item.Mark, kStateUnopened);
  // The size comes from the argument and is not measured: 1234 is not the length of this text.
  BuildItemFromHeader(item, full, 1234, true, {});
  EXPECT_EQ(item.Size, u"1234");
}

// With no body bytes, the full flag decides between no body (header only) and an empty body
// (unopened). With keepHeader the stored body begins with the header, so it is not empty and the
// item counts as unopened even when full is false.
TEST(StoreReceivedBody, MessagesWithoutBodyLines) {
  struct Case {
    std::string text;
    bool full;
    bool keepHeader;
    OptA body;
    int status;
  };
  const std::vector<Case> cases = {
      {"Subject: s\r\n", false, false, std::nullopt, kStateHeaderOnly},
      {"Subject: s\r\n\r\n", false, false, std::nullopt, kStateHeaderOnly},
      {"Subject: s\r\n\r\n", true, false, "", kStateUnopened},
      {"Subject: s\r\n", false, true, "Subject: s\r\n", kStateUnopened},
      {"Subject: s\r\n\r\nbody", false, true, "Subject: s\r\n\r\nbody", kStateUnopened},
  };
  for (const Case& c : cases) {
    MailItem item;
    ReceiveContext ctx;
    ctx.keepHeader = c.keepHeader;
    StoreReceivedBody(item, c.text, c.full, ctx);
    // Body is optional, so std::nullopt and "" compare as different; the second and third rows
    // differ in just that.
    EXPECT_EQ(item.Body, c.body) << c.text;
    EXPECT_EQ(item.Status, c.status) << c.text;
    EXPECT_EQ(item.Mark, c.status) << c.text;
  }
}

// A text body has its dots unstuffed, is decoded and is stuffed again: "=2E" becomes "." and is
// stored as "..", while "..x" becomes ".x" and goes back to "..x". If the decoded text would
// contain a NUL, the encoded form and its Encoding stay. Other types are not decoded, but lose
// NULs and get a lone "." doubled.
TEST(DecodeSingleTextBody, StoredBodiesKeepTheFileRules) {
  struct Case {
    const char16_t* contentType;
    const char16_t* encoding;
    std::string body;  // as received: dot-stuffed
    std::string stored;
    OptW encodingAfter;
  };
  using namespace std::string_literals;
  // Rows with a NUL in the input need the s suffix, since a plain literal would end at the first
  // NUL. They also fix the order of work: in "\0.\r\nx" the dot stands alone only after the NUL is
  // gone, so NULs have to be dropped before lone dots are looked for.
  const std::vector<Case> cases = {
      {u"text/plain", u"quoted-printable", "=2E\r\n..x\r\n", "..\r\n..x\r\n", std::nullopt},
      {u"text/plain", u"Base64", "Lg0KLg==\r\n", "..\r\n..", std::nullopt},    // ".\r\n." decoded
      {u"TEXT/plain", u"base64", "YWI=\r\n", "ab", std::nullopt},
      {u"text/plain", u"base64", "YQA=\r\n", "YQA=\r\n", u"base64"},         // "a\0": kept encoded
      {u"text/plain", u"quoted-printable", "a=00\r\n", "a=00\r\n", u"quoted-printable"},
      {u"text/plain", u"quoted-printable", "a=\r\nb\n", "ab\r\n", std::nullopt},  // line ends become CR LF
      {u"text/plain", u"7bit", "x\0y\r\n"s, "xy\r\n", std::nullopt},         // nothing to keep: NUL dropped
      {u"image/gif", u"base64", "R0lG\r\n", "R0lG\r\n", u"base64"},
      {u"application/x", u"8bit", "a\r\n.\r\nb", "a\r\n..\r\nb", u"8bit"},   // a lone "." never stays
      {u"application/x", u"8bit", "a\0\0b\r\n.\r\n.\r\nc"s, "ab\r\n..\r\n..\r\nc", u"8bit"},
      {u"application/x", u"8bit", "\0.\r\nx\r\n."s, "..\r\nx\r\n..", u"8bit"},  // a dot left alone by a NUL, a last line
      {u"application/x", u"8bit", ".\n.\r.\r\r\n", ".\n.\r.\r\r\n", u"8bit"},    // a lone CR or LF ends no line
      {u"application/x", u"8bit", "a\r\0\n.\r\nb"s, "a\r\n..\r\nb", u"8bit"},  // a NUL that parted CR and LF
      {u"application/x", u"8bit", "", "", u"8bit"},
  };
  for (const Case& c : cases) {
    MailItem item;
    item.ContentType = c.contentType;
    item.Encoding = c.encoding;
    // The call also updates item.Encoding, so it has to run before the check below.
    EXPECT_EQ(DecodeSingleTextBody(item, c.body), c.stored) << c.body;
    EXPECT_EQ(item.Encoding, c.encodingAfter) << c.body;
  }
}

}  // namespace
}  // namespace derur

// Received messages from fixture files: the stored body, the parts and the
// text they show, and the way through a mailbox file.
#include <store/body_text.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <store/mail_box.h>
#include <store/mailbox_file.h>
#include <store/received_item.h>
#include <text/code_page.h>
#include <text/utf8.h>

#include "../mime/python_oracle.h"
#include "received_test_util.h"
#include "store_test_util.h"

namespace derur {
namespace {

using namespace std::string_literals;
using test::AsReceived;
using test::ReadFixture;
using test::ReceivedItem;

// Describes one entry of BodyTextResult::Parts. The type is compared as a prefix, so parameters
// such as the charset may follow it in the message.
struct ExpectedPart {
  std::string typePrefix;  // empty: no Content-Type
  std::u16string fileName;  // empty: none
  // True when the part has an End. A single body has none, and neither has the last part of a
  // multipart message that lacks its closing boundary.
  bool ended;
};

struct Fixture {
  std::string file;
  std::u16string text;
  // Absent when the stored text no longer needs decoding. It stays "base64" for the image and for
  // the text holding a NUL, whose bodies are kept encoded.
  OptW encoding;  // the item's Encoding once the body is stored
  std::vector<ExpectedPart> parts;
  // Index into parts of the one whose text is shown, or -1 when no part is text. The image has -1
  // and still shows its Base64 lines as text.
  int textPart;
};

const std::vector<Fixture>& Fixtures() {
  // Built once and handed out by reference, so the order is the same on each call. The mailbox
  // round trip relies on that to match items to fixtures by index.
  static const std::vector<Fixture> fixtures = {
      {"single-base64-utf8-dot-lines.eml", u"こんにちは\r\n.\r\n.x\r\n..\r\nend\r\n", std::nullopt,
       {{"text/plain", u"", false}}, 0},
      {"single-qp-latin1-dot-lines.eml", u"café\r\n.x literal line\r\n.\r\n..\r\nsoftbreak\r\n", std::nullopt,
       {{"text/plain", u"", false}}, 0},
      {"single-iso-2022-jp-7bit-lone-dot.eml", u"日本語です\r\n.\r\nend\r\n", std::nullopt,
       {{"text/plain", u"", false}}, 0},
      {"single-shift-jis-8bit.eml", u"①ソフト表示\r\n", std::nullopt, {{"text/plain", u"", false}}, 0},
      {"no-content-type-iso-2022-jp.eml", u"テストです\r\n", std::nullopt, {{"", u"", false}}, 0},
      {"base64-text-with-nul.eml", u"a\0b\r\n"s, u"base64", {{"text/plain", u"", false}}, 0},
      {"single-image-base64.eml", u"iVBORw0KGgo=\r\n", u"base64", {{"image/png", u"pic.png", false}}, -1},
      {"nested-alternative-with-attachment.eml", u"本文です\r\n.", std::nullopt,
       {{"text/plain", u"", true}, {"text/html", u"", true}, {"application/pdf", u"資料.pdf", true}}, 0},
      {"multipart-no-closing-boundary.eml", u"first", std::nullopt,
       {{"text/plain", u"", true}, {"image/png", u"", false}}, 0},
      {"boundary-at-end-without-crlf.eml", u"last line", std::nullopt, {{"text/plain", u"", true}}, 0},
      {"nested-same-boundary.eml", u"inner text", std::nullopt,
       {{"multipart/mixed", u"", true}, {"text/plain", u"", true}}, 1},
      {"multipart-dot-lines-qp-and-base64.eml", u".x starts a line\r\n.\r\n..\r\ndone", std::nullopt,
       {{"text/plain", u"", true}, {"text/plain", u"", true}}, 0},
      {"rfc2231-names.eml", u"see attached", std::nullopt,
       {{"text/plain", u"", true},
        {"text/plain", u"日本.txt", true},
        {"application/pdf", u"資料①.pdf", true},
        {"application/octet-stream", u"longname.bin", true},
        {"application/octet-stream", u"名前.bin", true}},
       0},
  };
  return fixtures;
}

void ExpectShown(const MailItem& item, const Fixture& f) {
  const BodyTextResult shown = BodyText(item, kBodyDecoded);
  // A failing ASSERT leaves this helper only, and the calling test goes on with the next fixture.
  ASSERT_TRUE(shown.Text) << f.file;
  // The UTF-8 comparison makes a failure readable in the log. The one after it compares the UTF-16
  // text itself.
  EXPECT_EQ(WideToUtf8(*shown.Text), WideToUtf8(f.text)) << f.file;
  EXPECT_EQ(*shown.Text, f.text) << f.file;
  EXPECT_EQ(shown.TextPart, f.textPart) << f.file;
  // The loop below indexes both lists, so their lengths must agree first.
  ASSERT_EQ(shown.Parts.size(), f.parts.size()) << f.file;
  for (std::size_t i = 0; i < f.parts.size(); ++i) {
    const MimePart& p = shown.Parts[i];
    const ExpectedPart& e = f.parts[i];
    if (e.typePrefix.empty()) {
      EXPECT_FALSE(p.ContentType) << f.file << " part " << i;
    } else {
      ASSERT_TRUE(p.ContentType) << f.file << " part " << i;
      EXPECT_TRUE(p.ContentType->starts_with(e.typePrefix)) << f.file << " part " << i << ": " << *p.ContentType;
    }
    // File names are held in the system code page and are widened for the comparison. A part
    // without a name compares as an empty one.
    EXPECT_EQ(p.FileName ? SystemCodePage::ToWide(*p.FileName) : u"", e.fileName) << f.file << " part " << i;
    EXPECT_EQ(p.End.has_value(), e.ended) << f.file << " part " << i;
  }
}

// The body rules hold for everything stored: no NUL, no lone "." line.
void ExpectBodyRules(const MailItem& item, const std::string& what) {
  ASSERT_TRUE(item.Body) << what;
  const std::string& body = *item.Body;
  EXPECT_EQ(body.find('\0'), std::string::npos) << what;
  // A lone dot line would end the record in a mailbox file. The four checks cover the places it
  // can stand: the whole body, the first line, a line in the middle and the last line without a
  // line break.
  EXPECT_NE(body, ".") << what;
  EXPECT_FALSE(body.starts_with(".\r\n")) << what;
  EXPECT_EQ(body.find("\r\n.\r\n"), std::string::npos) << what;
  EXPECT_FALSE(body.ends_with("\r\n.")) << what;
}

TEST(ReceivedBody, FixturesShowTheirTextAndParts) {
  for (const Fixture& f : Fixtures()) {
    const MailItem item = ReceivedItem(AsReceived(ReadFixture(f.file)));
    EXPECT_EQ(item.Encoding, f.encoding) << f.file;
    // A newly received item is unopened, and its mark equals its status, which in a mailbox file
    // means that no X-Mark line is needed.
    EXPECT_EQ(item.Status, kStateUnopened) << f.file;
    EXPECT_EQ(item.Mark, kStateUnopened) << f.file;
    ExpectBodyRules(item, f.file);
    ExpectShown(item, f);
  }
}

TEST(ReceivedBody, TextMatchesPythonsEmailPackage) {
  // The well-formed fixtures; the others test our own rules for broken mail.
  const std::vector<std::string> files = {
      "single-base64-utf8-dot-lines.eml", "single-qp-latin1-dot-lines.eml", "single-iso-2022-jp-7bit-lone-dot.eml",
      "single-shift-jis-8bit.eml", "no-content-type-iso-2022-jp.eml", "base64-text-with-nul.eml",
      "nested-alternative-with-attachment.eml", "multipart-dot-lines-qp-and-base64.eml", "rfc2231-names.eml"};
  std::string paths, ours;
  for (const std::string& file : files) {
    paths += test::FixturePath(file) + "\n";
    const BodyTextResult shown = BodyText(ReceivedItem(AsReceived(ReadFixture(file))), kBodyDecoded);
    // Hex keeps NUL bytes and line breaks of the text from splitting a line, so line i here and
    // line i of the script's answer belong to the same file.
    ours += derur::testing::BytesToHex(WideToUtf8(shown.Text.value_or(u""))) + "\n";
  }
  const auto run = derur::testing::RunPythonOracle("received_text_oracle.py", {}, paths);
  DERUR_REQUIRE_ORACLE(run);
  const auto expected = derur::testing::SplitLines(run.output);
  const auto actual = derur::testing::SplitLines(ours);
  ASSERT_EQ(expected.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << files[i];
}

TEST(ReceivedBody, DecodedSingleTextIsStoredDotStuffed) {
  const MailItem b64 = ReceivedItem(AsReceived(ReadFixture("single-base64-utf8-dot-lines.eml")));
  // Once decoded, a text line that starts with a dot gets one more: "." becomes "..", ".x" becomes
  // "..x" and ".." becomes "...". The display takes one dot off again.
  EXPECT_EQ(*b64.Body, "こんにちは\r\n..\r\n..x\r\n...\r\nend\r\n");
  const MailItem qp = ReceivedItem(AsReceived(ReadFixture("single-qp-latin1-dot-lines.eml")));
  // The decoded bytes stay in the message's own charset, so é is the single Latin-1 byte E9 and
  // not UTF-8.
  EXPECT_EQ(*qp.Body, "caf\xe9\r\n..x literal line\r\n..\r\n...\r\nsoftbreak\r\n");
  // A NUL keeps the body in its transfer encoding, as it came.
  const MailItem nul = ReceivedItem(AsReceived(ReadFixture("base64-text-with-nul.eml")));
  // The Base64 stands for the bytes 61 00 62 0D 0A. Stored decoded, the text would bring a NUL
  // into the body.
  EXPECT_EQ(*nul.Body, "YQBiDQo=\r\n");
}

TEST(ReceivedBody, AttachmentDataLeavesTransmissionFormBeforeDecoding) {
  const MailItem item = ReceivedItem(AsReceived(ReadFixture("multipart-dot-lines-qp-and-base64.eml")));
  const BodyTextResult shown = BodyText(item, kBodyDecoded);
  ASSERT_EQ(shown.Parts.size(), 2u);
  // The extra dots are taken off the encoded lines first, and decoding comes second. In the other
  // order, dots that belong to the decoded data would be lost.
  EXPECT_EQ(DecodePartData(*item.Body, shown.Parts[1]), ".\r\n.y\r\n");
  EXPECT_EQ(DecodePartData(*item.Body, shown.Parts[0]), ".x starts a line\r\n.\r\n..\r\ndone");
}

TEST(ReceivedBody, SourceModeShowsTheStoredBodyWhole) {
  const MailItem image = ReceivedItem(AsReceived(ReadFixture("single-image-base64.eml")));
  const BodyTextResult source = BodyText(image, kBodySource);
  EXPECT_EQ(*source.Text, u"iVBORw0KGgo=\r\n");
  ASSERT_EQ(source.Parts.size(), 1u);
  // In source mode the stored body counts as one text part whatever its type, so the index is 0
  // where the decoded view of the same image gives -1.
  EXPECT_EQ(source.TextPart, 0);

  const MailItem nested = ReceivedItem(AsReceived(ReadFixture("nested-alternative-with-attachment.eml")));
  const BodyTextResult whole = BodyText(nested, kBodySource);
  // The parts inside the message are not split up in this mode, and the boundary lines can be seen
  // in the text.
  ASSERT_EQ(whole.Parts.size(), 1u);
  EXPECT_NE(whole.Text->find(u"--outer\r\nContent-Type: multipart/alternative"), std::u16string::npos);
  EXPECT_NE(whole.Text->find(u"本文です\r\n.\r\n--inner"), std::u16string::npos);  // one dot again
}

TEST(ReceivedBody, KeepHeaderStoresTheHeaderBlockInFront) {
  const std::string text = AsReceived(ReadFixture("single-base64-utf8-dot-lines.eml"));
  ReceiveContext ctx;
  ctx.keepHeader = true;
  const MailItem item = ReceivedItem(text, ctx);
  // The header block ends after its blank line, four bytes past the start of the first double line
  // break.
  const std::size_t bodyAt = text.find("\r\n\r\n") + 4;
  // The header is stored in front just as it came, while the body behind it is decoded and gets
  // its extra dots.
  EXPECT_EQ(*item.Body, text.substr(0, bodyAt) + "こんにちは\r\n..\r\n..x\r\n...\r\nend\r\n");
  const BodyTextResult shown = BodyText(item, kBodyDecoded);
  // The encoded words of the kept header are shown undecoded.
  EXPECT_TRUE(shown.Text->starts_with(u"From: =?UTF-8?B?"));
  EXPECT_TRUE(shown.Text->ends_with(u"\r\n\r\nこんにちは\r\n.\r\n.x\r\n..\r\nend\r\n"));
}

TEST(ReceivedBody, SinglePartFileNameHoldsNoControlCharacters) {
  // The word decodes to a, CR, LF, b, NUL, c. The three control characters go, and the ".bin"
  // after the word is kept.
  const MailItem item = ReceivedItem(
      "Content-Type: application/octet-stream; name=\"=?UTF-8?B?YQ0KYgBj?=.bin\"\r\n"
      "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n");
  const BodyTextResult shown = BodyText(item, kBodyDecoded);
  ASSERT_EQ(shown.Parts.size(), 1u);
  EXPECT_EQ(shown.Parts[0].FileName, "abc.bin");
}

// A text body that would decode to a NUL stays encoded; a header kept in
// front of it is shown as it is and only the bytes after it are decoded.
TEST(ReceivedBody, KeptHeaderInFrontOfABodyThatStayedEncoded) {
  // The cases reuse this header, so they differ only in their body and in whether the header is
  // kept.
  const std::string qpHeader =
      "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n";
  struct Case {
    std::string raw;
    bool keepHeader;
    std::u16string headerShown;  // the part of the text before the decoded body
    std::u16string decoded;
  };
  const std::vector<Case> cases = {
      {ReadFixture("base64-text-with-nul.eml"), true,
       u"From: f@example.com\r\nContent-Type: text/plain; charset=us-ascii\r\n"
       u"Content-Transfer-Encoding: base64\r\n\r\n",
       u"a\0b\r\n"s},
      {qpHeader + "=E6=97=A5=00\r\n.x\r\n", true, Utf8ToWide(qpHeader), u"日\0\r\n.x\r\n"s},
      {qpHeader + "=E6=97=A5=00\r\n.x\r\n", false, u"", u"日\0\r\n.x\r\n"s},
      // Body lines that look like a header are data unless they hold the item's own encoding line.
      {qpHeader + "Subject: =E6=97=A5\r\n\r\na=00", false, u"", u"Subject: 日\r\n\r\na\0"s},
      {qpHeader + "Content-Transfer-Encoding: base64\r\n\r\na=00", false, u"",
       u"Content-Transfer-Encoding: base64\r\n\r\na\0"s},
  };
  for (const Case& c : cases) {
    ReceiveContext ctx;
    ctx.keepHeader = c.keepHeader;
    const MailItem item = ReceivedItem(AsReceived(c.raw), ctx);
    // Encoding is still set, which shows that the body was stored undecoded: "=00" would have
    // become a NUL.
    ASSERT_TRUE(item.Encoding) << c.raw;
    const BodyTextResult shown = BodyText(item, kBodyDecoded);
    ASSERT_TRUE(shown.Text) << c.raw;
    EXPECT_EQ(WideToUtf8(*shown.Text), WideToUtf8(c.headerShown + c.decoded)) << c.raw;
    ASSERT_EQ(shown.Parts.size(), 1u);
    // Start counts bytes of the stored body. It points just past a kept header and is 0 without
    // one, even where the body's first lines look like headers themselves.
    EXPECT_EQ(shown.Parts[0].Start, SystemCodePage::ToNarrow(c.headerShown).size()) << c.raw;
    // The source view still shows the stored body whole.
    EXPECT_EQ(BodyText(item, kBodySource).Text, SystemCodePage::ToWide(RemoveLeadingDots(*item.Body))) << c.raw;
  }
}

// Raw UTF-8 in a kept header reads as UTF-8, as the decoded values do;
// raw CP932 reads as before.
TEST(ReceivedBody, KeptHeaderWithRawEightBitBytes) {
  const std::string rest = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  for (const std::string subject : {"Subject: \xe6\x97\xa5\r\n", "Subject: \x93\xfa\r\n"}) {
    ReceiveContext ctx;
    ctx.keepHeader = true;
    const MailItem item = ReceivedItem(AsReceived(subject + rest + "YQBi\r\n"), ctx);
    const BodyTextResult shown = BodyText(item, kBodyDecoded);
    ASSERT_TRUE(shown.Text) << subject;
    EXPECT_EQ(WideToUtf8(*shown.Text), "Subject: 日\r\n" + rest + "a\0b"s) << subject;
  }
}

TEST(ReceivedBody, SameBoundaryBombIsCappedAndFinishes) {
  std::string text = "From: bomb@example.com\r\nContent-Type: multipart/mixed; boundary=\"x\"\r\n\r\n";
  // Each block opens another multipart with the same boundary, so a parser that followed them all
  // would go 100000 levels or parts on.
  for (int i = 0; i < 100000; ++i) text += "--x\r\nContent-Type: multipart/mixed; boundary=\"x\"\r\n\r\n";
  const MailItem item = ReceivedItem(text);
  const BodyTextResult shown = BodyText(item, kBodyDecoded);
  // The list stops exactly at the cap. None of the entries is text, hence -1 below, but a text
  // still has to be there to show.
  EXPECT_EQ(shown.Parts.size(), kMaxMimeParts);
  EXPECT_EQ(shown.TextPart, -1);
  ASSERT_TRUE(shown.Text);
}

// Stored, written, read back and shown again: no line lost or changed.
TEST(ReceivedBody, RoundTripThroughAMailboxFile) {
  test::ScratchDir dir;
  PosixFileSystem fs;
  MailBox box;
  std::vector<BodyTextResult> before;
  for (const Fixture& f : Fixtures()) {
    auto item = std::make_shared<MailItem>(ReceivedItem(AsReceived(ReadFixture(f.file))));
    // The text is taken before saving, so the comparison below sets the same item against itself
    // on both sides of the file.
    before.push_back(BodyText(*item, kBodyDecoded));
    AppendItem(box, item);
  }
  ASSERT_TRUE(WriteMailBoxFile(fs, dir / "MailBox0.dat", box, kSaveFull));
  MailBox back;
  ASSERT_TRUE(ReadMailBoxFile(fs, dir / "MailBox0.dat", back));
  ASSERT_EQ(back.ItemCnt(), box.ItemCnt());
  for (int i = 0; i < box.ItemCnt(); ++i) {
    const std::string& file = Fixtures()[static_cast<std::size_t>(i)].file;
    EXPECT_EQ(back.Items[i]->Body, box.Items[i]->Body) << file;
    // The encoding has to survive along with the body, because decoding after the reading depends
    // on it.
    EXPECT_EQ(back.Items[i]->Encoding, box.Items[i]->Encoding) << file;
    const BodyTextResult after = BodyText(*back.Items[i], kBodyDecoded);
    EXPECT_EQ(after.Text, before[static_cast<std::size_t>(i)].Text) << file;
    EXPECT_EQ(after.Parts.size(), before[static_cast<std::size_t>(i)].Parts.size()) << file;
  }
}

}  // namespace
}  // namespace derur

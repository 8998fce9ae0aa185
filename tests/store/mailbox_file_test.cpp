#include <store/mailbox_file.h>

#include <functional>

#include <gtest/gtest.h>

#include <store/stored_words.h>
#include <text/utf8.h>

#include "store_test_util.h"

namespace derur {
namespace {

using namespace std::string_literals;
using test::FailingReadFs;
using test::ScratchDir;

// Items go in by list order, and tests that index Items after a parse rely on that.
MailBox BoxOf(std::initializer_list<ItemPtr> items) {
  MailBox box;
  for (const ItemPtr& item : items) AppendItem(box, item);
  return box;
}

// Starts from an empty box, so the items that come back can only be those found in the image.
MailBox Parse(std::string_view image) {
  MailBox box;
  ParseMailBox(image, box);
  return box;
}

// Fields that the lambda leaves alone keep the defaults of MailItem: zero for the numbers and
// absent for the optional texts, as the "nothing but numbers" case below shows.
ItemPtr Make(const std::function<void(MailItem&)>& fill) {
  auto item = std::make_shared<MailItem>();
  fill(*item);
  return item;
}

// The examples of the format, byte for byte.

ItemPtr MarkedForDeletion() {
  // Status 2 and mark 4 differ on purpose, which makes the writer put out an X-Mark line. With
  // Download 0 and no body, the item also triggers the reader's status reset.
  return Make([](MailItem& m) {
    m.Status = kStateOpened;
    m.Mark = kMarkDelete;
    m.No = 3;
    m.Download = 0;
    m.From = u"taro@example.jp";
    m.Subject = u"hello";
  });
}

TEST(MailBoxFormat, ItemWithAMarkAndNoBody) {
  // The run of line breaks at the end is the close of the last header line, the blank line that
  // ends the header, and the line break that the writer puts after the body, here an empty one.
  // The lone dot line then ends the record.
  const std::string expected =
      "From: taro@example.jp\r\nSubject: hello\r\nX-No: 3\r\nX-Status: 2\r\nX-Mark: 4\r\n"
      "X-Download: 0\r\n\r\n\r\n.\r\n";
  ItemPtr item = MarkedForDeletion();
  EXPECT_EQ(FormatMailBox(BoxOf({item}), true), expected);
  // RecordLength has to agree with the formatter to the byte, for the same body mode.
  EXPECT_EQ(RecordLength(*item, true), expected.size());

  MailBox back = Parse(expected);
  ASSERT_EQ(back.ItemCnt(), 1);
  const MailItem& m = *back.Items[0];
  EXPECT_EQ(m.Status, kStateHeaderOnly);  // no body, not downloaded
  EXPECT_EQ(m.Mark, kMarkDelete);         // the mark survives
  EXPECT_EQ(m.No, 3);
  EXPECT_EQ(m.Download, 0);
  EXPECT_EQ(m.From, u"taro@example.jp");
  EXPECT_EQ(m.Subject, u"hello");
  EXPECT_FALSE(m.To);
  EXPECT_FALSE(m.Body);
}

TEST(MailBoxFormat, MarkEqualToStatusIsNotWritten) {
  ItemPtr item = MarkedForDeletion();
  // X-Mark is left out when it would repeat X-Status, and the reader then takes the mark from the
  // status. The status falls back to header-only here because there is no body, and the mark has
  // to follow it down.
  item->Mark = item->Status;
  const std::string expected =
      "From: taro@example.jp\r\nSubject: hello\r\nX-No: 3\r\nX-Status: 2\r\nX-Download: 0\r\n\r\n\r\n.\r\n";
  EXPECT_EQ(FormatMailBox(BoxOf({item}), true), expected);
  MailBox back = Parse(expected);
  EXPECT_EQ(back.Items[0]->Mark, back.Items[0]->Status);
}

// Shows what the reader makes of a record whose body was not saved. Download 1 or a status of at
// least kStateSent keeps the status; otherwise it drops to 0. A mark that equalled the status
// moves with it, while a different mark stays: opened with kMarkSend comes back as 0 with
// kMarkSend.
TEST(MailBoxFormat, StatusAfterReadingWithoutBody) {
  struct Case {
    const char* name;
    int status, mark, download;
    int statusAfter, markAfter;
    // An empty string and an absent body are different results: the downloaded item gets "", the
    // sent one gets none although its Download is also 1.
    OptA bodyAfter;
  } cases[] = {
      {"downloaded, headers only saved", kStateOpened, kStateOpened, 1, kStateOpened, kStateOpened, ""},
      {"sent", kStateSent, kStateSent, 1, kStateSent, kStateSent, std::nullopt},
      {"send failed, not downloaded", kStateSendFailed, kMarkSend, 0, kStateSendFailed, kMarkSend, std::nullopt},
      {"marked for download", kStateHeaderOnly, kMarkDownload, 0, 0, kMarkDownload, std::nullopt},
      {"marked for sending", kStateOpened, kMarkSend, 0, 0, kMarkSend, std::nullopt},
      {"unopened, body lost", kStateUnopened, kStateUnopened, 0, 0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    ItemPtr item = Make([&](MailItem& m) {
      m.Status = c.status;
      m.Mark = c.mark;
      m.Download = c.download;
      // The item has a body in memory, but formatting with false leaves it out, so the reader has
      // to judge by the numbers in the header alone.
      m.Body = "text\r\n";
    });
    MailBox back = Parse(FormatMailBox(BoxOf({item}), false));
    ASSERT_EQ(back.ItemCnt(), 1) << c.name;
    EXPECT_EQ(back.Items[0]->Status, c.statusAfter) << c.name;
    EXPECT_EQ(back.Items[0]->Mark, c.markAfter) << c.name;
    EXPECT_EQ(back.Items[0]->Body, c.bodyAfter) << c.name;
  }
}

TEST(MailBoxFormat, LegacyLinesAreReadAndWrittenAnew) {
  // Uses the older header names throughout. No Content-Type is present, so the Multipart value of
  // 1 checked below can only come from the attachment line, and the mark can only come from the
  // status.
  const std::string old =
      "From: a@example.jp\r\nX-Attach: a.txt,b.txt\r\nX-MailNo: 7\r\nX-MailStatus: 1\r\n"
      "X-MailDownload: 1\r\n\r\nbody\r\n.\r\n";
  MailBox box = Parse(old);
  ASSERT_EQ(box.ItemCnt(), 1);
  const MailItem& m = *box.Items[0];
  // The old comma list is turned into the current list with a bar between names, so the rest of
  // the program meets one separator.
  EXPECT_EQ(m.Attach, u"a.txt|b.txt");
  EXPECT_EQ(m.Multipart, 1);
  EXPECT_EQ(m.No, 7);
  EXPECT_EQ(m.Status, kStateUnopened);
  EXPECT_EQ(m.Mark, kStateUnopened);
  EXPECT_EQ(m.Download, 1);
  EXPECT_EQ(m.Body, "body");
  // Writing uses the current names alone, so one read and save converts the record. X-Mark stays
  // out because mark and status are both 1.
  EXPECT_EQ(FormatMailBox(box, true),
            "From: a@example.jp\r\nX-File: a.txt|b.txt\r\nX-No: 7\r\nX-Status: 1\r\nX-Download: 1\r\n\r\n"
            "body\r\n.\r\n");

  // The current lines win over the old ones, whatever their order.
  MailBox both = Parse("X-MailNo: 1\r\nX-No: 2\r\nX-Attach: x,y\r\nX-File: z\r\n\r\n\r\n.\r\n");
  // In both pairs the old line comes first. A reader that simply kept the first line it met would
  // give 1 and "x|y" here.
  EXPECT_EQ(both.Items[0]->No, 2);
  EXPECT_EQ(both.Items[0]->Attach, u"z");
}

TEST(MailBoxFormat, HeaderNamesFoldCaseAndTheFirstLineCounts) {
  // The second subject line must not replace the first, and the one after the blank line belongs
  // to the body. The Content-Type value runs on to a continuation line, whose line break and blank
  // are part of the value.
  MailBox box = Parse(
      "SUBJECT: first\r\nsubject: second\r\nx-no:   12\r\nX-Status:\t-3\r\nContent-Type: Multipart/Alternative;\r\n"
      " boundary=q\r\n\r\nSubject: in the body\r\n.\r\n");
  const MailItem& m = *box.Items[0];
  EXPECT_EQ(m.Subject, u"first");
  EXPECT_EQ(m.No, 12);
  // The status stays at -3 although there is no X-Download line, since the record does hold a
  // body.
  EXPECT_EQ(m.Status, -3);
  EXPECT_EQ(m.ContentType, u"Multipart/Alternative;\r\n boundary=q");
  EXPECT_EQ(m.Multipart, 1);
  EXPECT_EQ(m.Body, "Subject: in the body");
}

TEST(MailBoxFormat, NumbersOutsideTheRangeSaturate) {
  // Both long numbers lie outside 32 bits and must stop at the nearest limit instead of wrapping
  // round. In "1x" the digits before the first other character count.
  MailBox box = Parse("X-No: 99999999999\r\nX-Status: -99999999999\r\nX-Download: 1x\r\n\r\n\r\n.\r\n");
  EXPECT_EQ(box.Items[0]->No, INT32_MAX);
  EXPECT_EQ(box.Items[0]->Status, INT32_MIN);
  EXPECT_EQ(box.Items[0]->Download, 1);
}

TEST(MailBoxFormat, NumbersSkipLeadingWhiteSpaceAndTakeOneSign) {
  // Blanks may come before the sign but not after it, and a second sign ends the number before any
  // digit: " - 1" and " +-1" both give 0. A folded value is read across its line break, so "\r\n
  // 5" gives 5.
  struct Case {
    std::string value;
    int no;
  } cases[] = {
      {" 3", 3},       {"\t+7", 7}, {" -12x", -12},
      {"\r\n 5", 5},    {"\r\n\t-6", -6},  // the value on a continuation line
      {"", 0},         {" x1", 0},   {" - 1", 0},   {" +-1", 0},
  };
  for (const Case& c : cases) {
    MailBox box = Parse("X-No:" + c.value + "\r\nX-Status: 1\r\n\r\n\r\n.\r\n");
    ASSERT_EQ(box.ItemCnt(), 1) << c.value;
    EXPECT_EQ(box.Items[0]->No, c.no) << c.value;
  }
}

// Write, read, write again: the same bytes, and the values that matter survive.

struct RoundTrip {
  const char* name;
  // Runs anew in each test that uses the table, so the tests never share an item.
  std::function<void(MailItem&)> fill;
  std::string expected;  // the exact record, when the case pins it
};

// The order matters: AllCasesInOneFileReadBackInOrder picks the case with the unfolded line break
// by its position, 8. A case inserted before that one means changing the index there.
const RoundTrip kRoundTrips[] = {
    {"every field, Japanese text",
     [](MailItem& m) {
       // Japanese text goes to the file in CP932, without encoded words, since that code page has
       // all of these characters. The writer puts the lines in its own order, whatever the order
       // of assignment here.
       m.From = u"山田太郎 <taro@example.jp>";
       m.To = u"花子 <hanako@example.jp>,jiro@example.jp";
       // Present but empty, so a "Cc: " line is written. An absent field gives no line at all.
       m.Cc = u"";
       m.Bcc = u"boss@example.jp";
       m.Date = u"2024/03/05 09:07";
       m.Subject = u"会議の件（再送）";
       m.Size = u"1234";
       m.ReplyTo = u"ml@example.jp";
       m.ContentType = u"multipart/mixed;\r\n boundary=\"b1\"";
       m.Encoding = u"7bit";
       m.MessageId = u"<m1@example.jp>";
       m.InReplyTo = u"<m0@example.jp>";
       m.References = u"<r0@example.jp>";
       m.Uidl = u"UID-0001";
       m.MailBoxName = u"仕事";
       // The second byte of 表 in CP932 is 0x5C, the same as a backslash. Code that looked for path
       // separators in the stored bytes would cut the character in two.
       m.Attach = u"C:\\添付\\表.xls|b.txt";
       m.HeadCharset = u"ISO-2022-JP";
       // Negative numbers are legal in the encoding fields and have to come back with their sign.
       m.HeadEncoding = -2;
       m.BodyCharset = u"UTF-8";
       m.BodyEncoding = 3;
       m.No = -5;
       m.Status = 1;
       m.Mark = 4;
       m.Download = 1;
       // The body is already in its stored bytes and is copied without conversion. Its second line
       // begins with two dots and gets no further dot, because it is not a lone dot line.
       m.Body = "\x96{\x95\xb6\x82\xc5\x82\xb7\x81\x42\r\n..\x83h\x83\x62\x83g\r\n\x8d\xc5\x8c\xe3\x82\xcc\x8ds";
     },
     // Python's cp932 codec gave the bytes of the Japanese values.
     "From: \x8eR\x93\x63\x91\xbe\x98Y <taro@example.jp>\r\nTo: \x89\xd4\x8eq <hanako@example.jp>,jiro@example.jp\r\n"
     "Cc: \r\nBcc: boss@example.jp\r\nDate: 2024/03/05 09:07\r\n"
     "Subject: \x89\xef\x8b\x63\x82\xcc\x8c\x8f\x81i\x8d\xc4\x91\x97\x81j\r\nContent-Length: 1234\r\n"
     "Reply-To: ml@example.jp\r\nContent-Type: multipart/mixed;\r\n boundary=\"b1\"\r\n"
     "Content-Transfer-Encoding: 7bit\r\nMessage-Id: <m1@example.jp>\r\nIn-Reply-To: <m0@example.jp>\r\n"
     "References: <r0@example.jp>\r\nX-UIDL: UID-0001\r\nX-MailBox: \x8e\x64\x8e\x96\r\n"
     "X-File: C:\\\x93Y\x95t\\\x95\\.xls|b.txt\r\nX-Header-Charset: ISO-2022-JP\r\nX-Header-Encodeing: -2\r\n"
     "X-Body-Charset: UTF-8\r\nX-Body-Encodeing: 3\r\nX-No: -5\r\nX-Status: 1\r\nX-Mark: 4\r\nX-Download: 1\r\n"
     "\r\n\x96{\x95\xb6\x82\xc5\x82\xb7\x81\x42\r\n..\x83h\x83\x62\x83g\r\n\x8d\xc5\x8c\xe3\x82\xcc\x8ds\r\n.\r\n"},
    {"nothing but numbers", [](MailItem&) {}, "X-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n\r\n.\r\n"},
    {"empty values are kept apart from absent ones",
     [](MailItem& m) {
       m.To = u"";
       m.Subject = u"";
       // The charset is present though empty, and that is enough for its encoding line to be
       // written with 0. In the case above both are missing, since the charset is absent.
       m.HeadCharset = u"";
       m.Status = m.Mark = kStateSent;
     },
     "To: \r\nSubject: \r\nX-Header-Charset: \r\nX-Header-Encodeing: 0\r\nX-No: 0\r\nX-Status: 5\r\n"
     "X-Download: 0\r\n\r\n\r\n.\r\n"},
    {"body ending in a line break",
     [](MailItem& m) {
       m.Download = 1;
       m.Status = m.Mark = 2;
       // The writer adds its own line break after the body and the reader takes just that one off.
       // The body's two line breaks become three in the file and are two again after reading.
       m.Body = "line\r\n\r\n";
     },
     "X-No: 0\r\nX-Status: 2\r\nX-Download: 1\r\n\r\nline\r\n\r\n\r\n.\r\n"},
    {"body beginning with a line break and lines of dots",
     [](MailItem& m) {
       m.Download = 1;
       m.Status = m.Mark = 1;
       // The body's first line break follows directly on the blank line that ends the header and
       // must not be swallowed with it. None of the dot lines is exactly one dot, so none ends the
       // record or is changed.
       m.Body = "\r\n..\r\n...\r\n.. \r\nend";
     },
     "X-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\n\r\n..\r\n...\r\n.. \r\nend\r\n.\r\n"},
    {"body with lone CR and LF bytes",
     [](MailItem& m) {
       m.Download = 1;
       m.Status = m.Mark = 1;
       // Only the pair CR LF counts as a line break. The final CR stands before the writer's own
       // pair, giving CR CR LF, and the reader must take off the last two bytes alone.
       m.Body = "a\rb\nc\r";
     },
     "X-No: 0\r\nX-Status: 1\r\nX-Download: 1\r\n\r\na\rb\nc\r\r\n.\r\n"},
    {"characters CP932 lacks become UTF-8 words",
     [](MailItem& m) {
       m.Subject = u"Price \u00A9 2024 \U0001F600";
       // One missing character turns the whole value into a word, the address in angle brackets
       // included.
       m.From = u"\u00E9lise <e@example.fr>";
     },
     "From: =?UTF-8?B?w6lsaXNlIDxlQGV4YW1wbGUuZnI+?=\r\nSubject: =?UTF-8?B?UHJpY2UgwqkgMjAyNCDwn5iA?=\r\n"
     "X-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n\r\n.\r\n"},
    {"long value outside CP932 in several words",
     [](MailItem& m) { m.Subject = u"絵文字\U0001F600を含む長い件名です。絵文字\U0001F600を含む長い件名です。"; },
     "Subject: =?UTF-8?B?57W15paH5a2X8J+YgOOCkuWQq+OCgOmVt+OBhOS7tuWQjeOBp+OBmeOAgg==?= "
     "=?UTF-8?B?57W15paH5a2X8J+YgOOCkuWQq+OCgOmVt+OBhOS7tuWQjeOBp+OBmeOAgg==?=\r\n"
     "X-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n\r\n.\r\n"},
    {"a line break that is not a fold cannot start a header line",
     [](MailItem& m) {
       // Written plainly, the second line would be read as a header of its own, and as it comes
       // before the true X-Status line it would win. The encoded word hides the line break, so the
       // status stays 2.
       m.Subject = u"改行\r\nX-Status: 9";
       m.Status = m.Mark = 2;
       m.Download = 1;
     },
     "Subject: =?UTF-8?B?5pS56KGMDQpYLVN0YXR1czogOQ==?=\r\nX-No: 0\r\nX-Status: 2\r\nX-Download: 1\r\n\r\n\r\n.\r\n"},
    {"a fold stays a fold; lone CR and LF stay",
     [](MailItem& m) {
       // A line break followed by a blank or a tab is a continuation to the reader, so it can be
       // written as it is.
       m.Subject = u"first\r\n second\r\n\tthird";
       m.To = u"a\nb\rc\r";
     },
     "To: a\nb\rc\r\r\nSubject: first\r\n second\r\n\tthird\r\nX-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n\r\n.\r\n"},
    {"leading blanks would be skipped by the reader",
     [](MailItem& m) { m.Subject = u" 先頭の空白"; },
     "Subject: =?UTF-8?B?IOWFiOmgreOBruepuueZvQ==?=\r\nX-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n\r\n.\r\n"},
    {"text that looks like a word is kept as text",
     [](MailItem& m) {
       // The reader would decode this text to 日. Wrapping it in a further word makes one decoding
       // step give back the literal text.
       m.Subject = u"=?UTF-8?B?5pel?=";
       // Words in other charsets are not decoded on reading, so this one needs no wrapping.
       m.To = u"=?ISO-2022-JP?B?GyRCRnwbKEI=?= <a@example.jp>";
     },
     "To: =?ISO-2022-JP?B?GyRCRnwbKEI=?= <a@example.jp>\r\nSubject: =?UTF-8?B?PT9VVEYtOD9CPzVwZWw/PQ==?=\r\n"
     "X-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n\r\n.\r\n"},
};

TEST(MailBoxFormat, WriteReadWriteIsByteIdentical) {
  for (const RoundTrip& c : kRoundTrips) {
    ItemPtr item = Make(c.fill);
    std::string first = FormatMailBox(BoxOf({item}), true);
    if (!c.expected.empty()) {
      EXPECT_EQ(first, c.expected) << c.name;
    }
    EXPECT_EQ(RecordLength(*item, true), first.size()) << c.name;
    EXPECT_EQ(CountRecords(first), 1u) << c.name;
    MailBox back = Parse(first);
    ASSERT_EQ(back.ItemCnt(), 1) << c.name;
    EXPECT_EQ(FormatMailBox(back, true), first) << c.name;

    // Text values read back as they were; the body too, once it was complete.
    const MailItem& m = *back.Items[0];
    for (CompactOptW MailItem::*field : {&MailItem::From, &MailItem::To, &MailItem::Cc, &MailItem::Subject,
                                  &MailItem::ContentType, &MailItem::Attach, &MailItem::MailBoxName,
                                  &MailItem::HeadCharset})
      EXPECT_EQ(m.*field, (*item).*field) << c.name;
    EXPECT_EQ(m.No, item->No) << c.name;
    EXPECT_EQ(m.HeadEncoding, item->HeadEncoding) << c.name;
    EXPECT_EQ(m.BodyEncoding, item->BodyEncoding) << c.name;
    if (item->Download == 1 || item->Status >= kStateSent) {
      EXPECT_EQ(m.Status, item->Status) << c.name;
      EXPECT_EQ(m.Mark, item->Mark) << c.name;
      if (item->Body) {
        EXPECT_EQ(m.Body, item->Body) << c.name;
      }
    }
  }
}

TEST(MailBoxFormat, AllCasesInOneFileReadBackInOrder) {
  MailBox box;
  for (const RoundTrip& c : kRoundTrips) AppendItem(box, Make(c.fill));
  // The writer must leave no trace of the empty slot. The items read back then line up with the
  // table again, which the index 8 below depends on.
  box.Items.insert(box.Items.begin() + 2, nullptr);  // null slots are skipped
  std::string image = FormatMailBox(box, true);
  MailBox back = Parse(image);
  ASSERT_EQ(back.ItemCnt(), static_cast<int>(std::size(kRoundTrips)));
  EXPECT_EQ(FormatMailBox(back, true), image);
  EXPECT_EQ(back.Items[8]->Subject, u"改行\r\nX-Status: 9");
  EXPECT_EQ(back.Items[8]->Status, 2);  // not 9
}

TEST(MailBoxFormat, HeadersOnlyModeLeavesBodiesOut) {
  // Download stays 1 in the file although the body is missing, and that is how the reader later
  // tells this record from one never downloaded.
  ItemPtr item = Make([](MailItem& m) {
    m.Download = 1;
    m.Body = "kept in memory";
  });
  const std::string expected = "X-No: 0\r\nX-Status: 0\r\nX-Download: 1\r\n\r\n\r\n.\r\n";
  EXPECT_EQ(FormatMailBox(BoxOf({item}), false), expected);
  EXPECT_EQ(RecordLength(*item, false), expected.size());
}

// The writer doubles a dot that stands alone on its line, the last line without a line break
// included, because the writer's own line break would complete it. Zero bytes go first: ".\0" at
// the end becomes a lone dot and then "..". Lines such as ".x" stay as they are.
TEST(MailBoxFormat, ABodyOutOfTransmissionFormNeverEndsTheRecordEarly) {
  struct Case {
    std::string body, written;
  } cases[] = {
      {".", ".."},
      {".\r\nnext", "..\r\nnext"},
      {"a\r\n.\r\nb", "a\r\n..\r\nb"},
      {"a\r\n.", "a\r\n.."},
      {"a\r\n.\r\n", "a\r\n..\r\n"},
      {"nul\0byte\r\n.\0"s, "nulbyte\r\n.."},
      {".x\r\n.\r.\r\n", ".x\r\n.\r.\r\n"},  // not lone dots
  };
  for (const Case& c : cases) {
    ItemPtr item = Make([&](MailItem& m) {
      m.Download = 1;
      m.Body = c.body;
    });
    // A second record shows where the first one ends: a terminator found too early would turn the
    // rest of the body into an item of its own.
    ItemPtr after = Make([](MailItem& m) { m.Subject = u"after"; });
    std::string image = FormatMailBox(BoxOf({item, after}), true);
    EXPECT_EQ(image, "X-No: 0\r\nX-Status: 0\r\nX-Download: 1\r\n\r\n" + c.written +
                         "\r\n.\r\nSubject: after\r\nX-No: 0\r\nX-Status: 0\r\nX-Download: 0\r\n\r\n\r\n.\r\n");
    EXPECT_EQ(RecordLength(*item, true) + RecordLength(*after, true), image.size());
    MailBox back = Parse(image);
    ASSERT_EQ(back.ItemCnt(), 2);
    // The reader doesn't take the added dot off again, so the body in memory equals what was
    // written and not what the item first held.
    EXPECT_EQ(back.Items[0]->Body, c.written);
    EXPECT_EQ(back.Items[1]->Subject, u"after");
  }
}

// Reading damaged files.

TEST(MailBoxRead, ToleratesDamage) {
  struct Case {
    const char* name;
    std::string image;
    std::vector<OptW> subjects;
    std::vector<OptA> bodies;
  } cases[] = {
      {"blank lines between records",
       "Subject: a\r\nX-Download: 1\r\n\r\nA\r\n.\r\n\r\n\r\n\nSubject: b\r\n\r\n\r\n.\r\n\r\n\r\n",
       {u"a", u"b"},
       {"A", std::nullopt}},
      {"last record without terminator keeps its body up to its last line",
       "Subject: a\r\n\r\n\r\n.\r\nSubject: b\r\nX-Download: 1\r\n\r\nline 1\r\nline 2\r\npartial",
       {u"a", u"b"},
       {std::nullopt, "line 1\r\nline 2\r\n"}},
      {"a terminator cut short is not a terminator",
       "Subject: a\r\nX-Download: 1\r\n\r\nline 1\r\n.",
       {u"a"},
       {"line 1\r\n"}},
      {"a record cut short in its header keeps its lines and ends the reading",
       "Subject: a\r\n\r\n\r\n.\r\nSubject: b\r\nX-No: 4\r\nX-Sta",
       {u"a", u"b"},
       {std::nullopt, std::nullopt}},
      {"trailing bytes that name nothing give no item",
       "Subject: a\r\n\r\n\r\n.\r\n  \r\n junk",
       {u"a"},
       {std::nullopt}},
      {"zero padding after a crash", "Subject: a\r\n\r\n\r\n.\r\n\0\0\0\0\0\0"s, {u"a"}, {std::nullopt}},
      {"zeros between records and in a body",
       "Subject: a\r\nX-Download: 1\r\n\r\nA\0B\r\n.\r\n\0\0Subject: b\r\n\r\n\r\n.\r\n"s,
       {u"a", u"b"},
       {"AB", std::nullopt}},
      {"a body holding only the terminator's line break", "Subject: a\r\n\r\n.\r\n", {u"a"}, {std::nullopt}},
      {"zeros that leave a lone dot line",
       "Subject: a\r\nX-Download: 1\r\n\r\nA\r\n.\0\r\nB\r\n.\r\n"s,
       {u"a"},
       {"A\r\n..\r\nB"}},
  };
  for (const Case& c : cases) {
    MailBox box = Parse(c.image);
    // Stops the test before the loop below can index past the items.
    ASSERT_EQ(box.ItemCnt(), static_cast<int>(c.subjects.size())) << c.name;
    for (std::size_t i = 0; i < c.subjects.size(); ++i) {
      ASSERT_NE(box.Items[i], nullptr) << c.name;
      EXPECT_EQ(box.Items[i]->Subject, c.subjects[i]) << c.name;
      EXPECT_EQ(box.Items[i]->Body, c.bodies[i]) << c.name;
    }
  }
  // Index 3 is the record cut off in the middle of "X-Sta". Its complete X-No line counts, and the
  // broken line leaves the status at 0.
  MailBox cut = Parse(std::string(cases[3].image));
  EXPECT_EQ(cut.Items[1]->No, 4);
  EXPECT_EQ(cut.Items[1]->Status, 0);
}

TEST(MailBoxRead, CountRecordsCountsTerminatedRecordsAndATrailingRest) {
  // Counts terminator lines, plus one for anything left after the last of them. The result can be
  // higher than the number of items a parse gives, as with a trailing blank line, and a zero byte
  // at the start of a record ends the counting.
  EXPECT_EQ(CountRecords(""), 0u);
  EXPECT_EQ(CountRecords("a\r\n\r\n\r\n.\r\nb\r\n\r\n\r\n.\r\n"), 2u);
  EXPECT_EQ(CountRecords("a\r\n\r\n\r\n.\r\nb\r\n\r\nno end"), 2u);
  EXPECT_EQ(CountRecords("a\r\n\r\n\r\n.\r\n\r\n"), 2u);  // the blank line counts as a record start
  EXPECT_EQ(CountRecords(".\r\n.\r\n"), 2u);
  EXPECT_EQ(CountRecords("a\r\n\r\n\r\n.\r\n\0junk"s), 1u);
}

TEST(MailBoxRead, ParseStoredHeaderLooksOnlyAtTheHeaderBlock) {
  // The lines after the blank line look like headers but belong to the body, so status and mark
  // keep their default of 0.
  ItemPtr item = ParseStoredHeader("X-No: 5\r\n\r\nX-Status: 2\r\nX-Mark: 3\r\n.\r\n");
  EXPECT_EQ(item->No, 5);
  EXPECT_EQ(item->Status, 0);
  EXPECT_EQ(item->Mark, 0);
}

// Encoded words against Python's email package.

#ifdef DERUR_PYTHON3
std::string RunOracle(const std::string& mode, const std::string& input) {
  // The input goes through a file because popen opens the pipe in one direction only, and here
  // that is needed for the script's output. If the command can't be started the result is empty,
  // and the callers' checks on the number of lines then fail.
  ScratchDir dir;
  dir.Write("in", input);
  std::string command = std::string(DERUR_PYTHON3) + " " + DERUR_WORDS_ORACLE + " " + mode + " < " + dir / "in";
  std::string out;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
    pclose(pipe);
  }
  return out;
}

// Text after the last line break is dropped, so a line must be ended to count.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string hex;
  // The unsigned type keeps the shift within 0 to 15 for bytes from 0x80 up: 0xE6 gives "e6". A
  // signed char could give a negative index.
  for (unsigned char b : bytes) {
    hex += digits[b >> 4];
    hex += digits[b & 15];
  }
  return hex;
}
#endif

TEST(StoredWords, AgreeWithPythonsEmailPackage) {
#ifndef DERUR_PYTHON3
  GTEST_SKIP() << "python3 was not found when the build was configured";
#else
  const std::u16string values[] = {
      u"Price \u00A9 2024 \U0001F600",
      u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600"
      u"\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600\U0001F600",
      u"日本語と한국어と\u00E9\u00E8と𠮷野家の長い件名、単語の境目で文字が割れないこと",
      u"line\r\nbreak\tand = ? _ signs",
  };
  std::string ours, texts;
  for (const std::u16string& v : values) {
    std::string words = EncodeStoredWords(v);
    // Walks the words between single blanks. RFC 2047 allows an encoded word at most 75
    // characters, so a long value has to be split.
    for (std::size_t start = 0; start < words.size();) {
      std::size_t end = words.find(' ', start);
      if (end == std::string::npos) end = words.size();
      EXPECT_LE(end - start, 75u) << words;
      start = end + 1;
    }
    // Each value takes one line. The line break inside the last value is hidden in its encoding
    // and can't upset the count.
    ours += words + "\n";
  }
  // Python turns a line break into a fold when it encodes, so those values
  // go one way only.
  std::vector<std::u16string> encodable;
  for (const std::u16string& v : values)
    if (v.find(u'\n') == std::u16string::npos) {
      encodable.push_back(v);
      // Hex keeps any text on one line and clear of the shell's or Python's own text encoding.
      texts += Hex(WideToUtf8(v)) + "\n";
    }
  std::vector<std::string> decoded = Lines(RunOracle("decode", ours));
  ASSERT_EQ(decoded.size(), std::size(values));
  for (std::size_t i = 0; i < decoded.size(); ++i) EXPECT_EQ(decoded[i], Hex(WideToUtf8(values[i]))) << i;

  std::vector<std::string> encoded = Lines(RunOracle("encode", texts));
  // The script answers with two encoded forms per value, hence the index i / 2 below: forms 0 and
  // 1 belong to value 0, forms 2 and 3 to value 1.
  ASSERT_EQ(encoded.size(), 2 * encodable.size());
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    std::string form = encoded[i];
    // A fold arrives as the four characters of its escape, since a true line break would split the
    // output line. Each turn replaces one of them, so the search needs no moving start.
    for (std::size_t at; (at = form.find("\\r\\n")) != std::string::npos;) form.replace(at, 4, "\r\n");
    EXPECT_EQ(DecodeStoredWords(Utf8ToWide(form)), encodable[i / 2]) << form;
  }
#endif
}

// Neighbouring words are joined as bytes before they are checked as UTF-8, so "5pc=" (E6 97) and
// "pQ==" (A5) together give 日. White space between two words goes, a fold included, but stays
// before plain text. A word with another charset, an unknown encoding letter, a bad escape or
// invalid bytes is left as it stands.
TEST(StoredWords, DecodeOnlyValidUtf8Words) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"=?utf-8?q?caf=C3=A9_au_lait?=", u"café au lait"},
      {u"=?UTF-8?B?5pel?= =?UTF-8?B?5pys?=", u"日本"},
      {u"=?UTF-8?B?5pel?=\r\n =?UTF-8?B?5pys?= text", u"日本 text"},
      {u"a =?UTF-8*ja?B?5pel?= b", u"a 日 b"},
      {u"=?UTF-8?B?5p?= =?UTF-8?B?el?=", u"=?UTF-8?B?5p?= =?UTF-8?B?el?="},  // together no character
      {u"=?UTF-8?B?5pc=?= =?UTF-8?B?pQ==?=", u"日"},                      // a character split over two words
      {u"=?UTF-8?B?/w==?=", u"=?UTF-8?B?/w==?="},                            // not UTF-8
      {u"=?UTF-8?B?5pel", u"=?UTF-8?B?5pel"},
      {u"=?UTF-8?X?abc?=", u"=?UTF-8?X?abc?="},
      {u"=?Shift_JIS?B?k_o=?=", u"=?Shift_JIS?B?k_o=?="},
      {u"=?UTF-8?Q?bad=G1?=", u"=?UTF-8?Q?bad=G1?="},
      {u"=?", u"=?"},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeStoredWords(c.in), c.out) << std::string(c.in.begin(), c.in.end());
}

// Files.

TEST(MailBoxFile, MissingEmptyAndUnreadableFiles) {
  ScratchDir dir;
  FailingReadFs fs;
  MailBox box;
  // The box holds an item beforehand, which shows that a missing or empty file counts as success
  // and leaves the contents alone.
  AppendItem(box, MarkedForDeletion());
  EXPECT_TRUE(ReadMailBoxFile(fs, dir / "none.dat", box));
  EXPECT_EQ(box.ItemCnt(), 1);
  dir.Write("empty.dat", "");
  EXPECT_TRUE(ReadMailBoxFile(fs, dir / "empty.dat", box));
  EXPECT_EQ(box.ItemCnt(), 1);
  EXPECT_FALSE(box.LoadFailed);

  dir.Write("MailBox0.dat", "Subject: old\r\n\r\n\r\n.\r\n");
  fs.failReads.insert(dir / "MailBox0.dat");
  MailBox failed;
  EXPECT_FALSE(ReadMailBoxFile(fs, dir / "MailBox0.dat", failed));
  EXPECT_TRUE(failed.LoadFailed);
  // The box now holds something worth saving, yet after a failed load its contents don't stand for
  // those of the file. Writing would replace mail that was never read.
  AppendItem(failed, MarkedForDeletion());
  fs.clearJournal();
  // Saving reports success in all three modes without touching the disk. kSaveNone matters most,
  // since it would otherwise delete the file.
  for (int mode : {kSaveNone, kSaveHeaders, kSaveFull}) EXPECT_TRUE(WriteMailBoxFile(fs, dir / "MailBox0.dat", failed, mode));
  EXPECT_TRUE(fs.journal().empty());
  EXPECT_EQ(dir.Read("MailBox0.dat"), "Subject: old\r\n\r\n\r\n.\r\n");

  // A folder where the file should be is an error, not a missing file.
  ASSERT_TRUE(fs.makeFolder(dir / "SaveBox.dat"));
  MailBox folder;
  // Reading a folder fails and sets LoadFailed, so the box falls under the same rule against
  // saving.
  EXPECT_FALSE(ReadMailBoxFile(fs, dir / "SaveBox.dat", folder));
  EXPECT_TRUE(folder.LoadFailed);
}

TEST(MailBoxFile, WriteReadAndDelete) {
  ScratchDir dir;
  PosixFileSystem fs;
  MailBox box;
  for (const RoundTrip& c : kRoundTrips) AppendItem(box, Make(c.fill));
  ASSERT_TRUE(WriteMailBoxFile(fs, dir / "MailBox0.dat", box, kSaveFull));
  EXPECT_EQ(dir.Read("MailBox0.dat"), FormatMailBox(box, true));
  MailBox back;
  ASSERT_TRUE(ReadMailBoxFile(fs, dir / "MailBox0.dat", back));
  EXPECT_EQ(back.ItemCnt(), box.ItemCnt());

  // Saving with kSaveNone removes the file, and reading the missing file afterwards gives an empty
  // box and no error.
  EXPECT_TRUE(WriteMailBoxFile(fs, dir / "MailBox0.dat", box, kSaveNone));
  EXPECT_EQ(dir.Names().count("MailBox0.dat"), 0u);
  MailBox none;
  EXPECT_TRUE(ReadMailBoxFile(fs, dir / "MailBox0.dat", none));
  EXPECT_EQ(none.ItemCnt(), 0);
}

TEST(MailBoxFile, AFailedSaveLeavesTheOldFileAndNoTemporaryFile) {
  ScratchDir dir;
  const std::string old = "Subject: old\r\nX-No: 1\r\nX-Status: 1\r\nX-Download: 1\r\n\r\nold body\r\n.\r\n";
  MailBox box;
  for (const RoundTrip& c : kRoundTrips) AppendItem(box, Make(c.fill));
  // Needed for the byte positions below: the faults in the middle and at the last byte must fall
  // inside the data really written.
  const std::int64_t size = static_cast<std::int64_t>(FormatMailBox(box, true).size());
  struct Case {
    const char* name;
    std::function<void(WriteFaults&)> set;
  } cases[] = {
      {"create", [](WriteFaults& f) { f.failCreate = true; }},
      {"write at byte 0", [](WriteFaults& f) { f.failWriteAtByte = 0; }},
      {"write at byte 1", [](WriteFaults& f) { f.failWriteAtByte = 1; }},
      {"write in the middle", [&](WriteFaults& f) { f.failWriteAtByte = size / 2; }},
      {"write at the last byte", [&](WriteFaults& f) { f.failWriteAtByte = size - 1; }},
      {"fsync", [](WriteFaults& f) { f.failFsync = true; }},
      {"rename", [](WriteFaults& f) { f.failRename = true; }},
      {"folder fsync", [](WriteFaults& f) { f.failDirFsync = true; }},
  };
  for (const Case& c : cases) {
    // Restores the old file for each case, and a new file system carries no fault over from the
    // case before.
    dir.Write("SendBox.dat", old);
    PosixFileSystem fs;
    WriteFaults faults;
    c.set(faults);
    fs.injectFaults(faults);
    EXPECT_FALSE(WriteMailBoxFile(fs, dir / "SendBox.dat", box, kSaveFull)) << c.name;
    EXPECT_EQ(dir.Read("SendBox.dat"), old) << c.name;
    // The folder must hold this one name, so a temporary file left behind by any failed step shows
    // up. The failed folder sync belongs here too: it is reported as a failed save and the old
    // bytes must be in place.
    EXPECT_EQ(dir.Names(), std::set<std::string>{"SendBox.dat"}) << c.name;
  }
}

}  // namespace
}  // namespace derur

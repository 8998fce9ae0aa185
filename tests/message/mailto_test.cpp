/*
 * Checks how ParseMailto fills a MailItem from a mailto link or a plain address list. Each row
 * gives the text, its origin and the fields that must be set; fields not named in a row must stay
 * absent. The link is split into parameters first and its escapes are decoded afterwards, as CP932
 * or UTF-8. Address and subject fields are compared as wide text, but the body as the bytes that
 * will be stored, with CR LF line ends and doubled leading dots.
 */
#include <message/mailto.h>

#include <gtest/gtest.h>

#include <store/mail_item.h>
#include <text/utf8.h>

namespace derur {
namespace {

// The brackets keep a field that is set but empty, "[]", apart from one that was not set at all,
// "(none)".
std::string Show(const OptW& v) { return v ? "[" + WideToUtf8(*v) + "]" : "(none)"; }
// Prints the bytes as they are, because a body holds CP932 bytes that need not be valid UTF-8.
std::string Show(const OptA& v) { return v ? "[" + *v + "]" : "(none)"; }

// The rows name their fields with designated initializers, which must follow the order of
// declaration here; a field moved in this struct may stop the table from compiling.
struct Expected {
  OptW To = {}, Cc = {}, Bcc = {}, ReplyTo = {}, Subject = {}, MailBoxName = {}, Attach = {};
  // Bytes in stored form rather than text: "あ" is expected as 82 A0 even where the link spelled it
  // in UTF-8.
  OptA Body = {};
};

struct MailtoCase {
  // Ends up in the generated test name, so no two rows may share it and blanks or punctuation are
  // not allowed.
  const char* name;
  WStr text;
  Expected expected;
  // Rows that say nothing run under the stricter origin, where a link cannot attach files; a row
  // that expects an attachment has to ask for CommandLine.
  MailtoOrigin origin = MailtoOrigin::ReceivedMessage;
};
// Keeps failure output to the row's name instead of a byte dump of the whole struct.
void PrintTo(const MailtoCase& c, std::ostream* os) { *os << c.name; }


class ParseMailtoTest : public ::testing::TestWithParam<MailtoCase> {};

TEST_P(ParseMailtoTest, Fields) {
  const MailtoCase& c = GetParam();
  MailItem item;
  ParseMailto(c.text, item, c.origin);
  const Expected& e = c.expected;
  // The item starts empty and each field is compared, so a value that lands in the wrong field
  // fails twice: where it is missing and where it turns up.
  EXPECT_EQ(Show(item.To), Show(e.To));
  EXPECT_EQ(Show(item.Cc), Show(e.Cc));
  EXPECT_EQ(Show(item.Bcc), Show(e.Bcc));
  EXPECT_EQ(Show(item.ReplyTo), Show(e.ReplyTo));
  EXPECT_EQ(Show(item.Subject), Show(e.Subject));
  EXPECT_EQ(Show(item.MailBoxName), Show(e.MailBoxName));
  EXPECT_EQ(Show(item.Attach), Show(e.Attach));
  // Here "%0A" and "%0D%0A" both have to come out as CR LF, and a line starting with "." must have
  // gained a second dot.
  EXPECT_EQ(Show(item.Body), Show(e.Body));
}

// The byte forms come from Python 3: "テスト".encode("cp932") is 83 65 83 58
// 83 67 and .encode("utf-8") is e3 83 86 e3 82 b9 e3 83 88; "あ" is 82 a0 in
// CP932 and e3 81 82 in UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, ParseMailtoTest,
    ::testing::Values(
        MailtoCase{"AddressListIsTheTo", u"  Taro <t@x.jp>, h@y.jp", {.To = u"Taro <t@x.jp>, h@y.jp"}},
        MailtoCase{"PlainAddress", u"mailto:taro@example.jp", {.To = u"taro@example.jp"}},
        MailtoCase{"SchemeAndNamesFoldCase", u"MailTo:taro@example.jp?Subject=Hello&CC=h@example.jp",
                   {.To = u"taro@example.jp", .Cc = u"h@example.jp", .Subject = u"Hello"}},
        MailtoCase{"ToFromParameter", u"mailto:?to=taro@example.jp", {.To = u"taro@example.jp"}},
        MailtoCase{"LaterParameterWins", u"mailto:a@x.jp?to=b@x.jp&subject=one&subject=two",
                   {.To = u"b@x.jp", .Subject = u"two"}},
        MailtoCase{"AllAddressFields", u"mailto:a@x.jp?bcc=b@x.jp&replyto=r@x.jp&mailbox=Work",
                   {.To = u"a@x.jp", .Bcc = u"b@x.jp", .ReplyTo = u"r@x.jp", .MailBoxName = u"Work"}},
        MailtoCase{"SpacesAroundEquals", u"mailto:a@x.jp? subject = Hi &cc=  c@x.jp",
                   {.To = u"a@x.jp", .Cc = u"c@x.jp", .Subject = u"Hi "}},
        MailtoCase{"UnknownAndMalformedIgnored", u"mailto:a@x.jp?foo=bar&subject&=x&", {.To = u"a@x.jp"}},
        MailtoCase{"EmptyLink", u"mailto:", {}},
        MailtoCase{"PercentEscapes", u"mailto:a@x.jp?subject=Hello%20World%21%3f", {.To = u"a@x.jp", .Subject = u"Hello World!?"}},
        MailtoCase{"BadEscapesStayLiteral", u"mailto:a@x.jp?subject=100%&cc=c%g0@x.jp%2",
                   {.To = u"a@x.jp", .Cc = u"c%g0@x.jp%2", .Subject = u"100%"}},
        MailtoCase{"EscapedSeparatorsStayInTheValue", u"mailto:a@x.jp?subject=a%26b%3Dc&cc=c@x.jp",
                   {.To = u"a@x.jp", .Cc = u"c@x.jp", .Subject = u"a&b=c"}},
        // RFC 6068: "+" is itself, so plus addressing survives.
        MailtoCase{"PlusIsNoSpace", u"mailto:user+tag@example.jp?subject=a+b", {.To = u"user+tag@example.jp", .Subject = u"a+b"}},
        MailtoCase{"Cp932Escapes", u"mailto:a@x.jp?subject=%83%65%83%58%83%67", {.To = u"a@x.jp", .Subject = u"テスト"}},
        MailtoCase{"Cp932EscapesWithAsciiTrailBytes", u"mailto:a@x.jp?subject=%83e%83X%83g",
                   {.To = u"a@x.jp", .Subject = u"テスト"}},
        MailtoCase{"Utf8Escapes", u"mailto:a@x.jp?subject=%E3%83%86%E3%82%B9%E3%83%88", {.To = u"a@x.jp", .Subject = u"テスト"}},
        MailtoCase{"Utf8EscapedAddress", u"mailto:%E5%B1%B1%E7%94%B0%20%3Cy@x.jp%3E", {.To = u"山田 <y@x.jp>"}},
        // CP932 escapes of half-width katakana that are valid UTF-8 too: C3 BD
        // would be "ý", DA BD an Arabic letter, neither of them in CP932.
        MailtoCase{"Cp932KatakanaThatIsValidUtf8", u"mailto:a@x.jp?subject=%C3%BD", {.To = u"a@x.jp", .Subject = u"ﾃｽ"}},
        MailtoCase{"Cp932KatakanaBodyThatIsValidUtf8", u"mailto:a@x.jp?body=%DA%BD", {.To = u"a@x.jp", .Body = "\xDA\xBD"}},
        // Not valid CP932 either: the UTF-8 reading stands.
        MailtoCase{"Utf8EscapedEmoji", u"mailto:a@x.jp?subject=%F0%9F%98%80", {.To = u"a@x.jp", .Subject = u"\U0001F600"}},
        MailtoCase{"RawJapanese", u"mailto:a@x.jp?subject=件名です", {.To = u"a@x.jp", .Subject = u"件名です"}},
        MailtoCase{"RawCharacterOutsideCp932", u"mailto:a@x.jp?subject=%E3%81%82😀%82%A0", {.To = u"a@x.jp", .Subject = u"あ😀あ"}},
        MailtoCase{"BodyInTransmissionForm", u"mailto:a@x.jp?body=line1%0D%0A.dot%0Aline3%0D%0A.",
                   {.To = u"a@x.jp", .Body = "line1\r\n..dot\r\nline3\r\n.."}},
        MailtoCase{"Cp932Body", u"mailto:a@x.jp?body=%82%A0%0D%0A%82%A2", {.To = u"a@x.jp", .Body = "\x82\xA0\r\n\x82\xA2"}},
        MailtoCase{"Utf8BodyStoredInCp932", u"mailto:a@x.jp?body=%E3%81%82%0D%0A%E3%81%84",
                   {.To = u"a@x.jp", .Body = "\x82\xA0\r\n\x82\xA2"}},
        MailtoCase{"AttachFromCommandLine", u"mailto:a@x.jp?attach=/home/taro/a.txt|/tmp/b%20c.txt",
                   {.To = u"a@x.jp", .Attach = u"/home/taro/a.txt|/tmp/b c.txt"}, MailtoOrigin::CommandLine},
        // A link in a received message must not make us send the user's files.
        MailtoCase{"AttachIgnoredFromReceivedMessage", u"mailto:a@x.jp?attach=/home/taro/.ssh/id_rsa",
                   {.To = u"a@x.jp"}, MailtoOrigin::ReceivedMessage},
        // No field but the body may carry a line break: it would add a header.
        MailtoCase{"LineBreaksRemovedFromFields",
                   u"mailto:a@x.jp%0D%0ABcc:%20e@vil.jp?subject=Hi%0D%0ABcc:%20e@vil.jp&cc=c@x.jp%0Ae&mailbox=W%0Dork",
                   {.To = u"a@x.jpBcc: e@vil.jp", .Cc = u"c@x.jpe", .Subject = u"HiBcc: e@vil.jp", .MailBoxName = u"Work"}},
        MailtoCase{"LineBreaksRemovedFromAddressList", u"a@x.jp\r\nBcc: e@vil.jp", {.To = u"a@x.jpBcc: e@vil.jp"}},
        MailtoCase{"NulDroppedFromAddressList", WStr(u"a@x.jp\0b@x.jp", 13), {.To = u"a@x.jpb@x.jp"}},
        MailtoCase{"NulDropped", u"mailto:a@x.jp?subject=a%00b&body=c%00d", {.To = u"a@x.jp", .Subject = u"ab", .Body = "cd"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The item is filled beforehand, as it may be when a mailbox is already chosen. Parsing must work
// as an overlay: a parameter in the link replaces its field, and a field without one keeps its
// value.
TEST(ParseMailto, KeepsFieldsTheLinkDoesNotName) {
  MailItem item;
  item.MailBoxName = u"Home";
  item.Subject = u"old";
  ParseMailto(u"mailto:a@x.jp?subject=new", item, MailtoOrigin::CommandLine);
  EXPECT_EQ(Show(item.MailBoxName), "[Home]");
  EXPECT_EQ(Show(item.Subject), "[new]");
}

}  // namespace
}  // namespace derur

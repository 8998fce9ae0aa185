#include <smtp/send_message_text.h>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <mime/date_format.h>
#include <platform/sim/sim_clock.h>
#include <text/code_page.h>
#include <text/utf8.h>
#include <tests/support/recording_link.h>

// POSIX leaves the declaration of this variable to the program. It is passed on so that Python
// runs in the environment of the test.
extern char** environ;

namespace derur {
namespace {

// ---- Python's email package as the reader --------------------------------

// Reads each message file with email.policy.default and prints one
// "key<TAB>hex of UTF-8" line per fact; "file" starts each message. Python's
// own ISO-2022-JP and Shift_JIS lack the NEC and IBM rows that mail from
// CP932 systems carries, so those two names decode through cp932 here.
constexpr char kOracle[] = R"PY(
import codecs, encodings, sys

def jis_decode(data, errors='strict'):
    data = bytes(data)
    sjis = bytearray()
    two = False
    i = 0
    while i < len(data):
        if data[i] == 0x1B:
            seq = data[i + 1:i + 3]
            if seq in (b'$B', b'$@'):
                two = True
            elif seq in (b'(B', b'(J'):
                two = False
            else:
                raise UnicodeDecodeError('iso-2022-jp', data, i, i + 3, 'unknown escape')
            i += 3
        elif two and data[i] > 0x20 and i + 1 < len(data):
            j1, j2 = data[i], data[i + 1]
            s1 = (j1 + 1) // 2 + (0x70 if j1 <= 0x5E else 0xB0)
            s2 = j2 + ((0x1F if j2 <= 0x5F else 0x20) if j1 % 2 else 0x7E)
            sjis += bytes([s1, s2])
            i += 2
        else:
            sjis.append(data[i])
            i += 1
    return sjis.decode('cp932', errors), len(data)

def search(name):
    n = name.lower().replace('-', '_')
    if n in ('iso_2022_jp', 'iso2022_jp'):
        return codecs.CodecInfo(name='iso-2022-jp', decode=jis_decode,
                                encode=lambda s, e='strict': (s.encode('iso2022_jp', e), len(s)))
    if n in ('shift_jis', 'sjis', 'x_sjis'):
        return codecs.lookup('cp932')
    return None

codecs.unregister(encodings.search_function)
codecs.register(search)
codecs.register(encodings.search_function)

import email, email.policy

def put(key, value):
    if isinstance(value, str):
        value = value.encode('utf-8', 'surrogateescape')
    print(key + '\t' + value.hex())

for path in sys.argv[1:]:
    put('file', path)
    with open(path, 'rb') as f:
        msg = email.message_from_binary_file(f, policy=email.policy.default)
    defects = list(msg.defects)
    for name, value in msg.items():
        put('name', name)
        put('h:' + name.lower(), str(value))
        defects += getattr(value, 'defects', [])
        for a in getattr(value, 'addresses', ()):
            put('a:' + name.lower(), a.display_name + '|' + a.addr_spec)
    for part in msg.walk():
        defects += part.defects
        if part.is_multipart():
            continue
        put('type', part.get_content_type())
        put('cte', part.get('Content-Transfer-Encoding', ''))
        put('filename', part.get_filename() or '')
        content = part.get_content()
        if isinstance(content, str):
            content = content.replace('\r\n', '\n')
        put('content', content)
    for d in defects:
        put('defect', type(d).__name__)
)PY";

// What the Python script printed about one message, with the values already turned back from hex.
struct Parsed {
  // Kept as a list because keys repeat and their order matters: the second "type", "cte",
  // "filename" and "content" all describe the second part that is not multipart.
  std::vector<std::pair<std::string, std::string>> facts;

  // Values come in the order printed, and a key that never occurred gives an empty list, which is
  // how tests state that there are no defects or no Bcc.
  std::vector<std::string> All(const std::string& key) const {
    std::vector<std::string> out;
    for (const auto& [k, v] : facts) {
      if (k == key) out.push_back(v);
    }
    return out;
  }
  // The one value of key; "<none>" or "<several>" otherwise.
  std::string One(const std::string& key) const {
    const std::vector<std::string> all = All(key);
    if (all.empty()) return "<none>";
    return all.size() == 1 ? all[0] : "<several>";
  }
};

// Takes two digits per byte, so "0d0a" gives CR LF; a single digit left at the end is ignored. The
// hex form lets values contain tabs and line ends without breaking the script's line format.
std::string FromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
  return out;
}

// One parse per message file, in order; empty when python3 is not there.
std::vector<Parsed> ReadWithPython(const std::vector<std::string>& files, std::string& failure) {
  std::vector<Parsed> messages;
#ifndef DERUR_PYTHON3
  (void)files;
  // READ_WITH_PYTHON compares this exact text to tell a skip from a failure, so the two must
  // change together.
  failure = "no python3";
#else
  int out[2];
  if (::pipe(out) != 0) {
    failure = "pipe";
    return messages;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard output becomes the write end of the pipe. Its error output is not
  // redirected, so a Python traceback appears among the test's own messages and not in the text
  // read below.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // With -c the script itself is the argument, and the files after it arrive as sys.argv[1:].
  std::vector<std::string> args{DERUR_PYTHON3, "-c", kOracle};
  args.insert(args.end(), files.begin(), files.end());
  std::vector<char*> argv;
  // These pointers lead into the strings of args, so args must not grow or change between here and
  // the spawn.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, DERUR_PYTHON3, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent's write end has to be closed before reading, or the read would never see the end of
  // the data. Reading also has to come before waitpid: a child with more output than the pipe
  // holds would wait for a reader while the parent waited for the child.
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(out[0]);
  int status = -1;
  // Only a successful spawn gives a pid to wait for. A child ended by a signal fails the WIFEXITED
  // test below and counts as a failure too.
  if (spawned == 0) ::waitpid(pid, &status, 0);
  if (spawned != 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    failure = "python failed: " + text;
    return {};
  }
  std::size_t pos = 0;
  // Reads one key, a tab and a hex value per line. A last line without a line end is still taken,
  // and a line without a tab is passed over.
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::string line = text.substr(pos, end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    const std::size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string key = line.substr(0, tab);
    // Each "file" line opens a new message, so the results stay in the order of the paths; facts
    // before the first such line are dropped.
    if (key == "file") messages.emplace_back();
    if (!messages.empty()) messages.back().facts.emplace_back(key, FromHex(line.substr(tab + 1)));
  }
#endif
  return messages;
}

std::string Utf8(WView text) { return WideToUtf8(text); }
// An item's Body is bytes, not wide text. Tests give it CP932 bytes, unless the item's own
// BodyCharset is UTF-8, where the bytes are already UTF-8. With UTF-8 set only in the settings,
// the CP932 body is converted on its way out.
std::string Cp932(WView text) { return SystemCodePage::ToNarrow(text); }

// ---- The sending side -----------------------------------------------------

struct Sent {
  bool ok = false;
  WStr error;
  std::string wire;      // everything sent
  std::string header;    // up to and with the CR LF of the last header line
  std::string body;      // on the wire, between the empty line and the line "."
  std::string received;  // the message as the server stores it: DATA ended, dots unstuffed
};

// What an SMTP server makes of the DATA text: the lines before the line ".",
// each that begins with "." losing that one.
std::string ReceivedFromWire(const std::string& wire) {
  // Stops at the first lone dot, so a dot line that went out unstuffed would cut the message short
  // here just as on a server. The line "..dot" is stored as ".dot", and ".." as ".".
  std::string message;
  std::size_t pos = 0;
  while (pos < wire.size()) {
    std::size_t end = wire.find("\r\n", pos);
    // Text without a final CR LF still counts as a line; the position then lands past the end and
    // the loop stops.
    if (end == std::string::npos) end = wire.size();
    const std::string_view line(wire.data() + pos, end - pos);
    pos = end + 2;
    if (line == ".") break;
    message.append(line.substr(!line.empty() && line[0] == '.' ? 1 : 0));
    message += "\r\n";
  }
  return message;
}

// Lines of the wire text before the terminator: none may be a lone ".", and
// one that begins with "." must carry the stuffing dot.
void ExpectStuffed(const std::string& wire) {
  // Needed before the next line, where a shorter text would make the unsigned subtraction wrap. An
  // ASSERT in here leaves only this function, so the calling test goes on after it.
  ASSERT_GE(wire.size(), 5u);
  ASSERT_EQ(wire.substr(wire.size() - 5), "\r\n.\r\n");
  // Drops the three bytes of the final dot line but keeps the CR LF before them, so that the last
  // text line also ends like the others.
  const std::string text = wire.substr(0, wire.size() - 3);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find("\r\n", pos);
    ASSERT_NE(end, std::string::npos) << "text ends without CR LF";
    const std::string line = text.substr(pos, end - pos);
    // The text was split at CR LF, so any CR or LF still in a line is a bare one.
    EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos) << "bare line break in: " << line;
    if (!line.empty() && line[0] == '.') {
      EXPECT_TRUE(line.size() >= 2 && line[1] == '.') << "unstuffed: " << line;
    }
    pos = end + 2;
  }
}

// Public, so that the case tables' set-up functions can add attachments.
class OutgoingTextTest : public ::testing::Test {
 public:
  // Sets up a message that can be sent as it is, so a test changes only what it is about. Tests
  // that loop over cases with fresh items must set the recipient again themselves.
  OutgoingTextTest() {
    account.UserName = u"山田 太郎";
    account.MailAddress = u"taro@example.jp";
    item.To = u"hanako@example.jp";
    item.Subject = u"Hello";
    item.Body = "Body text\r\n";
    // The process id and the test name keep tests apart that run at the same time, and the folder
    // is emptied first in case an earlier run with the same id left files.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("derur_smtp_text_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir_);
    std::filesystem::create_directories(dir_);
  }
  ~OutgoingTextTest() override { std::filesystem::remove_all(dir_); }

  // A file in the test's folder; its path as an attachment list entry.
  WStr File(const std::string& name, const std::string& bytes) {
    const std::string path = dir_.string() + "/" + name;
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before the path can be used. Several paths go into Attach joined by "|".
    std::ofstream(path, std::ios::binary) << bytes;
    return Utf8ToWide(path);
  }

  Sent Send() {
    RecordingLink link;
    link.failSends = failSends;
    dateSettings.TimeZone = settings.TimeZone;
    DateCodec dates(clock, dateSettings);
    const OutgoingContext ctx{settings, dates, clock, files};
    Sent sent;
    sent.ok = SendMessageText(link, account, item, ctx, transport, sent.error);
    if (!sent.ok) {
      EXPECT_FALSE(sent.error.empty());
      return sent;
    }
    // The whole text goes out in one send.
    EXPECT_EQ(link.sent.size(), 1u);
    for (const std::string& s : link.sent) sent.wire += s;
    const std::size_t split = sent.wire.find("\r\n\r\n");
    if (split != std::string::npos && sent.wire.size() >= split + 4 + 3) {
      sent.header = sent.wire.substr(0, split + 2);
      sent.body = sent.wire.substr(split + 4, sent.wire.size() - 3 - (split + 4));
    }
    sent.received = ReceivedFromWire(sent.wire);
    return sent;
  }

  // Sends and writes what the server received to a file for the oracle.
  std::string SendToFile(const std::string& name, Sent* sent = nullptr) {
    Sent s = Send();
    // This has to be an EXPECT, because GoogleTest's ASSERT macros cannot be used in a function
    // that returns a value. After a failed send an empty file is still written, and its path keeps
    // the list of files in step with the cases.
    EXPECT_TRUE(s.ok) << Utf8(s.error);
    ExpectStuffed(s.wire);
    const std::string path = (dir_ / (name + ".eml")).string();
    // Python gets the text as the server stores it, since dot stuffing belongs to the SMTP
    // transfer and is unknown to a mail reader.
    std::ofstream(path, std::ios::binary) << s.received;
    if (sent) *sent = std::move(s);
    return path;
  }

  AppSettings settings;
  DateSettings dateSettings;
  SimClock clock;  // 2000-01-01 09:00:00 at +0900, a Saturday
  PosixFileSystem files;
  MailBox account;
  MailItem item;
  bool failSends = false;
  BodyTransport transport = BodyTransport::EightBitMime;

 private:
  std::filesystem::path dir_;
};

// A macro and not a function, because GTEST_SKIP and ASSERT_EQ must return from the test body
// itself. It declares failure_ and the parsed list in the caller's scope, so it can stand once per
// scope. Checks placed before it run even where Python is missing.
#define READ_WITH_PYTHON(parsed, files)                               \
  std::string failure_;                                              \
  const std::vector<Parsed> parsed = ReadWithPython(files, failure_); \
  if (failure_ == "no python3") GTEST_SKIP() << failure_;            \
  ASSERT_EQ(parsed.size(), (files).size()) << failure_

// ---- Read back by Python --------------------------------------------------

struct OracleCase {
  // Also the name of the message file, so it has to be unique within the table.
  const char* name;
  // A plain function pointer, so the lambdas in the table cannot capture; all they may change
  // comes in as arguments.
  void (*setUp)(AppSettings&, MailBox&, MailItem&);
  // Keys that are not listed go unchecked. For a listed key the full list of values must match in
  // order, so the two "a:to" entries also state that there is no third recipient.
  std::vector<std::pair<std::string, std::string>> expected;  // key, UTF-8 value
};

// The decoded headers and parts of a table of messages, each one what the
// item held.
TEST_F(OutgoingTextTest, PythonReadsBackHeadersAndBody) {
  const std::vector<OracleCase> cases = {
      {"iso2022jp_b_words",
       [](AppSettings&, MailBox&, MailItem& m) {
         // The second address has no display name, which the script prints as nothing before the
         // bar.
         m.To = u"鈴木 花子 <hanako@example.jp>, jiro@example.com";
         m.Cc = u"部長 <boss@example.jp>";
         // Must not show up in what is sent; the loop at the end looks for a Bcc header in every
         // case.
         m.Bcc = u"secret@example.jp";
         m.Subject = u"Re: 会議の議事録について（第二回）のご確認をお願いします";
         m.ReplyTo = u"返信先 <reply@example.jp>";
         m.InReplyTo = u"<parent@example.jp>";
         m.References = u"<root@example.jp>";
         // The body already has its dots doubled, the form in which the item holds it. The reader
         // must see one dot less: "..dot line" becomes ".dot line".
         m.Body = Cp932(u"こんにちは。\r\n..dot line\r\n..\r\n最後の行\r\n");
       },
       {{"a:from", "山田 太郎|taro@example.jp"},
        {"a:to", "鈴木 花子|hanako@example.jp"},
        {"a:to", "|jiro@example.com"},
        {"a:cc", "部長|boss@example.jp"},
        {"a:reply-to", "返信先|reply@example.jp"},
        {"h:subject", "Re: 会議の議事録について（第二回）のご確認をお願いします"},
        {"h:in-reply-to", "<parent@example.jp>"},
        {"h:references", "<root@example.jp>"},
        {"h:date", "Sat, 01 Jan 2000 09:00:00 +0900"},
        {"type", "text/plain"},
        {"cte", "7bit"},
        {"content", "こんにちは。\n.dot line\n.\n最後の行\n"}}},
      {"cp932_only_iso2022jp",
       [](AppSettings&, MailBox& a, MailItem& m) {
         // Characters that CP932 has and plain ISO-2022-JP lacks. They reach the reader only
         // through the script's own decoder for that name.
         a.UserName = u"髙橋 ①";
         m.Subject = u"①と髙の件";
         m.Body = Cp932(u"丸数字①と髙\r\n");
       },
       {{"a:from", "髙橋 ①|taro@example.jp"},
        {"h:subject", "①と髙の件"},
        {"content", "丸数字①と髙\n"}}},
      {"utf8_q_words_base64_body",
       [](AppSettings&, MailBox& a, MailItem& m) {
         a.UserName = u"髙橋 ①";
         // The numbers choose the encoding: in this table a body with 2 arrives as base64 and one
         // with 3 as quoted-printable, as the "cte" entries state. Here the item's own charsets
         // apply, in the next case those of the settings.
         m.HeadCharset = u"UTF-8";
         m.HeadEncoding = 3;
         m.Subject = u"①髙橋の件 and more";
         m.To = u"宛先 <to@example.jp>";
         m.BodyCharset = u"UTF-8";
         m.BodyEncoding = 2;
         m.Body = Utf8(u"丸数字①と髙\r\n..leading dot\r\n");
       },
       {{"a:from", "髙橋 ①|taro@example.jp"},
        {"a:to", "宛先|to@example.jp"},
        {"h:subject", "①髙橋の件 and more"},
        {"cte", "base64"},
        {"content", "丸数字①と髙\n.leading dot\n"}}},
      {"shift_jis_qp_body",
       [](AppSettings& s, MailBox& a, MailItem& m) {
         s.HeadCharset = u"Shift_JIS";
         s.BodyCharset = u"Shift_JIS";
         s.BodyEncoding = 3;
         // The comma would split the name into two addresses, so it goes out as an underscore and
         // is read back as one.
         a.UserName = u"Yamada, Taro";
         m.Subject = u"髙と①";
         // The last line has 73 + 2 + 80 = 155 characters, more than the 76 that a
         // quoted-printable line may have. It must be folded close to the dot, and a dot that came
         // to stand first on a line would need stuffing.
         m.Body = Cp932(u"髙と①\r\n..x\r\n" + WStr(73, u'a') + u".b" + WStr(80, u'c') + u"\r\n");
       },
       {{"a:from", "Yamada_ Taro|taro@example.jp"},
        {"h:subject", "髙と①"},
        {"cte", "quoted-printable"},
        {"content", "髙と①\n.x\n" + std::string(73, 'a') + ".b" + std::string(80, 'c') + "\n"}}},
  };
  std::vector<std::string> paths;
  // Sized in advance, so that each send can fill its own slot by address.
  std::vector<Sent> sents(cases.size());
  for (const OracleCase& c : cases) {
    // Everything is reset for each case, so that a charset or name set by one does not reach the
    // next. The body and subject of the fixture are gone as well; the cases bring their own.
    settings = AppSettings{};
    account = MailBox{};
    account.UserName = u"山田 太郎";
    account.MailAddress = u"taro@example.jp";
    item = MailItem{};
    item.To = u"hanako@example.jp";
    c.setUp(settings, account, item);
    // The argument is evaluated before the path is added, so paths.size() is still the index of
    // the current case.
    paths.push_back(SendToFile(c.name, &sents[paths.size()]));
  }
  // The Japanese subject went as folded B words, not as raw bytes; the line
  // breaks before the blank after "Re:".
  EXPECT_NE(sents[0].header.find("\r\nSubject: Re:\r\n =?ISO-2022-JP?B?"), std::string::npos) << sents[0].header;
  // The long subject needs more than one encoded word, and each further one stands on a
  // continuation line that begins with a blank.
  EXPECT_NE(sents[0].header.find("?=\r\n =?ISO-2022-JP?B?"), std::string::npos) << sents[0].header;
  READ_WITH_PYTHON(parsed, paths);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(parsed[i].All("defect"), std::vector<std::string>{});
    EXPECT_EQ(parsed[i].All("h:bcc"), std::vector<std::string>{});
    // Collects each key once, in order of first use, so that repeated entries are compared
    // together as one list.
    std::vector<std::string> keys;
    for (const auto& [key, value] : cases[i].expected) {
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    for (const std::string& key : keys) {
      std::vector<std::string> want, got = parsed[i].All(key);
      for (const auto& [k, v] : cases[i].expected) {
        if (k == key) want.push_back(v);
      }
      EXPECT_EQ(got, want) << key;
    }
  }
  // The header lines of the first message, in their fixed order.
  const std::vector<std::string> names = {"From", "To", "Cc", "Date", "Subject", "Reply-To", "In-Reply-To",
                                          "References", "Message-Id", "MIME-Version", "Content-Type",
                                          "Content-Transfer-Encoding"};
  EXPECT_EQ(parsed[0].All("name"), names);
}

// Sends a text and two files and expects three parts in that order. The file data covers every
// byte value, and also zero bytes, bare line feeds and lone dot lines, which would suffer from any
// treatment as text.
TEST_F(OutgoingTextTest, AttachmentsComeBackByteForByte) {
  std::string binary;
  for (int i = 0; i < 256; ++i) binary += static_cast<char>(i);
  // The length is given because the literal contains zero bytes, where a plain C string would end:
  // two zeros, CR LF, a dot line, a dot with a bare LF, and a zero make 10.
  binary += std::string("\0\0\r\n.\r\n.\n\0", 10);
  const std::string text = "line\r\n.\r\n.x\n";
  // The settings ask for UTF-8 while the body is CP932, so the text part has to be converted
  // before it is encoded.
  settings.BodyCharset = u"UTF-8";
  settings.BodyEncoding = 3;
  account.UserName = u"Yamada, Taro";
  item.Body = Cp932(u"添付します。\r\n..\r\n..dot\r\n");
  item.Attach = File("photo.jpg", binary) + u"|" + File("メモ.txt", text);
  Sent sent;
  const std::vector<std::string> paths{SendToFile("attachments", &sent)};

  // One Content-Type line for the whole, its boundary folded, and no
  // transfer encoding above the parts.
  EXPECT_NE(sent.header.find("\r\nContent-Type: multipart/mixed;\r\n boundary=\"-----_MULTIPART_"),
            std::string::npos)
      << sent.header;
  EXPECT_EQ(sent.header.find("Content-Transfer-Encoding"), std::string::npos) << sent.header;

  READ_WITH_PYTHON(parsed, paths);
  const Parsed& p = parsed[0];
  EXPECT_EQ(p.All("defect"), std::vector<std::string>{});
  EXPECT_EQ(p.All("a:from"), std::vector<std::string>{"Yamada_ Taro|taro@example.jp"});
  // A search from the back limited to position 0 is a test for the beginning of the text.
  EXPECT_EQ(p.One("h:content-type").rfind("multipart/mixed", 0), 0u);
  // The .txt file travels as application/octet-stream, so Python returns its bytes untouched and
  // its mixed line ends can be compared exactly. The part without a file name is the message text.
  EXPECT_EQ(p.All("type"), (std::vector<std::string>{"text/plain", "image/jpeg", "application/octet-stream"}));
  EXPECT_EQ(p.All("filename"), (std::vector<std::string>{"", "photo.jpg", "メモ.txt"}));
  EXPECT_EQ(p.All("cte"), (std::vector<std::string>{"quoted-printable", "base64", "base64"}));
  // The text part ends where its boundary's line begins: one more line end.
  EXPECT_EQ(p.All("content"), (std::vector<std::string>{"添付します。\n.\n.dot\n\n", binary, text}));
}

// ---- Edge cases of the header ---------------------------------------------

// The longest line of the wire text, CR LF not counted.
std::size_t LongestLine(const std::string& wire) {
  std::size_t longest = 0;
  for (std::size_t pos = 0; pos < wire.size();) {
    std::size_t end = wire.find("\r\n", pos);
    if (end == std::string::npos) end = wire.size();
    longest = std::max(longest, end - pos);
    pos = end + 2;
  }
  return longest;
}

TEST_F(OutgoingTextTest, ATextPartTheWireCannotCarryGoesQuotedPrintable) {
  struct Case {
    const char* name;
    OptW itemCharset;  // else the settings' charset, converted from CP932
    WStr charset;
    int encoding;
    BodyTransport transport;
    WStr text;          // the body as the reader must see it, CR LF line ends
    bool attach;        // with an attachment: the text part of a multipart
    std::string cte;    // of the text part
  };
  const WStr a998(998, u'a'), a999(999, u'a');
  const WStr kana(500, u'あ');  // 1,000 bytes and more in every Japanese charset
  const auto eight = BodyTransport::EightBitMime, seven = BodyTransport::SevenBit;
  const Case cases[] = {
      {"998 bytes fit", u"US-ASCII", u"US-ASCII", 0, seven, a998 + u"\r\n", false, "7bit"},
      {"999 bytes do not", u"US-ASCII", u"US-ASCII", 0, seven, a999 + u"\r\nend\r\n", false, "quoted-printable"},
      {"a long line that begins with a dot", u"US-ASCII", u"US-ASCII", 0, seven, u"." + a999 + u"\r\n.\r\n", false,
       "quoted-printable"},
      {"long once converted to ISO-2022-JP", std::nullopt, u"ISO-2022-JP", 0, seven, kana + u"\r\n", false,
       "quoted-printable"},
      {"long ASCII without a charset step", std::nullopt, u"ISO-2022-JP", 1, eight, a999 + u"\r\n", false,
       "quoted-printable"},
      {"8bit over 8BITMIME", u"UTF-8", u"UTF-8", 1, eight, u"日本語①\r\n", false, "8bit"},
      {"8bit without 8BITMIME", u"UTF-8", u"UTF-8", 1, seven, u"日本語①\r\n", false, "quoted-printable"},
      {"8bit over 8BITMIME with a long line", u"UTF-8", u"UTF-8", 1, eight, kana + u"\r\n", false,
       "quoted-printable"},
      {"8bit from the settings without 8BITMIME", std::nullopt, u"UTF-8", 1, seven, u"髙橋①\r\n", false,
       "quoted-printable"},
      {"the text part of a multipart", u"UTF-8", u"UTF-8", 1, seven, kana + u"\r\n", true, "quoted-printable"},
      {"base64 is left alone", u"UTF-8", u"UTF-8", 2, seven, kana + u"\r\n", false, "base64"},
  };
  std::vector<std::string> paths;
  std::vector<Sent> sents(std::size(cases));
  for (const Case& c : cases) {
    settings = AppSettings{};
    item = MailItem{};
    item.To = u"hanako@example.jp";
    item.Subject = u"long";
    if (c.itemCharset) {
      item.BodyCharset = c.itemCharset;
      item.BodyEncoding = c.encoding;
      item.Body = *c.itemCharset == u"UTF-8" ? Utf8(c.text) : Cp932(c.text);
    } else {
      settings.BodyCharset = c.charset;
      settings.BodyEncoding = c.encoding;
      item.Body = Cp932(c.text);
    }
    // The stored form: a line that begins with "." carries a second one.
    std::string stored;
    for (std::size_t pos = 0; pos < item.Body->size();) {
      std::size_t end = item.Body->find("\r\n", pos) + 2;
      if ((*item.Body)[pos] == '.') stored += '.';
      stored.append(*item.Body, pos, end - pos);
      pos = end;
    }
    item.Body = stored;
    if (c.attach) item.Attach = File("note.bin", "attached");
    transport = c.transport;
    paths.push_back(SendToFile(std::string("wire_") + std::to_string(paths.size()), &sents[paths.size()]));
  }
  READ_WITH_PYTHON(parsed, paths);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_LE(LongestLine(sents[i].wire), 998u);
    EXPECT_EQ(parsed[i].All("defect"), std::vector<std::string>{});
    std::vector<std::string> ctes = parsed[i].All("cte");
    ASSERT_FALSE(ctes.empty());
    EXPECT_EQ(ctes[0], c.cte);
    std::string want = Utf8(c.text);
    for (std::size_t p; (p = want.find("\r\n")) != std::string::npos;) want.replace(p, 2, "\n");
    // The multipart builder ends the text part with one more line end.
    if (c.attach) want += "\n";
    EXPECT_TRUE(parsed[i].All("content")[0] == want) << parsed[i].All("content")[0].substr(0, 80);
    if (c.transport == BodyTransport::SevenBit) {
      EXPECT_EQ(std::count_if(sents[i].wire.begin(), sents[i].wire.end(), [](char ch) { return ch & 0x80; }), 0);
    }
  }
}

TEST_F(OutgoingTextTest, DateLineFollowsSendDateButTheItemAlwaysShowsTheTime) {
  // SendDate decides only about the header line. The item's Date is set to the time of sending in
  // both rounds, which the "old" put there beforehand proves.
  for (int sendDate : {1, 0}) {
    SCOPED_TRACE(sendDate);
    settings.SendDate = sendDate;
    item.Date = u"old";
    const Sent sent = Send();
    ASSERT_TRUE(sent.ok);
    // On the wire the day is written without a leading zero; the "01" expected in the Python test
    // is the reader's own form.
    EXPECT_EQ(sent.header.find("\r\nDate: Sat, 1 Jan 2000 09:00:00 +0900\r\n") != std::string::npos, sendDate == 1)
        << sent.header;
    EXPECT_EQ(sent.header.find("Date:") != std::string::npos, sendDate == 1);
    EXPECT_EQ(item.Date, OptW(u"2000/01/01 09:00"));
  }
}

// With SendMessageId off, no line is sent and the id already in the item stays. With it on, a new
// id replaces the old one and the same text goes into the header.
TEST_F(OutgoingTextTest, MessageIdLineFollowsSendMessageId) {
  settings.SendMessageId = 0;
  item.MessageId = u"<old@example.jp>";
  Sent sent = Send();
  ASSERT_TRUE(sent.ok);
  EXPECT_EQ(sent.header.find("Message-Id:"), std::string::npos);
  EXPECT_EQ(item.MessageId, OptW(u"<old@example.jp>"));

  settings.SendMessageId = 1;
  sent = Send();
  ASSERT_TRUE(sent.ok);
  ASSERT_TRUE(item.MessageId);
  EXPECT_NE(*item.MessageId, u"<old@example.jp>");
  EXPECT_NE(sent.header.find("\r\nMessage-Id: " + Cp932(*item.MessageId) + "\r\n"), std::string::npos) << sent.header;
}

TEST_F(OutgoingTextTest, FromLineAndTheItemsFrom) {
  // One account and what must come of it, both on the wire and in the item. A null name and an
  // empty one give the same line.
  struct Case {
    OptW userName;
    OptW mailAddress;
    const char* line;  // nullptr: no From line
    OptW from;         // the item's From afterwards
  };
  // Commas, angle brackets, double quotes and backslashes in the name each become one underscore,
  // so the two quotes and two backslashes of the second case give four. Without an address there
  // is no From line, and the item's From keeps its earlier text.
  const Case cases[] = {
      {u"Yamada, <Taro>", u"taro@example.jp", "From: Yamada_ _Taro_ <taro@example.jp>\r\n",
       u"Yamada_ _Taro_ <taro@example.jp>"},
      {u"\"Taro\" \\Yamada\\", u"taro@example.jp", "From: _Taro_ _Yamada_ <taro@example.jp>\r\n",
       u"_Taro_ _Yamada_ <taro@example.jp>"},
      {std::nullopt, u"taro@example.jp", "From: <taro@example.jp>\r\n", u"<taro@example.jp>"},
      {u"", u"taro@example.jp", "From: <taro@example.jp>\r\n", u"<taro@example.jp>"},
      {u"Taro", u"", nullptr, u"earlier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.userName.value_or(u"(null)")));
    account.UserName = c.userName;
    account.MailAddress = c.mailAddress;
    item.From = u"earlier";
    const Sent sent = Send();
    ASSERT_TRUE(sent.ok);
    if (c.line) {
      // The match must be at position 0: From is the first line of the header.
      EXPECT_EQ(sent.header.rfind(c.line, 0), 0u) << sent.header;
    } else {
      EXPECT_EQ(sent.header.find("From:"), std::string::npos) << sent.header;
    }
    EXPECT_EQ(item.From, c.from);
  }
}

// With encoding 0 or 1 the name and subject go out unencoded, as bytes of the charset in force.
// That is the item's charset if it has one, else the one of the settings.
TEST_F(OutgoingTextTest, RawHeadersAreTheBytesOfTheirCharset) {
  struct Case {
    const char* name;
    OptW itemCharset;  // else the settings' charset
    WStr charset;
    int encoding;
    WStr userName, subject;
    // For the UTF-8 cases the source file's own bytes serve. The Latin-1 ones are written as
    // escapes, each followed by a character that is no hex digit, since a hex escape takes in all
    // the digits after it.
    std::string fromBytes, subjectBytes;  // the literals' own bytes are the oracle
  };
  const Case cases[] = {
      {"UTF-8, 8bit, the item's", u"UTF-8", u"UTF-8", 1, u"山田 太郎", u"日本語の件名①",
       "山田 太郎 <taro@example.jp>", "日本語の件名①"},
      {"UTF-8, 7bit, the settings'", std::nullopt, u"UTF-8", 0, u"髙橋", u"髙橋さんへ", "髙橋 <taro@example.jp>",
       "髙橋さんへ"},
      {"ISO-8859-1", u"ISO-8859-1", u"ISO-8859-1", 1, u"Zoë", u"Café crème", "Zo\xEB <taro@example.jp>",
       "Caf\xE9 cr\xE8me"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    item.HeadCharset = c.itemCharset;
    item.HeadEncoding = c.encoding;
    settings.HeadCharset = c.charset;
    settings.HeadEncoding = c.encoding;
    account.UserName = c.userName;
    item.Subject = c.subject;
    const Sent sent = Send();
    ASSERT_TRUE(sent.ok);
    EXPECT_NE(sent.header.find("\r\nSubject: " + c.subjectBytes + "\r\n"), std::string::npos) << sent.header;
    EXPECT_EQ(sent.header.rfind("From: " + c.fromBytes + "\r\n", 0), 0u) << sent.header;
  }
}

// An empty Reply-To counts like a null one at both levels: the item's is taken first, then the
// account's, and with neither the line is left out.
TEST_F(OutgoingTextTest, ReplyToFallsBackToTheAccount) {
  struct Case {
    OptW itemReplyTo, accountReplyTo;
    const char* line;  // nullptr: no Reply-To line
  };
  const Case cases[] = {
      {u"item@example.jp", u"account@example.jp", "Reply-To: item@example.jp"},
      {u"", u"account@example.jp", "Reply-To: account@example.jp"},
      {std::nullopt, u"account@example.jp", "Reply-To: account@example.jp"},
      {u"", u"", nullptr},
      {std::nullopt, std::nullopt, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.itemReplyTo.value_or(u"(null)")) + " / " + Utf8(c.accountReplyTo.value_or(u"(null)")));
    item.ReplyTo = c.itemReplyTo;
    account.ReplyTo = c.accountReplyTo;
    const Sent sent = Send();
    ASSERT_TRUE(sent.ok);
    if (c.line) {
      EXPECT_NE(sent.header.find(std::string("\r\n") + c.line + "\r\n"), std::string::npos) << sent.header;
    } else {
      EXPECT_EQ(sent.header.find("Reply-To:"), std::string::npos) << sent.header;
    }
  }
}

// The item itself names UTF-8, so its bytes are encoded without conversion. Seven characters of 3
// bytes and CR LF make 23 bytes, which give 32 base64 characters with one "=" at the end.
TEST_F(OutgoingTextTest, Utf8BodyCharsetWithBase64GoesAsBase64OfItsBytes) {
  item.BodyCharset = u"UTF-8";
  item.BodyEncoding = 2;
  item.Body = Utf8(u"日本語の本文①\r\n");
  const Sent sent = Send();
  ASSERT_TRUE(sent.ok);
  EXPECT_NE(sent.header.find("\r\nContent-Type: text/plain; charset=\"UTF-8\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n"),
            std::string::npos)
      << sent.header;
  // base64 of the UTF-8 bytes of the text, as coreutils gives it.
  EXPECT_EQ(sent.body, "5pel5pys6Kqe44Gu5pys5paH4pGgDQo=\r\n");
}

// ---- No text can end DATA early or add header lines -----------------------

struct BodyCase {
  // Combined with the mode's name into a file name by the test that runs all encodings.
  const char* name;
  std::string body;  // the item's Body
  std::string wire;  // 7bit: what goes out between the header and the line "."
  std::string text;  // what it means, with LF line ends
};

const std::vector<BodyCase>& BodyCases() {
  // Shared by the two tests below. A bare CR, a bare LF and CR LF each end one line, and the wire
  // text always ends with CR LF. A line that begins with two dots counts as stuffed and stays, so
  // "..." goes out unchanged and means ".."; a line with a single dot in front gets a second one.
  static const std::vector<BodyCase> cases = {
      {"lone_dot_line", "a\r\n.\r\nb", "a\r\n..\r\nb\r\n", "a\n.\nb"},
      {"only_a_dot", ".", "..\r\n", "."},
      {"dot_after_bare_cr", "a\r.\rb", "a\r\n..\r\nb\r\n", "a\n.\nb"},
      {"dot_after_bare_lf", "a\n.\nb\n", "a\r\n..\r\nb\r\n", "a\n.\nb\n"},
      {"dot_last_without_line_end", "end\r\n.", "end\r\n..\r\n", "end\n."},
      {"stuffed_stays", "..already\r\n..\r\n", "..already\r\n..\r\n", ".already\n.\n"},
      {"unstuffed_gets_its_dot", ".single\r\n", "..single\r\n", ".single\n"},
      {"three_dots", "x\r\n...\r\n", "x\r\n...\r\n", "x\n..\n"},
      {"cr_lf_mix", "1\r2\n3\r\n\r\n4", "1\r\n2\r\n3\r\n\r\n4\r\n", "1\n2\n3\n\n4"},
  };
  return cases;
}

// The default settings send these bodies as 7bit, so the stuffed lines can be compared byte for
// byte.
TEST_F(OutgoingTextTest, SevenBitBodyIsStuffedOnceWithCrLfLineEnds) {
  for (const BodyCase& c : BodyCases()) {
    SCOPED_TRACE(c.name);
    item.Body = c.body;
    const Sent sent = Send();
    ASSERT_TRUE(sent.ok);
    EXPECT_NE(sent.header.find("Content-Transfer-Encoding: 7bit\r\n"), std::string::npos);
    EXPECT_EQ(sent.body, c.wire);
    ExpectStuffed(sent.wire);
  }
}

// The same bodies through every transfer step, read back by Python.
TEST_F(OutgoingTextTest, EveryEncodingCarriesTheDotLinesIntact) {
  // How the reader's text ends: a text sent as lines always ends with a
  // line end, base64 keeps the text's own end, and the multipart builder
  // puts an empty line between the text and the boundary's line.
  enum class Ending { Line, Exact, BeforeBoundary };
  struct Mode {
    const char* name;
    Ending ending;
    // Gets the fixture as well, because the multipart mode has to create the file it attaches.
    void (*setUp)(AppSettings&, MailItem&, OutgoingTextTest&);
  };
  const Mode modes[] = {
      {"7bit", Ending::Line, [](AppSettings&, MailItem&, OutgoingTextTest&) {}},
      {"qp", Ending::Line,
       [](AppSettings&, MailItem& m, OutgoingTextTest&) {
         m.BodyCharset = u"UTF-8";
         m.BodyEncoding = 3;
       }},
      {"base64", Ending::Exact,
       [](AppSettings&, MailItem& m, OutgoingTextTest&) {
         m.BodyCharset = u"UTF-8";
         m.BodyEncoding = 2;
       }},
      {"base64_converted", Ending::Exact,
       [](AppSettings& s, MailItem& m, OutgoingTextTest&) {
         s.BodyCharset = u"UTF-8";
         s.BodyEncoding = 2;
         // Puts a line of CP932 Japanese before the body, so that the conversion to UTF-8 has real
         // work to do. The other modes carry plain ASCII.
         m.Body = Cp932(u"日本語\r\n") + *m.Body;
       }},
      {"multipart", Ending::BeforeBoundary,
       [](AppSettings&, MailItem& m, OutgoingTextTest& t) { m.Attach = t.File("dots.bin", "\r\n.\r\n"); }},
  };
  // Filled side by side, one entry per mode and case, and matched by index later. All 5 times 9
  // messages go through a single Python run.
  std::vector<std::string> paths, expected;
  for (const Mode& mode : modes) {
    for (const BodyCase& c : BodyCases()) {
      settings = AppSettings{};
      item = MailItem{};
      item.To = u"hanako@example.jp";
      item.Body = c.body;
      // Runs after the body is set, because one mode puts its own line in front of it.
      mode.setUp(settings, item, *this);
      const std::string name = std::string(mode.name) + "_" + c.name;
      SCOPED_TRACE(name);
      paths.push_back(SendToFile(name));
      std::string text = (std::string(mode.name) == "base64_converted" ? "日本語\n" : "") + c.text;
      // For a body that ends in "b" without a line end, 7bit and the multipart add one and base64
      // adds none. If the text already ends with one, only the multipart adds another. No case has
      // an empty text, which back() could not take.
      if (mode.ending == Ending::BeforeBoundary || (mode.ending == Ending::Line && text.back() != '\n')) text += '\n';
      expected.push_back(text);
    }
  }
  READ_WITH_PYTHON(parsed, paths);
  for (std::size_t i = 0; i < paths.size(); ++i) {
    SCOPED_TRACE(paths[i]);
    const std::vector<std::string> contents = parsed[i].All("content");
    ASSERT_FALSE(contents.empty());
    // The first content is the message text; in the multipart mode the attached file follows it.
    EXPECT_EQ(contents[0], expected[i]);
    EXPECT_EQ(parsed[i].All("defect"), std::vector<std::string>{});
  }
}

// Puts CR, LF and CR LF into names, addresses and the other header values. The text after each
// break must stay inside its own value and neither start a new header line nor end the header
// early.
TEST_F(OutgoingTextTest, LineBreaksInHeaderValuesAddNoHeaderLines) {
  account.UserName = u"Taro\nX-Injected: name";
  account.MailAddress = u"taro@example.jp\r\n\r\nbody";
  account.ReplyTo = u"r@example.jp\rX-Injected: reply";
  item.To = u"a@example.jp\r\nX-Injected: to";
  item.Cc = u"日本語\r\nX-Injected: cc <c@example.jp>";
  // Has breaks both before text and before a blank, the second of which looks like an ordinary
  // fold.
  item.Subject = u"Hello\r\nBcc: evil@example.com\r\n \r\nX-Injected: fold\r\n ";
  item.InReplyTo = u"<p@example.jp>\r\nX-Injected: in-reply-to";
  item.References = u"<r@example.jp>\n\n.\r\n";
  item.Body = "kept\r\n";
  Sent sent;
  const std::vector<std::string> paths{SendToFile("injection", &sent)};

  // Every line of the header is a line of ours or a fold that goes on.
  const std::set<std::string> ours = {"From", "To", "Cc", "Date", "Subject", "Reply-To", "In-Reply-To",
                                      "References", "Message-Id", "MIME-Version", "Content-Type",
                                      "Content-Transfer-Encoding"};
  std::size_t pos = 0;
  // An empty line would reach the second branch, since its first character reads as zero, and fail
  // there because an empty name is not in the set.
  while (pos < sent.header.size()) {
    const std::size_t end = sent.header.find("\r\n", pos);
    const std::string line = sent.header.substr(pos, end - pos);
    pos = end + 2;
    if (line[0] == ' ' || line[0] == '\t') {
      // A continuation of blanks alone could be taken for the empty line that ends the header.
      EXPECT_NE(line.find_first_not_of(" \t"), std::string::npos) << "blank continuation";
    } else {
      EXPECT_TRUE(ours.count(line.substr(0, line.find(':')))) << line;
    }
  }

  READ_WITH_PYTHON(parsed, paths);
  const Parsed& p = parsed[0];
  EXPECT_EQ(p.All("h:x-injected"), std::vector<std::string>{});
  EXPECT_EQ(p.All("h:bcc"), std::vector<std::string>{});
  // CR and LF come back as one blank each, so CR LF shows as two.
  EXPECT_EQ(p.One("h:in-reply-to"), "<p@example.jp>  X-Injected: in-reply-to");
  // A break before a blank leaves just that blank: the stretch after the address, CR LF, a blank
  // and CR LF, reads as 1 + 2 = 3 blanks, and the end as one.
  EXPECT_EQ(p.One("h:subject"), "Hello  Bcc: evil@example.com   X-Injected: fold ");
  // The body is whole and alone, so the empty line inside the account's address did not start the
  // body early.
  EXPECT_EQ(p.All("content"), std::vector<std::string>{"kept\n"});
}

// ---- Failures ---------------------------------------------------------------

TEST_F(OutgoingTextTest, FailuresSendNothingAndNameTheCause) {
  // The first file exists and the second does not: one missing attachment is enough to fail the
  // whole message.
  item.Attach = File("here.txt", "x") + u"|/nonexistent/derur/missing.bin";
  Sent sent = Send();
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, u"添付ﾌｧｲﾙが見つかりませんでした");

  // Without the attachments the message can be built, so the failure that follows comes from the
  // link and has its own text.
  item.Attach.reset();
  failSends = true;
  sent = Send();
  EXPECT_FALSE(sent.ok);
  EXPECT_EQ(sent.error, u"送信に失敗しました");
}

// ---- MakeMessageId ------------------------------------------------------------

TEST_F(OutgoingTextTest, MessageIdHasItsFormAndDiffersBetweenCallsOfOneSecond) {
  // The first 14 digits are the clock's time, 2000-01-01 09:00:00, followed by eight upper-case
  // hex digits and the address.
  const std::regex form(R"(<20000101090000\.[0-9A-F]{8}\.taro@example\.jp>)");
  std::set<WStr> seen;
  MailItem other;
  // All calls see the same second, so the hex digits alone must tell the ids apart. Switching
  // between two items checks that ids differ across items as well as within one.
  for (int i = 0; i < 1000; ++i) {
    const OptW id = MakeMessageId(i % 2 ? item : other, u"taro@example.jp", clock);
    ASSERT_TRUE(id);
    ASSERT_TRUE(std::regex_match(Utf8(*id), form)) << Utf8(*id);
    EXPECT_TRUE(seen.insert(*id).second) << Utf8(*id);
  }
  // Without an address, null or empty, there is nothing to build an id from, and the result is
  // null.
  EXPECT_EQ(MakeMessageId(item, std::nullopt, clock), std::nullopt);
  EXPECT_EQ(MakeMessageId(item, u"", clock), std::nullopt);
}

}  // namespace
}  // namespace derur

// Sending through the driver to the private Postfix, which delivers to the
// private Dovecot; what arrived is read back with Python's email package.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <thread>

#include <mime/date_format.h>
#include <mime/transmission_form.h>
#include <servers/test_servers.h>
#include <smtp/smtp_handler.h>
#include <tests/app/driver_world.h>
#include <tests/support/recording_link.h>
#include <text/code_page.h>
#include <text/utf8.h>

namespace derur {
namespace {

// Takes two digits at a time, so "4869" gives 0x48 and 0x69, "Hi". An odd last digit is dropped,
// and std::stoi throws on a pair that does not start with a hex digit.
std::string FromHex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// What the oracle read in one delivered message: "header Subject",
// "has Bcc", "text utf-8", "attachment data.bin", ... as UTF-8 or bytes.
using Facts = std::map<std::string, std::string>;

// Runs the Python script once for all files and parses its output, one fact per line as key, tab
// and hex value. The hex keeps line ends, tabs and NUL bytes in a value from breaking the line
// format.
std::vector<Facts> ReadMessages(const std::vector<std::string>& files) {
  std::vector<Facts> messages;
  std::string command = std::string("\"") + DERUR_PYTHON3 + "\" \"" + DERUR_APP_TEST_DIR + "/smtp_sent_oracle.py\"";
  for (const std::string& f : files) command += " \"" + f + "\"";
  FILE* pipe = ::popen(command.c_str(), "r");
  // An empty result is enough to report this: the callers look for particular messages or compare
  // the count.
  if (pipe == nullptr) return messages;
  std::string output;
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  // pclose waits for the script to end and gives its status, so it may come only after the pipe
  // was read to the end. A failed script fails the test together with its output.
  EXPECT_EQ(::pclose(pipe), 0) << command << "\n" << output;
  for (std::size_t pos = 0; pos < output.size();) {
    std::size_t end = output.find('\n', pos);
    if (end == std::string::npos) end = output.size();
    std::string_view line(output.data() + pos, end - pos);
    pos = end + 1;
    std::size_t tab = line.find('\t');
    if (tab == std::string_view::npos) continue;
    std::string key(line.substr(0, tab));
    // A "message" line opens the map that the following facts go into. Facts before the first such
    // line have no message to belong to and are dropped.
    if (key == "message") messages.emplace_back();
    if (!messages.empty()) messages.back()[key] = FromHex(line.substr(tab + 1));
  }
  return messages;
}

std::string Utf8(WView text) { return WideToUtf8(text); }

class SmtpServersTest : public ::testing::Test, public DriverWorld {
 protected:
  void SetUp() override {
    servers = test::LoadTestServers();
    // The skip leaves SetUp at once and the test body does not run, but TearDown still does. That
    // is why TearDown asks for servers.available again.
    if (!servers.available) GTEST_SKIP() << servers.problem;
    table[kSendBox].Name = u"[送信箱]";
    MailBox& a = box();
    // The server is addressed by tlsName and checked against caFile, so the certificate can be
    // verified; EveryWayOfLoggingIn looks for "verify: ok" in the log.
    a.SmtpServer = Utf8ToWide(servers.tlsName);
    a.SmtpPort = servers.smtpPort;
    a.MailAddress = Utf8ToWide(servers.user("alice")->address);
    a.UserName = u"Alice 有栖";
    a.SmtpAuth = 1;
    a.SmtpSSL = 1;
    a.SmtpSSLType = 4;
    settings.CAFile = Utf8ToWide(servers.caFile);
    settings.SocLog = 1;
    driver->SetHandlers(SessionHandlers{&handler, &handler, &smtp});
    driver->ShownBox = kSendBox;
    // Cleared before as well as after a test, because a run that was cut short may have left mail
    // behind and Arrived compares exact counts.
    for (const char* user : {"alice", "bob", "carol"}) ASSERT_TRUE(test::ClearMaildir(servers, user));
  }
  void TearDown() override {
    if (servers.available)
      for (const char* user : {"alice", "bob", "carol"}) test::ClearMaildir(servers, user);
  }

  WStr Address(const char* user) const { return Utf8ToWide(servers.user(user)->address); }
  // A marked item of the account; body is plain text, stored in transmission form.
  ItemPtr Item(WView subject, WView body) {
    auto item = std::make_shared<MailItem>();
    item->No = table[kSendBox].ItemCnt() + 1;
    item->MailBoxName = u"main";
    item->To = Address("bob");
    item->Subject = WStr(subject);
    item->Body = ToTransmissionForm(SystemCodePage::ToNarrow(body));
    item->Mark = item->Status = kMarkSend;
    table[kSendBox].Items.push_back(item);
    return item;
  }
  // One session from first on; the error text shown, or empty.
  WStr Send(const ItemPtr& first, int afterSendStep = kSmtpWaitSentMore) {
    messages.clear();
    if (driver->StartSend(first, afterSendStep) == 1) {
      EXPECT_TRUE(RunToEnd());
    }
    return messages.requests().empty() ? WStr() : messages.requests().back().text;
  }
  // The user's messages once n have arrived (Postfix delivers after it
  // accepted the text), read by the oracle.
  std::vector<Facts> Arrived(const char* user, std::size_t n) {
    std::vector<std::string> files;
    // Polled: Postfix tells nobody; the bound only stops a queue that hangs.
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      files = test::MaildirMessages(servers, user);
      if (files.size() >= n || std::chrono::steady_clock::now() > bound) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(files.size(), n) << user;
    return ReadMessages(files);
  }
  static const Facts* ById(const std::vector<Facts>& all, const OptW& id) {
    for (const Facts& f : all) {
      auto it = f.find("header Message-Id");
      if (id && it != f.end() && it->second == Utf8(*id)) return &f;
    }
    return nullptr;
  }
  std::string Dir() const { return dir.path(); }

  // The order matters: dates refers to dateSettings, and smtp is built from rows and dates, so
  // those have to be constructed first.
  test::TestServers servers;
  DateSettings dateSettings;
  DateCodec dates{clock, dateSettings};
  RecordingRows rows;
  SmtpHandler smtp{table, rows, OutgoingContext{settings, dates, clock, fs},
                   SendBoxSaver(fs, dir.path(), table)};
};

// In SMTP a line with a single dot ends the text, so the sender doubles a leading dot and the
// receiver removes one. The three lines cover a dot before text, a dot alone and two dots; each
// must arrive unchanged.
const WStr kDotLines = u"\r\n.先頭がドットの行\r\n.\r\n..二つ\r\n";

TEST_F(SmtpServersTest, JapaneseItemsAttachmentsAndEveryListOnOneConnection) {
  box().MyAddr2Bcc = 1;  // BccAddr empty: alice's own address gets a copy
  // ISO-2022-JP, 7bit, a reply with Cc.
  WStr iso = u"こんにちは、ボブさん。\r\n日本語の本文です。" + kDotLines + u"以上\r\n";
  ItemPtr reply = Item(u"Re: 日本語の件名（全角）", iso);
  reply->To = u"ボブ <" + Address("bob") + u">";
  reply->Cc = Address("carol");
  reply->InReplyTo = u"<orig.1@example.test>";
  reply->References = u"<root.0@example.test> <orig.1@example.test>";
  // UTF-8 in base64, Bcc only for carol.
  WStr utf8Text = u"UTF-8 の本文 ① 髙 é" + kDotLines;
  ItemPtr utf8 = Item(u"UTF-8 の件名 ① 髙", u"");
  utf8->HeadCharset = u"UTF-8";
  utf8->HeadEncoding = 2;
  utf8->BodyCharset = u"UTF-8";
  utf8->BodyEncoding = 2;
  // Item was called with an empty body and the real one is set here straight from UTF-8, because
  // the way through the system code page would lose characters such as é.
  utf8->Body = ToTransmissionForm(WideToUtf8(utf8Text));
  utf8->Bcc = Address("carol");
  // Characters only CP932 has, as Shift_JIS in quoted-printable.
  WStr sjisText = u"丸数字① と 髙 と ﾊﾝｶｸｶﾅ" + kDotLines;
  ItemPtr sjis = Item(u"CP932 だけの文字 ① 髙", sjisText);
  sjis->HeadCharset = u"Shift_JIS";
  sjis->HeadEncoding = 3;
  sjis->BodyCharset = u"Shift_JIS";
  sjis->BodyEncoding = 3;
  // Two attachments, one of them binary with NUL bytes.
  std::string binary;
  // 3 * 256 = 768 bytes, each byte value three times, so NUL, CR, LF and the dot are all in the
  // attachment.
  for (int i = 0; i < 3 * 256; ++i) binary += static_cast<char>(i % 256);
  std::string note = SystemCodePage::ToNarrow(u"添付の資料です。\r\n");
  ASSERT_TRUE(fs.writeAtomic(Dir() + "data.bin", binary));
  ASSERT_TRUE(fs.writeAtomic(Dir() + "資料.txt", note));
  ItemPtr attached = Item(u"添付が二つ", u"添付を二つ付けました。\r\n");
  attached->Attach = Utf8ToWide(Dir() + "data.bin|" + Dir() + "資料.txt");

  // Only the reply is passed in; the other three are picked up from the send box because Send
  // defaults to kSmtpWaitSentMore.
  EXPECT_EQ(Send(reply), u"");
  for (const ItemPtr& i : {reply, utf8, sjis, attached}) {
    EXPECT_EQ(i->Status, kStateSent) << i->No;
    EXPECT_EQ(i->Mark, kStateSent) << i->No;
  }
  // One connection: one greeting, one login, four transactions.
  std::string log = Log();
  auto count = [&](const std::string& s) {
    int n = 0;
    for (std::size_t p = 0; (p = log.find(s, p)) != std::string::npos; p += s.size()) ++n;
    return n;
  };
  EXPECT_EQ(count("\r\n220 mail.example.test ESMTP test\r\n"), 1) << log;
  EXPECT_EQ(count("\r\nSTARTTLS\r\n"), 1);
  EXPECT_EQ(count("\r\nAUTH CRAM-MD5\r\n"), 1);
  EXPECT_EQ(count("\r\nMAIL FROM:<alice@example.test>\r\n"), 4);
  EXPECT_EQ(count("\r\nQUIT\r\n"), 1);
  EXPECT_EQ(log.find("alice-secret"), std::string::npos);
  // AutoSave wrote the send box with the marks.
  std::string saved = dir.Read("SendBox.dat");
  EXPECT_EQ(saved.find("X-Status: 6"), std::string::npos) << saved.substr(0, 600);
  EXPECT_NE(saved.find("X-Status: 5"), std::string::npos) << saved.substr(0, 600);

  // Bob is the recipient of all 4. Carol gets 2, the reply by Cc and the UTF-8 item by Bcc. Alice
  // gets a copy of all 4 through MyAddr2Bcc.
  std::vector<Facts> bob = Arrived("bob", 4), carol = Arrived("carol", 2), alice = Arrived("alice", 4);
  for (const auto* box : {&bob, &carol, &alice})
    for (const Facts& f : *box) EXPECT_EQ(f.count("has Bcc"), 0u) << "a Bcc header went out";
  ASSERT_NE(ById(carol, reply->MessageId), nullptr) << "Cc";
  ASSERT_NE(ById(carol, utf8->MessageId), nullptr) << "Bcc";
  for (const ItemPtr& i : {reply, utf8, sjis, attached}) EXPECT_NE(ById(alice, i->MessageId), nullptr) << "own copy";

  struct Expect {
    ItemPtr item;
    std::string charset;
    WStr text;
  };
  const Expect expects[] = {
      {reply, "iso-2022-jp", iso},
      {utf8, "utf-8", utf8Text},
      {sjis, "shift_jis", sjisText},
      // The multipart builder ends the text part with one more line end.
      {attached, "iso-2022-jp", u"添付を二つ付けました。\r\n\r\n"},
  };
  for (const Expect& e : expects) {
    const Facts* f = ById(bob, e.item->MessageId);
    ASSERT_NE(f, nullptr) << e.item->No;
    auto is = [&](const std::string& key, const std::string& want) {
      auto it = f->find(key);
      EXPECT_TRUE(it != f->end() && it->second == want)
          << e.item->No << " " << key << ": " << (it == f->end() ? "(none)" : it->second) << " want " << want;
    };
    is("header Subject", Utf8(*e.item->Subject));
    is("header From", "Alice 有栖 <alice@example.test>");
    is("header To", Utf8(*e.item->To));
    std::string text = Utf8(e.text);
    // The oracle gives text with bare LF, so the expected text is brought to the same form. Each
    // pass removes one CR, so the loop ends.
    for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, "\n");
    is("text " + e.charset, text);
  }
  // The loop above has already stopped the test if one of these items was missing from bob, so the
  // pointer is not null here.
  const Facts& r = *ById(bob, reply->MessageId);
  EXPECT_EQ(r.at("header Cc"), "carol@example.test");
  EXPECT_EQ(r.at("header In-Reply-To"), "<orig.1@example.test>");
  EXPECT_EQ(r.at("header References"), "<root.0@example.test> <orig.1@example.test>");
  const Facts& a = *ById(bob, attached->MessageId);
  ASSERT_EQ(a.count("attachment data.bin"), 1u);
  EXPECT_EQ(a.at("attachment data.bin"), binary);
  ASSERT_EQ(a.count("attachment 資料.txt"), 1u);
  EXPECT_EQ(a.at("attachment 資料.txt"), note);
}

TEST_F(SmtpServersTest, EightBitBodiesAndLongLinesArriveIntact) {
  const WStr longJapanese = WStr(700, u'長') + u"\r\n";   // over 998 bytes in every charset
  const WStr longAscii = u"." + WStr(2500, u'x') + u"\r\n";
  struct Case {
    const char* name;
    OptW charset;  // the item's; else the setting, ISO-2022-JP 7bit
    int encoding;
    WStr text;
    std::string cte;
    bool eightBitMime;  // MAIL FROM says BODY=8BITMIME
  };
  const Case cases[] = {
      {"UTF-8, 8bit", u"UTF-8", 1, u"八ビットの本文 ①\r\n", "8bit", true},
      {"UTF-8, 8bit, a long line", u"UTF-8", 1, longJapanese, "quoted-printable", true},
      {"ISO-2022-JP, a long line", std::nullopt, 0, longJapanese, "quoted-printable", false},
      {"US-ASCII, a long line that begins with a dot", u"US-ASCII", 0, longAscii, "quoted-printable", false},
  };
  std::vector<ItemPtr> items;
  for (const Case& c : cases) {
    ItemPtr item = Item(Utf8ToWide(c.name), c.text);
    if (c.charset) {
      item->BodyCharset = c.charset;
      item->BodyEncoding = c.encoding;
      if (*c.charset == u"UTF-8") item->Body = ToTransmissionForm(WideToUtf8(c.text));
    }
    items.push_back(item);
  }
  EXPECT_EQ(Send(items[0]), u"");
  std::string log = Log();
  std::size_t at = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    EXPECT_EQ(items[i]->Status, kStateSent) << cases[i].name;
    // The MAIL FROM lines in the log are the items' in order.
    at = log.find("\r\nMAIL FROM:", at);
    ASSERT_NE(at, std::string::npos) << cases[i].name;
    at += 2;
    std::string line = log.substr(at, log.find("\r\n", at) - at);
    EXPECT_EQ(line, std::string("MAIL FROM:<alice@example.test>") + (cases[i].eightBitMime ? " BODY=8BITMIME" : ""))
        << cases[i].name;
  }
  std::vector<Facts> bob = Arrived("bob", items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    const Case& c = cases[i];
    const Facts* f = ById(bob, items[i]->MessageId);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(f->at("header Content-Transfer-Encoding"), c.cte) << c.name;
    std::string want = Utf8(c.text);
    for (std::size_t p; (p = want.find("\r\n")) != std::string::npos;) want.replace(p, 2, "\n");
    std::string charset = c.charset ? Utf8(*c.charset) : "iso-2022-jp";
    for (char& ch : charset) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    auto text = f->find("text " + charset);
    ASSERT_NE(text, f->end()) << c.name;
    EXPECT_TRUE(text->second == want) << c.name << ": " << text->second.substr(0, 80);
  }
}

TEST_F(SmtpServersTest, EveryWayOfLoggingIn) {
  struct Case {
    const char* name;
    int ssl, type, authType;
    bool implicitPort;
    const char16_t* shown;  // what the log shows of the login
  };
  const Case cases[] = {
      {"STARTTLS, automatic (CRAM-MD5)", 1, 4, 0, false, u"AUTH CRAM-MD5"},
      {"STARTTLS, CRAM-MD5", 1, 4, 1, false, u"AUTH CRAM-MD5"},
      {"STARTTLS, LOGIN", 1, 4, 2, false, u"ﾕｰｻﾞ名送信"},
      {"STARTTLS, PLAIN", 1, 4, 3, false, u"AUTH PLAIN ****"},
      {"implicit TLS, PLAIN", 1, 0, 3, true, u"AUTH PLAIN ****"},
      // A stored type out of range counts as automatic, never as plain.
      {"implicit TLS, type -1, PLAIN", 1, -1, 3, true, u"AUTH PLAIN ****"},
      {"implicit TLS, type 9, PLAIN", 1, 9, 3, true, u"AUTH PLAIN ****"},
      {"plaintext, LOGIN", 0, 0, 2, false, u"ﾕｰｻﾞ名送信"},
  };
  std::size_t sent = 0;
  for (const Case& c : cases) {
    box().SmtpSSL = c.ssl;
    box().SmtpSSLType = c.type;
    box().SmtpAuthType = c.authType;
    box().SmtpPort = c.implicitPort ? servers.smtpsPort : servers.smtpPort;
    dir.Write("Dudo.log", "");
    ItemPtr item = Item(u"login", Utf8ToWide(c.name));
    EXPECT_EQ(Send(item), u"") << c.name;
    EXPECT_EQ(item->Status, kStateSent) << c.name;
    std::string log = Log();
    EXPECT_NE(log.find(SystemCodePage::ToNarrow(c.shown)), std::string::npos) << c.name << "\n" << log;
    EXPECT_NE(log.find("235 2.7.0 Authentication successful"), std::string::npos) << c.name << "\n" << log;
    if (c.ssl) {
      EXPECT_NE(log.find("verify: ok"), std::string::npos) << c.name;
    }
    EXPECT_EQ(log.find("alice-secret"), std::string::npos) << c.name;
    ++sent;
  }
  std::vector<Facts> bob = Arrived("bob", sent);
  EXPECT_EQ(bob.size(), sent);
}

TEST_F(SmtpServersTest, RejectionsGiveTheTextWithTheServersReply) {
  struct Case {
    const char* name;
    // Changes either the account or the second item, just before the session. Settings of the
    // account hit the first item already, a change to second lets the first one through.
    std::function<void(SmtpServersTest&, MailItem& second)> setup;
    bool firstGoes;  // the first item of the connection is sent before the failure
    WStr error;      // the beginning of the text
  };
  const Case cases[] = {
      {"wrong password", [](SmtpServersTest& t, MailItem&) { t.box().Pass = u"not-the-password"; }, false,
       u"SMTPｻｰﾊﾞのﾛｸﾞｲﾝに失敗しました\n\n535 5.7.8"},
      {"rejected sender", [](SmtpServersTest& t, MailItem&) { t.box().MailAddress = u"x@-bad-.test"; }, false,
       u"MAIL FROMに失敗しました\n送信元ﾒｰﾙｱﾄﾞﾚｽが正しく設定されているか確認してください\n\n501 5.1.7"},
      {"rejected recipient", [](SmtpServersTest&, MailItem& second) { second.To = u"nobody@example.test"; }, true,
       u"RCPT TOに失敗しました\n送信先ﾒｰﾙｱﾄﾞﾚｽが正しく設定されているか確認してください\n\n550 5.1.1"},
      {"over the size limit",
       [](SmtpServersTest&, MailItem& second) {
         second.BodyCharset = u"US-ASCII";
         std::string body;
         while (body.size() < (3u << 20)) body += std::string(76, 'x') + "\r\n";
         second.Body = std::move(body);
       },
       true, u"ﾒｰﾙ送信に失敗しました\n\n552 5.3.4"},
  };
  for (const Case& c : cases) {
    // Undoes what the setup of an earlier case did to the account; otherwise the wrong password
    // would also fail the cases after it.
    box().Pass = Utf8ToWide(servers.user("alice")->password);
    box().MailAddress = Address("alice");
    table[kSendBox].Items.clear();
    ItemPtr first = Item(u"first", u"goes"), second = Item(u"second", u"fails");
    c.setup(*this, *second);
    WStr error = Send(first);
    // The expected text is only a beginning, because the rest of the server's reply is left open.
    // rfind with start 0 matches nowhere but at the front.
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << WideToUtf8(error);
    EXPECT_EQ(messages.requests().back().caption, u"ｴﾗｰ - [送信箱]") << c.name;
    if (c.firstGoes) {
      EXPECT_EQ(first->Status, kStateSent) << c.name;
      EXPECT_EQ(second->Status, kStateSendFailed) << c.name;
    } else {
      EXPECT_EQ(first->Status, kStateSendFailed) << c.name;
      // A failure at the login or at MAIL FROM ends the session with the first item, so the second
      // was never tried and keeps its mark.
      EXPECT_EQ(second->Status, kMarkSend) << c.name;
    }
  }
  // The log is not emptied between the cases, so this covers the failed login as well as the
  // sessions after it.
  EXPECT_EQ(Log().find("not-the-password"), std::string::npos);
  // Only the first items of the last two cases arrived.
  EXPECT_EQ(Arrived("bob", 2).size(), 2u);
}

}  // namespace
}  // namespace derur

// Sending through the real driver to the fault server: what a drop, a
// silent server or one that stops reading leaves on the items.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <app/timers.h>
#include <mime/date_format.h>
#include <mime/transfer_encoding.h>
#include <smtp/smtp_handler.h>
#include <tests/app/driver_world.h>
#include <tests/support/fault_server.h>
#include <tests/support/recording_link.h>
#include <text/utf8.h>

namespace derur {
namespace {

using test::FaultScript;
using test::FaultServer;
using test::FaultServerOptions;

// Lets a test shorten the socket's bound of a send, which the driver sets
// from TimeoutInterval (a minute at least) whenever data arrives.
class ShortSendBound : public SendLineHandler {
 public:
  // Both arguments are kept as references and must outlive this object. The fixture below ensures
  // it by declaring the SmtpHandler before the wrapper.
  ShortSendBound(SmtpHandler& inner, SocketSession& socket) : inner_(inner), socket_(socket) {}
  void Begin() override { inner_.Begin(); }
  bool Prepare(MailBox& account, ItemPtr item, int afterSendStep, WStr& error) override {
    return inner_.Prepare(account, std::move(item), afterSendStep, error);
  }
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) override {
    // The driver has already set its own bound for the arriving data, so this one replaces it. It
    // must come before the inner call, because that call does the sending the bound is meant for.
    if (boundMs > 0) socket_.SetTimeoutMs(boundMs);
    return inner_.OnLine(link, line, error, box, shown);
  }
  // Milliseconds; 0 leaves the driver's bound in place.
  int boundMs = 0;

 private:
  SmtpHandler& inner_;
  SocketSession& socket_;
};

class SmtpFaultTest : public ::testing::Test, public DriverWorld {
 public:
  SmtpFaultTest() {
    table[kSendBox].Name = u"[送信箱]";
    box().SmtpServer = u"127.0.0.1";
    box().MailAddress = u"alice@example.test";
    driver->SetHandlers(SessionHandlers{&handler, &handler, &bounded});
    driver->ShownBox = kSendBox;
  }
  ItemPtr Item(int no) {
    auto item = std::make_shared<MailItem>();
    item->No = no;
    item->MailBoxName = u"main";
    item->To = u"bob@example.test";
    item->Subject = u"item " + Utf8ToWide(std::to_string(no));
    item->Body = "Hello.\r\n";
    item->Mark = item->Status = kMarkSend;
    table[kSendBox].Items.push_back(item);
    return item;
  }
  // The number of lines the message text of item takes, its "." included.
  int TextLines(const MailItem& item) {
    RecordingLink link;
    MailItem copy = item;
    WStr error;
    EXPECT_TRUE(SendMessageText(link, box(), copy, ctx, BodyTransport::SevenBit, error)) << WideToUtf8(error);
    std::string all;
    for (const std::string& s : link.sent) all += s;
    int lines = 0;
    for (std::size_t pos = 0; (pos = all.find("\r\n", pos)) != std::string::npos; pos += 2) ++lines;
    return lines;
  }
  // One accepted transaction of item, as the server sees it.
  void Transaction(FaultScript& script, const MailItem& item) {
    script.expect("RSET").send("250 reset\r\n");
    script.expect("MAIL FROM:<alice@example.test>").send("250 ok\r\n");
    script.expect("RCPT TO:<bob@example.test>").send("250 ok\r\n");
    script.expect("DATA").send("354 go ahead\r\n");
    for (int i = TextLines(item); i > 0; --i) script.readLine();
    script.send("250 queued\r\n");
  }
  WStr ErrorShown() const { return messages.requests().empty() ? WStr() : messages.requests().back().text; }
  // Sends item, the last of its account, to the server and runs the session to its end.
  void SendToTheEnd(FaultServer& server, const ItemPtr& item) {
    box().SmtpPort = server.port();
    ASSERT_EQ(driver->StartSend(item, kSmtpWaitSentLast), 1) << WideToUtf8(ErrorShown());
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(server.finish()) << server.failure();
  }

  // The order of these members matters, since each is built from ones above it: dates from
  // dateSettings, ctx from dates, smtp from rows and ctx, bounded from smtp.
  DateSettings dateSettings;
  DateCodec dates{clock, dateSettings};
  OutgoingContext ctx{settings, dates, clock, fs};
  RecordingRows rows;
  SmtpHandler smtp{table, rows, ctx, nullptr};
  ShortSendBound bounded{smtp, socket};
};

TEST_F(SmtpFaultTest, AnEndInTheThirdTransactionMarksOnlyTheThirdItem) {
  struct Case {
    const char* name;
    // Appends the rest of the third transaction, from DATA on, to a script that has already
    // accepted its RCPT TO.
    std::function<void(FaultScript&, SmtpFaultTest&, const MailItem&)> end;
    bool silent;  // the virtual time-out ends it
    WStr error;
  };
  const Case cases[] = {
      {"a close after DATA",
       [](FaultScript& s, SmtpFaultTest&, const MailItem&) { s.expect("DATA").close(); }, false,
       u"ｻｰﾊﾞから切断しました"},
      {"a close after the text",
       [](FaultScript& s, SmtpFaultTest& t, const MailItem& item) {
         s.expect("DATA").send("354 go ahead\r\n");
         for (int i = t.TextLines(item); i > 0; --i) s.readLine();
         s.close();
       },
       false, u"ｻｰﾊﾞから切断しました"},
      {"silence after the text",
       [](FaultScript& s, SmtpFaultTest& t, const MailItem& item) {
         s.expect("DATA").send("354 go ahead\r\n");
         for (int i = t.TextLines(item); i > 0; --i) s.readLine();
         s.waitForClose(10000);
       },
       true, u"ﾀｲﾑｱｳﾄしました"},
  };
  for (const Case& c : cases) {
    table[kSendBox].Items.clear();
    ItemPtr first = Item(1), second = Item(2), third = Item(3);
    messages.clear();
    FaultScript script;
    script.send("220 fault ESMTP\r\n").expect("HELO example.test").send("250 hello\r\n");
    Transaction(script, *first);
    Transaction(script, *second);
    script.expect("RSET").send("250 reset\r\n");
    script.expect("MAIL FROM:<alice@example.test>").send("250 ok\r\n");
    script.expect("RCPT TO:<bob@example.test>").send("250 ok\r\n");
    c.end(script, *this, *third);
    FaultServer server{std::move(script)};
    box().SmtpPort = server.port();
    // Only the first item is handed over. With kSmtpWaitSentMore the session goes on to the other
    // marked items of the send box by itself, over the same connection.
    ASSERT_EQ(driver->StartSend(first, kSmtpWaitSentMore), 1) << c.name;
    if (c.silent) {
      // Until the third text is in; then only the time-out can end it.
      ASSERT_TRUE(RunUntil([&] {
        std::vector<std::string> got = server.received();
        // Each text ends with a line holding a single dot, and no body here has such a line, so
        // three of them mean that the third text is in.
        return std::count(got.begin(), got.end(), ".") == 3;
      })) << c.name;
      EXPECT_TRUE(driver->SessionExists()) << c.name;
      loop.runFor(60'000);
    }
    ASSERT_TRUE(RunToEnd()) << c.name;
    EXPECT_TRUE(server.finish()) << c.name << ": " << server.failure();
    EXPECT_EQ(ErrorShown(), c.error) << c.name;
    EXPECT_EQ(messages.requests().back().caption, u"ｴﾗｰ - [送信箱]") << c.name;
    EXPECT_EQ(first->Status, kStateSent) << c.name;
    EXPECT_EQ(first->Mark, kStateSent) << c.name;
    EXPECT_EQ(second->Status, kStateSent) << c.name;
    // A drop fails the item even when its text never went out, as in the close after DATA. An exit
    // at that same point leaves the item marked instead, as a later test shows.
    EXPECT_EQ(third->Status, kStateSendFailed) << c.name;
    EXPECT_EQ(third->Mark, kStateSendFailed) << c.name;
  }
}

TEST_F(SmtpFaultTest, AServerThatStopsReadingDuringTheTextDoesNotHoldTheSession) {
  ItemPtr item = Item(1);
  // Sent as it is: the text is far larger than both sides' buffers.
  item->BodyCharset = u"US-ASCII";
  item->BodyEncoding = 0;
  // 998 characters plus CR LF make 1000 bytes, the longest line that mail allows. The loop below
  // stops after 33,555 of them, at 33,555,000 bytes, just past 32 MiB (33,554,432).
  std::string line(998, 'z');
  line += "\r\n";
  std::string body;
  body.reserve(32u << 20);
  while (body.size() < (32u << 20)) body += line;
  item->Body = std::move(body);
  FaultServerOptions options;
  // A small receive buffer on the server fills soon after it stops reading, so the driver's send
  // really gets stuck.
  options.receiveBuffer = 4096;
  options.timeoutMs = 60'000;
  FaultScript script;
  script.send("220 fault\r\n").expect("HELO example.test").send("250 hello\r\n");
  script.expect("RSET").send("250 reset\r\n");
  script.expect("MAIL FROM:<alice@example.test>").send("250 ok\r\n");
  script.expect("RCPT TO:<bob@example.test>").send("250 ok\r\n");
  script.expect("DATA").send("354 go ahead\r\n").stopReading(60'000);
  FaultServer server{std::move(script), options};
  box().SmtpPort = server.port();
  // The stuck send is bounded in real time, which the virtual clock cannot shorten. Without this
  // the test would wait for the driver's own bound of a minute or more.
  bounded.boundMs = 300;
  ASSERT_EQ(driver->StartSend(item, kSmtpWaitSentLast), 1);
  ASSERT_TRUE(RunToEnd());
  // The server never learns of the close: the FIN waits behind the unread text.
  EXPECT_EQ(ErrorShown(), u"送信に失敗しました");
  EXPECT_EQ(item->Status, kStateSendFailed);
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"redraw 1"}));
  EXPECT_FALSE(driver->SessionExists());
}

TEST_F(SmtpFaultTest, AnExitAfterTheTextFailsTheItemButBeforeItLeavesItMarked) {
  for (bool textSent : {false, true}) {
    table[kSendBox].Items.clear();
    ItemPtr item = Item(1);
    view.clear();
    FaultScript script;
    script.send("220 fault\r\n").expect("HELO example.test").send("250 hello\r\n");
    script.expect("RSET").send("250 reset\r\n");
    script.expect("MAIL FROM:<alice@example.test>").send("250 ok\r\n");
    script.expect("RCPT TO:<bob@example.test>").send("250 ok\r\n");
    script.expect("DATA");
    if (textSent) {
      script.send("354 go ahead\r\n");
      for (int i = TextLines(*item); i > 0; --i) script.readLine();
    }
    // No reply: the program exits meanwhile.
    script.expect("RSET").expect("QUIT").waitForClose();
    FaultServer server{std::move(script)};
    box().SmtpPort = server.port();
    ASSERT_EQ(driver->StartSend(item, kSmtpWaitSentLast), 1);
    ASSERT_TRUE(RunUntil([&] {
      std::vector<std::string> got = server.received();
      // The last line received tells that the driver is now waiting for a reply: to the text when
      // it is ".", to the command when it is "DATA".
      return !got.empty() && got.back() == (textSent ? "." : "DATA");
    })) << textSent;
    driver->EndForExit();
    EXPECT_TRUE(server.finish()) << textSent << ": " << server.failure();
    // Once the text is out the server may have taken the mail, so the item may not stay marked as
    // if it were unsent. Before that nothing was delivered and the mark survives the exit.
    int state = textSent ? kStateSendFailed : kMarkSend;
    EXPECT_EQ(item->Status, state) << textSent;
    EXPECT_EQ(item->Mark, state) << textSent;
    EXPECT_EQ(view.count(ViewEvent::Kind::ListRows), textSent ? 1 : 0) << textSent;
    EXPECT_TRUE(messages.requests().empty());
  }
}

// After QUIT one reply line is read and the connection closed, however
// much more the server sends: nothing of it reaches the log.
TEST_F(SmtpFaultTest, OneLineIsTakenAfterQuit) {
  settings.SocLog = 1;
  ItemPtr item = Item(1);
  std::string more;
  for (int i = 0; i < 1000; ++i) more += "250 more\r\n";
  FaultScript script;
  script.send("220 fault\r\n").expect("HELO example.test").send("250 hello\r\n");
  Transaction(script, *item);
  script.expect("QUIT").send("221 bye\r\n").flood(more, 10000);
  FaultServer server{std::move(script)};
  ASSERT_NO_FATAL_FAILURE(SendToTheEnd(server, item));
  EXPECT_EQ(ErrorShown(), u"");
  EXPECT_EQ(item->Status, kStateSent);
  const std::string log = Log();
  EXPECT_NE(log.find("221 bye\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("250 more"), std::string::npos);
}

TEST_F(SmtpFaultTest, PlaintextAfterTheStartTlsReplyIsRefused) {
  ItemPtr item = Item(1);
  box().SmtpSSL = 1;
  box().SmtpSSLType = 4;
  // The STARTTLS reply and the injected line leave in one send, so both arrive unencrypted. The
  // error must quote the reply, and the item ends as failed because its session broke off.
  FaultServer server{FaultScript()
                         .send("220 fault\r\n")
                         .expect("EHLO example.test")
                         .send("250-fault\r\n250 STARTTLS\r\n")
                         .expect("STARTTLS")
                         .send("220 go ahead\r\n250 injected\r\n")
                         .expect("QUIT")
                         .waitForClose()};
  box().SmtpPort = server.port();
  ASSERT_EQ(driver->StartSend(item, kSmtpWaitSentLast), 1);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_EQ(ErrorShown(), u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n220 go ahead");
  EXPECT_EQ(item->Status, kStateSendFailed);
}

// The dialogue up to the reply to MAIL FROM, as HELO gives it.
FaultScript& UpToSender(FaultScript& script) {
  script.send("220 fault ESMTP\r\n").expect("HELO example.test").send("250 hello\r\n");
  script.expect("RSET").send("250 reset\r\n");
  return script.expect("MAIL FROM:<alice@example.test>").send("250 ok\r\n");
}

bool AnyStartsWith(const std::vector<std::string>& lines, std::string_view prefix) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.starts_with(prefix); });
}

TEST_F(SmtpFaultTest, APasswordGoesInPlaintextOnlyWithAMechanismTheServerAnnounced) {
  struct Case {
    const char* name;
    int authType;
    std::string ehloReply;
    WStr error;  // empty: the login goes on
    bool implicitTls = false;
  };
  const Case cases[] = {
      {"LOGIN chosen, no AUTH at all", 2, "250-fault\r\n250 SIZE 1000000\r\n",
       u"ｻｰﾊﾞがAUTH LOGINに対応していません\n暗号化されていない接続ではﾊﾟｽﾜｰﾄﾞを送信しません"},
      {"PLAIN chosen, no AUTH at all", 3, "250-fault\r\n250 SIZE 1000000\r\n",
       u"ｻｰﾊﾞがAUTH PLAINに対応していません\n暗号化されていない接続ではﾊﾟｽﾜｰﾄﾞを送信しません"},
      {"PLAIN chosen, CRAM-MD5 and LOGIN announced", 3, "250-fault\r\n250 AUTH CRAM-MD5 LOGIN\r\n",
       u"ｻｰﾊﾞがAUTH PLAINに対応していません\n暗号化されていない接続ではﾊﾟｽﾜｰﾄﾞを送信しません"},
      {"PLAIN chosen and announced", 3, "250-fault\r\n250 AUTH PLAIN\r\n", u""},
      {"PLAIN chosen, no AUTH at all, over TLS", 3, "250-fault\r\n250 SIZE 1000000\r\n", u"", true},
  };
  for (const Case& c : cases) {
    table[kSendBox].Items.clear();
    ItemPtr item = Item(1);
    messages.clear();
    box().SmtpAuth = 1;
    box().SmtpAuthType = c.authType;
    box().SmtpSSL = c.implicitTls ? 1 : 0;
    box().SmtpSSLType = 0;
    settings.CAFile = Utf8ToWide(test::TestCerts().caFile);
    FaultScript script;
    script.send("220 fault ESMTP\r\n").expect("EHLO example.test").send(c.ehloReply);
    if (c.error.empty()) {
      script.expectPrefix("AUTH PLAIN ").send("235 ok\r\n");
      Transaction(script, *item);
      script.expect("QUIT").send("221 bye\r\n").close();
    } else {
      script.expect("QUIT").waitForClose();
    }
    FaultServerOptions options;
    options.implicitTls = c.implicitTls;
    FaultServer server{std::move(script), options};
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(SendToTheEnd(server, item));
    EXPECT_EQ(ErrorShown(), c.error) << c.name;
    EXPECT_EQ(item->Status, c.error.empty() ? kStateSent : kStateSendFailed) << c.name;
    if (!c.error.empty()) {
      EXPECT_FALSE(AnyStartsWith(server.received(), "AUTH")) << c.name;
      EXPECT_FALSE(AnyStartsWith(server.received(), Base64Encode("alice-secret"))) << c.name;
    }
  }
}

TEST_F(SmtpFaultTest, AnAddressThatWouldCarryParametersNeverReachesTheServer) {
  ItemPtr item = Item(1);
  item->To = u"bob@example.test>NOTIFY=NEVER";
  FaultScript script;
  UpToSender(script).expect("QUIT").waitForClose();
  FaultServer server{std::move(script)};
  ASSERT_NO_FATAL_FAILURE(SendToTheEnd(server, item));
  EXPECT_EQ(ErrorShown(), u"送信先ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています");
  EXPECT_FALSE(AnyStartsWith(server.received(), "RCPT"));
  EXPECT_EQ(item->Status, kStateSendFailed);
}

TEST_F(SmtpFaultTest, AReplyCodeOfTwoDigitsIsNoSuccess) {
  ItemPtr item = Item(1);
  FaultScript script;
  UpToSender(script).expect("RCPT TO:<bob@example.test>").send("250 ok\r\n");
  script.expect("DATA").send("354 go ahead\r\n");
  for (int i = TextLines(*item); i > 0; --i) script.readLine();
  script.send("25 queued\r\n").expect("QUIT").waitForClose();
  FaultServer server{std::move(script)};
  ASSERT_NO_FATAL_FAILURE(SendToTheEnd(server, item));
  EXPECT_EQ(ErrorShown(), u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n25 queued");
  EXPECT_EQ(item->Status, kStateSendFailed);
}

TEST_F(SmtpFaultTest, WithoutEightBitMimeTheTextIsSevenBitInLinesOf998AtMost) {
  settings.ESMTP = 1;
  ItemPtr item = Item(1);
  item->BodyCharset = u"UTF-8";
  item->BodyEncoding = 1;
  item->Body = "\xE6\x97\xA5\xE6\x9C\xAC " + std::string(3000, 'x') + "\r\n..dot\r\n";
  FaultScript script;
  script.send("220 fault ESMTP\r\n").expect("EHLO example.test");
  script.send("250-fault\r\n250-SIZE 1000000\r\n250 PIPELINING\r\n");
  script.expect("RSET").send("250 reset\r\n");
  script.expect("MAIL FROM:<alice@example.test>").send("250 ok\r\n");
  script.expect("RCPT TO:<bob@example.test>").send("250 ok\r\n");
  script.expect("DATA").send("354 go ahead\r\n");
  for (int i = TextLines(*item); i > 0; --i) script.readLine();
  script.send("250 queued\r\n").expect("QUIT").send("221 bye\r\n").close();
  FaultServer server{std::move(script)};
  ASSERT_NO_FATAL_FAILURE(SendToTheEnd(server, item));
  EXPECT_EQ(ErrorShown(), u"");
  EXPECT_EQ(item->Status, kStateSent);
  const std::vector<std::string> got = server.received();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), "QUIT") << "the whole text was read";
  EXPECT_TRUE(std::find(got.begin(), got.end(), "Content-Transfer-Encoding: quoted-printable") != got.end());
  for (const std::string& line : got) {
    EXPECT_LE(line.size(), 998u) << line.substr(0, 40);
    EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) { return (c & 0x80) != 0; })) << line;
  }
}

}  // namespace
}  // namespace derur

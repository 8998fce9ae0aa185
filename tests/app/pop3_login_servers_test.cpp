// Whole sessions through the driver against the private Dovecot: every way
// of logging in, certificate and host checks, and what the log keeps.
#include <gtest/gtest.h>

#include <servers/test_servers.h>
#include <tests/app/driver_world.h>
#include <tests/support/fault_server.h>
#include <text/utf8.h>

namespace derur {
namespace {

// Logs in, fetches message 1 whole, then quits.
class RetrieveHandler : public LoginQuitHandler {
 public:
  bool LoggedIn(SessionLink& link) override { return link.SendText("RETR 1\r\n") == 0; }
  bool AfterLogin(SessionLink& link, std::string_view line) override {
    // The step works as a small state machine: kPop3LoggedIn waits for the status line of RETR,
    // the next value collects message lines, and -1 is set when the exchange is over.
    int& step = link.ProtoStep();
    if (step == kPop3LoggedIn) {
      step = IsPositiveReply(line) ? kPop3LoggedIn + 1 : -1;
    } else if (line == ".") {
      link.SendText("QUIT\r\n");
      step = -1;
    } else {
      // Header lines, the empty separator and body lines all land here in order, without their
      // line ends and with no leading dots removed.
      body.emplace_back(line);
    }
    return true;
  }
  void Begin() override {
    // The base must be reset too, as it holds the login part of the exchange. Clearing body keeps
    // a second session from appending to the first one's lines.
    LoginQuitHandler::Begin();
    body.clear();
  }
  std::vector<std::string> body;
};

class Pop3ServersTest : public ::testing::Test, public DriverWorld {
 protected:
  void SetUp() override {
    servers = test::LoadTestServers();
    // Without the servers the tests are skipped, not failed, and the code below would have no
    // account to work with.
    if (!servers.available) GTEST_SKIP() << servers.problem;
    const test::MailUser* alice = servers.user("alice");
    ASSERT_NE(alice, nullptr);
    box().User = Utf8ToWide(alice->name);
    box().Pass = Utf8ToWide(alice->password);
    // The name the certificate check is to accept, as opposed to servers.host, which a later test
    // uses to make that check fail.
    box().Server = Utf8ToWide(servers.tlsName);
    box().Port = servers.pop3Port;
    settings.CAFile = Utf8ToWide(servers.caFile);
    settings.SocLog = 1;
  }
  // Runs one check session; the error text shown, or empty.
  WStr Session() {
    // Cleared first, so the text returned can only come from this session.
    messages.clear();
    // Any other result means no session was opened, so there is nothing to wait for; the message
    // box already holds the reason, if there is one.
    if (driver->StartCheck(account, false) == 1) {
      EXPECT_TRUE(RunToEnd());
    }
    return messages.requests().empty() ? WStr() : messages.requests().back().text;
  }

  test::TestServers servers;
};

TEST_F(Pop3ServersTest, EveryWayOfLoggingIn) {
  struct Case {
    const char* name;
    int apop, ssl, type;
    bool implicitPort;
  };
  const Case cases[] = {
      {"USER and PASS", 0, 0, 0, false},
      {"APOP", 1, 0, 0, false},
      {"STLS", 0, 1, 4, false},
      {"APOP after STLS", 1, 1, 4, false},
      {"implicit TLS", 0, 1, 0, true},
      // A stored type out of range counts as automatic, never as plain.
      {"implicit TLS, type -1", 0, 1, -1, true},
      {"implicit TLS, type 5", 0, 1, 5, true},
  };
  for (const Case& c : cases) {
    box().APOP = c.apop;
    box().PopSSL = c.ssl;
    box().PopSSLType = c.type;
    box().Port = c.implicitPort ? servers.pop3sPort : servers.pop3Port;
    int before = handler.loggedIn;
    EXPECT_EQ(Session(), u"") << c.name;
    EXPECT_EQ(handler.loggedIn, before + 1) << c.name;
    EXPECT_EQ(box().PopSSLType, c.type) << "the stored value stays";
    if (c.ssl) {
      EXPECT_NE(Log().find("verify: ok"), std::string::npos) << c.name;
    }
  }
  std::string log = Log();
  EXPECT_NE(log.find("PASS ****"), std::string::npos);
  EXPECT_NE(log.find("APOP ****"), std::string::npos);
  EXPECT_EQ(log.find(servers.user("alice")->password), std::string::npos) << "the password reached the log";
}

TEST_F(Pop3ServersTest, CertificateAndHostChecks) {
  box().PopSSL = 1;
  box().PopSSLType = 4;
  // An unrelated CA.
  settings.CAFile = Utf8ToWide(test::TestCerts().otherCaFile);
  WStr error = Session();
  // rfind with position 0 looks only at the start of the text, so this tests for a prefix.
  EXPECT_EQ(error.rfind(u"ｻｰﾊﾞ証明書の検証に失敗しました\n", 0), 0u) << WideToUtf8(error);
  EXPECT_GT(error.size(), WStr(u"ｻｰﾊﾞ証明書の検証に失敗しました\n").size()) << "the plug-in's reason";
  EXPECT_EQ(messages.requests().back().caption, u"ｴﾗｰ - main");
  // The right CA, but the certificate does not name 127.0.0.1.
  settings.CAFile = Utf8ToWide(servers.caFile);
  box().Server = Utf8ToWide(servers.host);
  // Zero stands for an address not yet looked up, so the new server name is resolved afresh.
  box().PopAddress = 0;
  error = Session();
  EXPECT_EQ(error.rfind(u"ｻｰﾊﾞ証明書の検証に失敗しました\n", 0), 0u) << WideToUtf8(error);
  // Without verification the same connection logs in.
  box().PopSSLVerify = 0;
  EXPECT_EQ(Session(), u"");
  // The count is 1, not 3: the two sessions with a failed check never got as far as logging in.
  EXPECT_EQ(handler.loggedIn, 1);
}

TEST_F(Pop3ServersTest, AWrongPasswordShowsTheServersReply) {
  box().Pass = u"not-the-password";
  // Both ways of sending the password must end in the same text, followed by the server's own -ERR
  // line.
  for (int apop : {0, 1}) {
    box().APOP = apop;
    WStr error = Session();
    EXPECT_EQ(error.rfind(u"ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています\n\n-ERR", 0), 0u) << WideToUtf8(error);
  }
  EXPECT_EQ(Log().find("not-the-password"), std::string::npos);
}

TEST_F(Pop3ServersTest, A100KbLineOverTlsArrivesWhole) {
  std::string line(100 * 1024, 'z');
  // Puts a letter at every 997th place: a at 0, b at 997, c at 1994 and so on, starting again
  // after z. A lost, doubled or displaced block would then break the comparison, which a line of
  // equal characters might hide.
  for (std::size_t i = 0; i < line.size(); i += 997) line[i] = static_cast<char>('a' + (i / 997) % 26);
  // The mailbox must be empty first, because the handler always asks for message 1.
  ASSERT_TRUE(test::ClearMaildir(servers, "alice"));
  ASSERT_TRUE(test::SeedMessage(servers, "alice", "Subject: long\n\n" + line + "\nend\n"));
  RetrieveHandler retrieve;
  driver->SetHandlers(SessionHandlers{&retrieve, &retrieve, nullptr});
  box().PopSSL = 1;
  box().PopSSLType = 0;
  box().Port = servers.pop3sPort;
  EXPECT_EQ(Session(), u"");
  // Guards the size() - 2 below, which would wrap round on a shorter list.
  ASSERT_GE(retrieve.body.size(), 2u);
  EXPECT_EQ(retrieve.body[retrieve.body.size() - 2], line);
  EXPECT_EQ(retrieve.body.back(), "end");
  test::ClearMaildir(servers, "alice");
}

}  // namespace
}  // namespace derur

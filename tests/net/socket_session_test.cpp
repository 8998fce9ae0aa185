// The socket session against scripted peers on loopback, plain and TLS
// (through the real plug-in).
#include <net/socket_session.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>

#include <string>
#include <vector>

#include <tests/support/fault_server.h>
#include <text/utf8.h>

namespace derur {
namespace {

using test::FaultScript;
using test::FaultServer;
using test::FaultServerOptions;
using test::RefusingPort;
using test::TestCerts;

class SocketSessionTest : public ::testing::Test {
 protected:
  // The session is built from the plug-in, so plugin has to stay declared before session.
  SocketSessionTest() : session(plugin, {DERUR_TLS_PLUGIN_PATH}) {
    session.SetTimeoutMs(5000);
    session.SetProgress([this](const WStr& text) { progress.push_back(text); });
  }

  // The address is always loopback; host is the name the certificate is checked against. A
  // secureType of -1 connects in plain text and 0 starts TLS at once. The matching CA file is set
  // on every call, so a test that needs another one has to call Connect itself.
  int ConnectTo(const FaultServer& server, int secureType = -1, SslSettings ssl = {}, OptW host = u"localhost") {
    session.SetCaFile(TestCerts().caFile);
    return session.Connect(htonl(INADDR_LOOPBACK), server.port(), secureType, ssl, host, error);
  }

  // Polls until the sink has seen `count` lines, the peer closed, or a bound.
  PollResult PollLines(std::size_t count, const LineAssembler::LineSink& sink = nullptr) {
    PollResult last = PollResult::Nothing;
    for (int round = 0; round < 500 && lines.size() < count; ++round) {
      if (!session.hasBufferedData()) {
        pollfd p{session.fd(), POLLIN, 0};
        poll(&p, 1, 200);
      }
      last = session.Poll(sink ? sink : [this](std::string_view line) {
        lines.emplace_back(line);
        return true;
      });
      if (last == PollResult::Closed || last == PollResult::OutOfMemory || !session.open()) break;
    }
    return last;
  }

  TlsPlugin plugin;
  SocketSession session;
  WStr error;
  std::vector<WStr> progress;
  std::vector<std::string> lines;
};

TEST_F(SocketSessionTest, ResolveNamesAndFailures) {
  // Addresses are in network byte order, hence htonl on the expected value, and 0 stands for
  // failure.
  EXPECT_EQ(session.Resolve(u"127.0.0.1", error), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(progress.back(), u"ﾎｽﾄ名解決中...");
  EXPECT_EQ(session.Resolve(u"localhost", error), htonl(INADDR_LOOPBACK));
  EXPECT_EQ(session.Resolve(u"", error), 0u);
  EXPECT_EQ(error, u"ｻｰﾊﾞ名が設定されていません");
  EXPECT_EQ(session.Resolve(std::nullopt, error), 0u);
  session.SetTimeoutMs(1000);
  // The .invalid top-level domain is reserved and never resolves, so the failure does not depend
  // on the network the test runs in.
  EXPECT_EQ(session.Resolve(u"no-such-host.invalid", error), 0u);
  EXPECT_EQ(error, u"IPｱﾄﾞﾚｽ取得に失敗しました\nｻｰﾊﾞ名を確認してください");
}

TEST_F(SocketSessionTest, ConnectToAClosedPortFails) {
  RefusingPort closed;
  EXPECT_EQ(session.Connect(htonl(INADDR_LOOPBACK), closed.port(), -1, {}, u"localhost", error), -1);
  EXPECT_EQ(error, u"ｻｰﾊﾞ接続に失敗しました");
  EXPECT_FALSE(session.open());
  EXPECT_EQ(progress.back(), u"接続中...");
}

TEST_F(SocketSessionTest, LinesArriveWholeHoweverTheyAreSplit) {
  std::string big(100000, 'b');
  // The greeting is 11 bytes long with its CR at offset 9, so a cut at 10 parts CR from LF. The
  // 100000-byte line is there to need more than one read.
  FaultServer server{FaultScript()
                         .sendSplit("+OK ready\r\n", {2, 10})
                         .drip("one\r\n", 5)
                         .send("two\r\n\r\n" + big + "\r\n")
                         .waitForClose()};
  ASSERT_GE(ConnectTo(server), 0) << WideToUtf8(error);
  PollLines(5);
  EXPECT_EQ(lines, (std::vector<std::string>{"+OK ready", "one", "two", "", big}));
  session.Close();
  EXPECT_TRUE(server.finish()) << server.failure();
}

TEST_F(SocketSessionTest, AStoppedDeliveryDropsTheRest) {
  FaultServer server{FaultScript().send("first\r\nsecond\r\nthird\r\n").pause(200).send("late\r\n").waitForClose()};
  ASSERT_GE(ConnectTo(server), 0);
  std::vector<std::string> seen;
  PollResult r = PollResult::Nothing;
  for (int i = 0; i < 100 && seen.empty(); ++i) {
    pollfd p{session.fd(), POLLIN, 0};
    poll(&p, 1, 1000);
    r = session.Poll([&](std::string_view line) {
      seen.emplace_back(line);
      return false;
    });
  }
  EXPECT_EQ(r, PollResult::Data);
  EXPECT_EQ(seen, (std::vector<std::string>{"first"}));
}

TEST_F(SocketSessionTest, APeerThatClosesInMidLineEndsThePoll) {
  FaultServer server{FaultScript().send("+OK hi\r\nhalf a li").close()};
  ASSERT_GE(ConnectTo(server), 0);
  // Asking for 99 lines makes sure that the close ends the loop, not the count. The half line has
  // no line end and must not be delivered.
  EXPECT_EQ(PollLines(99), PollResult::Closed);
  EXPECT_EQ(lines, (std::vector<std::string>{"+OK hi"}));
}

TEST_F(SocketSessionTest, ALineOverTheCapEndsWithOutOfMemory) {
  FaultServer server{FaultScript().send(std::string(LineAssembler::kMaxLine + 4096, 'x')).waitForClose(20000)};
  ASSERT_GE(ConnectTo(server), 0);
  PollResult r = PollResult::Nothing;
  // No line ever completes, so PollLines(1) comes back only when its 500 rounds are used up or the
  // session ends. Calling it repeatedly leaves enough rounds to read past the cap.
  for (int i = 0; i < 5000 && r != PollResult::OutOfMemory && r != PollResult::Closed; ++i) r = PollLines(1);
  EXPECT_EQ(r, PollResult::OutOfMemory);
}

TEST_F(SocketSessionTest, ASendToAPeerThatStopsReadingGivesUp) {
  // Over TLS the peer's unread session tickets must not turn the wait into a
  // spin that outlasts the time-out: the peer would hold it past the test's
  // own time limit.
  for (bool tls : {false, true}) {
    FaultServerOptions options;
    // A small receive buffer against a 32 MiB send makes sure the data can't all disappear into
    // system buffers, so the send really has to wait for the peer.
    options.receiveBuffer = 4096;
    options.implicitTls = tls;
    options.timeoutMs = 3'600'000;
    FaultServer server{FaultScript().stopReading(3'600'000), options};
    ASSERT_GE(ConnectTo(server, tls ? 0 : -1), 0) << WideToUtf8(error);
    // Lowered only after the connection stands, so that the handshake keeps the full 5 s. It is
    // raised again at the end for the next round.
    session.SetTimeoutMs(300);
    EXPECT_EQ(session.SendText(std::string(32 << 20, 'z')), -1) << tls;
    session.Close();
    session.SetTimeoutMs(5000);
  }
}

TEST_F(SocketSessionTest, AHandshakeThatDripsIsBoundAsAWhole) {
  // A record header announcing 16 KB, then its bytes one at a time: every
  // single read comes in time, the handshake as a whole must not.
  std::string record = std::string("\x16\x03\x03\x40\x00", 5) + std::string(100, 'A');
  FaultServer server{FaultScript().drip(record, 50)};
  // Set before connecting, because here the handshake itself must run into the limit.
  session.SetTimeoutMs(400);
  EXPECT_EQ(ConnectTo(server, 0), -1);
  // Only the start of the text is compared, since a reason follows after the line break.
  EXPECT_EQ(error.rfind(u"SSLの初期化に失敗しました\n", 0), 0u) << WideToUtf8(error);
  EXPECT_FALSE(server.finish()) << "the client gave up before the drip ended";
}

TEST_F(SocketSessionTest, ImplicitTlsVerifiesAndCarriesA100KbLine) {
  std::string big(100 * 1024, 'q');
  FaultServerOptions options;
  options.implicitTls = true;
  FaultServer server{FaultScript().send("+OK secure\r\n" + big + "\r\n").expect("QUIT").close(), options};
  ASSERT_GE(ConnectTo(server, 0), 0) << WideToUtf8(error);
  EXPECT_EQ(session.secureType(), 0);
  // Nothing may be reported after the verification result, so it has to be the last progress text
  // once Connect returns.
  EXPECT_EQ(progress.back(), u"verify: ok");
  PollLines(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], big);
  EXPECT_EQ(session.SendText("QUIT\r\n"), 0);
  // Two lines are already in the list and no third will come, so the loop runs on until the peer
  // closes.
  EXPECT_EQ(PollLines(3), PollResult::Closed);
  EXPECT_TRUE(server.finish()) << server.failure();
}

TEST_F(SocketSessionTest, TlsFailuresSayWhy) {
  struct Case {
    const char* name;
    SslSettings ssl;
    std::string caFile;
    OptW host;
    const char16_t* prefix;
  };
  SslSettings defaults;
  SslSettings sslv3;
  sslv3.type = 2;
  const Case cases[] = {
      {"unrelated CA", defaults, TestCerts().otherCaFile, u"localhost", u"ｻｰﾊﾞ証明書の検証に失敗しました\n"},
      {"wrong host", defaults, TestCerts().caFile, u"wrong.test", u"ｻｰﾊﾞ証明書の検証に失敗しました\n"},
      {"SSL 3.0", sslv3, TestCerts().caFile, u"localhost", u"SSLの初期化に失敗しました\n"},
  };
  for (const Case& c : cases) {
    FaultServerOptions options;
    options.implicitTls = true;
    FaultServer server{FaultScript().send("+OK\r\n"), options};
    session.SetCaFile(c.caFile);
    error.clear();
    EXPECT_EQ(session.Connect(htonl(INADDR_LOOPBACK), server.port(), c.ssl.type, c.ssl, c.host, error), -1) << c.name;
    EXPECT_EQ(error.rfind(c.prefix, 0), 0u) << c.name << ": " << WideToUtf8(error);
    EXPECT_GT(error.size(), WStr(c.prefix).size()) << c.name << ": the plug-in's reason";
    EXPECT_FALSE(session.open());
  }
}

TEST_F(SocketSessionTest, AMissingPlugInIsNamed) {
  TlsPlugin none;
  SocketSession lonely(none, {"/nonexistent/dudazid.so"});
  FaultServerOptions options;
  options.implicitTls = true;
  options.timeoutMs = 1000;
  FaultServer server{FaultScript().send("+OK\r\n"), options};
  EXPECT_EQ(lonely.Connect(htonl(INADDR_LOOPBACK), server.port(), 0, {}, u"localhost", error), -1);
  // The message gives the file name without its directory.
  EXPECT_EQ(error, u"'dudazid.so' の初期化に失敗しました");
}

TEST_F(SocketSessionTest, UpgradeAfterTheReplyAndRefusalOfInjectedPlaintext) {
  enum Mode { Clean, Injected, InjectedLate };
  for (Mode mode : {Clean, Injected, InjectedLate}) {
    lines.clear();
    FaultScript script;
    script.send("+OK ready\r\n").expect("STLS");
    if (mode == Injected) {
      script.send("+OK begin\r\n-ERR injected\r\n").pause(500);
    } else if (mode == InjectedLate) {
      // Sent once the client's handshake has begun (a record header has come).
      script.send("+OK begin\r\n").awaitBytes(5).send("-ERR injected\r\n").pause(500);
    } else {
      script.send("+OK begin\r\n").startTls().send("+OK secret\r\n").waitForClose();
    }
    FaultServer server{std::move(script)};
    ASSERT_GE(ConnectTo(server), 0);
    PollLines(1);
    ASSERT_EQ(session.SendText("STLS\r\n"), 0);
    bool upgraded = false;
    error.clear();
    PollLines(2, [&](std::string_view line) {
      lines.emplace_back(line);
      if (line == "+OK begin") {
        upgraded = session.UpgradeToSecure(line, error);
        return upgraded;
      }
      return true;
    });
    if (mode == Injected) {
      EXPECT_FALSE(upgraded);
      EXPECT_EQ(error, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n+OK begin");
      EXPECT_EQ(lines.size(), 2u) << "the injected line is never delivered";
    } else if (mode == InjectedLate) {
      // Too late to be seen as plaintext: the handshake gets it and fails.
      EXPECT_FALSE(upgraded);
      EXPECT_FALSE(error.empty());
    } else {
      ASSERT_TRUE(upgraded) << WideToUtf8(error);
      EXPECT_EQ(session.secureType(), 1);
      PollLines(3);
      EXPECT_EQ(lines.back(), "+OK secret");
      // A second upgrade on a secure connection is refused.
      EXPECT_FALSE(session.UpgradeToSecure("+OK again", error));
      EXPECT_EQ(error, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n+OK again");
    }
    session.Close();
  }
}

}  // namespace
}  // namespace derur

// The session driver against scripted peers: error reports, time-out on the
// virtual clock, the password prompt, the log and the session guard.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include <poll.h>
#include <sys/ioctl.h>

#include <app/session_log.h>
#include <app/timers.h>
#include <tests/app/driver_world.h>
#include <tests/support/fault_server.h>
#include <text/code_page.h>
#include <text/utf8.h>

namespace derur {
namespace {

using test::FaultScript;
using test::FaultServer;

// Each test scripts a FaultServer, starts the driver against it, pumps the loop until a condition
// holds and then reads what DriverWorld recorded: message boxes, password prompts, status texts,
// hang-ups. The servers listen on real ports while the time-outs run on the loop's virtual clock,
// so waiting for data and moving time are separate steps.
class SessionDriverTest : public ::testing::Test, public DriverWorld {
 protected:
  int Start(const FaultServer& server, bool loginOnly = false) {
    box().Port = server.port();
    return driver->StartCheck(account, loginOnly);
  }
  // The one error box shown, or an empty text.
  WStr ErrorShown() const { return messages.requests().empty() ? WStr() : messages.requests().back().text; }
};

TEST_F(SessionDriverTest, AWholeSessionEndsQuietlyAfterQuit) {
  settings.SocLog = 1;
  FaultServer server{FaultScript()
                         .send("+OK ready\r\n")
                         .expect("USER alice")
                         .send("+OK\r\n")
                         .expect("PASS alice-secret")
                         .send("+OK logged in\r\n")
                         .expect("QUIT")
                         .send("+OK bye\r\n")
                         .close()};
  driver->NewMailCount = 2;
  ASSERT_EQ(Start(server), 1);
  EXPECT_EQ(driver->phase(), SessionPhase::Connected);
  EXPECT_EQ(view.trayPicture(), TrayPicture::Session);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_TRUE(messages.requests().empty());
  EXPECT_EQ(handler.loggedIn, 1);
  EXPECT_EQ(hooks.notices, (std::vector<int>{2}));
  EXPECT_EQ(driver->SessionBox, -1);
  EXPECT_EQ(view.trayPicture(), TrayPicture::Normal);
  EXPECT_FALSE(loop.timerRunning(kMainWindow, TIMER_TIMEOUT));

  std::string log = Log();
  EXPECT_EQ(log.find("alice-secret"), std::string::npos) << log;
  EXPECT_NE(log.find("[main] PASS ****\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("[main] USER alice\r\n"), std::string::npos);
  EXPECT_NE(log.find("[main] +OK logged in\r\n"), std::string::npos);
  // rfind with start 0 can match only at the beginning, so this tests a prefix: a line end, 32
  // dashes and the virtual start time. The match stops after the second colon and leaves the rest
  // of the time open.
  EXPECT_EQ(log.rfind("\r\n" + std::string(32, '-') + " 2000/01/01 9:00:", 0), 0u) << log;
  EXPECT_NE(log.find(" (recv)\r\n"), std::string::npos);
  for (const WStr& status : view.statusHistory(1)) EXPECT_EQ(status.find(u"alice-secret"), WStr::npos);
}

TEST_F(SessionDriverTest, FaultsEndTheSessionWithTheirText) {
  struct Case {
    const char* name;
    FaultScript script;
    WStr text;
  };
  std::vector<Case> cases;
  cases.push_back({"close after the greeting", FaultScript().send("+OK ready\r\n").close(), u"ｻｰﾊﾞから切断しました"});
  cases.push_back({"reset in mid-line", FaultScript().send("+OK rea").reset(), u"ｻｰﾊﾞから切断しました"});
  cases.push_back({"garbage greeting", FaultScript().send("* hello\r\n").readLine().close(),
                   u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n* hello"});
  cases.push_back({"line over the cap", FaultScript().send(std::string(LineAssembler::kMaxLine + 8192, 'x')).close(),
                   u"ﾒﾓﾘ確保に失敗しました"});
  for (Case& c : cases) {
    messages.clear();
    FaultServer server{std::move(c.script)};
    ASSERT_EQ(Start(server), 1) << c.name;
    ASSERT_TRUE(RunUntil([&] { return !messages.requests().empty(); })) << c.name;
    EXPECT_EQ(ErrorShown(), c.text) << c.name;
    EXPECT_EQ(messages.requests().back().caption, u"ｴﾗｰ - main") << c.name;
    EXPECT_EQ(messages.requests().back().icon, MessageIcon::Error);
    EXPECT_EQ(view.status(1), c.text);
    EXPECT_FALSE(driver->SessionExists());
    EXPECT_EQ(driver->SessionBox, -1);
  }
}

TEST_F(SessionDriverTest, SilenceTimesOutButSteadyLinesDoNot) {
  // One line every 50 virtual seconds for 250 seconds, then silence. Each
  // line waits for the clock to have moved, so no two come in one read.
  std::vector<test::FaultGate> moved(5);
  FaultScript script;
  for (int i = 0; i < 5; ++i) script.send("+OK line " + std::to_string(i) + "\r\n").waitFor(moved[i]);
  script.waitForClose(20000);
  FaultServer server{std::move(script)};
  struct Collect : LineHandler {
    std::vector<std::string> lines;
    bool OnLine(SessionLink&, std::string_view line, WStr&, MailBox&, bool) override {
      lines.emplace_back(line);
      return true;
    }
  } collect;
  driver->SetHandlers(SessionHandlers{&collect, &collect, nullptr});
  ASSERT_EQ(Start(server), 1);
  for (std::size_t i = 1; i <= 5; ++i) {
    ASSERT_TRUE(RunUntil([&] { return collect.lines.size() >= i; })) << i;
    EXPECT_EQ(collect.lines.size(), i);
    loop.advance(50'000);
    moved[i - 1].open();
  }
  EXPECT_TRUE(messages.requests().empty());
  EXPECT_TRUE(driver->SessionExists());
  loop.runFor(60'000);
  EXPECT_EQ(ErrorShown(), u"ﾀｲﾑｱｳﾄしました");
  EXPECT_FALSE(driver->SessionExists());
}

// Waits (bounded) until at least n bytes sit unread in the socket; returns
// how many do.
int Unread(int fd, int n) {
  int count = 0;
  for (int round = 0; round < 200; ++round) {
    if (::ioctl(fd, FIONREAD, &count) != 0 || count >= n) break;
    pollfd p{fd, POLLIN, 0};
    ::poll(&p, 1, 50);
  }
  return count;
}

// A server that sends a byte now and then holds no session for ever: only a
// whole line restarts the time-out.
TEST_F(SessionDriverTest, APartialLineDoesNotRestartTheTimeOut) {
  FaultServer server{FaultScript().send("+OK ready\r\n").expect("NOOP").send("+O").waitForClose(20000)};
  struct Collect : LineHandler {
    std::vector<std::string> lines;
    bool OnLine(SessionLink&, std::string_view line, WStr&, MailBox&, bool) override {
      lines.emplace_back(line);
      return true;
    }
  } collect;
  driver->SetHandlers(SessionHandlers{&collect, &collect, nullptr});
  ASSERT_EQ(Start(server), 1);
  // The greeting restarts the time-out at this instant.
  ASSERT_TRUE(RunUntil([&] { return collect.lines.size() == 1; }));
  // Sent from here, not from a handler, so the partial line cannot arrive
  // while the greeting is being read.
  ASSERT_EQ(driver->SendText("NOOP\r\n"), 0);
  ASSERT_EQ(Unread(socket.fd(), 2), 2);
  loop.advance(40'000);
  loop.pollRealDescriptors(0);
  loop.runUntilIdle();
  ASSERT_EQ(Unread(socket.fd(), 0), 0) << "the partial line was read 40 s after the greeting";
  loop.runFor(19'000);
  EXPECT_TRUE(driver->SessionExists());
  loop.runFor(2'000);
  EXPECT_EQ(ErrorShown(), u"ﾀｲﾑｱｳﾄしました");
  EXPECT_EQ(collect.lines, std::vector<std::string>{"+OK ready"});
  EXPECT_TRUE(server.finish()) << server.failure();
}

// After QUIT one reply line is read and the connection closed, however
// much more the server sends.
TEST_F(SessionDriverTest, OneLineIsTakenAfterQuit) {
  std::string more;
  for (int i = 0; i < 1000; ++i) more += "+OK more\r\n";
  FaultServer server{FaultScript()
                         .send("+OK ready\r\n")
                         .expect("USER alice")
                         .send("+OK\r\n")
                         .expect("PASS alice-secret")
                         .send("+OK\r\n")
                         .expect("QUIT")
                         .send("+OK bye\r\n")
                         .flood(more, 10000)};
  ASSERT_EQ(Start(server), 1);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_EQ(ErrorShown(), u"");
  EXPECT_EQ(handler.lines, (std::vector<std::string>{"+OK ready", "+OK", "+OK", "+OK bye"}));
  EXPECT_EQ(hooks.notices.size(), 1u);
}

// A line break or NUL in the user name or password would put a command of
// its own on the wire: nothing but QUIT goes out.
TEST_F(SessionDriverTest, ALineBreakInTheLoginIsRefused) {
  const WStr badUser = u"ﾕｰｻﾞ名に改行などの使えない文字が含まれています";
  const WStr badPass = u"ﾊﾟｽﾜｰﾄﾞに改行などの使えない文字が含まれています";
  struct Case {
    const char* name;
    WStr user, pass;
    int apop;
    WStr error;
  } cases[] = {
      {"CR LF in the password", u"alice", u"pw\r\nDELE 1", 0, badPass},
      {"LF in the password", u"alice", u"pw\nDELE 1", 0, badPass},
      {"NUL in the password", u"alice", WStr(u"pw\0x", 4), 0, badPass},
      {"CR in the user name", u"alice\rDELE 1", u"alice-secret", 0, badUser},
      {"CR LF in the user name with APOP", u"alice\r\nDELE 1", u"alice-secret", 1, badUser},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    box().User = c.user;
    box().Pass = c.pass;
    box().APOP = c.apop;
    FaultServer server{FaultScript().send("+OK ready <1.2@host>\r\n").expect("QUIT").waitForClose()};
    ASSERT_EQ(Start(server), 1);
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(server.finish()) << server.failure();
    EXPECT_EQ(ErrorShown(), c.error);
    EXPECT_EQ(server.received(), std::vector<std::string>{"QUIT"});
  }
}

// APOP sends only a digest of the password, so any password may go.
TEST_F(SessionDriverTest, ApopTakesAPasswordWithALineBreak) {
  box().APOP = 1;
  box().Pass = u"pw\r\nDELE 1";
  std::string apop = BuildApopCommand("<1.2@host>", u"alice", u"pw\r\nDELE 1");
  apop.resize(apop.size() - 2);  // without CR LF
  FaultServer server{FaultScript()
                         .send("+OK ready <1.2@host>\r\n")
                         .expect(apop)
                         .send("+OK\r\n")
                         .expect("QUIT")
                         .send("+OK bye\r\n")
                         .close()};
  ASSERT_EQ(Start(server), 1);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_EQ(ErrorShown(), u"");
  EXPECT_EQ(handler.loggedIn, 1);
}

TEST_F(SessionDriverTest, InjectedPlaintextAfterStlsIsRefused) {
  box().PopSSL = 1;
  box().PopSSLType = 4;
  // The STLS reply and the extra line go out in one send, so the extra line arrives before any
  // encryption. Accepting it later would let plain text pass for a reply of the encrypted session.
  // The driver has to refuse instead, quoting the STLS reply and saying QUIT.
  FaultServer server{FaultScript()
                         .send("+OK ready\r\n")
                         .expect("STLS")
                         .send("+OK begin TLS\r\n+OK injected\r\n")
                         .readLine()
                         .waitForClose()};
  ASSERT_EQ(Start(server), 1);
  ASSERT_TRUE(RunUntil([&] { return !messages.requests().empty(); }));
  EXPECT_EQ(ErrorShown(), u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n+OK begin TLS");
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_EQ(server.received().back(), "QUIT");
}

TEST_F(SessionDriverTest, IgnoredErrorsStayInTheStatusBarAndTheLog) {
  settings.SocIgnoreError = 1;
  settings.SocLog = 1;
  FaultServer server{FaultScript().send("+OK ready\r\n").close()};
  ASSERT_EQ(Start(server), 1);
  ASSERT_TRUE(RunUntil([&] { return !driver->SessionExists(); }));
  EXPECT_TRUE(messages.requests().empty());
  EXPECT_EQ(view.status(1), u"ｻｰﾊﾞから切断しました");
  std::string tail = SystemCodePage::ToNarrow(u"ｻｰﾊﾞから切断しました") + "\r\n";
  std::string log = Log();
  // Both sizes are unsigned: with a log shorter than tail the subtraction below would wrap round,
  // so the test stops here first.
  ASSERT_GE(log.size(), tail.size());
  EXPECT_EQ(log.substr(log.size() - tail.size()), tail) << log;
}

// A hostile server's escapes (title change, screen clear, bell) never reach
// the status bar, the error box, the tool's error list or the log.
TEST_F(SessionDriverTest, ServerControlCharactersShowAsQuestionMarks) {
  settings.SocLog = 1;
  FaultServer server{FaultScript()
                         .send("+OK \x1b]0;owned\x07ready\r\n")
                         .expect("USER alice")
                         .send("+OK\r\n")
                         .expect("PASS alice-secret")
                         .send("-ERR \x1b[2J\x1b[31mno\x07\x80\x7f\r\n")
                         .expect("QUIT")
                         .close()};
  ASSERT_EQ(Start(server), 1);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(server.finish()) << server.failure();
  const WStr error = u"ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています\n\n-ERR ?[2J?[31mno???";
  EXPECT_EQ(ErrorShown(), error);
  ASSERT_EQ(driver->errors().size(), 1u);
  EXPECT_EQ(driver->errors()[0].text, error);
  EXPECT_EQ(view.status(1), error);
  const std::vector<WStr> statuses = view.statusHistory(1);
  EXPECT_NE(std::find(statuses.begin(), statuses.end(), u"[main] +OK ?]0;owned?ready"), statuses.end());
  for (const WStr& status : statuses) {
    EXPECT_EQ(status.find_first_of(WView(u"\x1b\x07\x80\x7f", 4)), WStr::npos) << WideToUtf8(status);
  }
  std::string log = Log();
  EXPECT_NE(log.find("[main] +OK ?]0;owned?ready\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("-ERR ?[2J?[31mno???"), std::string::npos) << log;
  EXPECT_EQ(log.find_first_of(std::string("\x1b\x07\x7f", 3)), std::string::npos) << log;
}

// A server that requires a client certificate refuses the session by an
// alert after the handshake; the error names it as other TLS failures do.
TEST_F(SessionDriverTest, ARefusedClientCertificateShowsTheAlert) {
  box().PopSSL = 1;
  box().PopSSLType = 0;
  settings.CAFile = Utf8ToWide(test::TestCerts().caFile);
  test::FaultServerOptions options;
  options.implicitTls = true;
  options.clientCaFile = test::TestCerts().caFile;
  FaultServer server{FaultScript().send("+OK ready\r\n").close(), options};
  ASSERT_EQ(Start(server), 1);
  ASSERT_TRUE(RunUntil([&] { return !messages.requests().empty(); }));
  EXPECT_EQ(ErrorShown(), u"ｻｰﾊﾞから切断しました\ntlsv13 alert certificate required");
  EXPECT_FALSE(driver->SessionExists());
}

TEST_F(SessionDriverTest, ResolveAndConnectFailuresAreReported) {
  box().Server = u"";
  EXPECT_EQ(driver->StartCheck(account, false), 0);
  EXPECT_EQ(ErrorShown(), u"ｻｰﾊﾞ名が設定されていません");
  EXPECT_FALSE(driver->SessionExists());
  test::RefusingPort closed;
  box().Server = u"127.0.0.1";
  box().Port = closed.port();
  EXPECT_EQ(driver->StartCheck(account, false), 0);
  EXPECT_EQ(ErrorShown(), u"ｻｰﾊﾞ接続に失敗しました");
  EXPECT_EQ(messages.requests().back().caption, u"ｴﾗｰ - main");
}

// The prompt count runs through the whole test: 1 after the cancel, 1 + 2 = 3 after two sessions
// that do not remember, 3 + 1 = 4 after two that do. The last cancel adds one more.
TEST_F(SessionDriverTest, PasswordPrompt) {
  box().Pass = u"";
  // A cancel starts nothing and shows nothing.
  password.cancel();
  FaultServer unused{FaultScript().waitForClose(100)};
  EXPECT_EQ(Start(unused), 0);
  EXPECT_EQ(password.requests().size(), 1u);
  EXPECT_EQ(password.requests()[0].caption, u"main");
  EXPECT_TRUE(password.requests()[0].remember);
  EXPECT_TRUE(messages.requests().empty());
  EXPECT_FALSE(driver->SessionExists());
  EXPECT_FALSE(box().TmpPass.has_value());

  // Not remembered: asked on every session.
  for (int i = 0; i < 2; ++i) {
    password.answer(u"typed", false);
    FaultServer server{LoginScript("typed")};
    ASSERT_EQ(Start(server), 1);
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(server.finish()) << server.failure();
  }
  EXPECT_EQ(password.requests().size(), 3u);
  // Remembered: asked once for the rest of the run.
  password.answer(u"typed", true);
  // The answer was given once, before the loop, so the second round has to log in with the
  // password kept in TmpPass.
  for (int i = 0; i < 2; ++i) {
    FaultServer server{LoginScript("typed")};
    ASSERT_EQ(Start(server), 1);
    ASSERT_TRUE(RunToEnd());
    EXPECT_TRUE(server.finish()) << server.failure();
  }
  EXPECT_EQ(password.requests().size(), 4u);
  EXPECT_EQ(box().TmpPass, u"typed");
  EXPECT_TRUE(messages.requests().empty());

  // An unnamed account is asked for as "名称未設定".
  box().TmpPass.reset();
  box().Name = u"";
  password.cancel();
  EXPECT_EQ(Start(unused), 0);
  EXPECT_EQ(password.requests().back().caption, u"名称未設定");
}

TEST_F(SessionDriverTest, NothingStartsBesideASessionAndAnExitInsideThePromptWins) {
  box().Pass = u"";
  FaultServer server{FaultScript().send("+OK\r\n").waitForClose(2000)};
  box().Port = server.port();
  int nested = -1;
  password.answerWith([&](const PasswordRequest&) {
    // The session is claimed before the password is asked for. That is why the nested StartCheck
    // is refused without a second prompt while the outer one is still waiting.
    EXPECT_EQ(driver->phase(), SessionPhase::SettingUp);
    nested = driver->StartCheck(account, false);  // a second starter sees the session
    driver->EndForExit();
    // The answer is usable, but the session ended while the prompt was open. The outer StartCheck
    // has to notice that and return 0, with the socket closed.
    return std::optional<PasswordAnswer>(PasswordAnswer{u"late", true});
  });
  EXPECT_EQ(driver->StartCheck(account, false), 0);
  EXPECT_EQ(nested, 0);
  EXPECT_EQ(password.requests().size(), 1u);
  EXPECT_FALSE(driver->SessionExists());
  EXPECT_FALSE(socket.open());
  EXPECT_TRUE(messages.requests().empty());
  // The local boxes never start a check.
  EXPECT_EQ(driver->StartCheck(kSaveBox, false), 0);
  EXPECT_EQ(driver->StartCheck(kSendBox, false), 0);
}

TEST_F(SessionDriverTest, AQuitWhileThePromptIsOpenStartsNothing) {
  box().Pass = u"";
  FaultServer server{FaultScript().send("+OK\r\n").waitForClose(2000)};
  box().Port = server.port();
  password.answerWith([&](const PasswordRequest&) {
    // Nobody ends the session here and the password is valid, so the quit request is the one sign
    // that StartCheck must stop. It has to look for it after the prompt returns.
    loop.requestQuit();
    return std::optional<PasswordAnswer>(PasswordAnswer{u"typed", false});
  });
  EXPECT_EQ(driver->StartCheck(account, false), 0);
  EXPECT_FALSE(driver->SessionExists());
  EXPECT_FALSE(socket.open());
  EXPECT_TRUE(messages.requests().empty());
}

TEST_F(SessionDriverTest, ASessionStartedInsideAnErrorBoxRuns) {
  // The first session fails inside line delivery; while its box is open a
  // new session starts and must be read, not starved by the first one's read.
  FaultServer failing{FaultScript().send("-ERR go away\r\n").readLine().waitForClose()};
  FaultServer second{LoginScript()};
  bool loggedInInsideBox = false;
  // This runs inside the first session's line delivery, so the second session is started and
  // pumped by a nested loop. Its login has to finish before the callback returns, which shows that
  // the outer, unfinished read does not block it.
  messages.answerWith([&](const MessageRequest&) {
    box().Port = second.port();
    EXPECT_EQ(driver->StartCheck(account, false), 1);
    loggedInInsideBox = RunUntil([&] { return handler.loggedIn == 1; });
    return MessageAnswer::Ok;
  });
  ASSERT_EQ(Start(failing), 1);
  ASSERT_TRUE(RunUntil([&] { return !messages.requests().empty(); }));
  EXPECT_EQ(messages.requests()[0].text, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n-ERR go away");
  EXPECT_TRUE(loggedInInsideBox);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(second.finish()) << second.failure();
  EXPECT_EQ(messages.requests().size(), 1u);
}

TEST_F(SessionDriverTest, TheExitSaysRsetAndQuitThenCloses) {
  settings.RasEndDisCon = 0;
  settings.RasCheckEndDisCon = 1;
  // USER gets no reply, and neither do RSET and QUIT: the exit must not depend on answers that
  // might never come.
  FaultServer server{FaultScript().send("+OK\r\n").expect("USER alice").expect("RSET").expect("QUIT").waitForClose()};
  ASSERT_EQ(Start(server), 1);
  ASSERT_TRUE(RunUntil([&] { return handler.lines.size() == 1; }));
  driver->EndForExit();
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_FALSE(driver->SessionExists());
  EXPECT_FALSE(socket.open());
  EXPECT_EQ(runs.hangUps, 1) << "a running session hangs up with RasCheckEndDisCon";
  EXPECT_FALSE(loop.timerRunning(kMainWindow, TIMER_TIMEOUT));
  driver->EndForExit();
  EXPECT_EQ(runs.hangUps, 1);
}

// A send routine that, on the greeting, jumps to a given step.
class JumpingSend : public SendLineHandler {
 public:
  // The item is accepted but not kept, so the marking at the exit cannot be the work of this
  // handler.
  bool Prepare(MailBox&, ItemPtr, int, WStr&) override { return true; }
  bool OnLine(SessionLink& link, std::string_view, WStr&, MailBox&, bool) override {
    // ProtoStep gives a reference, so the step changes without a command having been sent. The
    // test can thus reach step 12 or 13 with a server that has sent nothing but a greeting.
    link.ProtoStep() = step;
    ++lines;
    return true;
  }
  int step = 0, lines = 0;
};

TEST_F(SessionDriverTest, AnExitWhileTheTextsReplyIsOutstandingMarksTheItemFailed) {
  struct Case {
    int step;
    bool shown;
    int state;  // of the item afterwards
  };
  // 10: DATA asked, the text not sent yet. 12, 13: the text went out.
  const Case cases[] = {{10, true, kMarkSend}, {12, true, kStateSendFailed}, {13, true, kStateSendFailed},
                        {13, false, kStateSendFailed}};
  JumpingSend send;
  driver->SetHandlers(SessionHandlers{&handler, &handler, &send});
  box().SmtpServer = u"127.0.0.1";
  for (const Case& c : cases) {
    table[kSendBox].Items.clear();
    // An unmarked item in front puts the tested one at index 1, so a mark or a redraw on the wrong
    // row would show.
    auto other = std::make_shared<MailItem>();
    auto item = std::make_shared<MailItem>();
    item->MailBoxName = u"main";
    item->To = u"bob@example.test";
    item->Mark = item->Status = kMarkSend;
    table[kSendBox].Items = {other, item};
    driver->ShownBox = c.shown ? kSendBox : account;
    view.clear();
    send.step = c.step;
    send.lines = 0;
    FaultServer server{FaultScript().send("220 hi\r\n").expect("RSET").expect("QUIT").waitForClose()};
    box().SmtpPort = server.port();
    ASSERT_EQ(driver->StartSend(item, 13), 1) << c.step;
    ASSERT_TRUE(RunUntil([&] { return send.lines == 1; })) << c.step;
    driver->EndForExit();
    EXPECT_TRUE(server.finish()) << server.failure();
    EXPECT_EQ(item->Mark, c.state) << c.step;
    EXPECT_EQ(item->Status, c.state) << c.step;
    EXPECT_EQ(other->Mark, 0);
    int redrawn = 0;
    for (const ViewEvent& e : view.events())
      if (e.kind == ViewEvent::Kind::ListRows && e.box == kSendBox && e.item == 1) ++redrawn;
    // One redraw for {12, true} and {13, true}; none for {10, true}, where the item stays as it
    // was, nor for {13, false}, where another box is shown.
    EXPECT_EQ(redrawn, c.shown && c.state == kStateSendFailed ? 1 : 0) << c.step;
    EXPECT_FALSE(driver->SessionExists());
    EXPECT_TRUE(messages.requests().empty());
  }
}

// A text that ends with LF gets nothing added, any other gets CR LF. A CR alone does not count as
// a line end, so CR LF follows it too, and the empty text becomes a bare CR LF.
TEST(SessionLogEntry, EachTextEndsWithOneLineEnd) {
  struct Case {
    WStr text;
    std::string bytes;
  };
  const Case cases[] = {
      {u"", "\r\n"},
      {u"USER alice", "USER alice\r\n"},
      {u"ends with LF\n", "ends with LF\n"},
      {u"ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています\n\n", SystemCodePage::ToNarrow(u"ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています") + "\n\n"},
      {u"ends with CR\r", "ends with CR\r\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(LogEntryBytes(c.text), c.bytes) << WideToUtf8(c.text);
}

TEST_F(SessionDriverTest, TheTimeOutIsAtLeastAMinuteAndNeverOverflows) {
  // 0 and -5 are raised to one minute: the session lives at 59,000 ms and is gone at 59,000 +
  // 1,001 = 60,001. INT_MAX minutes in milliseconds do not fit an int, and a wrapped product could
  // end the session early, so that case is watched for 24 more hours.
  for (int minutes : {0, -5, INT_MAX}) {
    settings.TimeoutInterval = minutes;
    FaultServer server{FaultScript().waitForClose(2000)};
    ASSERT_EQ(Start(server), 1);
    loop.runFor(59'000);
    EXPECT_TRUE(driver->SessionExists()) << minutes;
    if (minutes == INT_MAX) {
      loop.runFor(24LL * 3600 * 1000);
      EXPECT_TRUE(driver->SessionExists());
      // Nothing else ends this session, so it is closed by hand while its server still exists.
      driver->EndSession(account);
    } else {
      loop.runFor(1'001);
      EXPECT_FALSE(driver->SessionExists()) << minutes;
    }
  }
}

}  // namespace
}  // namespace derur

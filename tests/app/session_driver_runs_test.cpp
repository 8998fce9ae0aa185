// The driver's other starters and its closing work: sending (up to the SMTP
// routine), executing marks, the address cache, the end of a run.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <app/timers.h>
#include <tests/app/driver_world.h>
#include <tests/support/fault_server.h>

namespace derur {
namespace {

using test::FaultScript;
using test::FaultServer;

// Greets, quits: enough SMTP to end a send session normally.
class QuitSender : public SendLineHandler {
 public:
  bool Prepare(MailBox& account, ItemPtr item, int afterSendStep, WStr&) override {
    prepared.push_back(item);
    // Taken as a copy, so the test can read it after the session has ended.
    accountName = account.Name.value_or(u"");
    step = afterSendStep;
    return true;
  }
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox&, bool) override {
    // Only the greeting is examined. After QUIT the step is -1, so the server's 221 passes without
    // a check.
    if (link.ProtoStep() == 0) {
      if (line.substr(0, 3) != "220") {
        error = u"bad greeting";
        return false;
      }
      link.SendText("QUIT\r\n");
      link.ProtoStep() = -1;
    }
    return true;
  }
  std::vector<ItemPtr> prepared;
  WStr accountName;
  int step = 0;
};

// The members are public because the case tables below use plain functions that reach into the
// fixture from outside.
class SessionRunsTest : public ::testing::Test, public DriverWorld {
 public:
  SessionRunsTest() {
    table[kSendBox].Name = u"[送信箱]";
    driver->SetHandlers(SessionHandlers{&handler, &handler, &sender});
    box().SmtpServer = u"127.0.0.1";
    item = std::make_shared<MailItem>();
    item->MailBoxName = u"main";
    item->To = u"bob@example.test";
    // 6 is the value a waiting item starts with here; a failed send shows as 7 in both fields.
    item->Mark = item->Status = 6;
    table[kSendBox].Items.push_back(item);
  }
  static FaultScript SmtpScript() { return FaultScript().send("220 hi\r\n").expect("QUIT").send("221 bye\r\n").close(); }
  WStr ErrorShown() const { return messages.requests().empty() ? WStr() : messages.requests().back().text; }

  QuitSender sender;
  ItemPtr item;
};

TEST_F(SessionRunsTest, SendFailuresBeforeConnectingMarkTheItemFailed) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas may capture nothing and get the fixture as their
    // argument.
    void (*setup)(SessionRunsTest&);
    WStr error;  // empty: no box
  };
  const Case cases[] = {
      {"no such account", [](SessionRunsTest& t) { t.item->MailBoxName = u"renamed"; }, u"ｱｶｳﾝﾄが指定されていません"},
      {"no recipients",
       [](SessionRunsTest& t) {
         // One field is unset and the other empty, so both forms of a missing recipient are
         // covered at once.
         t.item->To.reset();
         t.item->Cc = u"";
       },
       u"送信先が設定されていません"},
      {"dial-up refused",
       [](SessionRunsTest& t) {
         t.settings.RasCon = 1;
         t.runs.dialResult = false;
       },
       u""},
      {"password prompt cancelled",
       [](SessionRunsTest& t) {
         // Authentication with an empty password leads to the prompt. Cancelling it fails the item
         // but shows no box.
         t.box().SmtpAuth = 1;
         t.box().Pass = u"";
         t.password.cancel();
       },
       u""},
  };
  for (const Case& c : cases) {
    // Each setup changes only what its case needs, so everything any of them touches is put back
    // first.
    item->MailBoxName = u"main";
    item->To = u"bob@example.test";
    item->Mark = item->Status = 6;
    settings.RasCon = 0;
    runs.dialResult = true;
    box().SmtpAuth = 0;
    box().Pass = u"alice-secret";
    messages.clear();
    // The send box must be the one on display for the failed item to cause the single row update
    // counted below.
    driver->ShownBox = kSendBox;
    c.setup(*this);
    // Cleared after the setup, so only what StartSend itself does is counted.
    view.clear();
    EXPECT_EQ(driver->StartSend(item, 13), 0) << c.name;
    EXPECT_EQ(item->Mark, 7) << c.name;
    EXPECT_EQ(item->Status, 7) << c.name;
    EXPECT_EQ(view.count(ViewEvent::Kind::ListRows), 1) << c.name;
    EXPECT_EQ(ErrorShown(), c.error) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(messages.requests().back().caption, u"ｴﾗｰ - [送信箱]") << c.name;
    }
    EXPECT_FALSE(driver->SessionExists()) << c.name;
    // Prepare was never called: these failures are all found before the send routine is involved.
    EXPECT_TRUE(sender.prepared.empty()) << c.name;
  }
}

TEST_F(SessionRunsTest, ASendSessionReachesTheSmtpRoutineAndEndsClean) {
  settings.SocLog = 1;
  settings.ExecEndSound = 1;
  settings.ExecEndSoundFile = u"/sounds/done.wav";
  FaultServer server{SmtpScript()};
  box().SmtpPort = server.port();
  ASSERT_EQ(driver->StartSend(item, 12), 1);
  EXPECT_EQ(driver->SessionBox, kSendBox);
  // Checked before the loop runs, so Prepare must have been called within StartSend, with the
  // account and step passed on unchanged.
  EXPECT_EQ(sender.prepared.size(), 1u);
  EXPECT_EQ(sender.accountName, u"main");
  EXPECT_EQ(sender.step, 12);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_TRUE(messages.requests().empty());
  EXPECT_EQ(item->Mark, 6) << "a clean end never marks the item failed";
  EXPECT_EQ(view.sounds(), (std::vector<WStr>{u"/sounds/done.wav"}));
  EXPECT_FALSE(driver->ExecRun);
  std::string log = Log();
  EXPECT_NE(log.find(" (send)\r\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("[main]"), std::string::npos) << "sending has no account prefix";
}

TEST_F(SessionRunsTest, SmtpPasswordRules) {
  struct Case {
    int auth, userPass;
    // A pointer to a member lets each case name the field that must hold the typed text: TmpPass
    // when the account's password is shared, SmtpTmpPass when sending has its own.
    OptW MailBox::*remembered;  // where a ticked prompt keeps the text; null: no prompt
  };
  const Case cases[] = {{0, 0, nullptr}, {1, 0, &MailBox::TmpPass}, {1, 1, &MailBox::SmtpTmpPass}};
  for (const Case& c : cases) {
    // Both stored passwords and both remembered ones are emptied, because a text kept from the
    // previous case could make the prompt unnecessary.
    box().Pass = u"";
    box().TmpPass.reset();
    box().SmtpPass = u"";
    box().SmtpTmpPass.reset();
    box().SmtpAuth = c.auth;
    box().AuthUserPass = c.userPass;
    password.clear();
    // An answer is ready even in the case without authentication, where no request may be made.
    password.answer(u"typed", true);
    FaultServer server{SmtpScript()};
    box().SmtpPort = server.port();
    ASSERT_EQ(driver->StartSend(item, 13), 1);
    ASSERT_TRUE(RunToEnd());
    if (c.remembered == nullptr) {
      EXPECT_TRUE(password.requests().empty());
    } else {
      EXPECT_EQ(password.requests().size(), 1u);
      EXPECT_EQ(box().*c.remembered, u"typed");
      EXPECT_EQ(driver->PromptedPassword(), u"typed");
    }
  }
}

TEST_F(SessionRunsTest, ExecuteNeedsMarks) {
  // The send box starts the send run instead of a session.
  EXPECT_EQ(driver->StartExecute(kSendBox), 0);  // the hook declines
  // With its only item no longer at 6, the send box has nothing to send; the save box is declined
  // in any case.
  item->Mark = 5;
  EXPECT_EQ(driver->StartExecute(kSendBox), 0);
  EXPECT_EQ(driver->StartExecute(kSaveBox), 0);
  // An account without marks starts nothing.
  auto mail = std::make_shared<MailItem>();
  box().Items.push_back(mail);
  EXPECT_EQ(driver->StartExecute(account), 0);
  EXPECT_FALSE(driver->SessionExists());

  // A single marked item is enough to open a session.
  mail->Mark = 4;
  box().GotNewMail = 1;
  settings.SocLog = 1;
  FaultServer server{LoginScript()};
  box().Port = server.port();
  ASSERT_EQ(driver->StartExecute(account), 1);
  ASSERT_TRUE(RunToEnd());
  EXPECT_TRUE(server.finish()) << server.failure();
  // An execution must leave the new mail flag as it found it.
  EXPECT_EQ(box().GotNewMail, 1);
  EXPECT_NE(Log().find(" (exec)\r\n"), std::string::npos);
}

TEST_F(SessionRunsTest, TheAddressCacheSkipsTheLookup) {
  auto lookups = [&] {
    int n = 0;
    // The status line for resolving a host name serves as the trace of a lookup, so counting it
    // counts the lookups.
    for (const WStr& s : view.statusHistory(1)) n += s == u"[main] ﾎｽﾄ名解決中...";
    return n;
  };
  for (int cache : {1, 0}) {
    settings.IPCache = cache;
    // Zero means not resolved yet, so each setting starts without a known address.
    box().PopAddress = 0;
    view.clear();
    for (int i = 0; i < 2; ++i) {
      FaultServer server{LoginScript()};
      box().Port = server.port();
      ASSERT_EQ(driver->StartCheck(account, false), 1);
      ASSERT_TRUE(RunToEnd());
    }
    // With the cache on, the first of the two sessions looks the name up and the second reuses the
    // address, giving 1. With it off both look it up, giving 2.
    EXPECT_EQ(lookups(), cache == 1 ? 1 : 2) << cache;
    // The address is held in network byte order, and it is stored even with the cache off.
    EXPECT_EQ(box().PopAddress, htonl(INADDR_LOOPBACK));
  }
}

TEST_F(SessionRunsTest, ClosingWorkAfterASession) {
  struct Case {
    // notices and sessions are the totals expected once everything has settled, so the second case
    // counts the execution and the check that follows it.
    const char* name;
    bool execute, checkAfterUpdate, inCycle;
    int notices, sessions;
  };
  const Case cases[] = {
      {"a check ends with the notice", false, false, false, 1, 1},
      {"an execution is re-checked, then notified", true, true, false, 1, 2},
      {"inside a run the run goes on", false, false, true, 0, 1},
  };
  for (const Case& c : cases) {
    hooks.notices.clear();
    handler.sessions = 0;
    settings.CheckAfterUpdate = c.checkAfterUpdate;
    driver->InCycle = c.inCycle;
    driver->ExecRun = c.execute;  // set by the command that executes
    driver->NewMailIcon = true;
    auto mail = std::make_shared<MailItem>();
    mail->Mark = 3;
    box().Items = {mail};
    // One server for each possible session. The port is changed as soon as the first session is
    // gone, so a check that follows connects to the second; in the other two cases that one is not
    // used.
    FaultServer first{LoginScript()};
    FaultServer second{LoginScript()};
    box().Port = first.port();
    ASSERT_EQ(c.execute ? driver->StartExecute(account) : driver->StartCheck(account, false), 1) << c.name;
    // Waits only for the first session to end, not for the closing work, which RunToEnd completes
    // below.
    ASSERT_TRUE(RunUntil([&] { return !driver->SessionExists(); })) << c.name;
    box().Port = second.port();
    ASSERT_TRUE(RunToEnd()) << c.name;
    EXPECT_EQ(handler.sessions, c.sessions) << c.name;
    EXPECT_EQ(hooks.notices.size(), static_cast<std::size_t>(c.notices)) << c.name;
    EXPECT_TRUE(messages.requests().empty()) << c.name;
    if (c.inCycle) {
      // The session's box is released although the run itself is still going on.
      EXPECT_EQ(driver->SessionBox, -1);
      EXPECT_TRUE(driver->InCycle);
    }
    if (c.notices) {
      EXPECT_EQ(view.trayPicture(), TrayPicture::Normal) << "the main window is active";
    }
    // The driver is shared by all cases, so the flag must not reach the next one.
    driver->InCycle = false;
  }
}

TEST_F(SessionRunsTest, AnErrorInsideARunEndsItUnlessIgnored) {
  for (int ignore : {1, 0}) {
    settings.SocIgnoreError = ignore;
    // Set by hand to make the single check look like part of a run over several accounts.
    driver->InCycle = driver->CycleActive = true;
    runs.runStops = 0;
    messages.clear();
    // The server closes right after its greeting, so the session breaks off in the middle of the
    // login.
    FaultServer server{FaultScript().send("+OK\r\n").close()};
    box().Port = server.port();
    int modalDuringBox = -1;
    messages.answerWith([&](const MessageRequest&) {
      // Sampled while the box is open, because afterwards the count is back to zero and would
      // prove nothing.
      modalDuringBox = modal.count();
      return MessageAnswer::Ok;
    });
    ASSERT_EQ(driver->StartCheck(account, false), 1);
    ASSERT_TRUE(RunUntil([&] { return !driver->SessionExists(); }));
    // With errors ignored the run goes on and no box appears; otherwise InCycle is cleared, the
    // run is stopped once and one box is shown.
    EXPECT_EQ(driver->InCycle, ignore == 1) << ignore;
    EXPECT_EQ(runs.runStops, ignore == 1 ? 0 : 1) << ignore;
    EXPECT_EQ(messages.requests().size(), ignore == 1 ? 0u : 1u) << ignore;
    if (!ignore) {
      EXPECT_EQ(modalDuringBox, 1) << "the box counts as modal";
    }
    EXPECT_FALSE(modal.open());
    messages.clear();
  }
}

TEST_F(SessionRunsTest, AHandlerThatStopsWithoutATextShowsNothing) {
  struct Stop : LineHandler {
    // Stops at the greeting and leaves the error text empty. The session must still be closed,
    // which the server waits for, but there is nothing to put in a box.
    bool OnLine(SessionLink&, std::string_view, WStr&, MailBox&, bool) override { return false; }
  } stop;
  driver->SetHandlers(SessionHandlers{&stop, &stop, &sender});
  FaultServer server{FaultScript().send("+OK\r\n").waitForClose()};
  box().Port = server.port();
  ASSERT_EQ(driver->StartCheck(account, false), 1);
  ASSERT_TRUE(RunUntil([&] { return !driver->SessionExists(); }));
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_TRUE(messages.requests().empty());
  EXPECT_EQ(driver->SessionBox, -1);
}

}  // namespace
}  // namespace derur

// Runs over several accounts on the virtual clock, each session a real
// connection to the line server, each protocol routine a stand-in that
// writes what it did into the transcript.
#include <gtest/gtest.h>

#include <algorithm>

#include <settings/settings_catalogue.h>
#include <tests/app/run_world.h>

namespace derur {
namespace {

using Lines = std::vector<std::string>;

// One row of the table: setUp prepares the world, start gives the command, and transcript is
// everything that may have been written by the time the world is idle. The comparison is exact, so
// an additional line fails the case too.
struct RunCase {
  const char* name;
  std::function<void(RunWorld&)> setUp;
  std::function<void(RunWorld&)> start;
  Lines transcript;
};

void CheckAll(RunWorld& w) { w.runs->CheckAll(); }
// The argument asks for whole headers to be kept; the Shift case below passes true.
void ExecuteAll(RunWorld& w) { w.runs->ExecuteAll(false); }

// Three accounts a, b, c.
void Three(RunWorld& w) {
  // The first account gets box 2, so a, b and c are boxes 2, 3 and 4, the numbers the cases use
  // for table, Item and ShownBox.
  for (const char* name : {"a", "b", "c"}) w.Account(name);
}

const std::vector<RunCase>& Cases() {
  static const std::vector<RunCase> cases = {
      {"check all skips the excluded account and counts the new mail of the others",
       [](RunWorld& w) {
         Three(w);
         // Takes b out of runs over all accounts.
         w.table[3].CyclicFlag = 1;
         // The closing notice carries the sum over the run: 1 + 2 = 3.
         w.check.newMail = {{"a", 1}, {"c", 2}};
       },
       CheckAll, {"check a", "check c", "notice 3"}},
      {"an unreachable account with SocIgnoreError 1 is skipped without a box",
       [](RunWorld& w) {
         Three(w);
         // Only b gets a port on which the connection fails; a and c still reach the line server,
         // so the run can be seen to go on past b.
         w.table[3].Port = test::LineServer::ClosedPort();
         w.settings.SocIgnoreError = 1;
       },
       CheckAll, {"check a", "check c", "notice 0"}},
      {"with SocIgnoreError 0 the box of an unreachable account ends the run",
       [](RunWorld& w) {
         Three(w);
         // SocIgnoreError is not set here, so the case relies on the world starting with it at 0.
         // The run stops at b: c is not checked and no notice follows.
         w.table[3].Port = test::LineServer::ClosedPort();
       },
       CheckAll, {"check a", "box ｴﾗｰ - b: ｻｰﾊﾞ接続に失敗しました"}},
      {"a protocol error ends the run the same way",
       [](RunWorld& w) {
         Three(w);
         // Here the connection succeeds and the protocol routine reports the failure, hence the
         // "refused b" line before the box.
         w.check.refuse = {"b"};
       },
       CheckAll, {"check a", "refused b", "box ｴﾗｰ - b: ﾛｸﾞｲﾝに失敗しました"}},
      {"execute all: execute, send, re-check for each account, then the next",
       [](RunWorld& w) {
         Three(w);
         // Adds a check after each account's work. b has no marks and nothing queued, yet it is
         // still checked in its turn.
         w.settings.CheckAfterUpdate = 1;
         w.Item(2, kMarkDownload);
         w.Queue("a", "s1");
         // The delete mark is in the last account, but its question comes first in the transcript:
         // it is settled before any session starts.
         w.Item(4, kMarkDelete);
       },
       ExecuteAll,
       {"box c: ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？", "exec a", "send a: s1", "check a", "check b",
        "exec c", "check c", "notice 0"}},
      {"execute all sends the excluded account's items in the send run at the end",
       [](RunWorld& w) {
         Three(w);
         // a is left out of the account round, so its download mark is not executed, while its
         // queued item still goes out after b is done.
         w.table[2].CyclicFlag = 1;
         w.Item(2, kMarkDownload);
         w.Queue("a", "s1");
         w.Item(3, kMarkDownload);
       },
       ExecuteAll, {"exec b", "send a: s1", "notice -1"}},
      {"no marks anywhere: the box and nothing else",
       Three, ExecuteAll, {"box 巡回実行: ﾏｰｸされたﾒｰﾙがありません"}},
      {"two accounts with delete marks are asked about once; yes executes both",
       [](RunWorld& w) {
         Three(w);
         // Marks in a and b give a single box, titled with the first account. No answer is
         // scripted, and the run goes on as it does after Yes.
         w.Item(2, kMarkDelete);
         w.Item(3, kMarkDelete);
       },
       ExecuteAll, {"box a: ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？", "exec a", "exec b", "notice -1"}},
      {"no to the delete question shows the account's first delete mark, and nothing runs",
       [](RunWorld& w) {
         Three(w);
         // An ordinary item comes first so that the delete mark sits at index 1; "select 3 1" then
         // shows that the mark was looked up and not just the first item.
         w.Item(3, kStateUnopened);
         w.Item(3, kMarkDelete);
         w.messages.script.answer(MessageAnswer::No);
       },
       ExecuteAll, {"box b: ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？", "select 3 1"}},
      {"a send run sends account by account, one connection each",
       [](RunWorld& w) {
         Three(w);
         // Queued as c, a, c but sent in account order: a first, then both items of c on one
         // connection in the order they were queued.
         w.Queue("c", "s1");
         w.Queue("a", "s2");
         w.Queue("c", "s3");
       },
       [](RunWorld& w) { w.driver->StartExecute(kSendBox); }, {"send a: s2", "send c: s1,s3", "notice 0"}},
      {"with SendIgnoreError 1 a failed item is skipped and the account's next goes in a new session",
       [](RunWorld& w) {
         Three(w);
         w.settings.SendIgnoreError = 1;
         w.Queue("a", "s1");
         w.Queue("a", "s2");
         w.Queue("a", "s3");
         // Only s1 is refused. s2 and s3 then share the session opened after the failure, so they
         // appear on one line.
         w.send.refuse = {"s1"};
       },
       [](RunWorld& w) { w.driver->StartExecute(kSendBox); }, {"send a failed: s1", "send a: s2,s3", "notice 0"}},
      {"without SendIgnoreError the failed item ends the send run",
       [](RunWorld& w) {
         Three(w);
         w.Queue("a", "s1");
         w.Queue("b", "s2");
         // b's s2 must not appear: the failure stops the whole send run, not just the account. The
         // box is titled with the send box instead of the account.
         w.send.refuse = {"s1"};
       },
       [](RunWorld& w) { w.driver->StartExecute(kSendBox); }, {"send a failed: s1", "box ｴﾗｰ - [送信箱]: 送信に失敗しました"}},
      {"a single check with CheckEndExec executes the marks its filters set at once",
       [](RunWorld& w) {
         Three(w);
         w.settings.CheckEndExec = 1;
         w.check.newMail = {{"b", 2}};
         // Marks the mail the check brings in, standing in for filters; without marks CheckEndExec
         // would have nothing to execute.
         w.check.markNewMail = true;
         w.driver->ShownBox = 3;
       },
       [](RunWorld& w) { w.runs->CheckShown(); }, {"check b", "exec b", "notice 2"}},
      {"a check run with CheckEndExec hands over to the execute run",
       [](RunWorld& w) {
         Three(w);
         w.settings.CheckEndExec = 1;
         // Only c receives mail and so gets marks. The execution comes after the last check, and
         // the notice still reports the check's count.
         w.check.newMail = {{"c", 1}};
         w.check.markNewMail = true;
       },
       CheckAll, {"check a", "check b", "check c", "exec c", "notice 1"}},
      {"Shift on execute all keeps the whole header of what is downloaded",
       [](RunWorld& w) {
         Three(w);
         w.Item(2, kMarkDownload);
       },
       [](RunWorld& w) { w.runs->ExecuteAll(true); }, {"exec a (whole header)", "notice -1"}},
      {"CheckEndExecNoDelMsg asks before executing the delete marks a check left",
       [](RunWorld& w) {
         Three(w);
         w.settings.CheckEndExec = 1;
         // This mark exists before the check begins, and the question is put only after "check b".
         w.Item(3, kMarkDelete);
         w.driver->ShownBox = 3;
       },
       [](RunWorld& w) { w.runs->CheckShown(); },
       {"check b", "box 実行: ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？", "exec b", "notice 0"}},
      {"without CheckEndExecNoDelMsg it executes without asking",
       [](RunWorld& w) {
         Three(w);
         w.settings.CheckEndExec = 1;
         // The value works against the sound of the name: 0 is what leaves the question out.
         w.settings.CheckEndExecNoDelMsg = 0;
         w.Item(3, kMarkDelete);
         w.driver->ShownBox = 3;
       },
       [](RunWorld& w) { w.runs->CheckShown(); }, {"check b", "exec b", "notice 0"}},
      {"POP before SMTP as a whole check counts its new mail",
       [](RunWorld& w) {
         Three(w);
         w.table[3].PopBeforeSmtp = 1;
         // Makes the POP3 step a full check, so the transcript has "check b" where a plain login
         // would write "login b".
         w.settings.PopBeforeSmtpIsLoginOnly = 0;
         w.check.newMail = {{"b", 2}};
         w.Queue("b", "s1");
         // Starts from -1, the value other runs report when no check took place. The expected 2
         // shows that the count is not simply added to it, which would give 1.
         w.driver->NewMailCount = -1;
       },
       [](RunWorld& w) { w.driver->StartExecute(kSendBox); }, {"check b", "send b: s1", "notice 2"}},
      {"send now of an account without POP before SMTP",
       [](RunWorld& w) {
         Three(w);
         w.Queue("b", "now");
         // Must stay out of the transcript: SendNow sends the item it is given, not the account's
         // queue.
         w.Queue("b", "later");
       },
       [](RunWorld& w) { w.runs->SendNow(w.table[kSendBox].Items[0]); }, {"send b: now (13)", "notice -1"}},
      {"send now after a POP before SMTP login",
       [](RunWorld& w) {
         Three(w);
         // The login is needed even for a single item sent at once, and it has to come before the
         // SMTP session.
         w.table[3].PopBeforeSmtp = 1;
         w.Queue("b", "now");
       },
       [](RunWorld& w) { w.runs->SendNow(w.table[kSendBox].Items[0]); }, {"login b", "send b: now (13)", "notice -1"}},
  };
  return cases;
}

TEST(AccountRunTable, Runs) {
  // Each case gets a world of its own, so settings, queues and scripted answers cannot leak into
  // the next one.
  for (const RunCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunWorld w;
    c.setUp(w);
    c.start(w);
    ASSERT_TRUE(w.RunToIdle()) << c.name;
    EXPECT_EQ(w.lines(), c.transcript);
    // A run that went idle without closing its cycle would leave both flags set.
    EXPECT_FALSE(w.driver->InCycle && w.driver->CycleActive);
  }
}

}  // namespace
}  // namespace derur

namespace derur {
namespace {

// The fixture is itself a RunWorld, so its tests use the members directly. Tests that need a new
// world for each round build a local one with plain TEST instead.
class AccountRunsTest : public ::testing::Test, public RunWorld {
 public:
  bool SessionConnected() const { return driver->phase() == SessionPhase::Connected; }
};

TEST(AccountRunsCases, PopBeforeSmtpLogsInWaitsThenSendsEveryItemOnOneConnection) {
  for (int wait : {300, 50}) {
    SCOPED_TRACE(wait);
    RunWorld w;
    w.Account("a");
    w.table[2].PopBeforeSmtp = 1;
    w.settings.PopBeforeSmtpWait = wait;
    for (const char* s : {"s1", "s2", "s3"}) w.Queue("a", s);
    w.driver->ShownBox = kSendBox;
    w.runs->ExecuteShown(false);
    std::vector<std::int64_t> at;
    ASSERT_TRUE(w.RunUntil([&] {
      // Notes the time when a new line is first seen. One time is added per poll, so at[i] belongs
      // to line i only while lines arrive in separate polls.
      if (at.size() < w.lines().size()) at.push_back(w.loop.now());
      return w.Idle();
    }));
    EXPECT_EQ(w.lines(), (Lines{"login a", "send a: s1,s2,s3", "notice -1"}));
    EXPECT_EQ(w.server.connections(), 2) << "one POP3 login, one SMTP connection";
    // 300 ms: three idle ticks of the send run, then the tick that sends;
    // 50 ms: no wait (50 / 100 = 0).
    ASSERT_EQ(at.size(), 3u);
    // Whole hundreds only: 300 gives (3 + 1) * 100 = 400 ms, and 50 gives (0 + 1) * 100 = 100 ms.
    EXPECT_EQ(at[1] - at[0], (wait / 100 + 1) * 100);
  }
}

TEST(AccountRunsCases, StopInEachSessionPhase) {
  // reached is polled until the session is in the wanted phase; Stop is then called from outside
  // the run.
  struct Case {
    const char* phase;
    std::function<void(RunWorld&)> setUp;
    std::function<bool(RunWorld&)> reached;
    Lines sentAfterStop;  // what the server got after the greeting
  };
  const std::vector<Case> cases = {
      {"connected, nothing answered yet", [](RunWorld& w) { w.server.greet = false; },
       [](RunWorld& w) { return w.driver->phase() == SessionPhase::Connected; }, {}},
      {"in the middle of the dialogue",
       [](RunWorld& w) {
         // With NOOP unanswered the dialogue stays at step 1, so the stop meets a command in
         // flight and RSET and QUIT must follow it.
         w.server.Silence("NOOP");
         w.check.holdAfterGreeting = true;
       },
       [](RunWorld& w) { return w.driver->ProtoStep() == 1; }, {"NOOP", "RSET", "QUIT"}},
      {"QUIT sent, the server does not close",
       [](RunWorld& w) { w.server.Silence("QUIT"); },
       [](RunWorld& w) { return w.driver->ProtoStep() == -1 && w.server.received().size() == 1; }, {"QUIT"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phase);
    RunWorld w;
    for (const char* name : {"a", "b"}) w.Account(name);
    c.setUp(w);
    w.runs->CheckAll();
    ASSERT_TRUE(w.RunUntil([&] { return c.reached(w); }));
    w.runs->Stop();
    ASSERT_TRUE(w.RunToIdle());
    EXPECT_FALSE(w.driver->SessionExists());
    EXPECT_EQ(w.server.received(), c.sentAfterStop);
    std::int64_t stopped = w.loop.now();
    // Gives the run another virtual second in which a wrongly surviving cycle would move on to b.
    ASSERT_TRUE(w.RunUntil([&] { return w.loop.now() > stopped + 1000; }));
    EXPECT_EQ(std::count(w.lines().begin(), w.lines().end(), "check b"), 0) << "the run does not go on";
    EXPECT_TRUE(w.messages.script.requests().empty()) << "a stop shows no error";
    EXPECT_EQ(w.driver->NewMailCount, -1);
  }
}

TEST_F(AccountRunsTest, StopDuringThePasswordPromptStartsNothing) {
  Account("a");
  // Without a stored password the run has to ask for one before it can connect.
  table[2].Pass.reset();
  // The stop arrives while the prompt is open, and a valid answer is still returned. The run must
  // notice the stop after the prompt and not carry on with the typed password.
  password.answerWith([&](const PasswordRequest&) {
    runs->Stop();
    return std::optional<PasswordAnswer>(PasswordAnswer{u"typed", false});
  });
  runs->CheckAll();
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(lines().empty());
}

TEST_F(AccountRunsTest, TheAutomaticCheckComesOnItsMinuteAndSkipsWhileABoxIsOpen) {
  Account("a");
  settings.AutoCheck = 1;
  settings.AutoCheckTime = 10;
  runs->RestartAutoCheck();
  ASSERT_TRUE(RunUntil([&] { return !lines().empty(); }));
  EXPECT_EQ(lines(), (Lines{"check a"}));
  // The clock starts near 0, so 10 minutes is 600000 ms; the upper bound leaves one second for the
  // session itself.
  EXPECT_GE(loop.now(), 10 * 60000);
  EXPECT_LT(loop.now(), 10 * 60000 + 1000) << "on the 10th minute tick";
  EXPECT_TRUE(driver->AutoRun);
  ASSERT_TRUE(RunToIdle());
  EXPECT_FALSE(driver->AutoRun) << "cleared at the end of the run";

  // An error box that stays open over the next due minute.
  std::int64_t boxAt = 19 * 60000 + 30000;
  loop.setTimer(kMainWindow, 98, boxAt - loop.now(), [&] {
    // Killed before the box opens, so that it cannot fire again and open a second box while the
    // first one waits.
    loop.killTimer(kMainWindow, 98);
    // Open from 19:30 to 21:30, the box covers the check due at minute 20. That one is dropped,
    // not postponed to the closing of the box, and the next comes at minute 30.
    messages.script.answerAfter(loop, 2 * 60000, MessageAnswer::Ok);
    driver->ErrorBox(u"開いたまま");
  });
  transcript.lines.clear();
  std::int64_t limit = 30 * 60000 + 1000;
  // The time limit ends the wait when the check never comes, so a failure shows in the comparison
  // below.
  ASSERT_TRUE(RunUntil([&] { return (!lines().empty() && lines().back() == "check a") || loop.now() > limit; }));
  ASSERT_EQ(lines(), (Lines{"box ｴﾗｰ: 開いたまま", "check a"}));
  EXPECT_GE(loop.now(), 30 * 60000) << "the skipped check comes AutoCheckTime minutes later";

  // RestartAutoCheck is not called again: the timer has to go away by itself once the setting is
  // 0.
  settings.AutoCheck = 0;
  ASSERT_TRUE(RunUntil([&] { return !loop.timerRunning(kMainWindow, TIMER_AUTOCHECK); }));
}

TEST_F(AccountRunsTest, ARunsQuestionHoldsTheModalScopeAndTheRunRechecksThatNothingStarted) {
  Account("a");
  Account("b");
  Item(2, kMarkDelete);
  driver->ShownBox = 3;
  // The handler runs inside the question and starts a check of b before answering Yes. The run
  // must look again after the answer, since what it knew before asking no longer holds.
  messages.script.answerWith([&](const MessageRequest&) {
    EXPECT_TRUE(modal.open());
    // Something started a session while the question was open.
    runs->CheckShown();
    return MessageAnswer::Yes;
  });
  runs->ExecuteAll(false);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(lines(), (Lines{"box a: ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？", "check b", "notice 0"}))
      << "the execute run did not start under the other session";
}

TEST_F(AccountRunsTest, ASendNowThatFindsASessionKeepsItsItemAndSaysSo) {
  Account("a");
  ItemPtr item = Queue("a", "now");
  // Takes the send mark away, so that finding kMarkSend afterwards proves SendNow set it.
  item->Mark = item->Status = kStateHeaderOnly;
  // A server that does not greet holds the check in the Connected phase, which keeps the session
  // busy while SendNow is tried.
  server.greet = false;
  driver->ShownBox = 2;
  runs->CheckShown();
  ASSERT_TRUE(SessionConnected());
  EXPECT_FALSE(runs->SendNow(item));
  EXPECT_EQ(item->Mark, kMarkSend);
  EXPECT_EQ(view.status(1), u"他の送受信を行っている時は送信できません");
  runs->Stop();
  ASSERT_TRUE(RunToIdle());
  server.greet = true;
  ASSERT_EQ(driver->StartExecute(kSendBox), 1);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(lines(), (Lines{"send a: now", "notice -1"})) << "the next send run takes it";
}

TEST_F(AccountRunsTest, RemovingOrMovingAccountsDuringARunKeepsItOnTheRightAccount) {
  for (const char* name : {"a", "b", "c", "d"}) Account(name);
  // The run is at b (index 3) when a is deleted, between two ticks.
  check.holdAfterGreeting = false;
  runs->CheckAll();
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 2 && !driver->SessionExists(); }));
  // b in box 3 has just been checked, and the position has not moved on yet.
  ASSERT_EQ(driver->CyclePos, 3);
  // The run is told before the box is deleted, while the old numbers still hold. b, c and d then
  // move to boxes 2, 3 and 4, and the position must drop from 3 to 2 or c would be passed over.
  runs->AccountRemoved(2);
  table.DeleteMailBox(2);
  EXPECT_EQ(NameOf(table[driver->CyclePos]), "b");
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(lines(), (Lines{"check a", "check b", "check c", "check d", "notice 0"}));

  // Moved while a session of c runs: the session's box follows c.
  transcript.lines.clear();
  server.greet = false;
  // Box 2 is b by now. Leaving it out makes c in box 3 the first account of this run.
  table[2].CyclicFlag = 1;
  runs->CheckAll();
  ASSERT_TRUE(RunUntil([&] { return driver->SessionBox == 3 && SessionConnected(); }));
  ASSERT_TRUE(table.MoveMailBoxUp(3));
  // For a move the order is reversed compared with a removal: the table changes first and the run
  // is told afterwards. SessionBox must go from 3 to 2 together with c.
  runs->AccountsSwapped(2, 3);
  EXPECT_EQ(NameOf(table[driver->SessionBox]), "c");
  runs->Stop();
  ASSERT_TRUE(RunToIdle());
}

TEST_F(AccountRunsTest, AStopWhoseQuitIsNeverAnsweredEndsQuietlyOnTheTimeOut) {
  Account("a");
  server.Silence("NOOP");
  // Neither the pending command nor the QUIT sent by the stop gets a reply, so only the session's
  // time-out can end it.
  server.Silence("QUIT");
  check.holdAfterGreeting = true;
  runs->CheckAll();
  ASSERT_TRUE(RunUntil([&] { return driver->ProtoStep() == 1; }));
  runs->Stop();
  // The server says nothing more: only the clock moves.
  std::int64_t stopped = loop.now();
  // One second more than the minute of the time-out.
  loop.runFor(61000);
  EXPECT_FALSE(driver->SessionExists()) << "closed by the time-out, a minute after the stop";
  ASSERT_TRUE(RunToIdle());
  EXPECT_GE(loop.now(), stopped + 60000);
  EXPECT_TRUE(messages.script.requests().empty()) << "no ﾀｲﾑｱｳﾄしました after a stop";
}

TEST_F(AccountRunsTest, AStopWhileTheReplyToTheTextIsMissingMarksTheItemFailed) {
  Account("a");
  ItemPtr item = Queue("a", "s1");
  // A second item on the same account shows that the stop touches only the one being sent.
  ItemPtr waiting = Queue("a", "s2");
  server.Silence("NOOP");
  // Holds the send routine at the point where the text is out and its reply is outstanding, the
  // only moment when it is unknown whether the server took the message.
  send.holdAtStep = 12;
  ASSERT_EQ(driver->StartExecute(kSendBox), 1);
  ASSERT_TRUE(RunUntil([&] { return driver->ProtoStep() == 12; }));
  runs->Stop();
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(item->Mark, kStateSendFailed) << "the server may have it: never sent twice unasked";
  EXPECT_EQ(waiting->Mark, kMarkSend) << "not sent: stays queued";
  EXPECT_TRUE(messages.script.requests().empty());
}

TEST(AccountRunsCases, TheExecuteRunsPopBeforeSmtpStep) {
  struct Case {
    const char* name;
    bool marks;
    Lines transcript;
  };
  // With marks the execution already opens a POP3 session, so no separate login may appear;
  // without marks the login has to be made for its own sake.
  for (const Case& c : {Case{"the execution serves as the login", true, {"exec a", "send a: s1", "notice -1"}},
                        Case{"nothing to execute: a login", false, {"login a", "send a: s1", "notice -1"}}}) {
    SCOPED_TRACE(c.name);
    RunWorld w;
    w.Account("a");
    w.table[2].PopBeforeSmtp = 1;
    w.settings.PopBeforeSmtpWait = 300;
    if (c.marks) w.Item(2, kMarkDownload);
    w.Queue("a", "s1");
    std::vector<std::int64_t> at;
    w.runs->ExecuteAll(false);
    ASSERT_TRUE(w.RunUntil([&] {
      if (at.size() < w.lines().size()) at.push_back(w.loop.now());
      return w.Idle();
    }));
    EXPECT_EQ(w.lines(), c.transcript);
    ASSERT_GE(at.size(), 2u);
    // at[0] belongs to the POP3 line and at[1] to the send line. Only the lower bound is checked
    // here.
    EXPECT_GE(at[1] - at[0], 300) << "the wait comes between the POP3 session and SMTP";
  }
}

TEST_F(AccountRunsTest, AShownErrorOfTheExecutionEndsTheRunBeforeThePopBeforeSmtpLogin) {
  Account("a");
  table[2].PopBeforeSmtp = 1;
  Item(2, kMarkDownload);
  Queue("a", "s1");
  // Refuses the execution only. A run that ignored the error would go on to "login a" and the
  // queued item.
  exec.refuse = {"a"};
  runs->ExecuteAll(false);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(lines(), (Lines{"refused a", "box ｴﾗｰ - a: ﾛｸﾞｲﾝに失敗しました"}));
  // The single connection is the refused execution; neither a login nor an SMTP session followed.
  EXPECT_EQ(server.connections(), 1);
}

TEST_F(AccountRunsTest, APendingSendNowKeepsOtherStartsOut) {
  Account("a");
  ItemPtr first = Queue("a", "first");
  ItemPtr second = Queue("a", "second");
  // Returns true although nothing has been sent yet: the sending starts on a later tick, and until
  // then it already counts as busy.
  ASSERT_TRUE(runs->SendNow(first));
  EXPECT_FALSE(runs->SendNow(second)) << "the first is still waiting for its tick";
  // Must be ignored as well, hence no "check a" in the transcript.
  runs->CheckAll();
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(lines(), (Lines{"send a: first (13)", "notice -1"}));
  EXPECT_EQ(second->Mark, kMarkSend) << "kept for the next send";
}

TEST_F(AccountRunsTest, AnAccountMovedPastOneTheRunHasNotReachedIsNotSkipped) {
  for (const char* name : {"a", "b", "c"}) Account(name);
  runs->CheckAll();
  // Stops between sessions, after a is done and before b begins, so the move meets a run with no
  // session to follow.
  ASSERT_TRUE(RunUntil([&] { return lines().size() == 1 && !driver->SessionExists(); }));
  // a, just checked, moves down below b.
  ASSERT_TRUE(table.MoveMailBoxDown(2));
  // The order is now b, a, c. Going on from box 3 would pass over b, which sits in box 2, so the
  // run goes back there and meets a for a second time.
  runs->AccountsSwapped(2, 3);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(lines(), (Lines{"check a", "check b", "check a", "check c", "notice 0"}))
      << "b is checked; a comes again rather than b never";
}

}  // namespace
}  // namespace derur

namespace derur {
namespace {

// Accounts a and b on dial-up entries, RasCon 1.
struct DialRunWorld : RunWorld {
  // Both accounts start on the "office" entry; "home" is set up as well, so a case can move an
  // account to it without further preparation.
  DialRunWorld() {
    settings.RasCon = 1;
    settings.RasWaitSec = 5;
    SetRasEntryInfo(settings, u"office", u"taro", u"pw1");
    SetRasEntryInfo(settings, u"home", u"hanako", u"pw2");
    for (const char* name : {"a", "b"}) {
      int i = Account(name);
      table[i].RasMode = 1;
      table[i].RasEntry = u"office";
    }
  }
};

TEST(AccountRunsDialTest, WhenRunsDial) {
  struct Case {
    const char* name;
    std::function<void(DialRunWorld&)> setUp;
    std::vector<std::string> calls;
  };
  const std::vector<Case> cases = {
      {"RasMode 0 never dials", [](DialRunWorld& w) { w.table[2].RasMode = w.table[3].RasMode = 0; }, {}},
      {"EnableLAN 1 never dials", [](DialRunWorld& w) { w.settings.EnableLAN = 1; }, {}},
      {"RasCon 0 never dials", [](DialRunWorld& w) { w.settings.RasCon = 0; }, {}},
      {"two accounts on one entry share the connection", [](DialRunWorld&) {}, {"dial office taro pw1"}},
      {"another entry: hang up, wait, dial",
       [](DialRunWorld& w) {
         // b sits on a different entry, so the line a used has to be given up before b's can be
         // dialled.
         w.table[3].RasEntry = u"home";
         w.table[3].RasReCon = 1;
       },
       {"dial office taro pw1", "hangup office", "dial home hanako pw2"}},
      {"RasCheckEndDisCon hangs up at the end of the run",
       [](DialRunWorld& w) { w.settings.RasCheckEndDisCon = 1; }, {"dial office taro pw1", "hangup office"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialRunWorld w;
    c.setUp(w);
    w.runs->CheckAll();
    ASSERT_TRUE(w.RunToIdle());
    // The mail side is the same in all cases; they differ only in the dial calls.
    EXPECT_EQ(w.lines(), (Lines{"check a", "check b", "notice 0"}));
    EXPECT_EQ(w.dial.calls, c.calls);
  }
}

TEST(AccountRunsDialTest, TheDialUpCommands) {
  DialRunWorld w;
  w.driver->ShownBox = 3;
  w.runs->ConnectShown();
  EXPECT_EQ(w.dial.calls, (std::vector<std::string>{"dial office taro pw1"}));
  EXPECT_FALSE(w.driver->SessionExists()) << "the setup is over once the connection is up";
  w.runs->HangUpCommand();
  EXPECT_EQ(w.dial.calls.back(), "hangup office");
  w.runs->ToggleLan();
  EXPECT_EQ(w.settings.EnableLAN, 1);
  w.runs->ConnectShown();
  // Still the two calls from before, one dial and one hang-up.
  EXPECT_EQ(w.dial.calls.size(), 2u) << "with a LAN nothing is dialled";
}

TEST(AccountRunsDialTest, AfterAnAutomaticRunEndedByAnErrorTheCommandsDialAgain) {
  DialRunWorld w;
  // Forbids dialling in automatic checks only; the CheckShown below has to dial in spite of it.
  w.settings.RasNoCheck = 1;
  w.settings.AutoCheck = 1;
  w.settings.AutoCheckTime = 1;
  w.runs->RestartAutoCheck();
  // a needs dialling, which the automatic check does not do: the run ends.
  ASSERT_TRUE(w.RunUntil([&] { return w.loop.now() > 61000 && w.Idle(); }));
  // Keeps the next minute's automatic check from mixing into the manual one.
  w.settings.AutoCheck = 0;
  EXPECT_TRUE(w.lines().empty());
  EXPECT_FALSE(w.driver->AutoRun);
  w.driver->ShownBox = 2;
  w.runs->CheckShown();
  ASSERT_TRUE(w.RunToIdle());
  EXPECT_EQ(w.dial.calls, (std::vector<std::string>{"dial office taro pw1"}));
  EXPECT_EQ(w.lines(), (Lines{"check a", "notice 0"}));
}

TEST(AccountRunsDialTest, TheAutomaticCheckDoesNotDialWithRasNoCheck) {
  DialRunWorld w;
  // b needs no dial-up connection, so it can be checked while a cannot.
  w.table[3].RasMode = 0;
  w.settings.RasNoCheck = 1;
  // Lets the run pass over a; with 0 the undialled account would end it before b.
  w.settings.SocIgnoreError = 1;
  w.settings.AutoCheck = 1;
  w.settings.AutoCheckTime = 1;
  w.runs->RestartAutoCheck();
  ASSERT_TRUE(w.RunUntil([&] { return !w.lines().empty() && w.Idle(); }));
  EXPECT_EQ(w.lines(), (Lines{"check b", "notice 0"})) << "a needs dialling and is skipped";
  EXPECT_TRUE(w.dial.calls.empty());
}

TEST(AccountRunsDialTest, AStopOrTheExitDuringTheWaitStartsNothing) {
  for (bool exitNow : {false, true}) {
    SCOPED_TRACE(exitNow ? "exit" : "stop");
    DialRunWorld w;
    w.settings.RasEndDisCon = 1;
    // The dial stays pending, which holds the run in its wait until the timer steps in.
    w.dial.neverAnswer = true;
    w.loop.setTimer(kMainWindow, 97, 3000, [&] {
      w.loop.killTimer(kMainWindow, 97);
      EXPECT_TRUE(w.runs->DialWaiting());
      if (exitNow) {
        w.runs->EndForExit();
        w.loop.requestQuit();
      } else {
        w.runs->Stop();
      }
    });
    // In the exit round nothing drives the loop afterwards, so the timer has to fire inside this
    // call while it waits. By the time it returns, the hang-up must be done.
    w.runs->CheckAll();
    if (!exitNow) {
      ASSERT_TRUE(w.RunToIdle());
    }
    EXPECT_EQ(w.dial.calls, (std::vector<std::string>{"dial office taro pw1", "hangup office"}));
    EXPECT_FALSE(w.runs->DialWaiting());
    EXPECT_FALSE(w.driver->SessionExists());
    EXPECT_FALSE(w.driver->CycleActive);
    EXPECT_TRUE(w.lines().empty()) << "no session started";
    EXPECT_EQ(w.server.connections(), 0);
    EXPECT_TRUE(w.messages.script.requests().empty());
  }
}

TEST(AccountRunsDialTest, ARefusedDialEndsTheAccountsAttemptByTheErrorRule) {
  for (int ignore : {0, 1}) {
    SCOPED_TRACE(ignore);
    DialRunWorld w;
    w.settings.SocIgnoreError = ignore;
    // No entry information was stored under this name, so a cannot be dialled, while b stays on
    // "office".
    w.table[2].RasEntry = u"nowhere";
    w.runs->CheckAll();
    ASSERT_TRUE(w.RunToIdle());
    // With 1 the run skips a and checks b; with 0 the box is the only line, so b is not reached.
    if (ignore == 1) {
      EXPECT_EQ(w.lines(), (Lines{"check b", "notice 0"}));
    } else {
      EXPECT_EQ(w.lines(), (Lines{"box ｴﾗｰ: ﾀﾞｲﾔﾙｱｯﾌﾟの設定がされていません"})) << "the run ends there";
    }
  }
}

}  // namespace
}  // namespace derur

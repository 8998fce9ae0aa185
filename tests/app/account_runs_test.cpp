// Runs over several accounts on the virtual clock, each session a real
// connection to the line server, each protocol routine a stand-in that
// writes what it did into the transcript.
#include <gtest/gtest.h>

#include <tests/app/run_world.h>

namespace derur {
namespace {

using Lines = std::vector<std::string>;

struct RunCase {
  const char* name;
  std::function<void(RunWorld&)> setUp;
  std::function<void(RunWorld&)> start;
  Lines transcript;
};

void CheckAll(RunWorld& w) { w.runs->CheckAll(); }
void ExecuteAll(RunWorld& w) { w.runs->ExecuteAll(false); }

// Three accounts a, b, c.
void Three(RunWorld& w) {
  for (const char* name : {"a", "b", "c"}) w.Account(name);
}

const std::vector<RunCase>& Cases() {
  static const std::vector<RunCase> cases = {
      {"check all skips the excluded account and counts the new mail of the others",
       [](RunWorld& w) {
         Three(w);
         w.table[3].CyclicFlag = 1;
         w.check.newMail = {{"a", 1}, {"c", 2}};
       },
       CheckAll, {"check a", "check c", "notice 3"}},
      {"an unreachable account with SocIgnoreError 1 is skipped without a box",
       [](RunWorld& w) {
         Three(w);
         w.table[3].Port = test::LineServer::ClosedPort();
         w.settings.SocIgnoreError = 1;
       },
       CheckAll, {"check a", "check c", "notice 0"}},
      {"with SocIgnoreError 0 the box ends the run",
       [](RunWorld& w) {
         Three(w);
         w.check.refuse = {"b"};
       },
       CheckAll, {"check a", "refused b", "box ｴﾗｰ - b: ﾛｸﾞｲﾝに失敗しました"}},
      {"execute all: execute, send, re-check for each account, then the next",
       [](RunWorld& w) {
         Three(w);
         w.settings.CheckAfterUpdate = 1;
         w.Item(2, kMarkDownload);
         w.Queue("a", "s1");
         w.Item(4, kMarkDelete);
       },
       ExecuteAll,
       {"box c: ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？", "exec a", "send a: s1", "check a", "check b",
        "exec c", "check c", "notice 0"}},
      {"execute all sends the excluded account's items in the send run at the end",
       [](RunWorld& w) {
         Three(w);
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
         w.Item(2, kMarkDelete);
         w.Item(3, kMarkDelete);
       },
       ExecuteAll, {"box a: ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？", "exec a", "exec b", "notice -1"}},
      {"no to the delete question shows the account's first delete mark, and nothing runs",
       [](RunWorld& w) {
         Three(w);
         w.Item(3, kStateUnopened);
         w.Item(3, kMarkDelete);
         w.messages.script.answer(MessageAnswer::No);
       },
       ExecuteAll, {"box b: ｻｰﾊﾞから削除されるﾒｰﾙがありますが実行しますか？", "select 3 1"}},
      {"a send run sends account by account, one connection each",
       [](RunWorld& w) {
         Three(w);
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
         w.send.refuse = {"s1"};
       },
       [](RunWorld& w) { w.driver->StartExecute(kSendBox); }, {"send a failed: s1", "send a: s2,s3", "notice 0"}},
      {"without SendIgnoreError the failed item ends the send run",
       [](RunWorld& w) {
         Three(w);
         w.Queue("a", "s1");
         w.Queue("b", "s2");
         w.send.refuse = {"s1"};
       },
       [](RunWorld& w) { w.driver->StartExecute(kSendBox); }, {"send a failed: s1", "box ｴﾗｰ - [送信箱]: 送信に失敗しました"}},
      {"a single check with CheckEndExec executes the marks its filters set at once",
       [](RunWorld& w) {
         Three(w);
         w.settings.CheckEndExec = 1;
         w.check.newMail = {{"b", 2}};
         w.check.markNewMail = true;
         w.driver->ShownBox = 3;
       },
       [](RunWorld& w) { w.runs->CheckShown(); }, {"check b", "exec b", "notice 2"}},
      {"a check run with CheckEndExec hands over to the execute run",
       [](RunWorld& w) {
         Three(w);
         w.settings.CheckEndExec = 1;
         w.check.newMail = {{"c", 1}};
         w.check.markNewMail = true;
       },
       CheckAll, {"check a", "check b", "check c", "exec c", "notice 1"}},
      {"send now of an account without POP before SMTP",
       [](RunWorld& w) {
         Three(w);
         w.Queue("b", "now");
         w.Queue("b", "later");
       },
       [](RunWorld& w) { w.runs->SendNow(w.table[kSendBox].Items[0]); }, {"send b: now (13)", "notice -1"}},
      {"send now after a POP before SMTP login",
       [](RunWorld& w) {
         Three(w);
         w.table[3].PopBeforeSmtp = 1;
         w.Queue("b", "now");
       },
       [](RunWorld& w) { w.runs->SendNow(w.table[kSendBox].Items[0]); }, {"login b", "send b: now (13)", "notice -1"}},
  };
  return cases;
}

TEST(AccountRunsTest, Runs) {
  for (const RunCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    RunWorld w;
    c.setUp(w);
    c.start(w);
    ASSERT_TRUE(w.RunToIdle()) << c.name;
    EXPECT_EQ(w.lines(), c.transcript);
    EXPECT_FALSE(w.driver->InCycle && w.driver->CycleActive);
  }
}

}  // namespace
}  // namespace derur

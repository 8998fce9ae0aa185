// check, exec and send: sessions through the real driver, then the exit
// save, so a run from a terminal or from cron sees the same mail as the
// window.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <text/utf8.h>
#include <tools/commands.h>
#include <tools/session_runner.h>
#include <tools/tool_program.h>

namespace derur {

namespace {

struct Marks {
  int download = 0, remove = 0;
};

Marks CountMarks(const MailBox& box) {
  return Marks{CountItemsWithMark(box, kMarkDownload), CountItemsWithMark(box, kMarkDelete)};
}

std::string NameOf(const MailBox& box) { return box.Name ? WideToUtf8(*box.Name) : std::string("名称未設定"); }

// The accounts a run over all of them visits.
bool InRun(const MailBox& box) { return box.CyclicFlag != 1; }

// One line per account on stdout for those whose sessions went well, the
// error on stderr for the others. False when any account failed.
bool ReportAccounts(const SessionDriver& driver, const MailBoxTable& table, const std::vector<int>& boxes,
                    const std::function<std::string(int)>& success) {
  bool ok = true;
  for (int box : boxes) {
    std::string name = NameOf(table[box]);
    const SessionDriver::ReportedError* error = nullptr;
    for (const SessionDriver::ReportedError& e : driver.errors())
      if (e.box == box) error = &e;
    if (error != nullptr) {
      // One line: the reply that follows the text joins it.
      std::string text = WideToUtf8(error->text);
      std::string line;
      for (char c : text) {
        if (c != '\r' && c != '\n') line += c;
        else if (!line.empty() && line.back() != ' ') line += ' ';
      }
      std::fprintf(stderr, "derur-tool: %s: %s\n", name.c_str(), line.c_str());
      ok = false;
    } else if (driver.TallyOf(box).sessions == 0) {
      std::fprintf(stderr, "derur-tool: %s: not reached\n", name.c_str());
      ok = false;
    } else {
      std::printf("%s\n", success(box).c_str());
    }
  }
  return ok;
}

// ACCOUNT, or --all for every account the runs visit.
bool AccountsArgument(const ToolContext& ctx, const MailBoxTable& table, const char* usage, std::vector<int>& boxes,
                      bool& all) {
  if (ctx.args.size() != 1) {
    Fail(usage);
    return false;
  }
  all = ctx.args[0] == "--all";
  if (!all) {
    int box = FindAccountArgument(table, ctx.args[0]);
    if (box < 0) return false;
    boxes.push_back(box);
    return true;
  }
  for (int box = kFirstAccount; box < table.BoxCount(); ++box)
    if (InRun(table[box])) boxes.push_back(box);
  return true;
}


}  // namespace

int CmdCheck(const ToolContext& ctx) {
  ToolProgram program;
  if (!program.Open(ctx)) return 1;
  std::vector<int> boxes;
  bool all = false;
  if (!AccountsArgument(ctx, program.table, "usage: derur-tool [--home DIR] check ACCOUNT|--all", boxes, all)) return 1;
  SessionRunner runner(program);
  SessionDriver& driver = runner.driver();
  bool ran = runner.Run([&] {
    // As the window's "巡回ﾁｪｯｸ", or its check of the shown account.
    if (all) {
      runner.runs().CheckAll();
    } else {
      driver.ShownBox = boxes[0];
      runner.runs().CheckShown();
    }
    return runner.runs().Busy() ? 1 : 0;
  });
  bool saved = program.Save();
  if (!ran) return 1;
  bool ok = ReportAccounts(driver, program.table, boxes, [&](int box) {
    return NameOf(program.table[box]) + ": " + std::to_string(driver.TallyOf(box).newMail) + " new, " +
           std::to_string(program.table[box].MailCnt) + " on the server";
  });
  return ok && saved ? 0 : 1;
}

int CmdExec(const ToolContext& ctx) {
  ToolProgram program;
  if (!program.Open(ctx)) return 1;
  std::vector<int> boxes;
  bool all = false;
  if (!AccountsArgument(ctx, program.table, "usage: derur-tool [--home DIR] exec ACCOUNT|--all", boxes, all)) return 1;
  std::vector<Marks> before(static_cast<std::size_t>(program.table.BoxCount()));
  std::vector<int> marked;
  for (int box : boxes) {
    before[static_cast<std::size_t>(box)] = CountMarks(program.table[box]);
    const Marks& m = before[static_cast<std::size_t>(box)];
    if (m.download > 0 || m.remove > 0) marked.push_back(box);
  }
  MailBox& sendBox = program.table[kSendBox];
  int queued = all ? CountItemsWithMark(sendBox, kMarkSend) : 0;
  if (marked.empty() && queued == 0) {
    std::fputs("ﾏｰｸされたﾒｰﾙがありません\n", stderr);
    return 0;
  }
  int sentBefore = CountItemsWithMark(sendBox, kStateSent), failedBefore = CountItemsWithMark(sendBox, kStateSendFailed);
  SessionRunner runner(program);
  SessionDriver& driver = runner.driver();
  bool ran = runner.Run([&] {
    // As the window's "巡回実行", or its execute of the shown account.
    if (all) {
      runner.runs().ExecuteAll(false);
    } else {
      driver.ShownBox = boxes[0];
      runner.runs().ExecuteShown(false);
    }
    return runner.runs().Busy() ? 1 : 0;
  });
  bool saved = program.Save();
  if (!ran) return 1;
  bool ok = ReportAccounts(driver, program.table, marked, [&](int box) {
    Marks after = CountMarks(program.table[box]);
    const Marks& m = before[static_cast<std::size_t>(box)];
    return NameOf(program.table[box]) + ": " + std::to_string(m.download - after.download) + " downloaded, " +
           std::to_string(m.remove - after.remove) + " deleted";
  });
  if (queued > 0) {
    int failed = CountItemsWithMark(sendBox, kStateSendFailed) - failedBefore;
    std::printf("%d sent, %d failed\n", CountItemsWithMark(sendBox, kStateSent) - sentBefore, failed);
    ok = ok && failed == 0 && CountItemsWithMark(sendBox, kMarkSend) == 0;
  }
  return ok && saved ? 0 : 1;
}

int CmdSend(const ToolContext& ctx) {
  if (ctx.args.size() > 1) return Fail("usage: derur-tool [--home DIR] send [ACCOUNT]");
  ToolProgram program;
  if (!program.Open(ctx)) return 1;
  int only = -1;
  if (!ctx.args.empty() && (only = FindAccountArgument(program.table, ctx.args[0])) < 0) return 1;
  MailBox& sendBox = program.table[kSendBox];
  // Items whose account is gone are never reached by the send run: they
  // stay marked, but not in silence.
  int orphans = 0;
  if (only < 0) {
    for (const ItemPtr& item : sendBox.Items)
      orphans += item && item->Mark == kMarkSend && program.table.FindMailBoxByName(item->MailBoxName) < kFirstAccount;
  }
  int first = only < 0 ? NextSendItem(program.table, sendBox, -1) : NextSendItemOfBox(program.table, sendBox, -1, only);
  if (orphans > 0) std::fprintf(stderr, "derur-tool: %d not sent: ｱｶｳﾝﾄが指定されていません\n", orphans);
  if (first < 0 || orphans == CountItemsWithMark(sendBox, kMarkSend)) {
    if (orphans > 0) return 1;
    std::fputs("ﾏｰｸされたﾒｰﾙがありません\n", stderr);
    return 0;
  }
  int sentBefore = CountItemsWithMark(sendBox, kStateSent), failedBefore = CountItemsWithMark(sendBox, kStateSendFailed);
  SessionRunner runner(program);
  SessionDriver& driver = runner.driver();
  driver.NewMailCount = -1;
  bool ran = runner.Run([&] {
    // The window's execute of SendBox: the send run, account by account,
    // with POP before SMTP where an account asks for it.
    if (only < 0) return driver.StartExecute(kSendBox);
    // 12: the account's other marked items follow on the same connection.
    return driver.StartSend(sendBox.Items[static_cast<std::size_t>(first)], 12);
  });
  bool saved = program.Save();
  int failed = CountItemsWithMark(sendBox, kStateSendFailed) - failedBefore;
  std::printf("%d sent, %d failed\n", CountItemsWithMark(sendBox, kStateSent) - sentBefore, failed);
  return ran && saved && driver.errorCount() == 0 && failed == 0 ? 0 : 1;
}

}  // namespace derur

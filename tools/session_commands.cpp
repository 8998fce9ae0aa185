// check, exec and send: sessions through the real driver, then the exit
// save, so a run from a terminal or from cron sees the same mail as the
// window.
#include <cstdio>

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
  Marks m;
  for (const ItemPtr& item : box.Items) {
    if (!item) continue;
    if (item->Mark == kMarkDownload) ++m.download;
    if (item->Mark == kMarkDelete) ++m.remove;
  }
  return m;
}

std::string NameOf(const MailBox& box) { return box.Name ? WideToUtf8(*box.Name) : std::string("名称未設定"); }

}  // namespace

int CmdCheck(const ToolContext& ctx) {
  if (ctx.args.size() != 1) return Fail("usage: derur-tool [--home DIR] check ACCOUNT");
  ToolProgram program;
  if (!program.Open(ctx)) return 1;
  int box = FindAccountArgument(program.table, ctx.args[0]);
  if (box < 0) return 1;
  SessionRunner runner(program);
  SessionDriver& driver = runner.driver();
  driver.NewMailCount = 0;
  bool ran = runner.Run([&] { return driver.StartCheck(box, false); });
  bool saved = program.Save();
  const MailBox& account = program.table[box];
  if (ran && driver.errorCount() == 0) {
    std::printf("%s: %d new, %d on the server\n", NameOf(account).c_str(), driver.NewMailCount, account.MailCnt);
  }
  return ran && saved && driver.errorCount() == 0 ? 0 : 1;
}

int CmdExec(const ToolContext& ctx) {
  if (ctx.args.size() != 1) return Fail("usage: derur-tool [--home DIR] exec ACCOUNT");
  ToolProgram program;
  if (!program.Open(ctx)) return 1;
  int box = FindAccountArgument(program.table, ctx.args[0]);
  if (box < 0) return 1;
  Marks before = CountMarks(program.table[box]);
  if (before.download == 0 && before.remove == 0) {
    std::fputs("ﾏｰｸされたﾒｰﾙがありません\n", stderr);
    return 0;
  }
  SessionRunner runner(program);
  SessionDriver& driver = runner.driver();
  // As the window's "execute": the run executes, and may re-check after it.
  driver.ExecRun = true;
  driver.NewMailCount = program.settings.CheckAfterUpdate == 1 ? 0 : -1;
  bool ran = runner.Run([&] { return driver.StartExecute(box); });
  bool saved = program.Save();
  Marks after = CountMarks(program.table[box]);
  if (ran && driver.errorCount() == 0) {
    std::printf("%s: %d downloaded, %d deleted\n", NameOf(program.table[box]).c_str(),
                before.download - after.download, before.remove - after.remove);
  }
  return ran && saved && driver.errorCount() == 0 ? 0 : 1;
}

int CmdSend(const ToolContext& ctx) {
  if (ctx.args.size() > 1) return Fail("usage: derur-tool [--home DIR] send [ACCOUNT]");
  ToolProgram program;
  if (!program.Open(ctx)) return 1;
  int only = -1;
  if (!ctx.args.empty() && (only = FindAccountArgument(program.table, ctx.args[0])) < 0) return 1;
  MailBox& sendBox = program.table[kSendBox];
  auto count = [&](int mark) {
    int n = 0;
    for (const ItemPtr& item : sendBox.Items) n += item && item->Mark == mark;
    return n;
  };
  // Items whose account is gone are never reached by the accounts' loop
  // below: they stay marked, but not in silence.
  int orphans = 0;
  if (only < 0) {
    for (const ItemPtr& item : sendBox.Items)
      orphans += item && item->Mark == kMarkSend && program.table.FindMailBoxByName(item->MailBoxName) < kFirstAccount;
  }
  int sentBefore = count(kStateSent), failedBefore = count(kStateSendFailed);
  SessionRunner runner(program);
  SessionDriver& driver = runner.driver();
  driver.NewMailCount = -1;
  bool ran = true, any = false;
  for (int account = kFirstAccount; account < program.table.BoxCount() && !runner.interrupted(); ++account) {
    if (only >= 0 && account != only) continue;
    int slot = NextSendItemOfBox(program.table, sendBox, -1, account);
    if (slot < 0) continue;
    any = true;
    // 12: the account's other marked items follow on the same connection.
    ItemPtr item = sendBox.Items[static_cast<std::size_t>(slot)];
    ran = runner.Run([&] { return driver.StartSend(item, 12); }) && ran;
  }
  if (orphans > 0) std::fprintf(stderr, "derur-tool: %d not sent: ｱｶｳﾝﾄが指定されていません\n", orphans);
  if (!any) {
    if (orphans > 0) return 1;
    std::fputs("ﾏｰｸされたﾒｰﾙがありません\n", stderr);
    return 0;
  }
  bool saved = program.Save();
  std::printf("%d sent, %d failed\n", count(kStateSent) - sentBefore, count(kStateSendFailed) - failedBefore);
  return ran && saved && driver.errorCount() == 0 ? 0 : 1;
}

}  // namespace derur

// A session link and a list that record what a POP3 routine does, for
// feeding it reply lines without a connection.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <net/session_link.h>
#include <store/list_rows.h>
#include <text/code_page.h>

namespace derur {

class RecordingLink : public SessionLink {
 public:
  int SendText(std::string_view text) override {
    if (failSends) return -1;
    sent.emplace_back(text);
    return 0;
  }
  int SendWide(const WStr& text) override { return SendText(SystemCodePage::ToNarrow(text)); }
  void Progress(const WStr& text) override { progress.push_back(text); }
  void ProgressLine(std::string_view line) override { progress.push_back(SystemCodePage::ToWide(line)); }
  bool UpgradeToSecure(std::string_view, WStr& error) override {
    ++upgrades;
    if (!upgradeOk) error = u"SSLの初期化に失敗しました\nhandshake";
    if (upgradeOk) secure = true;
    return upgradeOk;
  }
  int& ProtoStep() override { return step; }
  const WStr& PromptedPassword() const override { return prompted; }
  bool SocLog() const override { return socLog; }
  bool LoginOnly() const override { return loginOnly; }
  bool Secure() const override { return secure; }
  bool KeepWholeHeader() const override { return keepHeader; }
  void CountNewMail() override { ++newMail; }
  void SetResortPending() override { resortPending = true; }
  bool NewMailShowing() const override { return newMailShowing; }
  void SetStatus(const WStr& text) override { status.push_back(text); }
  void RefreshListCounts() override { ++countRefreshes; }
  void SetWaitCursor(bool on) override { waitCursor = on; }
  void RefreshViewWindow() override { ++viewRefreshes; }
  void SetSendItem(std::shared_ptr<MailItem> item) override { sendItems.push_back(std::move(item)); }
  void ReportTransfer(const TransferProgress& progress) override { transfers.push_back(progress); }

  std::vector<std::string> sent;
  std::vector<WStr> progress, status;
  std::vector<ItemPtr> sendItems;  // every SetSendItem, in order
  std::vector<TransferProgress> transfers;  // every report, in order
  int step = 0, upgrades = 0, newMail = 0, countRefreshes = 0, viewRefreshes = 0;
  bool upgradeOk = true, failSends = false, socLog = false, loginOnly = false, keepHeader = false;
  bool resortPending = false, newMailShowing = false, waitCursor = false, secure = false;
  WStr prompted;
};

// Every call as one readable line, e.g. "append 3 select", "remove 2".
class RecordingRows : public ListRows {
 public:
  void SuspendDrawing() override { calls.push_back("suspend"); }
  void ResumeDrawing() override { calls.push_back("resume"); }
  void ExpectRows(int n) override { calls.push_back("expect " + std::to_string(n)); }
  void DeleteAllRows() override { calls.push_back("delete all"); }
  void RemoveRow(const ItemPtr& item) override { calls.push_back("remove " + No(item)); }
  void AppendRow(const ItemPtr& item, bool select) override {
    calls.push_back("append " + No(item) + (select ? " select" : ""));
  }
  void RedrawRow(const ItemPtr& item) override { calls.push_back("redraw " + No(item)); }
  void ScrollToRow(const ItemPtr& item) override { calls.push_back("scroll to " + No(item)); }
  void ScrollDownOneLine() override { calls.push_back("scroll down"); }

  std::vector<std::string> calls;

 private:
  static std::string No(const ItemPtr& item) { return item ? std::to_string(item->No) : "null"; }
};

}  // namespace derur

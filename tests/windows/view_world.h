// A view window over stand-ins: a recording window, a list of one account
// with a few messages, the scripted questions, dialogs and chooser, and a
// launcher that starts nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <platform/file_system.h>
#include <platform/sim/recording_launcher.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_clock.h>
#include <platform/sim/sim_event_loop.h>
#include <tests/support/scripted_dialog_runner.h>
#include <windows/view_window.h>

namespace derur {

struct RecordingViewHost : ViewHost {
  WStr title, header, text;
  int headerLines = 0;
  bool wrap = false, shown = false, hidden = false, destroyed = false;
  std::size_t selStart = 0, selEnd = 0;
  // PageDown answers true this many times, then false (the last page).
  int pagesLeft = 0;
  int copies = 0, menuRefreshes = 0, scrolled = 0;
  bool* gone = nullptr;

  void SetTitle(const WStr& t) override { title = t; }
  void SetHeader(const WStr& t, int lines) override { header = t, headerLines = lines; }
  void SetText(const WStr& t) override { text = t, selStart = selEnd = 0; }
  void SetWrap(bool on) override { wrap = on; }
  void MenusChanged() override { ++menuRefreshes; }
  void ShowAndRaise() override { shown = true, hidden = false; }
  void Hide() override { hidden = true; }
  void Destroy() override { destroyed = true; }
  void SetWaitCursor(bool) override {}
  std::size_t SelectionStart() const override { return selStart; }
  std::size_t SelectionEnd() const override { return selEnd; }
  void Select(std::size_t a, std::size_t b) override { selStart = a, selEnd = b; }
  bool PageDown() override { return pagesLeft-- > 0; }
  void PageUp() override {}
  void ScrollLines(int n) override { scrolled += n; }
  void Copy() override { ++copies; }
  void SelectAll() override { selStart = 0, selEnd = text.size(); }
  WStr Selected() const { return text.substr(selStart, selEnd - selStart); }
};

struct FakeViewHooks : ViewHooks {
  std::vector<std::unique_ptr<RecordingViewHost>> windows;
  int refreshes = 0, mainShown = 0, viewShown = 0;
  std::vector<WStr> htmlSeen;
  bool executing = false;

  ViewHost* MakeWindow() override {
    windows.push_back(std::make_unique<RecordingViewHost>());
    return windows.back().get();
  }
  WStr HtmlToText(const WStr& html) override {
    htmlSeen.push_back(html);
    return u"(plain)";
  }
  void RefreshMain() override { ++refreshes; }
  void ShowMain() override { ++mainShown; }
  bool Executing(int) const override { return executing; }
  void ViewShown() override { ++viewShown; }
  RecordingViewHost& window() { return *windows.back(); }
};

struct FakeMessageWindows : MessageWindows {
  std::vector<WStr> fromText;
  struct Call { int mode, box; ItemPtr item; bool all; };
  std::vector<Call> composes;
  int answer = 1;
  bool OpenComposeFromText(const WStr& text) override {
    fromText.push_back(u"text:" + text);
    return answer == 1;
  }
  bool OpenComposeFromLink(const WStr& text) override {
    fromText.push_back(text);
    return answer == 1;
  }
  int OpenCompose(int mode, int box, const ItemPtr& item, bool all) override {
    composes.push_back({mode, box, item, all});
    return answer;
  }
  void CloseAll() override {}
};

// Entries and outcomes as a test sets them; every call recorded.
struct FakeAttachments : ViewAttachments {
  std::vector<AttachmentEntry> entries;
  AttachmentOutcome outcome = AttachmentOutcome::Done;
  std::vector<int> commands;
  std::vector<int> modesSeen;
  std::vector<std::size_t> partCounts;
  std::vector<AttachmentEntry> Entries(const ShownMessage& shown) override {
    modesSeen.push_back(shown.mode);
    partCounts.push_back(shown.parts.size());
    return entries;
  }
  AttachmentOutcome Command(int command, const ShownMessage&) override {
    commands.push_back(command);
    return outcome;
  }
};

struct FakeAddressInfo : ViewAddressInfo {
  std::vector<ItemPtr> shown;
  void Show(int, const ItemPtr& item) override { shown.push_back(item); }
};

class ViewWorld {
 public:
  // hooks: the program's own instead of the recording stand-in.
  explicit ViewWorld(const std::string& dataDir = "/nonexistent/", ViewHooks* hooks = nullptr)
      : dataDir_(dataDir), hooksIn_(hooks) {
    dateSettings.TimeZone = u"+0900";
    settings.LvAutoSort = 0;
    account = table.CreateMailBox();
    table[account].Name = WStr(u"会社");
    table[account].MailAddress = WStr(u"me@example.jp");
  }

  // An item of the account: a body unless headerOnly.
  ItemPtr Add(const WStr& subject, const std::string& body, int status = kStateUnopened, int box = -1) {
    auto item = std::make_shared<MailItem>();
    item->Subject = subject;
    item->From = WStr(u"太郎 <taro@example.jp>");
    item->To = WStr(u"me@example.jp");
    item->Date = WStr(u"2004/01/02 10:00");
    item->Status = status;
    item->Mark = status;
    item->Download = 1;
    MailBox& b = table[box < 0 ? account : box];
    item->No = b.ItemCnt() + 1;
    if (status != kStateHeaderOnly) item->Body = body;
    AppendItem(b, item);
    return item;
  }

  void ShowList(int box = -1) {
    const int index = box < 0 ? account : box;
    list.Show(&table[index], index,
              index == kSaveBox ? BoxKind::SaveBox : index == kSendBox ? BoxKind::SendBox : BoxKind::Account);
  }

  // Opens the view on the item as the main window's open does.
  bool Open(const ItemPtr& item, bool shift = false) {
    const int row = list.RowOf(item.get());
    if (row >= 0) list.SelectOnly(row);
    return view.Open(list.ShownIndex(), item, shift);
  }

  RecordingViewHost& window() { return hooks.window(); }
  ItemPtr Shown() const { return view.ShownItem(); }
  // Removes an item from its box and the list, as a command of the main window does.
  void RemoveFromList(const ItemPtr& item) {
    list.RemoveRow(item);
    MailBox& b = table[account];
    for (auto& slot : b.Items)
      if (slot == item) slot = nullptr;
    CompactItems(b);
  }

  SimEventLoop loop;
  SimClock clock;
  DateSettings dateSettings;
  DateCodec dates{clock, dateSettings};
  AppSettings settings;
  MailBoxTable table;
  int account = -1;
  MailList list{settings, dates};
  ModalCounter modal;
  ScriptedMessageBox messages;
  ScriptedDialogRunner dialogs{&modal};
  ScriptedFileChooser chooser;
  PosixFileSystem fs;
  RecordingLauncher launcher;
  FakeAttachments attachments;
  FakeAddressInfo addressInfo;
  FakeMessageWindows windows;
  FakeViewHooks hooks;

 private:
  std::string dataDir_;
  ViewHooks* hooksIn_;

 public:
  ViewWindow view{ViewServices{loop, messages, modal, dialogs, chooser, fs, launcher, attachments, addressInfo,
                               windows, hooksIn_ ? *hooksIn_ : hooks},
                  table, settings, list, dataDir_};
};

}  // namespace derur

#include <app/main_commands.h>

#include <gtest/gtest.h>

#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_clock.h>
#include <store/mailbox_file.h>
#include <tests/store/store_test_util.h>

namespace derur {
namespace {

struct FakeWindow : CommandWindow {
  std::function<void(int)> show;
  std::vector<std::string> calls;
  int shown = -1;
  void ShowBox(int index) override {
    shown = index;
    calls.push_back("show " + std::to_string(index));
    show(index);
  }
  void RefreshAccounts() override { calls.push_back("accounts"); }
  void RefreshMenus() override {}
  void RefreshCounts() override {}
  void Hide() override { calls.push_back("hide"); }
  void ShowMain() override { calls.push_back("show main"); }
  void Exit() override { calls.push_back("exit"); }
  void SetTrayIcon(bool on) override { calls.push_back(on ? "tray on" : "tray off"); }
  void SetWaitCursor(bool) override {}
  void SwitchFocus() override { calls.push_back("focus"); }
  void MenuAtFocusedRow() override { calls.push_back("menu at row"); }
  void MenuAtPointer() override { calls.push_back("menu at pointer"); }
};

struct FakeDialogs : CommandDialogs {
  std::vector<std::string> calls;
  bool opens = true;
  bool OpenView(int box, const ItemPtr&, bool outside) override {
    calls.push_back("view " + std::to_string(box) + (outside ? " outside" : ""));
    return opens;
  }
  bool EditQueued(const ItemPtr&) override {
    calls.push_back("edit");
    return opens;
  }
  void RefreshView() override { calls.push_back("refresh view"); }
};

struct FakeRuns : CommandRuns {
  bool busy = false, session = false, exec = false;
  int sessionBox = -1;
  std::vector<std::string> calls;
  bool Busy() const override { return busy || session; }
  bool SessionExists() const override { return session; }
  int SessionBox() const override { return sessionBox; }
  bool ExecRun() const override { return exec; }
  void Run(int command, bool shift) override {
    calls.push_back("run " + std::to_string(command) + (shift ? " shift" : ""));
  }
  void RestartAutoCheck() override { calls.push_back("autocheck"); }
  void AccountRemoved(int index) override {
    calls.push_back("removed " + std::to_string(index));
    if (session && sessionBox > index) --sessionBox;
  }
  void AccountsSwapped(int a, int b) override {
    calls.push_back("swapped " + std::to_string(a) + " " + std::to_string(b));
  }
};

struct FakeSheet : AccountSheet {
  bool ok = true;
  std::function<void()> meanwhile;
  int edits = 0;
  bool Edit(MailBoxTable&, int) override {
    ++edits;
    if (meanwhile) meanwhile();
    return ok;
  }
};

struct FakeStore : SettingsStore {
  int saves = 0;
  bool Load(MailBoxTable&, AppSettings&, bool&) override { return true; }
  bool Save(const MailBoxTable&, const AppSettings&, bool) override {
    ++saves;
    return true;
  }
};

class MainCommandsTest : public ::testing::Test {
 protected:
  MainCommandsTest() {
    dateSettings.TimeZone = u"+0900";
    table[kSaveBox].Name = WStr(u"[保存箱]");
    table[kSendBox].Name = WStr(u"[送信箱]");
    for (const char16_t* name : {u"first", u"second"}) table[table.CreateMailBox()].Name = WStr(name);
    window.show = [this](int index) {
      BoxKind kind = index == kSaveBox ? BoxKind::SaveBox : index == kSendBox ? BoxKind::SendBox : BoxKind::Account;
      list.Show(&table[index], index, kind);
    };
  }

  ItemPtr Add(int box, int mark, int status, bool body, const char16_t* messageId = nullptr) {
    auto item = std::make_shared<MailItem>();
    item->Mark = mark;
    item->Status = status;
    item->Download = body ? 1 : 0;
    if (body) item->Body = "text\r\n";
    item->Subject = WStr(u"s") + static_cast<char16_t>(u'0' + table[box].ItemCnt());
    if (messageId) item->MessageId = WStr(messageId);
    table[box].Items.push_back(item);
    return item;
  }

  // Shows the box with every row selected.
  void ShowAll(int box) {
    window.ShowBox(box);
    list.SelectAll();
    if (list.RowCount() > 0) list.SetFocus(0);
  }

  SimClock clock;
  DateSettings dateSettings;
  DateCodec dates{clock, dateSettings};
  AppSettings settings;
  MailBoxTable table;
  MailList list{settings, dates};
  ScriptedMessageBox messages;
  ModalCounter modal;
  PosixFileSystem fs;
  test::ScratchDir dir;
  FakeWindow window;
  FakeDialogs dialogs;
  FakeRuns runs;
  FakeSheet sheet;
  FakeStore store;
  MainCommands commands{{messages, modal, fs, window, dialogs, runs, sheet, store}, table, settings, list, dir.path()};
};

constexpr int kAccount = kFirstAccount;

TEST_F(MainCommandsTest, MarksFollowTheKindOfBox) {
  struct Case {
    const char* name;
    int box;
    int command;
    int presses;
    int startMark, status;
    bool body;
    int expectedMark;
  };
  const Case cases[] = {
      {"download mark never toggles", kAccount, 40006, 2, kStateHeaderOnly, kStateHeaderOnly, false, kMarkDownload},
      {"Ctrl+Enter toggles it off", kAccount, 40017, 2, kStateHeaderOnly, kStateHeaderOnly, false, kStateHeaderOnly},
      {"SendBox marks for sending", kSendBox, 40006, 1, kStateHeaderOnly, kStateHeaderOnly, true, kMarkSend},
      {"no marks in SaveBox", kSaveBox, 40006, 1, kStateOpened, kStateOpened, true, kStateOpened},
      {"delete mark in an account", kAccount, 40007, 1, kStateOpened, kStateOpened, true, kMarkDelete},
      {"no delete mark in SendBox", kSendBox, 40007, 1, kMarkSend, kStateHeaderOnly, true, kMarkSend},
      {"unmark gives the state back", kAccount, 40009, 1, kMarkDelete, kStateUnopened, true, kStateUnopened},
      {"opened keeps a download mark", kAccount, 40071, 1, kMarkDownload, kStateUnopened, true, kMarkDownload},
      {"opened sets the mark", kAccount, 40071, 1, kStateUnopened, kStateUnopened, true, kStateOpened},
      {"unopened in SaveBox", kSaveBox, 40072, 1, kStateOpened, kStateOpened, true, kStateUnopened},
      {"no read state in SendBox", kSendBox, 40071, 1, kStateSent, kStateSent, true, kStateSent},
  };
  for (const Case& c : cases) {
    table[c.box].Items.clear();
    ItemPtr item = Add(c.box, c.startMark, c.status, c.body);
    ShowAll(c.box);
    for (int i = 0; i < c.presses; ++i) commands.Command(c.command);
    EXPECT_EQ(item->Mark, c.expectedMark) << c.name;
  }
}

TEST_F(MainCommandsTest, TheBoxBeingExecutedRefusesMarks) {
  ItemPtr item = Add(kAccount, kStateOpened, kStateOpened, true);
  ShowAll(kAccount);
  runs.session = runs.exec = true;
  runs.sessionBox = kAccount;
  for (int command : {40006, 40017, 40007, 40009}) commands.Command(command);
  EXPECT_EQ(item->Mark, kStateOpened);
  MenuFacts facts = commands.Facts();
  EXPECT_TRUE(facts.executing);
  EXPECT_FALSE(facts.own);
  EXPECT_FALSE(facts.idle);
}

TEST_F(MainCommandsTest, RemoveFromListAsksWithTheServerLineOnlyForAccounts) {
  for (int i = 0; i < 3; ++i) Add(kAccount, kStateOpened, kStateOpened, true);
  ShowAll(kAccount);
  messages.answer(MessageAnswer::No);
  commands.Command(40018);
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(messages.requests()[0].text, u"3 件のﾒｰﾙを一覧から削除してもよろしいですか？\n(ｻｰﾊﾞからは削除されません)");
  EXPECT_EQ(messages.requests()[0].caption, u"削除");
  EXPECT_EQ(table[kAccount].ItemCnt(), 3);

  Add(kSaveBox, kStateOpened, kStateOpened, true);
  ShowAll(kSaveBox);
  messages.answer(MessageAnswer::Yes);
  commands.Command(40018);
  EXPECT_EQ(messages.requests()[1].text, u"1 件のﾒｰﾙを一覧から削除してもよろしいですか？");
  EXPECT_EQ(table[kSaveBox].ItemCnt(), 0);
  EXPECT_EQ(list.RowCount(), 0);
}

TEST_F(MainCommandsTest, RemoveFromListTakesWhatWasSelectedWhenItAsked) {
  ItemPtr a = Add(kSaveBox, kStateOpened, kStateOpened, true);
  ItemPtr b = Add(kSaveBox, kStateOpened, kStateOpened, true);
  window.ShowBox(kSaveBox);
  list.SelectOnly(0);
  messages.answerWith([&](const MessageRequest&) {
    list.SelectOnly(1);  // the selection moves under the open question
    return MessageAnswer::Yes;
  });
  commands.Command(40018);
  ASSERT_EQ(table[kSaveBox].ItemCnt(), 1);
  EXPECT_EQ(table[kSaveBox].Items[0], b);
  EXPECT_EQ(list.RowCount(), 1);
  EXPECT_EQ(modal.count(), 0);
}

TEST_F(MainCommandsTest, RemoveFromListLeavesABoxASessionStartedOnMeanwhile) {
  Add(kAccount, kStateOpened, kStateOpened, true);
  ShowAll(kAccount);
  messages.answerWith([&](const MessageRequest&) {
    runs.session = true;
    runs.sessionBox = kAccount;
    return MessageAnswer::Yes;
  });
  commands.Command(40018);
  EXPECT_EQ(table[kAccount].ItemCnt(), 1);
  EXPECT_EQ(list.RowCount(), 1);
}

TEST_F(MainCommandsTest, CopyingToSaveBoxTwiceKeepsOneCopyAndSavesTheFile) {
  settings.SaveMsg = 0;
  ItemPtr item = Add(kAccount, kStateOpened, kStateOpened, true, u"<m1@x>");
  ShowAll(kAccount);
  commands.Command(40025);
  commands.Command(40025);
  ASSERT_EQ(table[kSaveBox].ItemCnt(), 1);
  EXPECT_EQ(*table[kSaveBox].Items[0]->MailBoxName, u"first");
  EXPECT_NE(table[kSaveBox].Items[0], item);
  MailBox reread;
  ASSERT_TRUE(ReadMailBoxFile(fs, dir / "SaveBox.dat", reread));
  EXPECT_EQ(reread.ItemCnt(), 1);
}

TEST_F(MainCommandsTest, AHeaderOnlyCopyOverACompleteOneAsksFirst) {
  settings.SaveMsg = 0;
  Add(kAccount, kStateOpened, kStateOpened, true, u"<m1@x>");
  ShowAll(kAccount);
  commands.Command(40025);
  table[kAccount].Items.clear();
  Add(kAccount, kStateHeaderOnly, kStateHeaderOnly, false, u"<m1@x>");
  ShowAll(kAccount);

  messages.answer(MessageAnswer::No);
  commands.Command(40025);
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(messages.requests()[0].caption, u"ｺﾋﾟｰ");
  EXPECT_NE(messages.requests()[0].text.find(u"s0"), WStr::npos);  // named by its subject
  ASSERT_EQ(table[kSaveBox].ItemCnt(), 1);
  EXPECT_EQ(table[kSaveBox].Items[0]->Download, 1);

  messages.answer(MessageAnswer::Yes);
  commands.Command(40025);
  ASSERT_EQ(table[kSaveBox].ItemCnt(), 1);
  EXPECT_EQ(table[kSaveBox].Items[0]->Download, 0);
}

TEST_F(MainCommandsTest, SaveMsgAsksBeforeCopying) {
  Add(kAccount, kStateOpened, kStateOpened, true);
  Add(kAccount, kStateOpened, kStateOpened, true);
  ShowAll(kAccount);
  messages.answer(MessageAnswer::No);
  commands.Command(40025);
  EXPECT_EQ(messages.requests()[0].text, u"2 件のﾒｰﾙを保存箱へｺﾋﾟｰしてもよろしいですか？");
  EXPECT_EQ(table[kSaveBox].ItemCnt(), 0);
}

TEST_F(MainCommandsTest, CopiesInSendBoxAreFreshAndTheFirstIsSelected) {
  ItemPtr sent = Add(kSendBox, kStateSent, kStateSent, true, u"<s@x>");
  sent->Date = WStr(u"Mon, 1 Jan 2024 00:00:00 +0900");
  Add(kSendBox, kStateSent, kStateSent, true);
  ShowAll(kSendBox);
  commands.Command(40025);
  ASSERT_EQ(table[kSendBox].ItemCnt(), 4);
  const ItemPtr& copy = table[kSendBox].Items[2];
  EXPECT_EQ(copy->Mark, 0);
  EXPECT_EQ(copy->Status, 0);
  EXPECT_FALSE(copy->Date);
  EXPECT_FALSE(copy->MessageId);
  EXPECT_EQ(list.RowCount(), 4);
  EXPECT_EQ(list.SelectedCount(), 1);
  EXPECT_EQ(list.ItemOfRow(list.FocusRow()), copy);
}

TEST_F(MainCommandsTest, OpenTogglesAHeaderOnlyItemOrWarnsFromTheMenu) {
  ItemPtr head = Add(kAccount, kStateHeaderOnly, kStateHeaderOnly, false);
  ShowAll(kAccount);
  commands.Command(33068);
  EXPECT_EQ(head->Mark, kMarkDownload);
  EXPECT_FALSE(list.Look(0).cut);
  commands.Command(33068);
  EXPECT_EQ(head->Mark, kStateHeaderOnly);
  EXPECT_TRUE(list.Look(0).cut);

  messages.answer(MessageAnswer::Ok);
  commands.Command(40005);
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(messages.requests()[0].caption, u"開く");
  EXPECT_EQ(head->Mark, kStateHeaderOnly);
  EXPECT_TRUE(dialogs.calls.empty() || dialogs.calls.back() == "refresh view");
}

TEST_F(MainCommandsTest, OpenGoesToTheViewOrTheComposeWindowAndHidesTheMain) {
  Add(kAccount, kStateUnopened, kStateUnopened, true);
  Add(kSendBox, kMarkSend, kStateHeaderOnly, true);
  ShowAll(kAccount);
  commands.Command(33068, true);
  ShowAll(kSendBox);
  commands.Command(40005);
  EXPECT_EQ(dialogs.calls, (std::vector<std::string>{"view 2 outside", "edit"}));
  EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "hide"), 2);

  // No window opened (the view window does not exist yet): the main stays.
  dialogs.opens = false;
  window.calls.clear();
  commands.Command(40005);
  EXPECT_EQ(std::count(window.calls.begin(), window.calls.end(), "hide"), 0);
}

TEST_F(MainCommandsTest, AnAccountAddedAndCancelledGoesAway) {
  window.ShowBox(kAccount + 1);
  sheet.ok = false;
  commands.Command(40022);
  EXPECT_EQ(table.BoxCount(), 4);
  EXPECT_EQ(window.shown, kAccount + 1);
  EXPECT_EQ(store.saves, 0);

  sheet.ok = true;
  commands.Command(40022);
  EXPECT_EQ(table.BoxCount(), 5);
  EXPECT_EQ(window.shown, 4);
  EXPECT_EQ(store.saves, 1);
  // The sheet held the modal scope, so no automatic check started under it.
  sheet.meanwhile = [this] { EXPECT_TRUE(modal.open()); };
  commands.Command(40048);
}

TEST_F(MainCommandsTest, TheAccountASessionUsesCannotBeDeleted) {
  runs.session = true;
  runs.sessionBox = kAccount;
  window.ShowBox(kAccount);
  commands.Command(40023);
  EXPECT_TRUE(messages.requests().empty());
  EXPECT_EQ(table.BoxCount(), 4);

  // Deleting an account before the session's keeps the session on its account.
  runs.sessionBox = kAccount + 1;
  messages.answer(MessageAnswer::Yes);
  commands.Command(40023);
  EXPECT_EQ(table.BoxCount(), 3);
  EXPECT_EQ(runs.sessionBox, kAccount);
  EXPECT_EQ(*table[runs.sessionBox].Name, u"second");
  EXPECT_EQ(window.shown, kSendBox);
}

TEST_F(MainCommandsTest, ASessionStartedDuringTheQuestionKeepsItsAccount) {
  window.ShowBox(kAccount);
  messages.answerWith([&](const MessageRequest&) {
    runs.session = true;
    runs.sessionBox = kAccount;
    return MessageAnswer::Yes;
  });
  commands.Command(40023);
  EXPECT_EQ(table.BoxCount(), 4);
}

TEST_F(MainCommandsTest, AccountsMoveOnlyWhileIdle) {
  window.ShowBox(kAccount);
  commands.Command(40070);
  EXPECT_EQ(*table[kAccount + 1].Name, u"first");
  EXPECT_EQ(window.shown, kAccount + 1);
  EXPECT_EQ(runs.calls.back(), "swapped 2 3");
  runs.busy = true;
  commands.Command(40069);
  EXPECT_EQ(*table[kAccount + 1].Name, u"first");
}

TEST_F(MainCommandsTest, LeftAndRightStopAtTheEnds) {
  window.ShowBox(kSaveBox);
  commands.Command(40035);
  EXPECT_EQ(window.shown, kSaveBox);
  window.ShowBox(table.BoxCount() - 1);
  commands.Command(40036);
  EXPECT_EQ(window.shown, table.BoxCount() - 1);
  commands.Command(40035);
  EXPECT_EQ(window.shown, table.BoxCount() - 2);
}

TEST_F(MainCommandsTest, RunCommandsAndOptionsReachTheirParts) {
  window.ShowBox(kAccount);
  commands.Command(40008, true);
  commands.Command(40050);
  settings.ShowTrayIcon = 0;
  commands.Command(40027);
  EXPECT_EQ(runs.calls, (std::vector<std::string>{"run 40008 shift", "run 40050", "autocheck"}));
  EXPECT_EQ(window.calls.back(), "tray off");
  EXPECT_EQ(store.saves, 1);
  EXPECT_FALSE(commands.Command(12345));
  commands.Command(40144);
  EXPECT_TRUE(commands.SelectMode());
}

}  // namespace
}  // namespace derur

// Start-up and exit over the simulated platform and real files.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <sstream>

#include <app/catalogue_settings_store.h>
#include <app/dialog_account_sheet.h>
#include <app/lifecycle.h>
#include <app/timers.h>
#include <platform/sim/recording_view_notifier.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_event_loop.h>
#include <store/mailbox_file.h>
#include <tests/support/scripted_dialog_runner.h>

namespace derur {
namespace {

// Records what start-up and exit ask of the parts not built yet.
struct Recorder {
  // The fakes below all push into the one Recorder of the fixture, so a test sees the order of
  // calls across window, message windows, sheet, session and settings store in a single list.
  std::vector<std::string> calls;
};

// TrayAvailable and ColumnWidths leave no entry in calls. They are questions, and recording them
// would tie the expected lists to how often they are asked.
struct FakeWindow : MainWindowHost {
  explicit FakeWindow(Recorder& r) : r(r) {}
  void ShowWindow() override { r.calls.push_back("show"); visible = true; }
  void HideWindow() override { r.calls.push_back("hide"); visible = false; }
  void ShowBox(int i) override { r.calls.push_back("box " + std::to_string(i)); }
  void SetTrayIcon(bool on) override { r.calls.push_back(on ? "tray on" : "tray off"); }
  bool TrayAvailable() const override { return tray; }
  // Fixed, distinct widths, so that the exit test can find them again, in this order, in the saved
  // LvColSize.
  std::array<int, 4> ColumnWidths() const override { return {200, 120, 130, 60}; }
  void ClearList() override { r.calls.push_back("clear list"); }
  Recorder& r;
  bool tray = true;
  bool visible = false;
};

struct FakeWindows : MessageWindows {
  explicit FakeWindows(Recorder& r) : r(r) {}
  bool OpenComposeFromText(const WStr& text) override {
    // Each char16_t is narrowed to a char, so only ASCII text comes through readable. The entry is
    // made before the answer, so a compose that is refused through opens is recorded too.
    r.calls.push_back("compose " + std::string(text.begin(), text.end()));
    return opens;
  }
  void CloseAll() override { r.calls.push_back("close windows"); }
  Recorder& r;
  bool opens = true;
};

// Edit leaves the table alone and returns false; a test sees only which account index the sheet
// was opened for.
struct FakeSheet : AccountSheet {
  explicit FakeSheet(Recorder& r) : r(r) {}
  bool Edit(MailBoxTable&, int account) override {
    r.calls.push_back("sheet " + std::to_string(account));
    return false;
  }
  Recorder& r;
};

struct FakeSession : SessionControl {
  explicit FakeSession(Recorder& r) : r(r) {}
  void EndForExit() override { r.calls.push_back("end session"); }
  void CheckAll() override { r.calls.push_back("check all"); }
  void AutoCheckTick() override { r.calls.push_back("auto tick"); }
  Recorder& r;
};

// The real settings store, with what a test presets laid over what it read.
struct TestSettings : SettingsStore {
  TestSettings(FileSystem& fs, const std::string& dir, Recorder& r) : first(fs, dir), r(r) {}
  // The real store runs first, so the table holds what it read, but the settings are then replaced
  // whole by preset. A value in a settings file on disk therefore has no effect here; tests must
  // set preset before Create.
  bool Load(MailBoxTable& table, AppSettings& settings, bool& firstStart) override {
    r.calls.push_back("load settings");
    bool ok = first.Load(table, settings, firstStart);
    settings = preset;
    if (forceFirstStart) firstStart = *forceFirstStart;
    // The real load has already run by now, so failLoad changes only the result, not what was put
    // in the table.
    return ok && !failLoad;
  }
  bool Save(const MailBoxTable& table, const AppSettings& settings, bool full) override {
    r.calls.push_back(full ? "save settings full" : "save settings");
    // Copied before the write, so a test can look at what the store was handed whether or not the
    // write succeeds.
    saved = settings;
    return first.Save(table, settings, full);
  }
  CatalogueSettingsStore first;
  Recorder& r;
  AppSettings preset;
  AppSettings saved;
  // Holds false unless a test changes it, so a run in the new, empty directory is not taken for a
  // first start. Only an empty optional would let the real store's own answer through.
  std::optional<bool> forceFirstStart = false;
  bool failLoad = false;
};

std::string MakeTempDir() {
  // mkdtemp writes the final name over the X characters, so this must be a writable array and not
  // a pointer to a literal. The slash is added because paths are built as dir_ + name.
  char tmpl[] = "/tmp/derur-life-XXXXXX";
  return std::string(mkdtemp(tmpl)) + "/";
}

class LifecycleTest : public ::testing::Test {
 protected:
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  // Binary mode keeps the \r\n pairs and non-ASCII bytes as given. The stream is a temporary,
  // closed at the end of the statement, so the bytes are in the file before the next step.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ + name, std::ios::binary) << bytes;
  }
  // A file that cannot be opened reads as an empty string; use Exists to tell it from an empty
  // one.
  std::string Read(const std::string& name) {
    std::ifstream in(dir_ + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // A size of 0 counts as existing. The folder check is for the attach directory.
  bool Exists(const std::string& name) { return fs_.fileSize(dir_ + name) >= 0 || fs_.isFolder(dir_ + name); }

  // The services are filled in by position, so their order here must match the struct.
  Lifecycle Make() {
    return Lifecycle({loop_, fs_, messages_, view_, modal_, window_, settings_, windows_, sheet_, session_}, table_,
                     dir_);
  }

  // Members are built in this order: dir_, fs_ and rec_ must come before settings_, and rec_
  // before the other fakes, which keep a reference to it.
  std::string dir_ = MakeTempDir();
  Recorder rec_;
  SimEventLoop loop_;
  PosixFileSystem fs_;
  ScriptedMessageBox messages_;
  RecordingViewNotifier view_;
  ModalCounter modal_;
  FakeWindow window_{rec_};
  TestSettings settings_{fs_, dir_, rec_};
  FakeWindows windows_{rec_};
  FakeSheet sheet_{rec_};
  FakeSession session_{rec_};
  MailBoxTable table_;
};

// Header lines, a blank line, a body and a closing dot line load as one item. The subject is given
// as raw bytes, so the exit test can check that load and save leave them unchanged.
const char kOneRecord[] =
    "From: taro@example.jp\r\nSubject: \x83\x65\x83\x58\x83\x67\r\nX-No: 1\r\nX-Status: 1\r\nX-Download: 1\r\n"
    "\r\nbody\r\n\r\n.\r\n";

TEST_F(LifecycleTest, CreationLoadsEveryFileInOrder) {
  Write("MailBox0.dat", kOneRecord);
  Write("SaveBox.dat", kOneRecord);
  Write("Address.lst", "a@example.jp\tA\r\n");
  Write("Dudo.log", "old log");
  // Logging is on, so the check below shows that the old log goes away even then.
  settings_.preset.SocLog = 1;
  settings_.preset.AutoCheck = 1;
  settings_.preset.StartCheck = 1;
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(std::nullopt));
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"load settings", "box 2", "tray on", "check all"}));
  EXPECT_EQ(table_.BoxCount(), 3);
  // The save box and the send box come first in the table, so the account stored in MailBox0.dat
  // is index 2. This is also the "box 2" in the recorded calls.
  EXPECT_EQ(table_[2].ItemCnt(), 1);
  EXPECT_EQ(table_[kSaveBox].ItemCnt(), 1);
  EXPECT_EQ(*table_[kSaveBox].Name, u"[保存箱]");
  EXPECT_EQ(*table_[kSendBox].Name, u"[送信箱]");
  EXPECT_EQ(table_.AddressBook().ItemCnt(), 1);
  EXPECT_FALSE(Exists("Dudo.log"));  // each run starts a new log
  EXPECT_TRUE(loop_.timerRunning(kMainWindow, TIMER_AUTOCHECK));
  EXPECT_FALSE(life.closedAndSaved());
}

TEST_F(LifecycleTest, LoadFailureShowsInitError) {
  // Only the result of Load is false; Create must stop on it and tell the user with a single box.
  settings_.failLoad = true;
  Lifecycle life = Make();
  EXPECT_FALSE(life.Create(std::nullopt));
  ASSERT_EQ(messages_.requests().size(), 1u);
  EXPECT_EQ(messages_.requests()[0].text, u"初期化に失敗しました");
  EXPECT_EQ(messages_.requests()[0].caption, u"ｴﾗｰ");
}

TEST_F(LifecycleTest, FirstStartOpensTheSheetAndIgnoresCommandLine) {
  settings_.forceFirstStart = true;
  settings_.preset.StartCheck = 1;
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(WStr(u"mailto:x@example.jp")));
  // The test after this one needs only 50 for a waiting command line to run, so after 100 the lack
  // of a "compose" entry shows that the text was dropped. StartCheck is set too, yet no "check
  // all" is expected.
  loop_.runFor(100);
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"load settings", "box 2", "tray on", "show", "sheet 2",
                                                  "save settings"}));
}

// The real sheet on an empty folder: what the user fills in is in the
// saved file, and the window shows the account after the sheet.
TEST_F(LifecycleTest, FirstStartSheetIsSavedAndShown) {
  settings_.forceFirstStart.reset();
  ScriptedDialogRunner runner(&modal_);
  DialogAccountSheet sheet(runner, messages_, window_);
  Lifecycle life({loop_, fs_, messages_, view_, modal_, window_, settings_, windows_, sheet, session_}, table_, dir_);
  sheet.setSettings(&life.settings());
  runner.pushSheet([&](SheetModel& s) {
    EXPECT_TRUE(modal_.open());
    rec_.calls.push_back("sheet");
    DialogModel& receive = s.Page(0);
    receive.Type(1002, u"仕事");
    receive.Type(1001, u"127.0.0.1");
    receive.Type(1005, u"alice");
    DialogModel& send = s.Page(1);
    send.Type(1003, u"alice@example.jp");
    return s.Ok();
  });
  ASSERT_TRUE(life.Create(std::nullopt));
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"load settings", "box 2", "tray on", "show", "sheet", "box 2",
                                                  "save settings"}));
  MailBoxTable reread;
  AppSettings settings;
  bool firstStart = true;
  ASSERT_TRUE(CatalogueSettingsStore(fs_, dir_).Load(reread, settings, firstStart));
  EXPECT_FALSE(firstStart);
  ASSERT_EQ(reread.BoxCount(), kFirstAccount + 1);
  EXPECT_EQ(reread[kFirstAccount].Name, u"仕事");
  EXPECT_EQ(reread[kFirstAccount].Server, u"127.0.0.1");
  EXPECT_EQ(reread[kFirstAccount].User, u"alice");
  EXPECT_EQ(reread[kFirstAccount].MailAddress, u"alice@example.jp");
  EXPECT_EQ(reread[kFirstAccount].Port, 110);
  EXPECT_EQ(reread[kFirstAccount].PopSSLVerify, 1);
}

// The account is found again by its record: what moved under the sheet is
// shown where it now is; a cancelled sheet or a box that is no account shows nothing.
TEST_F(LifecycleTest, AccountSheetFindsTheAccountByItsRecord) {
  ScriptedDialogRunner runner(&modal_);
  DialogAccountSheet sheet(runner, messages_, window_);
  AppSettings settings;
  sheet.setSettings(&settings);
  table_.CreateMailBox();
  table_.CreateMailBox();
  table_[3].Name = u"second";
  runner.pushSheet([&](SheetModel& s) {
    table_.MoveMailBoxUp(3);
    s.Page(0).Type(1001, u"pop.example.jp");
    return s.Ok();
  });
  EXPECT_TRUE(sheet.Edit(table_, 3));
  EXPECT_EQ(table_[2].Name, u"second");
  EXPECT_EQ(table_[2].Server, u"pop.example.jp");
  EXPECT_FALSE(table_[3].Server);
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"box 2"}));

  rec_.calls.clear();
  EXPECT_FALSE(sheet.Edit(table_, 2));  // nothing scripted: cancelled
  EXPECT_FALSE(sheet.Edit(table_, kSendBox));
  EXPECT_FALSE(sheet.Edit(table_, 4));
  EXPECT_TRUE(rec_.calls.empty());
  EXPECT_EQ(runner.shown().size(), 2u);
}

TEST_F(LifecycleTest, PendingCommandLineRunsOnceFromItsTimer) {
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(WStr(u"/a:\"[保存箱]\" mailto:x@example.jp")));
  // Drops what Create recorded, so that the list below holds only the work of the timer.
  rec_.calls.clear();
  loop_.runFor(50);
  // The quoted name selects the save box, index 0, and only the rest of the text goes to the
  // compose window.
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"box 0", "compose mailto:x@example.jp", "hide"}));
  EXPECT_FALSE(loop_.timerRunning(kMainWindow, TIMER_CMDLINE));
}

TEST_F(LifecycleTest, HandOverShowsOrComposes) {
  settings_.preset.StartCheck = 1;
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(std::nullopt));
  rec_.calls.clear();
  // An empty text composes nothing; it shows the window and, with StartCheck set, checks for mail.
  life.OnHandOver(u"");
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"show", "check all"}));
  rec_.calls.clear();
  windows_.opens = false;
  life.OnHandOver(u"mailto:y@example.jp");
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"close windows", "show", "compose mailto:y@example.jp"}));
}

TEST_F(LifecycleTest, HideRulesNeedTrayAndSetting) {
  settings_.preset.CloseHide = 1;
  settings_.preset.MinsizeHide = 1;
  settings_.preset.StartHide = 1;
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(std::nullopt));
  EXPECT_FALSE(life.StartsVisible());
  rec_.calls.clear();
  // False means the program goes on running; true, as further down, means the exit went through.
  EXPECT_FALSE(life.OnClose());
  EXPECT_TRUE(life.OnMinimize());
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"hide", "close windows", "hide"}));
  EXPECT_FALSE(Exists("SaveBox.dat"));  // hiding saves nothing
  // Without a tray nothing may hide: closing exits.
  window_.tray = false;
  // The same object is asked again with all three settings still 1, so the changed answers come
  // from the tray alone.
  EXPECT_TRUE(life.StartsVisible());
  EXPECT_FALSE(life.OnMinimize());
  EXPECT_TRUE(life.OnClose());
  EXPECT_TRUE(Exists("SaveBox.dat"));
}

TEST_F(LifecycleTest, ExitSaveOrderFollowsRecordedWrites) {
  Write("MailBox0.dat", kOneRecord);
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(std::nullopt));
  // Forgets writes made during creation, so the journal holds those of the exit only.
  fs_.clearJournal();
  rec_.calls.clear();
  ASSERT_TRUE(life.OnClose());
  // The account files come before Dudo.ini: a position is only saved once
  // the items it counts are on disk.
  EXPECT_EQ(fs_.journal(), (std::vector<std::string>{dir_ + "Address.lst", dir_ + "SaveBox.dat",
                                                     dir_ + "SendBox.dat", dir_ + "MailBox0.dat",
                                                     dir_ + "Dudo.ini"}));
  EXPECT_EQ(rec_.calls, (std::vector<std::string>{"end session", "close windows", "save settings full"}));
  EXPECT_EQ(settings_.saved.LvColSize, (std::array<int, 4>{200, 120, 130, 60}));
  // The record loaded at creation is written back byte for byte.
  EXPECT_EQ(Read("MailBox0.dat"), kOneRecord);
  EXPECT_TRUE(life.closedAndSaved());
}

TEST_F(LifecycleTest, ListSaveModeZeroDeletesAccountFile) {
  Write("MailBox0.dat", kOneRecord);
  settings_.preset.ListSaveMode = 0;
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(std::nullopt));
  // Called directly, without OnClose. The save succeeds although it removes the account's file
  // instead of writing it.
  ASSERT_TRUE(life.ExitSave());
  EXPECT_FALSE(Exists("MailBox0.dat"));
}

TEST_F(LifecycleTest, SaveFailureAsksAndNoKeepsRunning) {
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(std::nullopt));
  Write("SaveBox.dat", kOneRecord);
  WriteFaults faults;
  faults.failCreate = true;
  fs_.injectFaults(faults);
  // The lambda runs while the question is being asked, the only moment at which the modal count
  // can be checked.
  messages_.answerWith([this](const MessageRequest&) {
    EXPECT_TRUE(modal_.open());  // no automatic check may start under the question
    return MessageAnswer::No;
  });
  EXPECT_FALSE(life.OnClose());
  ASSERT_EQ(messages_.requests().size(), 1u);
  EXPECT_EQ(messages_.requests()[0].text, u"保存に失敗しました\n終了処理を続行しますか？");
  EXPECT_EQ(messages_.requests()[0].buttons, MessageButtons::YesNo);
  EXPECT_FALSE(life.closedAndSaved());
  // A later exit tries every file again.
  fs_.clearJournal();
  EXPECT_TRUE(life.OnClose());
  // The five files of the exit order test: address list, save box, send box, one account and the
  // settings.
  EXPECT_EQ(fs_.journal().size(), 5u);
  // Still the one question from the first exit: the injected fault does not reach this second one.
  EXPECT_EQ(messages_.requests().size(), 1u);
}

TEST_F(LifecycleTest, SaveFailureYesGoesOn) {
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(std::nullopt));
  WriteFaults faults;
  // Fails the rename, where the test before fails the creation of the file; the same question must
  // follow.
  faults.failRename = true;
  fs_.injectFaults(faults);
  messages_.answer(MessageAnswer::Yes);
  EXPECT_TRUE(life.OnClose());
  EXPECT_EQ(messages_.requests().size(), 1u);
}

TEST_F(LifecycleTest, TeardownSavesWhenNeededAndRemovesTemporaryFiles) {
  Write("$dudo_view.txt", "v");
  Write("$dudo_edit.txt", "e");
  Write("keep.txt", "k");
  Lifecycle life = Make();
  ASSERT_TRUE(life.Create(std::nullopt));
  fs_.makeFolder(dir_ + "attach");
  // The two names differ in the case of the prefix, and both files must go along with their
  // folder.
  Write("attach/_attach_a.pdf", "a");
  Write("attach/_ATTACH_b.txt", "b");
  life.Teardown();  // the window went away without a save
  EXPECT_TRUE(Exists("SaveBox.dat"));
  EXPECT_FALSE(Exists("$dudo_view.txt"));
  EXPECT_FALSE(Exists("$dudo_edit.txt"));
  EXPECT_FALSE(Exists("attach"));
  // The clean-up takes only its own temporary files, not whatever else lies in the directory.
  EXPECT_TRUE(Exists("keep.txt"));
}

}  // namespace
}  // namespace derur

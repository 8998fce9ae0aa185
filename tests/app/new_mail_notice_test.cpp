// The new-mail notice at the end of real runs on the virtual clock: the
// stand-in checks of run_world.h bring the mail, the notice decides the
// marks, the title, the sound, the tray picture and the notice window.
#include <gtest/gtest.h>

#include <app/new_mail_notice.h>
#include <platform/sim/sim_clock.h>
#include <settings/date_settings.h>
#include <tests/app/run_world.h>
#include <windows/main_title.h>

namespace derur {
namespace {

// The main window as the notice sees it. ShowBox does what the window's
// does: the entry loses its " *", the list shows the box.
struct HostDouble : NoticeHost {
  HostDouble(RunWorld& w, MailList& list) : w(w), list(list) {}
  bool MainWindowActive() override { return w.hooks.active; }
  void RefreshAccounts() override {
    std::string line = "accounts";
    for (int i = kFirstAccount; i < w.table.BoxCount(); ++i) line += " [" + WideToUtf8(AccountEntryText(w.table[i])) + "]";
    w.transcript.add(line + " title " + WideToUtf8(MainTitle(w.table)));
  }
  void ShowBox(int index) override {
    w.table[index].NewMailUnseen = 0;
    w.driver->ShownBox = index;
    list.Show(&w.table[index], index, BoxKind::Account);
    w.transcript.add("show " + NameOf(w.table[index]));
  }
  void PostCommand(int id) override {
    w.loop.post([this, id] { w.transcript.add("command " + std::to_string(id)); });
  }
  RunWorld& w;
  MailList& list;
};

struct WindowDouble : NoticeWindow {
  explicit WindowDouble(Transcript& t) : t(t) {}
  void Show(bool front) override { t.add(front ? "notice window (front)" : "notice window"); }
  void Hide() override { t.add("notice hidden"); }
  void Destroy() override { t.add("notice destroyed"); }
  Transcript& t;
};

struct DesktopDouble : DesktopNotifier {
  explicit DesktopDouble(Transcript& t) : t(t) {}
  void Notify(const WStr& summary, const WStr& body) override {
    t.add("desktop " + WideToUtf8(summary) + ": " + WideToUtf8(body));
  }
  void Withdraw() override { t.add("desktop withdrawn"); }
  Transcript& t;
};

// Where the list was asked to scroll.
struct ScrollLog : MailListObserver {
  void Reset() override {}
  void RowInserted(int) override {}
  void RowRemoved(int) override {}
  void RowChanged(int) override {}
  void AllRowsChanged() override {}
  void SelectionChanged() override {}
  void ScrollTo(int row) override { rows.push_back(row); }
  void ScrollDownOneLine() override {}
  std::vector<int> rows;
};

struct NoticeWorld : RunWorld {
  NoticeWorld() {
    // Headers only: every account with new mail counts as unseen.
    settings.ListGetLine = 0;
    settings.ShowNoMailMessage = 1;
    hooks.notice = &notice;
    check.rows = &list;
    list.SetObserver(&scrolls);
  }
  ~NoticeWorld() { hooks.notice = nullptr; }

  // Accounts a, b, c with a shown; a holds two old messages.
  void ThreeShowingA() {
    for (const char* name : {"a", "b", "c"}) Account(name);
    for (int i = 0; i < 2; ++i) Item(kFirstAccount, kStateOpened);
    host.ShowBox(kFirstAccount);
    transcript.lines.clear();
  }
  // A check of every account from the menu; true when it ended.
  bool CheckAll() {
    runs->CheckAll();
    return RunToIdle();
  }
  // A check of every account, from the menu or by the automatic check's timer.
  bool CheckAll(bool automatic) {
    if (!automatic) return CheckAll();
    settings.AutoCheck = 1;
    settings.AutoCheckTime = 1;
    runs->AutoCheckTick();
    return RunToIdle();
  }
  // The lines of the transcript that are about the notice.
  std::vector<std::string> NoticeLines() const {
    std::vector<std::string> out;
    for (const std::string& l : lines())
      if (l.rfind("check", 0) != 0) out.push_back(l);
    return out;
  }
  std::vector<TrayPicture> Pictures() const {
    std::vector<TrayPicture> out;
    for (const ViewEvent& e : view.events())
      if (e.kind == ViewEvent::Kind::TrayPicture) out.push_back(e.picture);
    return out;
  }

  DateSettings dateSettings;
  DateCodec dates{clock, dateSettings};
  MailList list{settings, dates};
  ScrollLog scrolls;
  HostDouble host{*this, list};
  WindowDouble window{transcript};
  DesktopDouble desktop{transcript};
  NewMailNotice notice{NewMailNoticeServices{messages, modal, view, host, window, &desktop}, table, settings, *driver,
                       list};
};

using Lines = std::vector<std::string>;

TEST(NewMailNotice, TwoAccountsGetMailWhileTheFirstIsShownInTheBackground) {
  NoticeWorld w;
  w.ThreeShowingA();
  w.hooks.active = false;
  w.check.newMail = {{"a", 2}, {"b", 1}};
  ASSERT_TRUE(w.CheckAll());
  EXPECT_EQ(w.NoticeLines(), (Lines{"notice 3", "accounts [a] [b *] [c] title Derur - [未読ｱｶｳﾝﾄ: 1]",
                                    "notice window (front)", "desktop Derur: ﾒｰﾙが到着しました\n表示しますか？"}));
  EXPECT_TRUE(w.notice.Showing());
  EXPECT_EQ(w.notice.Target(), kFirstAccount);
  EXPECT_TRUE(w.driver->NewMailIcon);
  EXPECT_EQ(w.view.trayPicture(), TrayPicture::NewMail);
  EXPECT_EQ(w.view.sounds(), std::vector<WStr>{WStr()}) << "the default beep";

  // "はい(&Y)": a is shown already; its first new message alone selected,
  // scrolled to from the bottom with the row before it in view.
  w.transcript.lines.clear();
  w.scrolls.rows.clear();
  w.notice.Yes();
  ASSERT_TRUE(w.RunUntil([&] { return !w.lines().empty() && w.lines().back() == "command 40054"; }));
  EXPECT_EQ(w.lines(), (Lines{"notice hidden", "desktop withdrawn", "command 40054"}));
  ASSERT_EQ(w.list.RowCount(), 4);
  EXPECT_EQ(w.list.SelectedCount(), 1);
  EXPECT_EQ(w.list.FocusRow(), 2);
  EXPECT_TRUE(w.list.IsSelected(2));
  EXPECT_EQ(WideToUtf8(*w.list.ItemOfRow(2)->Subject), "a new 1");
  EXPECT_EQ(w.scrolls.rows, (std::vector<int>{3, 1}));
  EXPECT_FALSE(w.notice.Showing());
  EXPECT_EQ(w.notice.Target(), -1);

  // Showing b takes its " *" away.
  w.host.ShowBox(kFirstAccount + 1);
  w.host.RefreshAccounts();
  EXPECT_EQ(w.lines().back(), "accounts [a] [b] [c] title Derur");
}

TEST(NewMailNotice, YesShowsTheTargetWhenAnotherBoxIsShown) {
  NoticeWorld w;
  w.ThreeShowingA();
  w.hooks.active = false;
  w.check.newMail = {{"b", 2}, {"c", 1}};
  ASSERT_TRUE(w.CheckAll());
  ASSERT_TRUE(w.notice.Showing());
  EXPECT_EQ(w.notice.Target(), kFirstAccount + 1);
  w.notice.Yes();
  EXPECT_EQ(w.list.ShownIndex(), kFirstAccount + 1);
  EXPECT_EQ(w.list.FocusRow(), 0);
  EXPECT_EQ(w.list.SelectedCount(), 1);
  EXPECT_EQ(w.scrolls.rows.back(), 0) << "no row before the first";
  EXPECT_EQ(w.table[kFirstAccount + 1].NewMailUnseen, 0);
  EXPECT_EQ(w.table[kFirstAccount + 2].NewMailUnseen, 1);
}

// When the notice opens, by who started the run, whether the main window is
// in front, and where the mail went.
TEST(NewMailNotice, TheNoticeOpensUnlessTheUserIsLookingAtTheBox) {
  struct Case {
    const char* name;
    bool automatic, active;
    std::map<std::string, int> mail;
    bool opens;
  };
  const Case cases[] = {
      {"user's check, window in front, mail to the shown box first", false, true, {{"a", 1}, {"b", 1}}, false},
      {"user's check, window in front, mail to another box only", false, true, {{"b", 1}}, true},
      {"user's check, window behind", false, false, {{"a", 1}}, true},
      {"automatic check, window in front, mail to the shown box", true, true, {{"a", 1}}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoticeWorld w;
    w.ThreeShowingA();
    w.hooks.active = c.active;
    w.check.newMail = c.mail;
    ASSERT_TRUE(w.CheckAll(c.automatic));
    EXPECT_EQ(w.notice.Showing(), c.opens);
    EXPECT_EQ(w.driver->NewMailIcon, !c.active);
    EXPECT_EQ(w.table[kFirstAccount].NewMailUnseen, 0) << "the shown box never gets a mark";
  }
}

TEST(NewMailNotice, NoMailBoxOnlyAfterAChecksTheUserStarted) {
  struct Case {
    const char* name;
    std::function<void(NoticeWorld&)> setUp;
    bool automatic;
    bool box;
  };
  const Case cases[] = {
      {"from the menu", [](NoticeWorld&) {}, false, true},
      {"automatic", [](NoticeWorld&) {}, true, false},
      {"ShowNoMailMessage 0", [](NoticeWorld& w) { w.settings.ShowNoMailMessage = 0; }, false, false},
      {"while the notice shows",
       [](NoticeWorld& w) {
         w.hooks.active = false;
         w.check.newMail = {{"b", 1}};
         ASSERT_TRUE(w.CheckAll());
         ASSERT_TRUE(w.notice.Showing());
         w.check.newMail.clear();
       },
       false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoticeWorld w;
    w.ThreeShowingA();
    c.setUp(w);
    w.messages.script.clear();
    int modalInside = -1;
    w.messages.script.answerWith([&](const MessageRequest&) {
      modalInside = w.modal.count();
      return MessageAnswer::Ok;
    });
    ASSERT_TRUE(w.CheckAll(c.automatic));
    if (!c.box) {
      EXPECT_TRUE(w.messages.script.requests().empty());
      continue;
    }
    ASSERT_EQ(w.messages.script.requests().size(), 1u);
    const MessageRequest& r = w.messages.script.requests()[0];
    EXPECT_EQ(r.caption, u"Derur");
    EXPECT_EQ(r.text, u"新着ﾒｰﾙはありません");
    EXPECT_EQ(r.icon, MessageIcon::Information);
    EXPECT_EQ(modalInside, 1) << "the box holds the modal scope";
    EXPECT_EQ(w.modal.count(), 0);
  }
}

TEST(NewMailNotice, ASecondRunWhileTheNoticeShowsAddsUpWithoutASecondNotice) {
  NoticeWorld w;
  w.ThreeShowingA();
  w.hooks.active = false;
  w.check.newMail = {{"b", 1}};
  ASSERT_TRUE(w.CheckAll());
  ASSERT_TRUE(w.notice.Showing());
  w.check.newMail = {{"c", 1}};
  w.transcript.lines.clear();
  ASSERT_TRUE(w.CheckAll());
  EXPECT_EQ(w.NoticeLines(), (Lines{"notice 1", "accounts [a] [b *] [c *] title Derur - [未読ｱｶｳﾝﾄ: 2]"}));
  EXPECT_EQ(w.view.sounds().size(), 2u);
  EXPECT_EQ(w.notice.Target(), kFirstAccount + 1) << "the notice still offers the mail it was opened for";
  w.notice.No();
  EXPECT_FALSE(w.notice.Showing());
  EXPECT_EQ(w.list.ShownIndex(), kFirstAccount) << "いいえ shows nothing";

  // Answered, the next run with mail opens it again; the flags start afresh.
  w.check.newMail = {{"a", 1}};
  w.transcript.lines.clear();
  ASSERT_TRUE(w.CheckAll());
  EXPECT_TRUE(w.notice.Showing());
  EXPECT_EQ(w.notice.Target(), kFirstAccount);
  EXPECT_EQ(w.table[kFirstAccount + 1].GotNewMail, 0);
}

TEST(NewMailNotice, WithBodiesFetchedOnlyUnopenedNewMailCounts) {
  struct Case {
    const char* name;
    std::function<void(AppSettings&)> fetch;
    int status;  // of the new items
    bool marked;
  };
  const Case cases[] = {
      {"headers only, opened meanwhile", [](AppSettings&) {}, kStateOpened, true},
      {"ListGetLine 5, unopened", [](AppSettings& s) { s.ListGetLine = 5; }, kStateUnopened, true},
      {"ListGetLine 5, opened meanwhile", [](AppSettings& s) { s.ListGetLine = 5; }, kStateOpened, false},
      {"ShowHeader 1, opened meanwhile", [](AppSettings& s) { s.ShowHeader = 1; }, kStateOpened, false},
      {"ListDownload 1, opened meanwhile", [](AppSettings& s) { s.ListDownload = 1; }, kStateOpened, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NoticeWorld w;
    w.ThreeShowingA();
    c.fetch(w.settings);
    w.check.newStatus = c.status;
    w.check.newMail = {{"b", 1}};
    ASSERT_TRUE(w.CheckAll());
    EXPECT_EQ(w.table[kFirstAccount + 1].NewMailUnseen, c.marked ? 1 : 0);
  }
}

TEST(NewMailNotice, SoundSettings) {
  struct Case {
    int on;
    const char16_t* file;
    std::vector<WStr> played;
  };
  const Case cases[] = {
      {1, u"", {WStr()}},
      {1, u"/usr/share/sounds/mail.wav", {u"/usr/share/sounds/mail.wav"}},
      {0, u"/usr/share/sounds/mail.wav", {}},
  };
  for (const Case& c : cases) {
    NoticeWorld w;
    w.ThreeShowingA();
    w.settings.NewMailSound = c.on;
    w.settings.NewMailSoundFile = c.file;
    w.check.newMail = {{"b", 1}};
    ASSERT_TRUE(w.CheckAll());
    EXPECT_EQ(w.view.sounds(), c.played);
  }
}

TEST(NewMailNotice, TheNewMailPictureStaysUntilTheUserLooks) {
  NoticeWorld w;
  w.ThreeShowingA();
  w.hooks.active = false;
  w.check.newMail = {{"b", 1}};
  ASSERT_TRUE(w.CheckAll());
  w.notice.No();
  EXPECT_EQ(w.Pictures(), (std::vector<TrayPicture>{TrayPicture::Session, TrayPicture::Session,
                                                    TrayPicture::Session, TrayPicture::Normal,
                                                    TrayPicture::NewMail}));
  // A later run without mail ends on the new-mail picture still.
  w.check.newMail.clear();
  ASSERT_TRUE(w.CheckAll());
  EXPECT_EQ(w.view.trayPicture(), TrayPicture::NewMail);
  EXPECT_TRUE(w.driver->NewMailIcon);
  w.notice.ViewShown();
  EXPECT_EQ(w.view.trayPicture(), TrayPicture::Normal);
  EXPECT_FALSE(w.driver->NewMailIcon);

  // The focus of the main window does the same; with the window in front
  // at the end of the run the picture goes back to normal by itself.
  w.check.newMail = {{"c", 1}};
  ASSERT_TRUE(w.CheckAll());
  EXPECT_EQ(w.view.trayPicture(), TrayPicture::NewMail);
  w.notice.MainWindowFocused();
  EXPECT_EQ(w.view.trayPicture(), TrayPicture::Normal);
  w.hooks.active = true;
  w.check.newMail = {{"c", 1}};
  ASSERT_TRUE(w.CheckAll());
  EXPECT_EQ(w.view.trayPicture(), TrayPicture::Normal);
  EXPECT_FALSE(w.driver->NewMailIcon);
}

TEST(NewMailNotice, WithoutTheTrayIconNoPictureChanges) {
  NoticeWorld w;
  w.ThreeShowingA();
  w.settings.ShowTrayIcon = 0;
  w.hooks.active = false;
  w.check.newMail = {{"b", 1}};
  ASSERT_TRUE(w.CheckAll());
  w.notice.MainWindowFocused();
  w.check.newMail.clear();
  ASSERT_TRUE(w.CheckAll());
  EXPECT_TRUE(w.Pictures().empty());
  EXPECT_TRUE(w.notice.Showing()) << "the notice does not need the tray";
}

TEST(NewMailNotice, ClosedItHidesForTheNextTimeAndTeardownDestroysIt) {
  NoticeWorld w;
  w.ThreeShowingA();
  w.hooks.active = false;
  w.check.newMail = {{"b", 1}};
  ASSERT_TRUE(w.CheckAll());
  w.transcript.lines.clear();
  w.notice.Close();
  EXPECT_EQ(w.lines(), (Lines{"notice hidden", "desktop withdrawn"}));
  EXPECT_EQ(w.notice.Target(), -1);
  w.notice.Yes();  // a late click of a closed notice
  EXPECT_EQ(w.lines().size(), 2u);

  w.check.newMail = {{"b", 1}};
  ASSERT_TRUE(w.CheckAll());
  EXPECT_TRUE(w.notice.Showing());
  w.transcript.lines.clear();
  w.notice.End();
  EXPECT_FALSE(w.notice.Showing());
  EXPECT_EQ(w.lines(), (Lines{"desktop withdrawn", "notice destroyed"}));
  ASSERT_TRUE(w.CheckAll());
  EXPECT_EQ(w.lines().back(), "notice 1") << "nothing is shown after teardown";
}

TEST(NewMailNotice, HowTheNoticeShowsFollowsTheSettings) {
  struct Case {
    int active;
    Lines shown;
  };
  const Case cases[] = {
      {1, {"notice window (front)", "desktop Derur: ﾒｰﾙが到着しました\n表示しますか？"}},
      {0, {"notice window", "desktop Derur: ﾒｰﾙが到着しました\n表示しますか？"}},
  };
  for (const Case& c : cases) {
    NoticeWorld w;
    w.ThreeShowingA();
    w.settings.ActiveNewMailMessgae = c.active;
    w.check.newMail = {{"b", 1}};
    ASSERT_TRUE(w.CheckAll());
    Lines expected{"notice 1", "accounts [a] [b *] [c] title Derur - [未読ｱｶｳﾝﾄ: 1]"};
    expected.insert(expected.end(), c.shown.begin(), c.shown.end());
    EXPECT_EQ(w.NoticeLines(), expected);
  }
  NoticeWorld off;
  off.ThreeShowingA();
  off.settings.ShowNewMailMessgae = 0;
  off.check.newMail = {{"b", 1}};
  ASSERT_TRUE(off.CheckAll());
  EXPECT_FALSE(off.notice.Showing());
  EXPECT_EQ(off.table[kFirstAccount + 1].NewMailUnseen, 1);
}

TEST(NewMailNotice, TheTargetFollowsItsAccountThroughRemovalAndMoves) {
  NoticeWorld w;
  w.ThreeShowingA();
  w.hooks.active = false;
  w.check.newMail = {{"c", 1}};
  ASSERT_TRUE(w.CheckAll());
  ASSERT_EQ(w.notice.Target(), kFirstAccount + 2);
  ASSERT_TRUE(w.table.MoveMailBoxUp(kFirstAccount + 2));
  EXPECT_EQ(w.notice.Target(), kFirstAccount + 1);
  w.notice.AccountRemoved(kFirstAccount + 1);
  w.table.DeleteMailBox(kFirstAccount + 1);
  EXPECT_EQ(w.notice.Target(), -1);
  w.notice.Yes();
  EXPECT_EQ(w.list.ShownIndex(), kFirstAccount) << "nothing to show";
}

TEST(NewMailNotice, AModalBoxKeepsTheNoticeShut) {
  NoticeWorld w;
  w.ThreeShowingA();
  w.hooks.active = false;
  w.check.newMail = {{"b", 1}};
  w.runs->CheckAll();
  {
    ModalCounter::Scope open(w.modal);
    ASSERT_TRUE(w.RunToIdle());
  }
  EXPECT_FALSE(w.notice.Showing());
  EXPECT_EQ(w.table[kFirstAccount + 1].NewMailUnseen, 1) << "the marks and the title still follow";
}

}  // namespace
}  // namespace derur

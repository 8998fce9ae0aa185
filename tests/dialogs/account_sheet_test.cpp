#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

#include <dialogs/account_sheet.h>
#include <platform/file_system.h>
#include <platform/sim/fake_dial_backend.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_event_loop.h>
#include <settings/settings_catalogue.h>
#include <tests/support/scripted_dialog_runner.h>

namespace derur {
namespace {

// An account as a user who set it up once would have it.
void FillAccount(MailBox& a) {
  a.Name = u"仕事";
  a.Server = u"pop.example.jp";
  a.Port = 110;
  a.User = u"taro";
  a.Pass = u"secret";
  a.TmpPass = u"typed";
  a.SmtpTmpPass = u"typed2";
  a.PopAddress = 0x7f000001;
  a.SmtpAddress = 0x7f000001;
  a.SmtpServer = u"smtp.example.jp";
  a.SmtpPort = 25;
  a.UserName = u"山田 太郎";
  a.MailAddress = u"taro@example.jp";
  a.Signature = u"--\r\n山田";
  a.SmtpUser = u"smtpuser";
  a.SmtpPass = u"smtppass";
  a.AuthUserPass = 1;
  a.PopSSLType = 9;  // a value no list entry stands for
  a.PopSSLVerify = 1;
  a.RasMode = 1;
  a.RasEntry = u"office";
}

// Every value the sheet edits, to see what changed.
auto Snapshot(const MailBox& a) {
  return std::make_tuple(a.Name, a.Server, a.Port, a.User, a.Pass, a.TmpPass, a.SmtpTmpPass, a.APOP, a.PopSSL,
                         a.PopSSLType, a.PopSSLVerify, a.CyclicFlag, a.NoRETR, a.PopAddress, a.UserName,
                         a.MailAddress, a.SmtpServer, a.SmtpPort, a.SmtpAuth, a.PopBeforeSmtp, a.MyAddr2Bcc,
                         a.SmtpSSL, a.SmtpSSLType, a.SmtpSSLVerify, a.AuthUserPass, a.SmtpUser, a.SmtpPass,
                         a.SmtpAddress, a.Signature, a.RasMode, a.RasEntry, a.RasReCon);
}

class AccountSheetTest : public ::testing::Test {
 protected:
  AccountSheetTest() {
    FillAccount(account);
    dial.entryNames = {u"office", u"home"};
    SetRasEntryInfo(settings, u"office", u"dialuser", u"dialpass");
  }
  AccountSheetModel Sheet(DialBackend* backend) {
    return AccountSheetModel(account, settings, backend, messages, runner);
  }
  DialogModel& Open(AccountSheetModel& sheet, int id) { return sheet.Page(sheet.PageIndex(id)); }

  SimEventLoop loop;
  FakeDialBackend dial{loop};
  MailBox account;
  AppSettings settings;
  ScriptedMessageBox messages;
  ScriptedDialogRunner runner;
};

TEST_F(AccountSheetTest, PagesInOrderWithTheirCaptions) {
  AccountSheetModel sheet = Sheet(&dial);
  EXPECT_EQ(sheet.Title(), u"ｱｶｳﾝﾄ設定");
  std::vector<std::pair<int, WStr>> pages;
  for (int i = 0; i < sheet.PageCount(); ++i) pages.push_back({sheet.PageId(i), sheet.PageCaption(i)});
  EXPECT_EQ(pages, (std::vector<std::pair<int, WStr>>{
                       {102, u"受信"}, {134, u"送信"}, {135, u"作成"}, {154, u"ﾌｨﾙﾀ"}, {167, u"接続"}}));
  for (int i = 0; i < sheet.PageCount(); ++i) EXPECT_EQ(sheet.Page(i).Id(), sheet.PageId(i));
}

// Each step plays the user on one page; then one control's enable state.
TEST_F(AccountSheetTest, EnableChains) {
  using Step = std::function<void(DialogModel&)>;
  struct Case {
    const char* what;
    int page;
    bool listed;
    Step step;
    int control;
    bool enabled;
  } cases[] = {
      {"pop ssl off", 102, true, [](DialogModel&) {}, ReceivePage::kSslSettings, false},
      {"pop ssl on", 102, true, [](DialogModel& p) { p.SetChecked(ReceivePage::kSsl, true); },
       ReceivePage::kSslSettings, true},
      {"pop ssl on and off", 102, true,
       [](DialogModel& p) {
         p.SetChecked(ReceivePage::kSsl, true);
         p.SetChecked(ReceivePage::kSsl, false);
       },
       ReceivePage::kSslSettings, false},
      {"smtp auth off", 134, true, [](DialogModel&) {}, SendPage::kAuthSettings, false},
      {"smtp auth on", 134, true, [](DialogModel& p) { p.SetChecked(SendPage::kAuth, true); },
       SendPage::kAuthSettings, true},
      {"smtp auth leaves ssl", 134, true, [](DialogModel& p) { p.SetChecked(SendPage::kAuth, true); },
       SendPage::kSslSettings, false},
      {"smtp ssl on", 134, true, [](DialogModel& p) { p.SetChecked(SendPage::kSsl, true); },
       SendPage::kSslSettings, true},
      {"dial-up with a stored entry", 167, true, [](DialogModel&) {}, DialUpPage::kUser, true},
      {"dial-up redial", 167, true, [](DialogModel&) {}, DialUpPage::kRedial, true},
      {"lan greys the list", 167, true, [](DialogModel& p) { p.SetChecked(DialUpPage::kLan, true); },
       DialUpPage::kEntry, false},
      {"lan greys the user", 167, true, [](DialogModel& p) { p.SetChecked(DialUpPage::kLan, true); },
       DialUpPage::kPass, false},
      {"the empty entry keeps the list", 167, true, [](DialogModel& p) { p.Choose(DialUpPage::kEntry, 2); },
       DialUpPage::kEntry, true},
      {"the empty entry greys the user", 167, true, [](DialogModel& p) { p.Choose(DialUpPage::kEntry, 2); },
       DialUpPage::kUser, false},
      {"back to dial-up", 167, true,
       [](DialogModel& p) {
         p.SetChecked(DialUpPage::kLan, true);
         p.SetChecked(DialUpPage::kDialUp, true);
       },
       DialUpPage::kRedial, true},
      {"unlisted: lan", 167, false, [](DialogModel&) {}, DialUpPage::kLan, false},
      {"unlisted: dial-up", 167, false, [](DialogModel&) {}, DialUpPage::kDialUp, false},
      {"unlisted: list", 167, false, [](DialogModel&) {}, DialUpPage::kEntry, false},
      {"unlisted: user", 167, false, [](DialogModel&) {}, DialUpPage::kUser, false},
  };
  for (const Case& c : cases) {
    AccountSheetModel sheet = Sheet(c.listed ? &dial : nullptr);
    DialogModel& page = Open(sheet, c.page);
    c.step(page);
    EXPECT_EQ(page.At(c.control).enabled, c.enabled) << c.what;
  }

  SmtpAuthChoice pop{0, u"u", u"p"}, own{1, u"u", u"p"};
  SmtpAuthDialog usesPop(pop), ownUser(own);
  EXPECT_TRUE(usesPop.At(SmtpAuthDialog::kUsePop).checked);
  EXPECT_FALSE(usesPop.At(SmtpAuthDialog::kUser).enabled);
  EXPECT_FALSE(usesPop.At(SmtpAuthDialog::kPass).enabled);
  EXPECT_TRUE(ownUser.At(SmtpAuthDialog::kUser).enabled);
  ownUser.SetChecked(SmtpAuthDialog::kUsePop, true);
  EXPECT_FALSE(ownUser.At(SmtpAuthDialog::kPass).enabled);
}

TEST_F(AccountSheetTest, SslTicksRewriteThePort) {
  struct Case {
    int page;
    bool tick;
    std::uint32_t port;
  } cases[] = {{102, true, 995}, {102, false, 110}, {134, true, 465}, {134, false, 25}};
  for (const Case& c : cases) {
    AccountSheetModel sheet = Sheet(&dial);
    DialogModel& page = Open(sheet, c.page);
    page.SetChecked(1011, !c.tick);
    page.SetNumber(1004, 8110);  // a typed port goes all the same
    page.SetChecked(1011, c.tick);
    EXPECT_EQ(page.At(1004).number, c.port) << c.page << " " << c.tick;
    ASSERT_TRUE(sheet.Ok());
    EXPECT_EQ(c.page == 102 ? account.Port : account.SmtpPort, static_cast<int>(c.port));
    EXPECT_EQ(c.page == 102 ? account.PopSSL : account.SmtpSSL, c.tick ? 1 : 0);
  }
}

TEST_F(AccountSheetTest, PortsStayWithinRange) {
  account.Port = -5;
  account.SmtpPort = 70000;
  AccountSheetModel sheet = Sheet(&dial);
  EXPECT_EQ(Open(sheet, 102).At(ReceivePage::kPort).number, 0u);
  EXPECT_EQ(Open(sheet, 134).At(SendPage::kPort).number, 65535u);
  Open(sheet, 102).SetNumber(ReceivePage::kPort, 100000);
  ASSERT_TRUE(sheet.Ok());
  EXPECT_EQ(account.Port, 65535);
  EXPECT_EQ(account.SmtpPort, 65535);
}

TEST_F(AccountSheetTest, OnlyVisitedPagesApply) {
  AccountSheetModel sheet = Sheet(&dial);
  DialogModel& receive = Open(sheet, 102);
  receive.Type(ReceivePage::kName, u"私用\r\n");
  receive.Type(ReceivePage::kServer, u"pop.example.com");
  receive.SetChecked(ReceivePage::kApop, true);
  ASSERT_TRUE(sheet.Ok());
  EXPECT_EQ(account.Name, u"私用");
  EXPECT_EQ(account.Server, u"pop.example.com");
  EXPECT_EQ(account.APOP, 1);
  EXPECT_EQ(account.Pass, u"secret");
  // The next session resolves the name again and prompts for what was only typed.
  EXPECT_EQ(account.PopAddress, 0u);
  EXPECT_FALSE(account.TmpPass);
  EXPECT_FALSE(account.SmtpTmpPass);
  // The pages not opened wrote nothing: the out-of-range type is as stored
  // and the SMTP side keeps its cached address.
  EXPECT_EQ(account.PopSSLType, 9);
  EXPECT_EQ(account.SmtpAddress, 0x7f000001u);
  EXPECT_EQ(account.Signature, u"--\r\n山田");
  EXPECT_EQ(account.RasEntry, u"office");
}

TEST_F(AccountSheetTest, EveryPageAppliesWhatItShows) {
  MailBox before;
  FillAccount(before);
  AccountSheetModel sheet = Sheet(&dial);
  for (int i = 0; i < sheet.PageCount(); ++i) sheet.Page(i);
  ASSERT_TRUE(sheet.Ok());
  // Only the caches and the typed passwords go.
  before.TmpPass.reset();
  before.SmtpTmpPass.reset();
  before.PopAddress = 0;
  before.SmtpAddress = 0;
  EXPECT_EQ(Snapshot(account), Snapshot(before));
}

TEST_F(AccountSheetTest, CancelChangesNothingButTheCredentialsLeftBehind) {
  MailBox before;
  FillAccount(before);
  AccountSheetModel sheet = Sheet(&dial);
  for (int id : {102, 134}) {
    DialogModel& page = Open(sheet, id);
    page.Type(1001, u"changed.example.jp");
    page.SetChecked(1011, true);
    runner.push([](DialogModel& d) {
      d.Choose(SslDialog::kType, 4);
      d.SetChecked(SslDialog::kVerify, false);
      return d.Ok();
    });
    page.Press(1095);
  }
  runner.push([](DialogModel& d) {
    d.SetChecked(SmtpAuthDialog::kUsePop, true);
    return d.Ok();
  });
  Open(sheet, 134).SetChecked(SendPage::kAuth, true);
  Open(sheet, 134).Press(SendPage::kAuthSettings);
  Open(sheet, 135).Type(SignaturePage::kSignature, u"別の署名");
  DialogModel& dialUp = Open(sheet, 167);
  dialUp.Type(DialUpPage::kUser, u"newuser");
  dialUp.Choose(DialUpPage::kEntry, 1);  // home: office's typed user is kept at once
  dialUp.Type(DialUpPage::kUser, u"homeuser");
  dialUp.SetChecked(DialUpPage::kLan, true);
  EXPECT_EQ(runner.shown(), (std::vector<int>{181, 181, 178}));
  sheet.Cancel();

  EXPECT_EQ(Snapshot(account), Snapshot(before));
  ASSERT_EQ(settings.RasInfos.size(), 1u);
  EXPECT_EQ(settings.RasInfos[0].RasUser, u"newuser");
  EXPECT_EQ(settings.RasInfos[0].RasPass, u"dialpass");
}

TEST_F(AccountSheetTest, SslDialogEditsThePageUntilTheSheetIsConfirmed) {
  AccountSheetModel sheet = Sheet(&dial);
  DialogModel& receive = Open(sheet, 102);
  receive.SetChecked(ReceivePage::kSsl, true);
  // First opened and cancelled: nothing taken.
  runner.push([](DialogModel& d) {
    EXPECT_EQ(d.Id(), 181);
    EXPECT_EQ(d.Title(), u"SSL設定");
    const Field& type = d.At(SslDialog::kType);
    EXPECT_EQ(type.choices, (std::vector<WStr>{u"自動", u"TLS 1.0", u"SSL 3.0 (使用不可)", u"SSL 2.0 (使用不可)",
                                              u"STARTTLS"}));
    EXPECT_EQ(type.choiceGreyed, (std::vector<bool>{false, false, true, true, false}));
    EXPECT_EQ(type.index, 0);  // the stored 9 shows as the first entry
    EXPECT_TRUE(d.At(SslDialog::kVerify).checked);
    d.Choose(SslDialog::kType, 1);
    d.Cancel();
    return false;
  });
  receive.Press(ReceivePage::kSslSettings);
  // Then OK without a change: the stored value stays.
  runner.ok();
  receive.Press(ReceivePage::kSslSettings);
  ASSERT_TRUE(sheet.Ok());
  EXPECT_EQ(account.PopSSLType, 9);
  EXPECT_EQ(account.PopSSLVerify, 1);

  // A greyed entry cannot be chosen; STARTTLS can.
  AccountSheetModel again = Sheet(&dial);
  DialogModel& send = Open(again, 134);
  send.SetChecked(SendPage::kSsl, true);
  runner.push([](DialogModel& d) {
    d.Choose(SslDialog::kType, 2);
    EXPECT_EQ(d.At(SslDialog::kType).index, 0);
    d.Choose(SslDialog::kType, 4);
    d.SetChecked(SslDialog::kVerify, true);
    return d.Ok();
  });
  send.Press(SendPage::kSslSettings);
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(account.SmtpSSLType, 4);
  EXPECT_EQ(account.SmtpSSLVerify, 1);
}

TEST_F(AccountSheetTest, StoredOldProtocolStaysShownAndKept) {
  SslChoice choice{3, 1};
  SslDialog d(choice);
  EXPECT_EQ(d.At(SslDialog::kType).index, 3);
  EXPECT_TRUE(d.Ok());
  EXPECT_EQ(choice.type, 3);
}

TEST_F(AccountSheetTest, SmtpAuthDialog) {
  struct Case {
    bool usePop;
    int authUserPass;
  } cases[] = {{true, 0}, {false, 1}};
  for (const Case& c : cases) {
    AccountSheetModel sheet = Sheet(&dial);
    DialogModel& send = Open(sheet, 134);
    send.SetChecked(SendPage::kAuth, true);
    runner.push([&](DialogModel& d) {
      EXPECT_EQ(d.Title(), u"SMTP認証 - 設定");
      EXPECT_EQ(d.At(SmtpAuthDialog::kUser).text, u"smtpuser");
      d.SetChecked(SmtpAuthDialog::kUsePop, false);
      d.Type(SmtpAuthDialog::kUser, u"別ユーザ");
      d.Type(SmtpAuthDialog::kPass, WStr(300, u'p'));  // never cut
      d.SetChecked(SmtpAuthDialog::kUsePop, c.usePop);
      return d.Ok();
    });
    send.Press(SendPage::kAuthSettings);
    ASSERT_TRUE(sheet.Ok());
    EXPECT_EQ(account.SmtpAuth, 1);
    EXPECT_EQ(account.AuthUserPass, c.authUserPass);
    EXPECT_EQ(account.SmtpUser, u"別ユーザ");
    EXPECT_EQ(account.SmtpPass, WStr(300, u'p'));
    FillAccount(account);
  }
}

TEST_F(AccountSheetTest, LongStoredPasswordIsShownWhole) {
  account.Pass = WStr(1000, u'x');
  AccountSheetModel sheet = Sheet(&dial);
  EXPECT_EQ(Open(sheet, 102).At(ReceivePage::kPass).text.size(), 1000u);
  EXPECT_EQ(Open(sheet, 102).At(ReceivePage::kPass).maxLength, 0);
  EXPECT_EQ(Open(sheet, 102).At(ReceivePage::kServer).maxLength, 254);
}

TEST_F(AccountSheetTest, DialUpEntriesAndTheirCredentials) {
  AccountSheetModel sheet = Sheet(&dial);
  DialogModel& page = Open(sheet, 167);
  const Field& entry = page.At(DialUpPage::kEntry);
  EXPECT_EQ(entry.choices, (std::vector<WStr>{u"office", u"home", u""}));
  EXPECT_EQ(entry.index, 0);
  EXPECT_TRUE(page.At(DialUpPage::kDialUp).checked);
  EXPECT_EQ(page.At(DialUpPage::kUser).text, u"dialuser");
  EXPECT_EQ(page.At(DialUpPage::kPass).text, u"dialpass");

  // Typed, switched away and back: the typed user shows again.
  page.Type(DialUpPage::kUser, u"typed");
  page.Choose(DialUpPage::kEntry, 1);
  EXPECT_EQ(page.At(DialUpPage::kUser).text, u"");
  page.Type(DialUpPage::kUser, u"homeuser");
  page.Type(DialUpPage::kPass, u"homepass");
  page.Choose(DialUpPage::kEntry, 0);
  EXPECT_EQ(page.At(DialUpPage::kUser).text, u"typed");
  page.Choose(DialUpPage::kEntry, 1);
  EXPECT_EQ(page.At(DialUpPage::kPass).text, u"homepass");
  page.SetChecked(DialUpPage::kRedial, true);
  page.Type(DialUpPage::kPass, u"changed");
  ASSERT_TRUE(sheet.Ok());
  EXPECT_EQ(account.RasMode, 1);
  EXPECT_EQ(account.RasEntry, u"home");
  EXPECT_EQ(account.RasReCon, 1);
  ASSERT_EQ(settings.RasInfos.size(), 2u);
  EXPECT_EQ(settings.RasInfos[FindRasEntryInfo(settings, u"home")].RasPass, u"changed");
  EXPECT_EQ(settings.RasInfos[FindRasEntryInfo(settings, u"office")].RasUser, u"typed");

  // LAN with the empty entry.
  AccountSheetModel lan = Sheet(&dial);
  DialogModel& lanPage = Open(lan, 167);
  lanPage.Choose(DialUpPage::kEntry, 2);
  lanPage.SetChecked(DialUpPage::kLan, true);
  ASSERT_TRUE(lan.Ok());
  EXPECT_EQ(account.RasMode, 0);
  EXPECT_EQ(account.RasEntry, u"");
  EXPECT_EQ(settings.RasInfos.size(), 2u);
}

TEST_F(AccountSheetTest, StoredEntryOutsideTheListIsKept) {
  struct Case {
    const char* what;
    bool listed;
    std::vector<WStr> choices;
    bool radiosEnabled;
  } cases[] = {
      {"the device no longer offers it", true, {u"office", u"home", u"old", u""}, true},
      {"the entries cannot be listed", false, {u"old", u""}, false},
  };
  for (const Case& c : cases) {
    settings.RasInfos.clear();
    SetRasEntryInfo(settings, u"old", u"olduser", u"oldpass");
    account.RasEntry = u"old";
    account.RasMode = 1;
    account.RasReCon = 1;
    AccountSheetModel sheet = Sheet(c.listed ? &dial : nullptr);
    DialogModel& page = Open(sheet, 167);
    const Field& entry = page.At(DialUpPage::kEntry);
    EXPECT_EQ(entry.choices, c.choices) << c.what;
    EXPECT_EQ(entry.choices[entry.index], u"old") << c.what;
    EXPECT_EQ(page.At(DialUpPage::kUser).text, u"olduser") << c.what;
    EXPECT_TRUE(page.At(DialUpPage::kDialUp).checked) << c.what;
    EXPECT_EQ(page.At(DialUpPage::kDialUp).enabled, c.radiosEnabled) << c.what;
    ASSERT_TRUE(sheet.Ok());
    EXPECT_EQ(account.RasMode, 1) << c.what;
    EXPECT_EQ(account.RasEntry, u"old") << c.what;
    EXPECT_EQ(account.RasReCon, 1) << c.what;
    ASSERT_EQ(settings.RasInfos.size(), 1u) << c.what;
    EXPECT_EQ(settings.RasInfos[0].RasPass, u"oldpass") << c.what;
  }
}

TEST_F(AccountSheetTest, UnlistedDeviceKeepsLanModeToo) {
  account.RasMode = 0;
  account.RasEntry.reset();
  AccountSheetModel sheet = Sheet(nullptr);
  DialogModel& page = Open(sheet, 167);
  EXPECT_TRUE(page.At(DialUpPage::kLan).checked);
  EXPECT_FALSE(page.At(DialUpPage::kLan).enabled);
  page.SetChecked(DialUpPage::kDialUp, true);  // greyed: no effect
  ASSERT_TRUE(sheet.Ok());
  EXPECT_EQ(account.RasMode, 0);
  EXPECT_FALSE(account.RasEntry);
  EXPECT_EQ(settings.RasInfos.size(), 1u);
}

// What the pages and their dialogs store is what the settings file carries:
// saved, read into a fresh table, the same values; saved again, the same bytes.
TEST_F(AccountSheetTest, WhatThePagesStoreSurvivesTheSettingsFile) {
  char tmpl[] = "/tmp/derur-sheet-XXXXXX";
  const std::string dir = std::string(mkdtemp(tmpl)) + "/";
  PosixFileSystem fs;
  MailBoxTable table;
  MailBox& a = table[table.CreateMailBox()];
  AccountSheetModel sheet(a, settings, &dial, messages, runner);
  DialogModel& receive = sheet.Page(sheet.PageIndex(102));
  receive.Type(ReceivePage::kName, u"仕事 ｱｶｳﾝﾄ");
  receive.Type(ReceivePage::kServer, u"pop.example.jp");
  receive.Type(ReceivePage::kUser, u"山田");
  receive.Type(ReceivePage::kPass, WStr(300, u'p') + u"パス\"\"");
  receive.SetChecked(ReceivePage::kSsl, true);
  runner.push([](DialogModel& d) {
    d.Choose(SslDialog::kType, 1);
    return d.Ok();
  });
  receive.Press(ReceivePage::kSslSettings);
  DialogModel& send = sheet.Page(sheet.PageIndex(134));
  send.SetChecked(SendPage::kAuth, true);
  runner.push([](DialogModel& d) {
    d.SetChecked(SmtpAuthDialog::kUsePop, false);
    d.Type(SmtpAuthDialog::kUser, u"smtp-user");
    d.Type(SmtpAuthDialog::kPass, u"smtp-pass");
    return d.Ok();
  });
  send.Press(SendPage::kAuthSettings);
  sheet.Page(sheet.PageIndex(135)).Type(SignaturePage::kSignature, u"--\r\n山田 太郎\r\n\r\n\"会社\"");
  DialogModel& dialUp = sheet.Page(sheet.PageIndex(167));
  dialUp.SetChecked(DialUpPage::kDialUp, true);
  dialUp.Choose(DialUpPage::kEntry, 1);
  dialUp.Type(DialUpPage::kUser, u"ﾀﾞｲﾔﾙ");
  dialUp.Type(DialUpPage::kPass, u"dial pass");
  ASSERT_TRUE(sheet.Ok());
  ASSERT_TRUE(SaveSettings(fs, dir, table, settings, false));

  MailBoxTable reread;
  AppSettings settingsRead;
  ASSERT_TRUE(LoadSettings(fs, dir, reread, settingsRead).ok);
  ASSERT_EQ(reread.BoxCount(), kFirstAccount + 1);
  const MailBox& b = reread[kFirstAccount];
  EXPECT_EQ(Snapshot(b), Snapshot(a));
  ASSERT_EQ(FindRasEntryInfo(settingsRead, u"home"), FindRasEntryInfo(settings, u"home"));
  EXPECT_EQ(settingsRead.RasInfos[FindRasEntryInfo(settingsRead, u"home")].RasPass, u"dial pass");

  auto bytes = [&dir] {
    std::ifstream in(dir + "Dudo.ini", std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  const std::string first = bytes();
  ASSERT_TRUE(SaveSettings(fs, dir, reread, settingsRead, false));
  EXPECT_EQ(bytes(), first);
  std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace
}  // namespace derur

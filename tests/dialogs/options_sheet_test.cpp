#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include <dialogs/options_sheet.h>
#include <settings/settings_catalogue.h>
#include <tests/settings/settings_test_util.h>
#include <tests/support/scripted_dialog_runner.h>

namespace derur {
namespace {

using Keys = std::map<std::string, std::string>;

// The GENERAL keys as the settings saver writes them (UTF-8).
Keys General(const AppSettings& settings) {
  test::TempDir dir;
  PosixFileSystem fs;
  MailBoxTable table;
  EXPECT_TRUE(SaveSettings(fs, dir.path(), table, settings, false));
  std::istringstream lines(dir.ReadAsUtf8("Dudo.ini"));
  Keys keys;
  std::string line;
  bool general = false;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty() && line[0] == '[') {
      general = line == "[GENERAL]";
      continue;
    }
    const std::size_t eq = line.find('=');
    if (general && eq != std::string::npos) keys[line.substr(0, eq)] = line.substr(eq + 1);
  }
  return keys;
}

// The keys whose values differ, with the values of after.
Keys Diff(const Keys& before, const Keys& after) {
  Keys out;
  for (const auto& [key, value] : after) {
    auto it = before.find(key);
    if (it == before.end() || it->second != value) out[key] = value;
  }
  return out;
}

class NoDialogs : public DialogRunner {
 public:
  bool Run(DialogModel&) override { return false; }
  bool RunSheet(SheetModel&) override { return false; }
};

TEST(OptionsSheet, PagesInOrder) {
  AppSettings s;
  NoDialogs none;
  OptionsSheet sheet(s, none);
  EXPECT_EQ(sheet.Title(), u"ｵﾌﾟｼｮﾝ");
  const std::pair<int, WStr> pages[] = {{119, u"受信"}, {138, u"送信"}, {139, u"作成"},
                                        {142, u"ﾁｪｯｸ"}, {177, u"接続"}, {149, u"その他"}};
  ASSERT_EQ(sheet.PageCount(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(sheet.PageId(i), pages[i].first);
    EXPECT_EQ(sheet.PageCaption(i), pages[i].second);
    EXPECT_EQ(sheet.Page(i).Id(), pages[i].first);
  }
}

// Each control changes its own setting and nothing else, from the defaults.
// A check box is toggled, a number or text field gets the input, a radio
// button is ticked; before is ticked first when it is not 0.
TEST(OptionsSheet, EachControlStoresItsSettingAlone) {
  struct Case {
    int page, before, id;
    WStr input;
    Keys changed;
  } cases[] = {
      {0, 0, 1009, u"2147483647", {{"ListGetLine", "2147483647"}}},
      {0, 0, 1016, u"", {{"ListDownload", "1"}}},
      {0, 0, 1015, u"", {{"ShowHeader", "1"}}},
      {0, 0, 1011, u"", {{"ListSaveMode", "1"}}},
      {0, 0, 1010, u"", {{"ListSaveMode", "0"}}},
      {1, 0, 1020, u"0", {{"WordBreakSize", "0"}}},
      {1, 0, 1018, u"", {{"QuotationBreak", "0"}}},
      {1, 0, 1029, u"", {{"SendMessageId", "0"}}},
      {1, 0, 1031, u"", {{"SendDate", "0"}}},
      {1, 0, 1078, u"", {{"EncodeType", "1"}}},
      {1, 0, 1030, u"", {{"SelectSendBox", "0"}}},
      {2, 0, 1019, u"", {{"AutoQuotation", "0"}}},
      {2, 0, 1016, u"｜ ", {{"QuotationChar", "\"｜ \""}}},
      {2, 0, 1017, u"%f さん:\r\n\r\n", {{"ReHeader", "\"%f さん:\\n\\n\""}}},
      {3, 0, 1030, u"", {{"ShowNewMailMessgae", "0"}}},
      {3, 0, 1031, u"", {{"ShowNoMailMessage", "1"}}},
      {3, 0, 1039, u"", {{"NewMailSound", "0"}}},
      {3, 0, 1032, u"", {{"AutoCheck", "1"}}},
      {3, 1032, 1033, u"0", {{"AutoCheck", "1"}, {"AutoCheckTime", "0"}}},
      {3, 0, 1040, u"", {{"StartCheck", "1"}}},
      {3, 0, 1043, u"", {{"CheckAfterUpdate", "1"}}},
      {3, 0, 1041, u"", {{"SocIgnoreError", "1"}}},
      {3, 0, 1042, u"", {{"SendIgnoreError", "1"}}},
      {4, 0, 1074, u"", {{"RasCon", "0"}}},
      {4, 0, 1052, u"", {{"RasCheckEndDisCon", "0"}}},
      {4, 0, 1054, u"", {{"RasEndDisCon", "0"}}},
      {4, 0, 1053, u"", {{"RasNoCheck", "0"}}},
      {4, 0, 1073, u"30", {{"RasWaitSec", "30"}}},
      {5, 0, 1042, u"", {{"ShowTrayIcon", "0"}}},
  };
  const Keys defaults = General(AppSettings());
  for (const Case& c : cases) {
    AppSettings s;
    NoDialogs none;
    OptionsSheet sheet(s, none);
    DialogModel& page = sheet.Page(c.page);
    if (c.before) page.SetChecked(c.before, true);
    const Field& f = page.At(c.id);
    ASSERT_TRUE(f.enabled) << c.id;
    switch (f.kind) {
      case FieldKind::Check: page.SetChecked(c.id, !f.checked); break;
      case FieldKind::Radio: page.SetChecked(c.id, true); break;
      case FieldKind::Number: page.SetNumber(c.id, static_cast<std::uint32_t>(std::stoul(WideToUtf8(c.input)))); break;
      default: page.Type(c.id, c.input); break;
    }
    ASSERT_TRUE(sheet.Ok());
    EXPECT_EQ(Diff(defaults, General(s)), c.changed) << sheet.PageId(c.page) << " " << c.id;
  }
}

TEST(OptionsSheet, ShowsTheSettings) {
  AppSettings s;
  s.ListGetLine = 25;
  s.ShowHeader = 1;
  s.ListSaveMode = 1;
  s.QuotationChar = u"| ";
  s.AutoCheckTime = 45;
  s.RasWaitSec = 0;
  s.ShowTrayIcon = 0;
  NoDialogs none;
  OptionsSheet sheet(s, none);
  EXPECT_EQ(sheet.Page(0).At(1009).number, 25u);
  EXPECT_TRUE(sheet.Page(0).At(1015).checked);
  EXPECT_TRUE(sheet.Page(0).At(1011).checked);
  EXPECT_FALSE(sheet.Page(0).At(1012).checked);
  EXPECT_EQ(sheet.Page(1).At(1020).number, 70u);
  EXPECT_EQ(sheet.Page(2).At(1016).text, u"| ");
  EXPECT_EQ(sheet.Page(2).At(1016).maxLength, 254);
  EXPECT_EQ(sheet.Page(2).At(1017).text, u"\r\n%f wrote:\r\n(%d)\r\n");
  EXPECT_EQ(sheet.Page(3).At(1033).number, 45u);
  EXPECT_EQ(sheet.Page(3).At(1033).suffix, u"分毎");
  EXPECT_EQ(sheet.Page(4).At(1073).suffix, u"秒");
  EXPECT_FALSE(sheet.Page(5).At(1042).checked);
}

// The keyring box is the desktop program's own option: it shows and stores
// KeyringPasswords, off by default, and "Dudo.ini" never hears of it.
TEST(OptionsSheet, TheKeyringBoxStoresItsOptionOutsideDudoIni) {
  EXPECT_EQ(AppSettings().KeyringPasswords, 0);
  for (int stored : {0, 1}) {
    AppSettings s;
    s.KeyringPasswords = stored;
    NoDialogs none;
    OptionsSheet sheet(s, none);
    DialogModel& page = sheet.Page(5);
    const Field& box = page.At(OptionsSheet::kKeyringBox);
    EXPECT_EQ(box.kind, FieldKind::Check);
    EXPECT_EQ(box.label, u"ﾊﾟｽﾜｰﾄﾞをｷｰﾘﾝｸﾞに保存する");
    EXPECT_EQ(box.checked, stored == 1);
    const Keys before = General(s);
    page.SetChecked(OptionsSheet::kKeyringBox, stored == 0);
    ASSERT_TRUE(sheet.Ok());
    EXPECT_EQ(s.KeyringPasswords, stored == 0 ? 1 : 0);
    EXPECT_EQ(General(s), before);
  }
}

// The check boxes that enable a number field, as stored and as ticked.
TEST(OptionsSheet, EnableChains) {
  struct Case {
    int page, box, field;
    bool enabledWhenTicked;
    int AppSettings::*key;
  } cases[] = {{0, 1016, 1009, false, &AppSettings::ListDownload}, {3, 1032, 1033, true, &AppSettings::AutoCheck}};
  for (const Case& c : cases) {
    for (int stored : {0, 1}) {
      AppSettings s;
      s.*c.key = stored;
      NoDialogs none;
      OptionsSheet sheet(s, none);
      DialogModel& page = sheet.Page(c.page);
      EXPECT_EQ(page.At(c.box).checked, stored == 1);
      EXPECT_EQ(page.At(c.field).enabled, (stored == 1) == c.enabledWhenTicked) << c.field << " " << stored;
      page.SetChecked(c.box, stored == 0);
      EXPECT_EQ(page.At(c.field).enabled, (stored == 0) == c.enabledWhenTicked) << c.field << " " << stored;
      page.SetChecked(c.box, stored == 1);
      EXPECT_EQ(page.At(c.field).enabled, (stored == 1) == c.enabledWhenTicked) << c.field << " " << stored;
    }
  }
}

TEST(OptionsSheet, CancelAfterEveryPageChangesNothing) {
  AppSettings s;
  const Keys before = General(s);
  NoDialogs none;
  OptionsSheet sheet(s, none);
  for (int i = 0; i < sheet.PageCount(); ++i) {
    DialogModel& page = sheet.Page(i);
    for (const Field& f : page.Fields()) {
      if (f.kind == FieldKind::Check || f.kind == FieldKind::Radio) page.SetChecked(f.id, !f.checked);
      if (f.kind == FieldKind::Number) page.SetNumber(f.id, 7);
      if (f.kind == FieldKind::Text || f.kind == FieldKind::MultiLine) page.Type(f.id, u"変更");
    }
  }
  sheet.Cancel();
  EXPECT_EQ(General(s), before);
}

TEST(OptionsSheet, OnlyTheVisitedPagesApply) {
  AppSettings s;
  // Pages that were never opened store nothing even where the settings
  // changed under them in the meantime.
  NoDialogs none;
  OptionsSheet sheet(s, none);
  sheet.Page(0).SetChecked(1015, true);
  s.AutoCheck = 1;
  s.QuotationChar = u"#";
  ASSERT_TRUE(sheet.Ok());
  EXPECT_EQ(s.ShowHeader, 1);
  EXPECT_EQ(s.AutoCheck, 1);
  EXPECT_EQ(s.QuotationChar, u"#");
  EXPECT_FALSE(sheet.Visited(3));
}

// Stored values that no control can show: the pages show the nearest they
// can and an OK that left them alone keeps them.
TEST(OptionsSheet, ValuesNoControlShowsSurviveAnUntouchedOk) {
  AppSettings s;
  s.ListGetLine = -5;
  s.ShowHeader = 2;
  s.ListSaveMode = 7;
  s.AutoCheck = 3;
  s.RasWaitSec = -1;
  s.QuotationChar = WStr(300, u'>');
  const Keys before = General(s);
  NoDialogs none;
  OptionsSheet sheet(s, none);
  for (int i = 0; i < sheet.PageCount(); ++i) sheet.Page(i);
  EXPECT_EQ(sheet.Page(0).At(1009).number, 0u);
  EXPECT_FALSE(sheet.Page(0).At(1015).checked);
  for (int id : {1010, 1011, 1012}) EXPECT_FALSE(sheet.Page(0).At(id).checked) << id;
  EXPECT_FALSE(sheet.Page(3).At(1032).checked);
  EXPECT_FALSE(sheet.Page(3).At(1033).enabled);
  EXPECT_EQ(sheet.Page(2).At(1016).text.size(), 254u);
  ASSERT_TRUE(sheet.Ok());
  EXPECT_EQ(General(s), before);

  // Changed by the user, they are stored as shown.
  OptionsSheet again(s, none);
  DialogModel& receive = again.Page(0);
  receive.SetNumber(1009, 3);
  receive.SetChecked(1015, true);
  receive.SetChecked(1012, true);
  again.Page(2).Type(1016, u">");
  ASSERT_TRUE(again.Ok());
  EXPECT_EQ(Diff(before, General(s)),
            (Keys{{"ListGetLine", "3"}, {"ShowHeader", "1"}, {"ListSaveMode", "2"}, {"QuotationChar", "\">\""}}));
}

// The encoding button runs the dialog at once: its OK stands even when the
// sheet is cancelled afterwards.
TEST(OptionsSheet, EncodingButtonAppliesAtOnce) {
  AppSettings s;
  ModalCounter modal;
  ScriptedDialogRunner runner(&modal);
  runner.pushSheet([](SheetModel& sheet) {
    sheet.Page(1).Press(OptionsSheet::kEncodingButton);
    sheet.Page(0).SetChecked(1015, true);
    sheet.Cancel();
    return false;
  });
  bool modalInDialog = false;
  runner.push([&](DialogModel& d) {
    modalInDialog = modal.open();
    d.Type(1096, u"UTF-8");
    d.Choose(1099, 2);
    return d.Ok();
  });
  EXPECT_FALSE(ShowOptionsSheet(runner, s));
  EXPECT_EQ(runner.shown(), (std::vector<int>{119, 185}));
  EXPECT_TRUE(modalInDialog);
  EXPECT_FALSE(modal.open());
  EXPECT_EQ(s.HeadCharset, u"UTF-8");
  EXPECT_EQ(s.BodyEncoding, 2);
  EXPECT_EQ(s.ShowHeader, 0);
}

}  // namespace
}  // namespace derur

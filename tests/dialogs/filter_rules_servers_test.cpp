// Filters made in the editor, saved and read back, are the rules a real
// new-mail check against the private Dovecot runs on.
#include <gtest/gtest.h>

#include <servers/test_servers.h>
#include <dialogs/filter_dialog.h>
#include <dialogs/filter_page.h>
#include <pop3/pop3_check.h>
#include <settings/settings_catalogue.h>
#include <tests/app/driver_world.h>
#include <tests/support/scripted_dialog_runner.h>
#include <text/utf8.h>

namespace derur {
namespace {

using Dlg = FilterDialog;

struct Mail {
  const char* id;
  std::string text;
};

// Subjects and names in ISO-2022-JP encoded words, as Japanese mail has them.
const Mail kMails[] = {
    {"<invoice@test>",  // "【請求書】10月分のお知らせ"
     "From: Billing <billing@example.com>\nTo: alice@example.test\n"
     "Subject: =?iso-2022-jp?b?GyRCIVpAQTVhPXEhWxsoQjEwGyRCN25KLCROJCpDTiRpJDsbKEI=?=\n"
     "Message-Id: <invoice@test>\n\nplease pay\n"},
    {"<list@test>",
     "From: list@example.org\nTo: derur-users@example.org\nSubject: [derur-users] meeting\n"
     "List-Id: Derur users <derur-users.example.org>\nMessage-Id: <list@test>\n\nagenda\n"},
    {"<yamada1@test>",  // From "山田 太郎", subject "会議の件"
     "From: =?iso-2022-jp?b?GyRCOzNFRBsoQiAbJEJCQE86GyhC?= <yamada@example.jp>\nTo: alice@example.test\n"
     "Subject: =?iso-2022-jp?b?GyRCMnE1RCRON28bKEI=?=\nMessage-Id: <yamada1@test>\n\nhi\n"},
    {"<yamada2@test>",
     "From: yamada@example.jp\nTo: alice@example.test\nSubject: lunch\nMessage-Id: <yamada2@test>\n\nhi\n"},
    {"<spam@test>",
     "From: spam@example.net\nTo: alice@example.test\nSubject: offer\nMessage-Id: <spam@test>\n\nbuy\n"},
    {"<news@test>",
     "From: news@example.org\nTo: alice@example.test\nSubject: weekly\nMessage-Id: <news@test>\n\n"
     "this week\nto unsubscribe, reply\n"},
};

class FilterRulesServersTest : public ::testing::Test, public DriverWorld {
 protected:
  FilterRulesServersTest() { driver->SetHandlers(SessionHandlers{&check, &handler, nullptr}); }

  void SetUp() override {
    servers = test::LoadTestServers();
    if (!servers.available) GTEST_SKIP() << servers.problem;
    const test::MailUser* alice = servers.user("alice");
    ASSERT_NE(alice, nullptr);
    box().User = Utf8ToWide(alice->name);
    box().Pass = Utf8ToWide(alice->password);
    box().Server = Utf8ToWide(servers.host);
    box().Port = servers.pop3Port;
    ASSERT_TRUE(test::ClearMaildir(servers, "alice"));
    for (const Mail& m : kMails) ASSERT_TRUE(test::SeedMessage(servers, "alice", m.text)) << m.id;
  }

  // One filter through "追加" and the filter dialog, as the user types it.
  void AddFilter(FilterPage& page, bool use, int action, WStr h1, WStr c1, WStr h2 = {}, WStr c2 = {}) {
    runner.push([=](DialogModel& d) {
      d.Choose(Dlg::kAction, action);
      d.Type(Dlg::kHeader1, h1);
      d.Type(Dlg::kContent1, c1);
      d.Type(Dlg::kHeader2, h2);
      d.Type(Dlg::kContent2, c2);
      d.SetChecked(Dlg::kEnable, use);
      return d.Ok();
    });
    page.Press(FilterPage::kAdd);
  }

  const MailItem* Find(const MailBox& b, const char* id) {
    for (const ItemPtr& item : b.Items)
      if (item && item->MessageId == Utf8ToWide(id)) return item.get();
    return nullptr;
  }

  test::TestServers servers;
  NoListRows rows;
  Pop3CheckHandler check{table, settings, rows, nullptr};
  ScriptedDialogRunner runner;
};

TEST_F(FilterRulesServersTest, RulesFromTheEditorDecideWhatACheckLists) {
  {
    FilterPage page(box(), messages, runner);
    page.SetChecked(FilterPage::kUse, true);
    AddFilter(page, true, 3, u"Subject:", u"*請求書*");
    AddFilter(page, true, 0, u"List-Id:", u"*derur-users*");  // typed, not offered
    AddFilter(page, true, 5, u"List-Id:", u"*derur-users*");
    AddFilter(page, true, 4, u"From:", u"*yamada@*", u"Subject:", u"*会議*");
    AddFilter(page, false, 0, u"From:", u"*spam*");
    AddFilter(page, true, 2, u"body", u"*UNSUBSCRIBE*");  // typed: the body's lines
    ASSERT_TRUE(page.Ok());
  }
  ASSERT_EQ(box().FilterCnt(), 6);
  EXPECT_TRUE(messages.requests().empty());

  // The next start reads what this one saved.
  ASSERT_TRUE(SaveSettings(fs, programDir, table, settings, false));
  MailBoxTable loaded;
  AppSettings loadedSettings;
  ASSERT_TRUE(LoadSettings(fs, programDir, loaded, loadedSettings).ok);
  MailBox& again = loaded[kFirstAccount];
  ASSERT_EQ(again.FilterEnable, 1);
  ASSERT_EQ(again.FilterCnt(), 6);
  for (int i = 0; i < 6; ++i) {
    const FilterRule &a = *box().Filters[i], &b = *again.Filters[i];
    EXPECT_EQ(std::tie(a.Enable, a.Action, a.Header1, a.Content1, a.Header2, a.Content2),
              std::tie(b.Enable, b.Action, b.Header1, b.Content1, b.Header2, b.Content2))
        << i;
  }
  box().Filters = std::move(again.Filters);

  table[kSaveBox].Items.clear();
  ASSERT_EQ(driver->StartCheck(account, false), 1);
  ASSERT_TRUE(RunToEnd());
  ASSERT_TRUE(messages.requests().empty()) << WideToUtf8(messages.requests().front().text);

  struct Want {
    const char* id;
    bool listed;
    int status, mark;
  } wants[] = {
      {"<invoice@test>", true, kStateUnopened, kMarkDelete},  // the decoded subject matched
      {"<list@test>", false, 0, 0},
      {"<yamada1@test>", true, kStateOpened, kStateOpened},  // both conditions hold
      {"<yamada2@test>", true, kStateUnopened, kStateUnopened},  // only the first holds
      {"<spam@test>", true, kStateUnopened, kStateUnopened},  // its filter is not in use
      {"<news@test>", true, kStateUnopened, kMarkDownload},
  };
  for (const Want& w : wants) {
    const MailItem* item = Find(box(), w.id);
    ASSERT_EQ(item != nullptr, w.listed) << w.id;
    if (!item) continue;
    EXPECT_EQ(item->Status, w.status) << w.id;
    EXPECT_EQ(item->Mark, w.mark) << w.id;
  }
  EXPECT_EQ(box().ItemCnt(), 5);
  // Not listed, but copied into the keep box under the account's name.
  ASSERT_EQ(table[kSaveBox].ItemCnt(), 1);
  const MailItem* kept = Find(table[kSaveBox], "<list@test>");
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->MailBoxName, u"main");
}

}  // namespace
}  // namespace derur

// The filter page and the filter dialog: the working copy in the page's
// list, the enable chains, and the rules the page writes at the sheet's OK.
#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <vector>

#include <dialogs/filter_dialog.h>
#include <dialogs/filter_page.h>
#include <platform/sim/scripted_ui.h>
#include <tests/support/scripted_dialog_runner.h>

namespace derur {
namespace {

using Page = FilterPage;
using Dlg = FilterDialog;
using Rows = std::vector<std::vector<WStr>>;

std::unique_ptr<FilterRule> Rule(int enable, int action, OptW h1, OptW c1, OptW h2 = WStr(),
                                 OptW c2 = WStr()) {
  auto r = std::make_unique<FilterRule>();
  r->Enable = enable;
  r->Action = action;
  r->Header1 = std::move(h1);
  r->Content1 = std::move(c1);
  r->Header2 = std::move(h2);
  r->Content2 = std::move(c2);
  return r;
}

// Three rules with an empty slot between the first two.
void ThreeRules(MailBox& account) {
  account.FilterEnable = 1;
  account.Filters.push_back(Rule(1, 3, u"Subject:", u"*invoice*"));
  account.Filters.push_back(nullptr);
  account.Filters.push_back(Rule(0, 5, u"From:", u"*@example.com*", u"To:", u"*taro*"));
  account.Filters.push_back(Rule(1, 9, u"X-ML-Name:", std::nullopt, std::nullopt, std::nullopt));
}

const Rows kThreeRows = {
    {u"使用", u"削除用にﾏｰｸ", u"Subject:", u"*invoice*", u"", u""},
    {u"未使用", u"保存箱へｺﾋﾟｰ", u"From:", u"*@example.com*", u"To:", u"*taro*"},
    {u"使用", u"受信しない", u"X-ML-Name:", u"", u"", u""},
};

class FilterPageTest : public ::testing::Test {
 protected:
  FilterPageTest() { ThreeRules(account_); }
  std::unique_ptr<Page> Open() { return std::make_unique<Page>(account_, messages_, runner_); }
  static const Rows& RowsOf(const Page& p) { return p.At(Page::kList).rows; }

  MailBox account_;
  ScriptedMessageBox messages_;
  ScriptedDialogRunner runner_;
};

TEST_F(FilterPageTest, ShowsOneRowPerFilledSlotWithItsSixTexts) {
  auto page = Open();
  const Field& list = page->At(Page::kList);
  EXPECT_EQ(list.columns, (std::vector<WStr>{u"状態", u"動作", u"項目1", u"内容1", u"項目2", u"内容2"}));
  EXPECT_EQ(list.widths, (std::vector<int>{50, 100, 100, 100, 100, 100}));
  EXPECT_EQ(list.rows, kThreeRows);
  EXPECT_TRUE(page->At(Page::kUse).checked);
}

TEST_F(FilterPageTest, UseBoxEnablesTheListAndEveryButton) {
  const int chained[] = {Page::kList, Page::kUp, Page::kDown, Page::kAdd, Page::kEdit, Page::kDelete};
  struct Case {
    int stored;
    bool tickAfter;
    bool enabled;
  } cases[] = {{1, true, true}, {0, false, false}, {0, true, true}, {1, false, false}, {2, false, false}};
  for (const Case& c : cases) {
    account_.FilterEnable = c.stored;
    auto page = Open();
    EXPECT_EQ(page->At(Page::kUse).checked, c.stored == 1);
    page->SetChecked(Page::kUse, c.tickAfter);
    for (int id : chained) EXPECT_EQ(page->At(id).enabled, c.enabled) << c.stored << " " << id;
  }
  // Disabled buttons take no press: nothing opens, nothing is asked.
  auto page = Open();
  page->SelectRows(Page::kList, {0});
  page->SetChecked(Page::kUse, false);
  page->Press(Page::kAdd);
  page->Press(Page::kDelete);
  page->ListKey(Page::kList, kListDelete);
  EXPECT_TRUE(runner_.shown().empty());
  EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(FilterPageTest, UpAndDownMoveTheSelectedRowAndItsSelection) {
  struct Case {
    const char* name;
    std::vector<int> selected;
    int button;
    std::vector<int> order;  // rows of kThreeRows, in their new order
    std::vector<int> selection;
  } cases[] = {
      {"up from the middle", {1}, Page::kUp, {1, 0, 2}, {0}},
      {"down from the middle", {1}, Page::kDown, {0, 2, 1}, {2}},
      {"up on the first row", {0}, Page::kUp, {0, 1, 2}, {0}},
      {"down on the last row", {2}, Page::kDown, {0, 1, 2}, {2}},
      {"no selection", {}, Page::kDown, {0, 1, 2}, {}},
  };
  for (const Case& c : cases) {
    auto page = Open();
    page->SelectRows(Page::kList, c.selected);
    page->Press(c.button);
    Rows expected;
    for (int r : c.order) expected.push_back(kThreeRows[r]);
    EXPECT_EQ(RowsOf(*page), expected) << c.name;
    EXPECT_EQ(page->At(Page::kList).selection, c.selection) << c.name;
  }
}

TEST_F(FilterPageTest, DeleteAsksAndSelectsTheRowNowAtItsIndex) {
  struct Case {
    const char* name;
    int row;
    bool byKey;
    MessageAnswer answer;
    std::vector<int> left;
    std::vector<int> selection;
  } cases[] = {
      {"button, yes", 0, false, MessageAnswer::Yes, {1, 2}, {0}},
      {"Delete key, yes", 1, true, MessageAnswer::Yes, {0, 2}, {1}},
      {"the last row", 2, false, MessageAnswer::Yes, {0, 1}, {}},
      {"no", 1, false, MessageAnswer::No, {0, 1, 2}, {1}},
  };
  for (const Case& c : cases) {
    messages_.clear();
    messages_.answer(c.answer);
    auto page = Open();
    page->SelectRows(Page::kList, {c.row});
    if (c.byKey)
      page->ListKey(Page::kList, kListDelete);
    else
      page->Press(Page::kDelete);
    ASSERT_EQ(messages_.requests().size(), 1u) << c.name;
    const MessageRequest& q = messages_.requests()[0];
    EXPECT_EQ(q.caption, u"削除");
    EXPECT_EQ(q.text, u"削除してもよろしいですか？");
    EXPECT_EQ(q.icon, MessageIcon::Question);
    EXPECT_EQ(q.buttons, MessageButtons::YesNo);
    Rows expected;
    for (int r : c.left) expected.push_back(kThreeRows[r]);
    EXPECT_EQ(RowsOf(*page), expected) << c.name;
    EXPECT_EQ(page->At(Page::kList).selection, c.selection) << c.name;
  }
  // Without a selection nothing is asked.
  messages_.clear();
  auto page = Open();
  page->Press(Page::kDelete);
  EXPECT_TRUE(messages_.requests().empty());
}

TEST_F(FilterPageTest, AddAppendsTheNewRowAndSelectsItAlone) {
  auto page = Open();
  page->SelectRows(Page::kList, {1});
  runner_.push([](DialogModel& d) {
    EXPECT_TRUE(d.At(Dlg::kEnable).checked);  // a new filter starts in use
    EXPECT_EQ(d.At(Dlg::kAction).index, 0);
    d.Choose(Dlg::kAction, 2);
    d.Type(Dlg::kHeader1, u"List-Id:");  // not offered, stored as typed
    d.Type(Dlg::kContent1, u"*derur-users*");
    return d.Ok();
  });
  page->Press(Page::kAdd);
  EXPECT_EQ(runner_.shown(), std::vector<int>{155});
  ASSERT_EQ(RowsOf(*page).size(), 4u);
  EXPECT_EQ(RowsOf(*page)[3], (std::vector<WStr>{u"使用", u"受信用にﾏｰｸ", u"List-Id:", u"*derur-users*", u"", u""}));
  EXPECT_EQ(page->At(Page::kList).selection, std::vector<int>{3});
}

TEST_F(FilterPageTest, EditOpensTheSelectedRowAndKeepsItsPlace) {
  auto page = Open();
  // Nothing selected: neither the button nor a double-click opens anything.
  page->Press(Page::kEdit);
  page->ListKey(Page::kList, kListActivate);
  EXPECT_TRUE(runner_.shown().empty());

  page->SelectRows(Page::kList, {1});
  runner_.push([](DialogModel& d) {
    // "未使用": unticked and its five fields greyed.
    EXPECT_FALSE(d.At(Dlg::kEnable).checked);
    EXPECT_FALSE(d.At(Dlg::kHeader1).enabled);
    EXPECT_EQ(d.At(Dlg::kAction).index, 5);
    EXPECT_EQ(d.At(Dlg::kHeader1).text, u"From:");
    EXPECT_EQ(d.At(Dlg::kHeader1).index, 0);
    EXPECT_EQ(d.At(Dlg::kContent1).text, u"*@example.com*");
    EXPECT_EQ(d.At(Dlg::kHeader2).text, u"To:");
    EXPECT_EQ(d.At(Dlg::kContent2).text, u"*taro*");
    d.SetChecked(Dlg::kEnable, true);
    d.Type(Dlg::kContent2, u"*jiro*");
    return d.Ok();
  });
  page->ListKey(Page::kList, kListActivate);
  Rows expected = kThreeRows;
  expected[1] = {u"使用", u"保存箱へｺﾋﾟｰ", u"From:", u"*@example.com*", u"To:", u"*jiro*"};
  EXPECT_EQ(RowsOf(*page), expected);
  EXPECT_EQ(page->At(Page::kList).selection, std::vector<int>{1});

  // A cancelled dialog leaves the list as it was.
  runner_.push([](DialogModel& d) {
    d.Type(Dlg::kHeader1, u"Cc:");
    d.Cancel();
    return false;
  });
  page->Press(Page::kEdit);
  EXPECT_EQ(RowsOf(*page), expected);
}

TEST(FilterDialog, EnableBoxGreysTheFiveFields) {
  const int chained[] = {Dlg::kAction, Dlg::kHeader1, Dlg::kContent1, Dlg::kHeader2, Dlg::kContent2};
  ScriptedMessageBox messages;
  Field list;
  list.rows = {{u"使用", u"受信する", u"From:", u"", u"", u""}};
  struct Case {
    int row;
    bool tick;
    bool enabled;
  } cases[] = {{-1, true, true}, {-1, false, false}, {0, false, false}, {0, true, true}};
  for (const Case& c : cases) {
    Dlg d(list, c.row, messages);
    EXPECT_TRUE(d.At(Dlg::kEnable).checked);
    d.SetChecked(Dlg::kEnable, c.tick);
    for (int id : chained) EXPECT_EQ(d.At(id).enabled, c.enabled) << c.row << " " << id;
  }
}

TEST(FilterDialog, OkNeedsTheFirstHeaderOnly) {
  ScriptedMessageBox messages;
  Field list;
  Dlg d(list, -1, messages);
  EXPECT_EQ(d.Title(), u"ﾌｨﾙﾀ設定");
  EXPECT_EQ(d.At(Dlg::kHeader1).choices, FilterHeaderNames());
  EXPECT_EQ(d.At(Dlg::kHeader2).choices.size(), 15u);
  EXPECT_EQ(d.At(Dlg::kAction).choices, FilterActionNames());
  d.Type(Dlg::kContent1, u"*x*");
  EXPECT_FALSE(d.Ok());
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(messages.requests()[0].text, u"項目1が設定されていません");
  EXPECT_TRUE(list.rows.empty());
  // The header is chosen from the list; the second condition stays empty.
  d.Choose(Dlg::kHeader1, 3);
  d.SetChecked(Dlg::kEnable, false);  // an unused filter keeps its texts
  EXPECT_TRUE(d.Ok());
  EXPECT_EQ(list.rows, (Rows{{u"未使用", u"受信しない", u"Subject:", u"*x*", u"", u""}}));
  EXPECT_EQ(messages.requests().size(), 1u);
}

TEST(FilterDialog, TextsKeepTheirLimit) {
  ScriptedMessageBox messages;
  Field list;
  Dlg d(list, -1, messages);
  const int fields[] = {Dlg::kHeader1, Dlg::kContent1, Dlg::kHeader2, Dlg::kContent2};
  for (int id : fields) {
    d.Type(id, WStr(300, u'a'));
    EXPECT_EQ(d.At(id).text.size(), 254u) << id;
  }
}

TEST(FilterActions, NamesAndValues) {
  struct Case {
    int value;
    WStr name;
  } cases[] = {{0, u"受信しない"},   {1, u"受信する"},       {2, u"受信用にﾏｰｸ"}, {3, u"削除用にﾏｰｸ"},
               {4, u"開封済みにする"}, {5, u"保存箱へｺﾋﾟｰ"}};
  for (const Case& c : cases) {
    EXPECT_EQ(FilterActionName(c.value), c.name);
    EXPECT_EQ(FilterActionValue(c.name), c.value);
  }
  EXPECT_EQ(FilterActionName(6), u"受信しない");
  EXPECT_EQ(FilterActionName(-1), u"受信しない");
  EXPECT_EQ(FilterActionValue(u"受信する "), 0);  // exact comparison
  EXPECT_EQ(FilterActionValue(u"受信用にマーク"), 0);  // full-width katakana is another name
}

TEST_F(FilterPageTest, ApplyWritesTheRowsInListOrder) {
  auto page = Open();
  page->SelectRows(Page::kList, {2});
  page->Press(Page::kUp);
  ASSERT_TRUE(page->Ok());
  EXPECT_EQ(account_.FilterEnable, 1);
  ASSERT_EQ(account_.FilterCnt(), 3);
  struct Want {
    int enable, action;
    WStr h1, c1, h2, c2;
  } want[] = {{1, 3, u"Subject:", u"*invoice*", u"", u""},
              {1, 0, u"X-ML-Name:", u"", u"", u""},
              {0, 5, u"From:", u"*@example.com*", u"To:", u"*taro*"}};
  for (int i = 0; i < 3; ++i) {
    const FilterRule& r = *account_.Filters[i];
    EXPECT_EQ(r.Enable, want[i].enable) << i;
    EXPECT_EQ(r.Action, want[i].action) << i;
    EXPECT_EQ(r.Header1, want[i].h1) << i;
    EXPECT_EQ(r.Content1, want[i].c1) << i;
    EXPECT_EQ(r.Header2, want[i].h2) << i;
    EXPECT_EQ(r.Content2, want[i].c2) << i;
  }
}

TEST_F(FilterPageTest, UnusedFilteringStoresZeroAndKeepsTheFilters) {
  auto page = Open();
  page->SetChecked(Page::kUse, false);
  ASSERT_TRUE(page->Ok());
  EXPECT_EQ(account_.FilterEnable, 0);
  EXPECT_EQ(account_.FilterCnt(), 3);
}

TEST_F(FilterPageTest, DeletingEveryRowLeavesNoFilter) {
  auto page = Open();
  for (int i = 0; i < 3; ++i) {
    messages_.answer(MessageAnswer::Yes);
    page->SelectRows(Page::kList, {0});
    page->Press(Page::kDelete);
  }
  EXPECT_TRUE(RowsOf(*page).empty());
  ASSERT_TRUE(page->Ok());
  EXPECT_EQ(account_.FilterCnt(), 0);
}

TEST_F(FilterPageTest, StoredTextsAreCutAt254NeverInsideAPair) {
  WStr longText(253, u'x');
  longText += u"\U0001F600tail";  // the pair straddles the limit
  account_.Filters.clear();
  account_.Filters.push_back(Rule(1, 1, u"Subject:", longText, u"Comments:", WStr(400, u'y')));
  auto page = Open();
  EXPECT_EQ(RowsOf(*page)[0][kFilterContent1], longText);  // shown whole
  ASSERT_TRUE(page->Ok());
  EXPECT_EQ(account_.Filters[0]->Content1, WStr(253, u'x'));
  EXPECT_EQ(account_.Filters[0]->Content2, WStr(254, u'y'));
}

TEST_F(FilterPageTest, CancelledSheetLeavesTheAccountAlone) {
  auto page = Open();
  messages_.answer(MessageAnswer::Yes);
  page->SelectRows(Page::kList, {0});
  page->Press(Page::kDelete);
  page->SetChecked(Page::kUse, false);
  page->Cancel();
  EXPECT_EQ(account_.FilterEnable, 1);
  EXPECT_EQ(account_.FilterCnt(), 4);  // the empty slot too
  EXPECT_EQ(account_.Filters[0]->Content1, u"*invoice*");
}

TEST_F(FilterPageTest, ANewListThatCannotBeBuiltLeavesTheOldOneInPlace) {
  int made = 0;
  Page page(account_, messages_, runner_, [&made]() -> std::unique_ptr<FilterRule> {
    if (++made == 3) throw std::bad_alloc();
    return std::make_unique<FilterRule>();
  });
  page.SetChecked(Page::kUse, false);
  EXPECT_TRUE(page.Ok());  // the sheet still closes, the other pages apply
  ASSERT_EQ(messages_.requests().size(), 1u);
  EXPECT_EQ(messages_.requests()[0].text, u"ﾒﾓﾘ確保に失敗しました");
  EXPECT_EQ(messages_.requests()[0].icon, MessageIcon::Error);
  EXPECT_EQ(account_.FilterEnable, 1);
  ASSERT_EQ(account_.FilterCnt(), 4);
  EXPECT_EQ(account_.Filters[0]->Content1, u"*invoice*");
}

}  // namespace
}  // namespace derur

#include <windows/mail_list.h>

#include <algorithm>
#include <functional>
#include <iterator>

#include <gtest/gtest.h>

#include <text/code_page.h>

#include <platform/sim/sim_clock.h>

namespace derur {
namespace {

struct Counting : MailListObserver {
  int resets = 0, inserted = 0, removed = 0, changed = 0, selections = 0;
  std::vector<int> scrolls;
  void Reset() override { ++resets; }
  void RowInserted(int) override { ++inserted; }
  void RowRemoved(int) override { ++removed; }
  void RowChanged(int) override { ++changed; }
  void AllRowsChanged() override { ++changed; }
  void SelectionChanged() override { ++selections; }
  void ScrollTo(int row) override { scrolls.push_back(row); }
  void ScrollDownOneLine() override {}
};

struct Spec {
  const char16_t* subject;
  const char16_t* from;
  const char16_t* date;  // as stored: the display form
  const char16_t* size;
  int no;
  int mark;
  int download = 1;
  int status = kStateOpened;
};

class MailListTest : public ::testing::Test {
 protected:
  MailListTest() {
    dateSettings.TimeZone = u"+0900";
    list.SetObserver(&seen);
  }

  ItemPtr Add(const Spec& s) {
    auto item = std::make_shared<MailItem>();
    item->Subject = WStr(s.subject);
    item->From = WStr(s.from);
    item->To = WStr(s.from);
    item->Date = WStr(s.date);
    item->Size = WStr(s.size);
    item->No = s.no;
    item->Mark = s.mark;
    item->Status = s.status;
    item->Download = s.download;
    item->Body = "text\r\n";
    box.Items.push_back(item);
    return item;
  }

  // Subjects of the rows, top to bottom.
  std::vector<WStr> Subjects() const {
    std::vector<WStr> out;
    for (int r = 0; r < list.RowCount(); ++r) out.emplace_back(*list.ItemOfRow(r)->Subject);
    return out;
  }

  SimClock clock;
  DateSettings dateSettings;
  DateCodec dates{clock, dateSettings};
  AppSettings settings;
  MailBox box;
  MailList list{settings, dates};
  Counting seen;
};

TEST_F(MailListTest, AnAccountOpensOnItsFirstUnopenedRow) {
  settings.LvAutoSort = 0;
  Add({u"a", u"x", u"2004/01/01 10:00", u"10", 1, kStateOpened});
  Add({u"b", u"x", u"2004/01/02 10:00", u"10", 2, kStateUnopened, 1, kStateUnopened});
  Add({u"c", u"x", u"2004/01/03 10:00", u"10", 3, kStateUnopened, 1, kStateUnopened});
  list.Show(&box, kFirstAccount, BoxKind::Account);
  EXPECT_EQ(list.SelectedCount(), 1);
  EXPECT_TRUE(list.IsSelected(1));
  EXPECT_EQ(list.FocusRow(), 1);
  // Scrolled to the last row, then so that the row before it shows, then to it.
  EXPECT_EQ(seen.scrolls, (std::vector<int>{2, 0, 1}));
  EXPECT_EQ(seen.resets, 1);
}

TEST_F(MailListTest, LocalBoxesOpenOnTheRowLvDefSelectPosNames) {
  Add({u"a", u"x", u"2004/01/01 10:00", u"1", 0, kStateUnopened, 1, kStateUnopened});
  Add({u"b", u"x", u"2004/01/02 10:00", u"1", 0, kStateOpened});
  settings.LvDefSelectPos = 1;
  list.Show(&box, kSendBox, BoxKind::SendBox);
  EXPECT_TRUE(list.IsSelected(1));
  settings.LvDefSelectPos = 0;
  list.Show(&box, kSendBox, BoxKind::SendBox);
  EXPECT_TRUE(list.IsSelected(0));
  EXPECT_EQ(list.SelectedCount(), 1);
}

TEST_F(MailListTest, AnEmptyBoxSelectsNothingAndCountsTheServer) {
  box.MailCnt = 5;
  list.Show(&box, kFirstAccount, BoxKind::Account);
  EXPECT_EQ(list.RowCount(), 0);
  EXPECT_EQ(list.SelectedCount(), 0);
  EXPECT_EQ(list.CountText(), u"表示 0/ ｻｰﾊﾞ 5");
  EXPECT_EQ(list.NewUnopenedText(), u"新着 0, 未開封 0");
  list.Show(&box, kSaveBox, BoxKind::SaveBox);
  EXPECT_EQ(list.CountText(), u"表示 0 件");
  EXPECT_EQ(list.NewUnopenedText(), u"");
}

TEST_F(MailListTest, EveryKeySortsBothWaysAndEqualRowsKeepTheirOrder) {
  settings.LvAutoSort = 0;
  // Pairs share a key of some columns, so stability shows in both directions.
  Add({u"beta", u"Bob", u"2004/01/02 10:00", u"300", 3, kStateOpened});
  Add({u"Alpha", u"carol", u"2004/01/01 09:00", u"20", 1, kStateUnopened, 1, kStateUnopened});
  Add({u"alpha", u"bob", u"2004/01/02 10:00", u"1000", 2, kMarkDelete});
  Add({u"gamma", u"alice", u"2003/12/31 23:59", u"20", 4, kStateHeaderOnly, 0, kStateHeaderOnly});
  list.Show(&box, kFirstAccount, BoxKind::Account);

  struct Row { int column; std::vector<WStr> ascending, descending; };
  const Row rows[] = {
      {kColSubject, {u"Alpha", u"alpha", u"beta", u"gamma"}, {u"gamma", u"beta", u"Alpha", u"alpha"}},
      {kColSender, {u"gamma", u"beta", u"alpha", u"Alpha"}, {u"Alpha", u"beta", u"alpha", u"gamma"}},
      {kColDate, {u"gamma", u"Alpha", u"beta", u"alpha"}, {u"beta", u"alpha", u"Alpha", u"gamma"}},
      {kColSize, {u"Alpha", u"gamma", u"beta", u"alpha"}, {u"alpha", u"beta", u"Alpha", u"gamma"}},
  };
  for (const Row& r : rows) {
    list.Show(&box, kFirstAccount, BoxKind::Account);  // slot order again
    list.SortByColumn(r.column);
    EXPECT_EQ(list.SortKey(), r.column + 1);
    EXPECT_EQ(Subjects(), r.ascending) << "column " << r.column;
    list.Show(&box, kFirstAccount, BoxKind::Account);
    list.SortByColumn(r.column);
    list.SortByColumn(r.column);
    EXPECT_EQ(list.SortKey(), -(r.column + 1));
    EXPECT_EQ(Subjects(), r.descending) << "column " << r.column;
  }
  // Icon order: unopened 1, opened 3, delete 8, header only 10.
  list.SortByIcon();
  EXPECT_EQ(list.SortKey(), kSortIcon);
  EXPECT_EQ(Subjects(), (std::vector<WStr>{u"Alpha", u"beta", u"alpha", u"gamma"}));
}

TEST_F(MailListTest, TheDateHeaderAlternatesAndSaveBoxRemembersTheKey) {
  Add({u"new", u"x", u"2004/01/03 10:00", u"1", 0, kStateOpened});
  Add({u"old", u"x", u"2004/01/01 10:00", u"1", 0, kStateOpened});
  settings.LvAutoSort = 1;
  settings.LvSortItem = 3;
  list.Show(&box, kSaveBox, BoxKind::SaveBox);
  // Filled sorted by LvSortItem, and SortKey says so: the next click reverses.
  EXPECT_EQ(list.SortKey(), 3);
  EXPECT_EQ(Subjects(), (std::vector<WStr>{u"old", u"new"}));
  list.SortByColumn(kColDate);
  EXPECT_EQ(Subjects(), (std::vector<WStr>{u"new", u"old"}));
  EXPECT_EQ(settings.LvSortItem, -3);
  list.SortByColumn(kColDate);
  EXPECT_EQ(Subjects(), (std::vector<WStr>{u"old", u"new"}));
  EXPECT_EQ(settings.LvSortItem, 3);

  // With LvAutoSort 1 an account keeps its file order, and its key is not stored.
  list.Show(&box, kFirstAccount, BoxKind::Account);
  EXPECT_EQ(list.SortKey(), kSortNo);
  EXPECT_EQ(Subjects(), (std::vector<WStr>{u"new", u"old"}));
  list.SortByColumn(kColSubject);
  EXPECT_EQ(settings.LvSortItem, 3);
}

TEST_F(MailListTest, ASortKeepsTheSelectionOnItsItems) {
  settings.LvAutoSort = 0;
  Add({u"b", u"x", u"2004/01/01 10:00", u"1", 1, kStateOpened});
  Add({u"a", u"x", u"2004/01/01 10:00", u"1", 2, kStateOpened});
  list.Show(&box, kSaveBox, BoxKind::SaveBox);
  list.SelectOnly(0);
  ASSERT_EQ(*list.ItemOfRow(0)->Subject, u"b");
  list.SortByColumn(kColSubject);
  EXPECT_EQ(list.FocusRow(), 1);
  EXPECT_TRUE(list.IsSelected(1));
  EXPECT_EQ(*list.SelectedItems()[0]->Subject, u"b");
  EXPECT_EQ(list.RowOf(list.ItemOfRow(1).get()), 1);
}

TEST_F(MailListTest, TheThreadViewIndentsRepliesAndAHeaderClickEndsIt) {
  settings.LvAutoSort = 0;
  ItemPtr root = Add({u"root", u"x", u"2004/01/01 10:00", u"1", 1, kStateOpened});
  root->MessageId = WStr(u"<r@x>");
  ItemPtr other = Add({u"other", u"x", u"2004/01/01 11:00", u"1", 2, kStateOpened});
  ItemPtr reply = Add({u"reply", u"x", u"2004/01/01 12:00", u"1", 3, kStateOpened});
  reply->MessageId = WStr(u"<a@x>");
  reply->InReplyTo = WStr(u"<r@x>");
  ItemPtr deeper = Add({u"deeper", u"x", u"2004/01/01 13:00", u"1", 4, kStateOpened});
  deeper->InReplyTo = WStr(u"<a@x>");
  list.Show(&box, kSaveBox, BoxKind::SaveBox);

  EXPECT_TRUE(list.ToggleThreadView());
  EXPECT_EQ(settings.LvThreadView, 1);
  EXPECT_EQ(Subjects(), (std::vector<WStr>{u"root", u"reply", u"deeper", u"other"}));
  EXPECT_EQ(list.CellText(0, kColSubject), u"root");
  EXPECT_EQ(list.CellText(1, kColSubject), u"  + reply");
  EXPECT_EQ(list.CellText(2, kColSubject), u"     + deeper");

  EXPECT_FALSE(list.ToggleThreadView());
  EXPECT_EQ(Subjects(), (std::vector<WStr>{u"root", u"other", u"reply", u"deeper"}));
  EXPECT_EQ(list.CellText(2, kColSubject), u"reply");

  list.ToggleThreadView();
  list.SortByColumn(kColSubject);
  EXPECT_EQ(settings.LvThreadView, 0);
  EXPECT_EQ(list.CellText(0, kColSubject), u"deeper");
}

TEST(ThreadIndentTest, EachLevelAddsFourBlanksAndDeepLevelsStopAtTheCell) {
  struct Row { int indent; std::size_t blanksBeforePlus; };
  for (Row r : {Row{1, 2}, Row{2, 5}, Row{3, 9}, Row{4, 13}}) {
    WStr text = ThreadIndentedSubject(r.indent, u"s");
    EXPECT_EQ(text.find(u'+'), r.blanksBeforePlus) << r.indent;
    EXPECT_EQ(text.substr(text.size() - 3), u"+ s");
  }
  WStr deep = ThreadIndentedSubject(1000, WStr(300, u'x'));
  EXPECT_EQ(deep.size(), 255u);
  EXPECT_EQ(deep.find(u'+'), std::size_t(62 * 4 - 1 + 2));
}

TEST_F(MailListTest, RowsShowTheirStateAndTheCutLook) {
  settings.LvAutoSort = 0;
  Add({u"", u"x", u"d", u"1", 1, kStateHeaderOnly, 0, kStateHeaderOnly});
  Add({u"s", u"x", u"d", u"1", 2, kMarkDownload, 0, kStateHeaderOnly});
  ItemPtr failed = Add({u"f", u"x", u"d", u"1", 3, kStateSendFailed});
  failed->New = 1;
  failed->Multipart = 1;
  list.Show(&box, kFirstAccount, BoxKind::Account);
  EXPECT_EQ(list.CellText(0, kColSubject), u"(no subject)");
  EXPECT_TRUE(list.Look(0).cut);
  EXPECT_FALSE(list.Look(1).cut);  // marked for download
  RowLook look = list.Look(2);
  EXPECT_EQ(look.image, kStateSendFailed);
  EXPECT_TRUE(look.newOverlay);
  EXPECT_TRUE(look.attachment);
  list.Show(&box, kSendBox, BoxKind::SendBox);
  EXPECT_FALSE(list.Look(0).cut);
  EXPECT_EQ(list.ColumnTitle(kColSender), u"受取人");
}

TEST_F(MailListTest, CountsFollowTheSessionsChanges) {
  settings.LvAutoSort = 0;
  ItemPtr a = Add({u"a", u"x", u"d", u"1", 1, kStateUnopened, 1, kStateUnopened});
  box.MailCnt = 3;
  list.Show(&box, kFirstAccount, BoxKind::Account);
  EXPECT_EQ(list.NewUnopenedText(), u"新着 0, 未開封 1");

  auto b = std::make_shared<MailItem>();
  b->New = 1;
  b->Status = kStateUnopened;
  b->Body = "x";
  list.AppendRow(b, true);
  EXPECT_EQ(list.NewUnopenedText(), u"新着 1, 未開封 2");
  EXPECT_EQ(list.FocusRow(), 1);
  EXPECT_EQ(list.SelectedCount(), 1);

  a->Status = kStateOpened;
  list.RedrawRow(a);
  EXPECT_EQ(list.NewUnopenedText(), u"新着 1, 未開封 1");
  list.RemoveRow(b);
  EXPECT_EQ(list.NewUnopenedText(), u"新着 0, 未開封 0");
  EXPECT_EQ(list.CountText(), u"表示 1/ ｻｰﾊﾞ 3");
  EXPECT_EQ(list.SelectedCount(), 0);
  EXPECT_EQ(list.FocusRow(), -1);
}

TEST_F(MailListTest, RemovalsWhileSuspendedAreOneResetAndKeepTheRest) {
  settings.LvAutoSort = 0;
  std::vector<ItemPtr> items;
  for (int i = 0; i < 6; ++i) items.push_back(Add({u"m", u"x", u"d", u"1", i + 1, kStateOpened}));
  list.Show(&box, kSaveBox, BoxKind::SaveBox);
  list.SelectOnly(4);
  seen = Counting{};
  list.RemoveRows({items[0], items[2], items[3]});
  EXPECT_EQ(seen.resets, 1);
  EXPECT_EQ(seen.removed, 0);
  ASSERT_EQ(list.RowCount(), 3);
  EXPECT_EQ(list.ItemOfRow(0), items[1]);
  EXPECT_EQ(list.ItemOfRow(1), items[4]);
  EXPECT_EQ(list.RowOf(items[5].get()), 2);
  EXPECT_EQ(list.RowOf(items[0].get()), -1);
  // The selection and focus moved with their item.
  EXPECT_EQ(list.FocusRow(), 1);
  EXPECT_TRUE(list.IsSelected(1));
}

TEST_F(MailListTest, RowHelpersSkipHeaderOnlyRows) {
  settings.LvAutoSort = 0;
  Add({u"0", u"x", u"d", u"1", 1, kStateOpened});
  ItemPtr head = Add({u"1", u"x", u"d", u"1", 2, kStateHeaderOnly, 0, kStateHeaderOnly});
  head->Body.reset();
  Add({u"2", u"x", u"d", u"1", 3, kMarkDelete, 1, kStateUnopened});
  list.Show(&box, kSaveBox, BoxKind::SaveBox);
  EXPECT_EQ(list.NextRowWithBody(0), 2);
  EXPECT_EQ(list.PreviousRowWithBody(2), 0);
  EXPECT_EQ(list.NextRowMarkedForDelete(-1), 2);
  EXPECT_EQ(list.FirstUnopenedRow(0), 2);
  EXPECT_EQ(list.NextRowWithBody(2), -1);
}

// The sorts compare packed prefixes and then the rest of the texts; the
// order must be the one of comparing the whole folded texts (and the date
// keys' texts), stable both ways.
TEST_F(MailListTest, TextAndDateSortsGiveTheOrderOfTheirWholeKeys) {
  settings.LvAutoSort = 0;
  const WStr subjects[] = {
      u"【重要】システム停止のお知らせ", u"【重要】システム停止のお知らせ（再送）", u"【重要】システム停止",
      u"【重要】システム停止のお知らせ", u"Re: 資料の件", u"re: 資料の件", u"RE: 資料の件 ", u"",
      WStr(u"ab\0", 3), u"ab", WStr(u"ab\0\0\0\0c", 7), u"ＡＢＣ", u"ａｂｃ", u"ａｂＤ", u"～", u"あ",
      u"abcdefghijklmnopX", u"abcdefghijklmnop", u"ABCDEFGHIJKLMNOPa", u"【重要】システム停止のご案内",
  };
  // Stored dates as shown, and texts that are no date, which keep their text as key.
  const WStr shown[] = {
      u"2004/01/02 10:00", u"2004/01/02 10:00", u"2003/12/31 23:59", u"", u"2004/01/02", u"abc",
      u"2004/01/0", u"9", u"2004/01/02 10:00 extra", u"1999/07/01 00:00", u"~", u"2004x", u"2004/01/02 09:59",
      u"2004/13/02 10:00", u"0", u"2004/01/02 10:00", u"2005/01/01 00:00", u"200401021000", u"2004/01/02 10:01",
      u"2004/01/02 10:00",
  };
  static_assert(std::size(subjects) == std::size(shown));
  for (std::size_t i = 0; i < std::size(subjects); ++i) {
    ItemPtr item = Add({u"", u"", u"", u"1", static_cast<int>(i), kStateOpened});
    item->Subject = subjects[i];
    item->From = subjects[(i * 7) % std::size(subjects)];
    item->Date = shown[i];
  }
  auto fold = [](WStr text) {
    for (char16_t& c : text) {
      if ((c >= u'A' && c <= u'Z') || (c >= 0xFF21 && c <= 0xFF3A)) c = static_cast<char16_t>(c + 0x20);
    }
    return text;
  };
  auto dateKey = [&](const MailItem& item) {
    std::string key;
    dates.DateSortKey(SystemCodePage::ToNarrow(item.Date.view()), key);
    return key;
  };
  struct Case { int column; std::function<int(const MailItem&, const MailItem&)> compare; };
  const Case cases[] = {
      {kColSubject, [&](const MailItem& a, const MailItem& b) { return fold(WStr(a.Subject.view())).compare(fold(WStr(b.Subject.view()))); }},
      {kColSender, [&](const MailItem& a, const MailItem& b) { return fold(WStr(a.From.view())).compare(fold(WStr(b.From.view()))); }},
      {kColDate, [&](const MailItem& a, const MailItem& b) { return dateKey(a).compare(dateKey(b)); }},
  };
  for (const Case& c : cases) {
    for (bool descending : {false, true}) {
      std::vector<int> expected;
      for (const ItemPtr& item : box.Items) expected.push_back(item->No);
      std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        const int d = c.compare(*box.Items[static_cast<std::size_t>(a)], *box.Items[static_cast<std::size_t>(b)]);
        return descending ? d > 0 : d < 0;
      });
      list.Show(&box, kFirstAccount, BoxKind::Account);  // slot order again
      list.SortByColumn(c.column);
      if (descending) list.SortByColumn(c.column);
      std::vector<int> got;
      for (int r = 0; r < list.RowCount(); ++r) got.push_back(list.ItemOfRow(r)->No);
      EXPECT_EQ(got, expected) << "column " << c.column << (descending ? " descending" : "");
    }
  }
}

TEST_F(MailListTest, EveryItemFindsItsRowThroughGrowthSortsAndRemovals) {
  settings.LvAutoSort = 0;
  std::vector<ItemPtr> items;
  for (int i = 0; i < 10; ++i) items.push_back(Add({u"s", u"x", u"d", u"1", i, kStateOpened}));
  list.Show(&box, kSaveBox, BoxKind::SaveBox);
  // Appends past the index's first size, with sizes that reverse the order.
  for (int i = 10; i < 200; ++i) {
    ItemPtr item = std::make_shared<MailItem>();
    item->No = i;
    item->Size = WStr(u"") + static_cast<char16_t>(u'0' + (i % 10));
    items.push_back(item);
    list.AppendRow(item, false);
  }
  list.RemoveRow(items[3]);  // one at a time while drawing
  list.SuspendDrawing();
  for (int i = 0; i < 200; i += 7) list.RemoveRow(items[static_cast<std::size_t>(i)]);
  list.ResumeDrawing();
  list.SortByColumn(kColSize);
  list.AppendRow(items[3], false);  // back again
  std::size_t gone = 0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const int row = list.RowOf(items[i].get());
    if (i % 7 == 0) {
      EXPECT_EQ(row, -1) << i;
      ++gone;
    } else {
      ASSERT_GE(row, 0) << i;
      EXPECT_EQ(list.ItemOfRow(row), items[i]);
    }
  }
  EXPECT_EQ(list.RowCount(), static_cast<int>(items.size() - gone));
  EXPECT_EQ(list.ItemOfRow(list.RowCount() - 1), items[3]);
}

TEST_F(MailListTest, SelectionChangesInABatchAreToldOnce) {
  for (int i = 0; i < 4; ++i) Add({u"s", u"x", u"d", u"1", i, kStateOpened});
  list.Show(&box, kSaveBox, BoxKind::SaveBox);
  list.SelectOnly(-1);
  seen = Counting{};
  list.BeginSelectionChange();
  list.SetSelected(0, true);
  list.SetSelected(2, true);
  list.SetFocus(2);
  EXPECT_EQ(seen.selections, 0);
  list.EndSelectionChange();
  EXPECT_EQ(seen.selections, 1);
  EXPECT_EQ(list.SelectedCount(), 2);
  // A batch that changed nothing tells nothing.
  list.BeginSelectionChange();
  list.SetSelected(0, true);
  list.EndSelectionChange();
  EXPECT_EQ(seen.selections, 1);
}

}  // namespace
}  // namespace derur

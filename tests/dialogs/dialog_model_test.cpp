#include <gtest/gtest.h>

#include <dialogs/dialog_model.h>
#include <tests/support/scripted_dialog_runner.h>

namespace derur {
namespace {

// A dialog with one of each kind and a chain: the box enables the field.
class Sample : public DialogModel {
 public:
  Sample() : DialogModel(900, u"見本") {
    AddText(10, u"名前:", 5);
    AddPassword(11, u"ﾊﾟｽﾜｰﾄﾞ:");
    AddCheck(12, u"使う");
    AddNumber(13, u"ﾎﾟｰﾄ:", 65535).enabled = false;
    AddRadio(14, u"甲", 1).checked = true;
    AddRadio(15, u"乙", 1);
    Field& list = AddDropList(16, u"種類:", {u"a", u"b", u"c"});
    list.choiceGreyed = {false, true, false};
    Field& rows = AddList(17, u"一覧");
    rows.rows = {{u"1"}, {u"2"}, {u"3"}};
    rows.multiSelect = true;
  }
  void Changed(int id) override {
    changes.push_back(id);
    if (id == 12) At(13).enabled = At(12).checked;
  }
  void ListCommand(int id, int command) override { commands.push_back({id, command}); }
  std::vector<int> changes;
  std::vector<std::pair<int, int>> commands;
};

TEST(DialogModel, SingleLineTextDropsLineBreaksAndKeepsItsLimit) {
  Sample d;
  d.Type(10, u"ab\r\ncdefg");
  EXPECT_EQ(d.At(10).text, u"abcde");
  // The cut never splits a surrogate pair.
  d.Type(10, u"abcd\U0001F600");
  EXPECT_EQ(d.At(10).text, u"abcd");
  // A password takes any length.
  WStr longPass(1000, u'x');
  d.Type(11, longPass);
  EXPECT_EQ(d.At(11).text, longPass);
}

TEST(DialogModel, DisabledFieldsTakeNoInputUntilTheirChainEnablesThem) {
  Sample d;
  d.SetNumber(13, 25);
  EXPECT_EQ(d.At(13).number, 0u);
  d.SetChecked(12, true);
  d.SetNumber(13, 70000);  // beyond the limit: kept to it
  EXPECT_EQ(d.At(13).number, 65535u);
  EXPECT_EQ(d.changes, (std::vector<int>{12, 13}));
}

TEST(DialogModel, RadiosExcludeEachOtherAndGreyedChoicesAreRefused) {
  Sample d;
  d.SetChecked(15, true);
  EXPECT_FALSE(d.At(14).checked);
  EXPECT_TRUE(d.At(15).checked);
  d.SetChecked(15, false);  // only another button clears it
  EXPECT_TRUE(d.At(15).checked);
  d.Choose(16, 1);
  EXPECT_EQ(d.At(16).index, 0);
  d.Choose(16, 2);
  d.Choose(16, 7);
  EXPECT_EQ(d.At(16).index, 2);
}

TEST(DialogModel, ListKeysSelectAllAndReachTheModel) {
  Sample d;
  d.SelectRows(17, {2, 9});
  EXPECT_EQ(d.At(17).selection, std::vector<int>{2});
  d.ListKey(17, kListSelectAll);
  EXPECT_EQ(d.At(17).selection, (std::vector<int>{0, 1, 2}));
  d.ListKey(17, kListDelete);
  EXPECT_EQ(d.commands.back(), std::make_pair(17, int(kListDelete)));
}

class CountingPage : public DialogModel {
 public:
  CountingPage(int id, std::vector<int>& applied, bool refuse)
      : DialogModel(id, u"頁"), applied_(applied), refuse_(refuse) {}
  bool Accept() override {
    if (refuse_) return false;
    applied_.push_back(Id());
    return true;
  }

 private:
  std::vector<int>& applied_;
  bool refuse_;
};

class ThreePages : public SheetModel {
 public:
  explicit ThreePages(int refusing = -1) : SheetModel(u"見本"), refusing_(refusing) {}
  int PageCount() const override { return 3; }
  int PageId(int i) const override { return 100 + i; }
  WStr PageCaption(int) const override { return u"頁"; }
  std::vector<int> applied;
  bool done = false;

 protected:
  std::unique_ptr<DialogModel> Create(int i) override {
    ++created;
    return std::make_unique<CountingPage>(100 + i, applied, i == refusing_);
  }
  void Applied() override { done = true; }

 public:
  int created = 0;

 private:
  int refusing_;
};

TEST(SheetModel, OnlyVisitedPagesApplyInPageOrder) {
  ThreePages sheet;
  sheet.Page(2);
  sheet.Page(0);
  sheet.Page(2);
  EXPECT_EQ(sheet.created, 2);
  EXPECT_FALSE(sheet.Visited(1));
  EXPECT_TRUE(sheet.Ok());
  EXPECT_EQ(sheet.applied, (std::vector<int>{100, 102}));
  EXPECT_TRUE(sheet.done);
}

TEST(SheetModel, ARefusingPageKeepsTheSheetOpen) {
  ThreePages sheet(1);
  sheet.Page(1);
  EXPECT_FALSE(sheet.Ok());
  EXPECT_EQ(sheet.RefusedPage(), 1);
  EXPECT_FALSE(sheet.done);
}

TEST(ScriptedDialogRunner, HoldsTheModalScopeAndCancelsWhenUnscripted) {
  ModalCounter modal;
  ScriptedDialogRunner runner(&modal);
  Sample d;
  runner.push([&](DialogModel& m) {
    EXPECT_TRUE(modal.open());
    m.Type(10, u"x");
    return m.Ok();
  });
  EXPECT_TRUE(runner.Run(d));
  EXPECT_FALSE(runner.Run(d));
  EXPECT_FALSE(modal.open());
  EXPECT_EQ(runner.shown(), (std::vector<int>{900, 900}));
}

}  // namespace
}  // namespace derur

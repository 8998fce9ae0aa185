#include <dialogs/find_dialog.h>

#include <gtest/gtest.h>

#include <platform/sim/scripted_ui.h>

namespace derur {
namespace {

TEST(FindDialogTest, OpensWithTheSearchTextAndTheSettings) {
  AppSettings settings;
  settings.MstchCase = 1;
  settings.AllFind = 0;
  settings.SubjectFind = 1;
  OptW search = WStr(u"前回");
  ScriptedMessageBox messages;
  FindDialog d(settings, search, messages);
  EXPECT_EQ(d.Id(), 174);
  EXPECT_EQ(d.Title(), u"検索");
  EXPECT_EQ(d.At(FindDialog::kText).text, u"前回");
  EXPECT_TRUE(d.At(FindDialog::kMatchCase).checked);
  EXPECT_FALSE(d.At(FindDialog::kAllMessages).checked);
  EXPECT_TRUE(d.At(FindDialog::kSubjects).checked);
  EXPECT_FALSE(d.At(FindDialog::kSubjects).enabled);
  EXPECT_EQ(d.At(FindDialog::kSubjects).indent, 1);
}

TEST(FindDialogTest, AnEmptyTextKeepsTheDialogOpenAndStillReplacesTheSearchText) {
  AppSettings settings;
  OptW search = WStr(u"old");
  ScriptedMessageBox messages;
  FindDialog d(settings, search, messages);
  d.Type(FindDialog::kText, u"");
  d.SetChecked(FindDialog::kMatchCase, true);
  EXPECT_FALSE(d.Ok());
  ASSERT_EQ(messages.requests().size(), 1u);
  EXPECT_EQ(messages.requests()[0].text, u"検索文字列が入力されていません");
  EXPECT_EQ(messages.requests()[0].icon, MessageIcon::Error);
  d.Cancel();
  EXPECT_EQ(search, WStr(u""));
  EXPECT_EQ(settings.MstchCase, 0);
}

TEST(FindDialogTest, TheSubjectBoxGreysWithoutLosingItsTick) {
  AppSettings settings;
  settings.AllFind = 1;
  settings.SubjectFind = 0;
  OptW search;
  ScriptedMessageBox messages;
  FindDialog d(settings, search, messages);
  EXPECT_EQ(d.At(FindDialog::kText).text, u"");
  d.SetChecked(FindDialog::kSubjects, true);
  d.SetChecked(FindDialog::kAllMessages, false);
  EXPECT_FALSE(d.At(FindDialog::kSubjects).enabled);
  EXPECT_TRUE(d.At(FindDialog::kSubjects).checked);
  d.Type(FindDialog::kText, u"探す");
  EXPECT_TRUE(d.Ok());
  EXPECT_EQ(search, WStr(u"探す"));
  EXPECT_EQ(settings.AllFind, 0);
  EXPECT_EQ(settings.SubjectFind, 1);
  EXPECT_TRUE(messages.requests().empty());
}

TEST(FindDialogTest, CancelChangesNothing) {
  AppSettings settings;
  OptW search = WStr(u"keep");
  ScriptedMessageBox messages;
  FindDialog d(settings, search, messages);
  d.Type(FindDialog::kText, u"other");
  d.SetChecked(FindDialog::kAllMessages, false);
  d.Cancel();
  EXPECT_EQ(search, WStr(u"keep"));
  EXPECT_EQ(settings.AllFind, 1);
}

}  // namespace
}  // namespace derur

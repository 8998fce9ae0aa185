#include <gtest/gtest.h>

#include <dialogs/address_book_dialog.h>
#include <store/address_book.h>

#include "dialog_test_util.h"

namespace derur {
namespace {

using test::SendInfoWorld;
using Rows = std::vector<std::vector<WStr>>;
using D = AddressBookDialog;

struct BookWorld : SendInfoWorld {
  BookWorld() {
    AddEntry(u"taro@example.jp", u"太郎");
    AddEntry(u"hanako@example.jp", u"");
    AddEntry(u"Jiro <jiro@example.jp>", u"営業");
  }
  Rows Book() const {
    Rows rows;
    for (const ItemPtr& e : table.AddressBook().Items) rows.push_back({WStr(e->To.view()), WStr(e->Subject.view())});
    return rows;
  }
  std::string File() const { return dir.Read("Address.lst"); }
  std::vector<WStr> composed;
  int composeResult = 1;
  bool hidden = false;
  std::function<int(const WStr&)> compose = [this](const WStr& t) {
    composed.push_back(t);
    return composeResult;
  };
  std::function<void()> hide = [this] { hidden = true; };
  AddressBookServices book{table.AddressBook(), settings, messages, runner, fs, dir.path(), compose, hide};
};

const Rows kStart = {{u"taro@example.jp", u"太郎"}, {u"hanako@example.jp", u""}, {u"Jiro <jiro@example.jp>", u"営業"}};

// Adds a row, edits one and deletes one; the caller ends the dialog.
void AddEditDelete(DialogModel& d, ScriptedDialogRunner& runner, ScriptedMessageBox& messages) {
  runner.push([](DialogModel& e) {
    EXPECT_EQ(e.Id(), 145);
    EXPECT_EQ(e.At(AddressEntryDialog::kAddress).maxLength, 0);
    e.Type(AddressEntryDialog::kAddress, u"saburo@example.jp");
    e.Type(AddressEntryDialog::kComment, u"三郎");
    return e.Ok();
  });
  d.Press(D::kAdd);
  EXPECT_EQ(d.At(D::kList).selection, std::vector<int>{3});
  runner.push([](DialogModel& e) {
    EXPECT_EQ(e.At(AddressEntryDialog::kAddress).text, u"taro@example.jp");
    EXPECT_EQ(e.At(AddressEntryDialog::kAddress).maxLength, 254);
    e.At(AddressEntryDialog::kComment).text = u"太郎\tさん\r\n(本社)";
    return e.Ok();
  });
  d.SelectRows(D::kList, {0});
  d.Press(D::kEdit);
  d.SelectRows(D::kList, {1});
  messages.answer(MessageAnswer::Yes);
  d.ListKey(D::kList, kListDelete);
}

TEST(AddressBookDialog, OkReplacesTheBookAndSaves) {
  BookWorld w;
  w.settings.AddColSize = {120, 80};
  w.runner.push([&](DialogModel& d) {
    EXPECT_EQ(d.Id(), 144);
    EXPECT_EQ(d.At(D::kList).rows, kStart);
    EXPECT_EQ(d.At(D::kList).widths, (std::vector<int>{120, 80}));
    EXPECT_TRUE(d.At(D::kMail).enabled);
    AddEditDelete(d, w.runner, w.messages);
    d.At(D::kList).widths = {150, 90};  // the user widened the columns
    return d.Ok();
  });
  ASSERT_TRUE(OpenAddressBook(w.book));
  EXPECT_EQ(w.settings.AddColSize, (std::array<int, 2>{150, 90}));
  const Rows expected = {{u"taro@example.jp", u"太郎 さん(本社)"}, {u"Jiro <jiro@example.jp>", u"営業"},
                         {u"saburo@example.jp", u"三郎"}};
  EXPECT_EQ(w.Book(), expected);
  // Read back through the store code, the file holds the same rows.
  MailBox back;
  ASSERT_EQ(ReadAddressBook(w.fs, w.dir / "Address.lst", back), 1);
  ASSERT_EQ(back.ItemCnt(), 3);
  EXPECT_EQ(back.Items[0]->Subject, u"太郎 さん(本社)");
  EXPECT_EQ(back.Items[2]->To, u"saburo@example.jp");
}

TEST(AddressBookDialog, CancelLeavesTheBook) {
  BookWorld w;
  w.runner.push([&](DialogModel& d) {
    AddEditDelete(d, w.runner, w.messages);
    d.Cancel();
    return false;
  });
  EXPECT_FALSE(OpenAddressBook(w.book));
  EXPECT_EQ(w.Book(), kStart);
  EXPECT_EQ(w.settings.AddColSize, (std::array<int, 2>{100, 100}));
  EXPECT_EQ(w.dir.Names().count("Address.lst"), 0u);
}

TEST(AddressBookDialog, EmptiedBookIsWrittenEmptyOnlyWithAutoSave) {
  for (int autoSave : {1, 0}) {
    BookWorld w;
    w.settings.AutoSave = autoSave;
    w.dir.Write("Address.lst", "old\r\n");
    w.runner.push([&](DialogModel& d) {
      d.ListKey(D::kList, kListSelectAll);
      w.messages.answer(MessageAnswer::Yes);
      d.Press(D::kDelete);
      return d.Ok();
    });
    ASSERT_TRUE(OpenAddressBook(w.book));
    EXPECT_TRUE(w.Book().empty());
    EXPECT_EQ(w.File(), autoSave ? "" : "old\r\n");
  }
}

TEST(AddressBookDialog, NothingSelectedIsTold) {
  BookWorld w;
  WStr picked = u"untouched";
  w.runner.push([&](DialogModel& d) {
    d.Press(D::kEdit);
    d.Press(D::kDelete);
    d.ListKey(D::kList, kListDelete);
    EXPECT_FALSE(d.Ok());  // pick mode needs a row
    return false;
  });
  EXPECT_FALSE(OpenAddressBook(w.book, &picked));
  EXPECT_EQ(picked, u"untouched");
  ASSERT_EQ(w.messages.requests().size(), 4u);
  for (const MessageRequest& r : w.messages.requests()) {
    EXPECT_EQ(r.text, u"ﾒｰﾙｱﾄﾞﾚｽが選択されていません");
    EXPECT_EQ(r.caption, u"ｴﾗｰ");
  }
}

TEST(AddressBookDialog, PickOfThreeRowsJoinedInListOrder) {
  BookWorld w;
  w.AddEntry(u"d@example.jp", u"");
  WStr picked;
  w.runner.push([&](DialogModel& d) {
    EXPECT_FALSE(d.At(D::kMail).enabled);
    w.runner.push([](DialogModel& e) {
      e.Type(AddressEntryDialog::kComment, u"課長");
      return e.Ok();
    });
    d.SelectRows(D::kList, {1});
    d.Press(D::kEdit);
    d.SelectRows(D::kList, {3, 0, 2});
    d.ListKey(D::kList, kListActivate);  // a double-click picks
    return false;
  });
  ASSERT_TRUE(OpenAddressBook(w.book, &picked));
  EXPECT_EQ(picked, u"taro@example.jp, Jiro <jiro@example.jp>, d@example.jp");
  // The rows' edits reach the book as well.
  EXPECT_EQ(w.Book()[1][1], u"課長");
  EXPECT_TRUE(w.composed.empty());
}

TEST(AddressBookDialog, MailSavesTheRowsThenComposes) {
  struct Case {
    int result;
    bool hidden;
  } cases[] = {{1, true}, {2, false}, {0, false}};
  for (const Case& c : cases) {
    BookWorld w;
    w.composeResult = c.result;
    w.runner.push([&](DialogModel& d) {
      d.SelectRows(D::kList, {2, 0});
      d.Press(D::kMail);
      EXPECT_EQ(d.EndRequest(), std::optional<bool>(true));
      EXPECT_TRUE(w.composed.empty());  // the dialog closes first
      EXPECT_EQ(w.File(), "taro@example.jp\t\x91\xbe\x98\x59\r\nhanako@example.jp\r\nJiro <jiro@example.jp>\t\x89\x63\x8b\xc6\r\n");
      return false;
    });
    ASSERT_TRUE(OpenAddressBook(w.book));
    EXPECT_EQ(w.composed, std::vector<WStr>{u"taro@example.jp, Jiro <jiro@example.jp>"});
    EXPECT_EQ(w.hidden, c.hidden);
  }
}

TEST(AddressBookDialog, SortByColumnAndBack) {
  BookWorld w;
  w.AddEntry(u"Aki@example.jp", u"");
  w.runner.push([&](DialogModel& d) {
    d.SelectRows(D::kList, {0});  // taro
    d.Press(D::kSortAddress);
    EXPECT_EQ(d.At(D::kList).rows[0][0], u"Aki@example.jp");
    EXPECT_EQ(d.At(D::kList).rows[3][0], u"taro@example.jp");
    EXPECT_EQ(d.At(D::kList).selection, std::vector<int>{3});
    d.Press(D::kSortAddress);
    EXPECT_EQ(d.At(D::kList).rows[0][0], u"taro@example.jp");
    EXPECT_EQ(d.At(D::kList).selection, std::vector<int>{0});
    d.Press(D::kSortComment);  // empty comments first, equal ones keep their order
    std::vector<WStr> order;
    for (const auto& row : d.At(D::kList).rows) order.push_back(row[1]);
    EXPECT_EQ(order, (std::vector<WStr>{u"", u"", u"営業", u"太郎"}));
    return d.Ok();
  });
  ASSERT_TRUE(OpenAddressBook(w.book));
  EXPECT_EQ(w.Book()[3][0], u"taro@example.jp");
}

TEST(AddressEntryDialog, AddressIsRequiredAndCut) {
  BookWorld w;
  w.runner.push([&](DialogModel& d) {
    w.runner.push([](DialogModel& e) {
      e.Type(AddressEntryDialog::kAddress, u"");
      EXPECT_FALSE(e.Ok());
      e.At(AddressEntryDialog::kAddress).text = u"\r\n";
      EXPECT_FALSE(e.Ok());
      e.Type(AddressEntryDialog::kAddress, WStr(300, u'x'));  // new rows take any length while typing
      EXPECT_EQ(e.At(AddressEntryDialog::kAddress).text.size(), 300u);
      return e.Ok();
    });
    d.Press(D::kAdd);
    return d.Ok();
  });
  ASSERT_TRUE(OpenAddressBook(w.book));
  ASSERT_EQ(w.Book().size(), 4u);
  EXPECT_EQ(w.Book()[3][0], WStr(254, u'x'));
  ASSERT_EQ(w.messages.requests().size(), 2u);
  EXPECT_EQ(w.messages.requests()[0].text, u"ﾒｰﾙｱﾄﾞﾚｽが入力されていません");
}

}  // namespace
}  // namespace derur

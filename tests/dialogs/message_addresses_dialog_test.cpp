#include <gtest/gtest.h>

#include <dialogs/message_addresses_dialog.h>

#include "dialog_test_util.h"

namespace derur {
namespace {

using D = MessageAddressesDialog;
using Rows = std::vector<std::vector<WStr>>;

struct InfoWorld : test::SendInfoWorld {
  InfoWorld() {
    item.From = u"\"Suzuki, Ken\" <ken@example.jp>";
    item.ReplyTo = u"list@example.jp";
    item.To = u"花子 <hanako@example.jp>,\r\n\tjiro@example.jp";
    item.Cc = u"";  // empty: no row
    item.Subject = u"予定";
    item.MessageId = u"<1@example.jp>";
  }
  MailItem item;
  std::vector<WStr> texts;
  std::vector<ItemPtr> replies;
  int result = 1;
  bool hidden = false;
  MessageAddressesServices services{
      table.AddressBook(), settings, messages, runner, fs, dir.path(),
      [this](const WStr& t) { texts.push_back(t); return result; },
      [this](const ItemPtr& copy) { replies.push_back(copy); return result; },
      [this] { hidden = true; }};
};

TEST(MessageAddressesDialog, OneRowPerEntryAsWritten) {
  InfoWorld w;
  Rows rows;
  w.runner.push([&](DialogModel& d) {
    EXPECT_EQ(d.Id(), 173);
    rows = d.At(D::kList).rows;
    d.ListKey(D::kList, kListDelete);  // does nothing here
    EXPECT_EQ(d.At(D::kList).rows.size(), 4u);
    return d.Ok();
  });
  EXPECT_FALSE(OpenMessageAddresses(w.services, &w.item));
  EXPECT_EQ(rows, (Rows{{u"From:", u"\"Suzuki, Ken\" <ken@example.jp>"},
                        {u"Reply-To:", u"list@example.jp"},
                        {u"To:", u"花子 <hanako@example.jp>"},
                        {u"To:", u"jiro@example.jp"}}));
  EXPECT_TRUE(w.messages.requests().empty());
  EXPECT_FALSE(OpenMessageAddresses(w.services, nullptr));
  EXPECT_EQ(w.runner.shown().size(), 1u);
}

TEST(MessageAddressesDialog, NewMailAndDoubleClickWriteToTheChosenRows) {
  struct Case {
    bool doubleClick;
    int result;
    bool ended, hidden;
  } cases[] = {{false, 1, true, true}, {true, 2, true, false}, {false, 0, false, false}};
  for (const Case& c : cases) {
    InfoWorld w;
    w.result = c.result;
    w.runner.push([&](DialogModel& d) {
      d.SelectRows(D::kList, {3, 0});
      if (c.doubleClick)
        d.ListKey(D::kList, kListActivate);
      else
        d.Press(D::kNewMail);
      return false;
    });
    EXPECT_EQ(OpenMessageAddresses(w.services, &w.item), c.ended);
    EXPECT_EQ(w.texts, std::vector<WStr>{u"\"Suzuki, Ken\" <ken@example.jp>, jiro@example.jp"});
    EXPECT_EQ(w.hidden, c.hidden);
  }
}

TEST(MessageAddressesDialog, ReplyGoesToTheChosenAddresses) {
  InfoWorld w;
  w.runner.push([](DialogModel& d) {
    d.SelectRows(D::kList, {2, 3});
    d.Press(D::kReply);
    return false;
  });
  EXPECT_TRUE(OpenMessageAddresses(w.services, &w.item));
  ASSERT_EQ(w.replies.size(), 1u);
  EXPECT_EQ(w.replies[0]->ReplyTo, u"花子 <hanako@example.jp>, jiro@example.jp");
  EXPECT_EQ(w.replies[0]->Subject, u"予定");
  EXPECT_EQ(w.replies[0]->MessageId, u"<1@example.jp>");
  EXPECT_EQ(w.item.ReplyTo, u"list@example.jp");
  EXPECT_TRUE(w.hidden);
}

TEST(MessageAddressesDialog, CommandsWithoutSelectionAreTold) {
  InfoWorld w;
  w.runner.push([](DialogModel& d) {
    d.Press(D::kNewMail);
    d.Press(D::kReply);
    d.Press(D::kAddToBook);
    d.ListKey(D::kList, kListActivate);  // nothing happens
    return false;
  });
  EXPECT_FALSE(OpenMessageAddresses(w.services, &w.item));
  EXPECT_EQ(w.messages.requests().size(), 3u);
  for (const MessageRequest& r : w.messages.requests()) EXPECT_EQ(r.text, u"ﾒｰﾙｱﾄﾞﾚｽが選択されていません");
  EXPECT_TRUE(w.texts.empty());
  EXPECT_TRUE(w.replies.empty());
}

TEST(MessageAddressesDialog, AddToBookAsWrittenTwiceGivesTwoEntries) {
  InfoWorld w;
  w.AddEntry(u"old@example.jp", u"前から");
  w.runner.push([&](DialogModel& d) {
    d.SelectRows(D::kList, {2, 0});
    d.Press(D::kAddToBook);  // No
    EXPECT_EQ(w.table.AddressBook().ItemCnt(), 1);
    d.Press(D::kAddToBook);
    d.SelectRows(D::kList, {2});
    d.Press(D::kAddToBook);
    return false;
  });
  w.messages.answer(MessageAnswer::No);
  w.messages.answer(MessageAnswer::Yes);
  w.messages.answer(MessageAnswer::Yes);
  EXPECT_FALSE(OpenMessageAddresses(w.services, &w.item));
  EXPECT_EQ(w.messages.requests()[0].text, u"2 件のﾒｰﾙｱﾄﾞﾚｽをｱﾄﾞﾚｽ帳に追加してもよろしいですか？");
  EXPECT_EQ(w.messages.requests()[2].text, u"1 件のﾒｰﾙｱﾄﾞﾚｽをｱﾄﾞﾚｽ帳に追加してもよろしいですか？");
  std::vector<WStr> book;
  for (const ItemPtr& e : w.table.AddressBook().Items) {
    book.push_back(WStr(e->To.view()));
    if (e != w.table.AddressBook().Items[0]) {
      EXPECT_FALSE(e->Subject);
    }
  }
  EXPECT_EQ(book, (std::vector<WStr>{u"old@example.jp", u"\"Suzuki, Ken\" <ken@example.jp>",
                                     u"花子 <hanako@example.jp>", u"花子 <hanako@example.jp>"}));
  // AutoSave wrote the book after each addition.
  EXPECT_EQ(w.dir.Read("Address.lst").substr(0, 23), "old@example.jp\t\x91\x4f\x82\xa9\x82\xe7\r\n");
}

}  // namespace
}  // namespace derur

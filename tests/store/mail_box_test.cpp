/*
 * Tests the in-memory mail store: the table of boxes and the item lists inside them. Table tests
 * run on a fixture with two local boxes followed by three accounts, and refer to boxes by index.
 * Items are shared pointers, and freeing one leaves a null slot until the list is compacted, so
 * indexes stay valid in between and searches have to step over nulls. Most searches return an
 * index, or -1 when nothing fits.
 */
#include <store/mail_box.h>

#include <climits>

#include <gtest/gtest.h>

namespace derur {
namespace {

ItemPtr NewItem(int mark = 0, OptW account = std::nullopt) {
  auto item = std::make_shared<MailItem>();
  item->Mark = mark;
  item->MailBoxName = std::move(account);
  return item;
}

class TableTest : public ::testing::Test {
 protected:
  // Slots 2, 3, 4 are accounts "A", "B", "C".
  void SetUp() override {
    table[kSaveBox].Name = u"[保存箱]";
    table[kSendBox].Name = u"[送信箱]";
    for (const char16_t* name : {u"A", u"B", u"C"}) table[table.CreateMailBox()].Name = name;
  }
  std::vector<std::u16string> Names() const {
    std::vector<std::u16string> names;
    // A box without a name is listed as an empty string, so this list cannot tell the two apart.
    for (int i = 0; i < table.BoxCount(); ++i) names.push_back(table[i].Name.value_or(u""));
    return names;
  }
  MailBoxTable table;
};

TEST(MailBoxTableInit, HoldsTwoLocalBoxesAndAnEmptyBook) {
  MailBoxTable table;
  EXPECT_EQ(table.BoxCount(), 2);
  EXPECT_EQ(table[kSaveBox].ItemCnt(), 0);
  EXPECT_EQ(table.AddressBook().ItemCnt(), 0);
}

TEST(MailBoxTableInit, NewAccountHasTheDefaultsOfANewAccount) {
  MailBoxTable table;
  int i = table.CreateMailBox();
  ASSERT_EQ(i, 2);
  const MailBox& box = table[i];
  // 110 and 25 are the standard ports of POP3 and SMTP.
  EXPECT_EQ(box.Port, 110);
  EXPECT_EQ(box.SmtpPort, 25);
  EXPECT_EQ(box.PopSSLVerify, 1);
  EXPECT_EQ(box.PopSSLDepth, -1);
  EXPECT_EQ(box.SmtpSSLVerify, 1);
  EXPECT_EQ(box.SmtpSSLDepth, -1);
  EXPECT_FALSE(box.Name.has_value());
  EXPECT_EQ(box.APOP, 0);
  EXPECT_EQ(box.LastNo, 0);
}

TEST_F(TableTest, DeleteTheLastAccountKeepsTheOrderAndReturnsThePreviousIndex) {
  // Accounts start at slot 2, so removing slot 4 gives 3, the account before it. A refused call
  // gives -1 and leaves the count alone.
  EXPECT_EQ(table.DeleteMailBox(4), 3);
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"[保存箱]", u"[送信箱]", u"A", u"B"}));
  EXPECT_EQ(table.DeleteMailBox(1), -1);  // local boxes are not accounts
  EXPECT_EQ(table.BoxCount(), 4);
}

TEST_F(TableTest, MovesFollowTheRules) {
  // Taken before the move and compared with slot 2 after it: moving reorders the slots but not the
  // records, so a pointer to a box stays good across a move.
  MailBox* b = &table[3];
  // Slot 2 is the first account, and moving it up would put it among the local boxes.
  EXPECT_FALSE(table.MoveMailBoxUp(2));
  EXPECT_FALSE(table.MoveMailBoxDown(4));
  EXPECT_TRUE(table.MoveMailBoxUp(3));
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"[保存箱]", u"[送信箱]", u"B", u"A", u"C"}));
  EXPECT_EQ(&table[2], b);  // records keep their address
  EXPECT_TRUE(table.MoveMailBoxDown(2));
  EXPECT_EQ(Names(), (std::vector<std::u16string>{u"[保存箱]", u"[送信箱]", u"A", u"B", u"C"}));

  MailBoxTable single;
  single.CreateMailBox();
  EXPECT_FALSE(single.MoveMailBoxUp(2));
  EXPECT_FALSE(single.MoveMailBoxDown(2));
}

TEST_F(TableTest, FindMailBoxByNameFoldsCase) {
  // Case folding has to reach beyond ASCII, to full-width and accented letters.
  table[4].Name = u"Ｗｏｒｋ Ｍａｉｌ Éte";
  struct Case {
    OptW text;
    int index;
  } cases[] = {
      {u"[送信箱]", 1}, {u"a", 2},  {u"B", 3}, {u"ｗＯＲＫ ｍａｉＬ éTE", 4},
      {u"Work Mail Éte", -1},  // full-width and half-width stay different
      {u"", -1},        {std::nullopt, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(table.FindMailBoxByName(c.text), c.index);
  table[3].Name.reset();  // a box without a name is named by no text
  EXPECT_EQ(table.FindMailBoxByName(u""), -1);
  // An empty name is a real name and can be found by empty text, unlike the missing name just
  // above.
  table[3].Name = u"";
  EXPECT_EQ(table.FindMailBoxByName(u""), 3);
}

TEST_F(TableTest, UnreadMailIsFoundByStatusAndNewFlag) {
  auto unread = NewItem();
  unread->Status = kStateUnopened;
  AppendItem(table[3], unread);
  // With true the unopened status is enough. With false the item must also have its New flag set.
  EXPECT_TRUE(table.MailBoxHasUnread(3, true));
  EXPECT_FALSE(table.MailBoxHasUnread(3, false));
  unread->New = 1;
  EXPECT_TRUE(table.MailBoxHasUnread(3, false));
  EXPECT_EQ(table.NextMailBoxWithUnread(2, table.BoxCount()), 3);
  EXPECT_EQ(table.NextMailBoxWithUnread(4, table.BoxCount()), -1);
  // The end index is exclusive, so a search from 2 to 3 does not reach box 3. A start on a local
  // box finds nothing, although box 3 has unread mail.
  EXPECT_EQ(table.NextMailBoxWithUnread(2, 3), -1);
  EXPECT_EQ(table.NextMailBoxWithUnread(1, table.BoxCount()), -1);
}

TEST_F(TableTest, NextSendItemPrefersTheGivenAccount) {
  MailBox& send = table[kSendBox];
  // Accounts 2, 3, 3; one item not marked.
  AppendItem(send, NewItem(0, u"B"));
  AppendItem(send, NewItem(kMarkSend, u"A"));
  AppendItem(send, NewItem(kMarkSend, u"b"));
  AppendItem(send, NewItem(kMarkSend, u"B"));

  // The account is both input and output: it names the preferred box and receives the box of the
  // item found. Item 2 wins over the earlier item 1 because its name "b" matches box 3 without
  // regard to case.
  int account = 3;
  EXPECT_EQ(NextSendItem(table, send, -1, &account), 2);
  EXPECT_EQ(account, 3);
  // The table ends at index 4, so no item belongs to box 5. The search falls back to the first
  // marked item and reports its account, 2.
  account = 5;
  EXPECT_EQ(NextSendItem(table, send, -1, &account), 1);
  EXPECT_EQ(account, 2);
  account = -1;
  EXPECT_EQ(NextSendItem(table, send, 1, &account), 2);
  EXPECT_EQ(account, 3);
  EXPECT_EQ(NextSendItem(table, send, -1), 1);
  account = 3;
  // The search starts after the given index, and item 3 is the last. Finding nothing also sets the
  // account to -1.
  EXPECT_EQ(NextSendItem(table, send, 3, &account), -1);
  EXPECT_EQ(account, -1);

  EXPECT_EQ(NextSendItemOfBox(table, send, -1, 3), 2);
  EXPECT_EQ(NextSendItemOfBox(table, send, 2, 3), 3);
  // This variant does not fall back to another account: box 4 has no item, so the result is -1
  // although others are waiting.
  EXPECT_EQ(NextSendItemOfBox(table, send, -1, 4), -1);
  EXPECT_EQ(NextSendItemOfBox(table, send, -1, -1), -1);
}

TEST(ItemList, MarkSearchesStartAfterTheGivenIndexAndSkipNullSlots) {
  MailBox box;
  // The unary plus turns the marks into plain int, so the list, which also holds a literal 0, has
  // one element type.
  for (int mark : {+kMarkDelete, +kMarkDownload, 0, +kMarkDownload}) {
    auto item = NewItem(mark);
    item->No = box.ItemCnt() + 10;
    AppendItem(box, item);
  }
  // Slot 1 held a download mark and number 11. Once it is null, the download search goes on to
  // slot 3, number 13, and number 11 is no longer found.
  FreeItems(box, 1, 1);
  int no = 0;
  EXPECT_EQ(NextMarkedForDownload(box, -1, &no), 3);
  EXPECT_EQ(no, 13);
  EXPECT_EQ(NextMarkedForDownload(box, 3), -1);
  EXPECT_EQ(NextMarkedForDelete(box, -1, &no), 0);
  EXPECT_EQ(no, 10);
  EXPECT_EQ(FindItemByNo(box, 12), 2);
  EXPECT_EQ(FindItemByNo(box, 11), -1);
}

TEST(ItemList, CopyIsDeepAndNeverTiedToServerOrWindow) {
  MailItem source;
  source.No = 7;
  source.Status = kStateOpened;
  source.Mark = kMarkDelete;
  source.New = 1;
  source.Uidl = u"uid";
  source.Subject = u"件名";
  source.Cc = u"";
  source.Body = "body\r\n";
  source.Download = 1;
  source.EditWnd = &source;
  source.EditProcess = 42;
  ItemPtr copy = CopyItem(source);
  // The copy's mark comes from the source's Status, not from its Mark, so a pending delete is not
  // carried over.
  EXPECT_EQ(copy->Mark, kStateOpened);
  EXPECT_EQ(copy->No, 0);
  EXPECT_EQ(copy->New, 0);
  EXPECT_FALSE(copy->Uidl);
  EXPECT_EQ(copy->EditWnd, nullptr);
  EXPECT_EQ(copy->EditProcess, 0);
  EXPECT_EQ(copy->Subject, u"件名");
  // An empty field stays empty and a missing one stays missing.
  EXPECT_EQ(copy->Cc, u"");
  EXPECT_FALSE(copy->To);
  EXPECT_EQ(copy->Body, "body\r\n");
  EXPECT_EQ(copy->Download, 1);
  // Changing the copy's body must not show in the source.
  copy->Body->append("x");
  EXPECT_EQ(source.Body, "body\r\n");
}

TEST(ItemList, AppendItemCopyNamesTheAccountAndResets) {
  MailBox box;
  MailItem sent;
  sent.Status = sent.Mark = kStateSent;
  sent.Date = u"2024/01/01";
  sent.MessageId = u"<x@y>";
  // The account name is filled in because the item has none. With false as the last argument,
  // status and date are kept.
  ItemPtr saved = AppendItemCopy(box, sent, u"A", false);
  EXPECT_EQ(saved->MailBoxName, u"A");
  EXPECT_EQ(saved->Status, kStateSent);
  EXPECT_EQ(saved->Date, u"2024/01/01");

  sent.MailBoxName = u"Own";
  // True resets status, mark, date and message identity, as for mail not yet sent. The item's own
  // account name "Own" is not overwritten by "A".
  ItemPtr fresh = AppendItemCopy(box, sent, u"A", true);
  EXPECT_EQ(fresh->MailBoxName, u"Own");
  EXPECT_EQ(fresh->Status, 0);
  EXPECT_EQ(fresh->Mark, 0);
  EXPECT_FALSE(fresh->Date);
  EXPECT_FALSE(fresh->MessageId);
  ASSERT_EQ(box.ItemCnt(), 2);
  EXPECT_EQ(box.Items[1], fresh);
}

TEST(ItemList, FreedItemLivesOnWithItsHolderButLeavesTheList) {
  MailBox box;
  for (int i = 0; i < 4; ++i) AppendItem(box, NewItem());
  ItemPtr edited = box.Items[1];  // a compose window holds it
  edited->EditWnd = &box;
  // This pointer outlives its item, which is destroyed by the FreeItems call below. ItemIsInBox
  // may therefore compare the address but must not dereference it.
  const MailItem* gone = box.Items[2].get();
  std::weak_ptr<MailItem> watch = box.Items[2];
  FreeItems(box, 1, 2);
  EXPECT_EQ(box.Items[1], nullptr);
  EXPECT_EQ(box.Items[2], nullptr);
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(edited->EditWnd, &box);
  EXPECT_FALSE(ItemIsInBox(box, edited.get()));
  EXPECT_FALSE(ItemIsInBox(box, gone));
  // The box has null slots at 1 and 2 here, yet a null pointer does not count as an item in it.
  EXPECT_FALSE(ItemIsInBox(box, nullptr));

  ItemPtr last = box.Items[3];
  MailBox rest;
  for (int i = 0; i < 3; ++i) AppendItem(rest, NewItem());
  // 1 + INT_MAX does not fit in an int, so the end of the run has to be limited without forming
  // that sum.
  FreeItems(rest, 1, INT_MAX);  // a run past the end stops at the end
  EXPECT_NE(rest.Items[0], nullptr);
  EXPECT_EQ(rest.Items[1], nullptr);
  EXPECT_EQ(rest.Items[2], nullptr);

  // Slots 0 and 3 survive in order, which moves the last item to index 1. Compacting again changes
  // nothing.
  CompactItems(box);
  ASSERT_EQ(box.ItemCnt(), 2);
  EXPECT_EQ(box.Items[1], last);
  EXPECT_TRUE(ItemIsInBox(box, last.get()));
  CompactItems(box);
  EXPECT_EQ(box.ItemCnt(), 2);
}

TEST(ItemList, ReserveKeepsTheItems) {
  MailBox box;
  AppendItem(box, NewItem(1));
  ReserveItems(box, 100);
  EXPECT_GE(box.Items.capacity(), 100u);
  // A smaller request must not drop items.
  ReserveItems(box, 0);
  ASSERT_EQ(box.ItemCnt(), 1);
  EXPECT_EQ(box.Items[0]->Mark, 1);
}

TEST(ItemList, FindItemByMessageIdFindsTheLastEarlierExactMatch) {
  MailBox box;
  for (const char16_t* id : {u"<a>", u"<b>", u"<a>", u"<A>", u"", u"<a>"}) {
    auto item = NewItem();
    item->MessageId = id;
    AppendItem(box, item);
  }
  AppendItem(box, NewItem());  // no identity
  // The last argument is an exclusive upper limit, searched backwards in effect: below 5 the
  // latest "<a>" is at 2, below 7 it is at 5. Case matters here, unlike in box names.
  EXPECT_EQ(FindItemByMessageId(box, u"<a>", 5), 2);
  EXPECT_EQ(FindItemByMessageId(box, u"<a>", box.ItemCnt()), 5);
  EXPECT_EQ(FindItemByMessageId(box, u"<a>", 2), 0);
  EXPECT_EQ(FindItemByMessageId(box, u"<a>", 0), -1);
  EXPECT_EQ(FindItemByMessageId(box, u"<A>", 7), 3);
  EXPECT_EQ(FindItemByMessageId(box, u"<c>", 7), -1);
  EXPECT_EQ(FindItemByMessageId(box, u"", 7), -1);  // an empty identity names nothing
  EXPECT_EQ(FindItemByMessageId(box, std::nullopt, 7), -1);
  // With slot 5 null, the search passes over it and finds the earlier match at 2.
  FreeItems(box, 5, 1);
  EXPECT_EQ(FindItemByMessageId(box, u"<a>", 7), 2);
}

TEST(ItemList, MultipartComesFromContentTypeOrAttachments) {
  struct Case {
    // Either field is enough: a content type that begins with "multipart" in any case, or an
    // attachment list that is not empty, even beside "text/plain".
    OptW contentType, attach;
    bool multipart;
  } cases[] = {
      {u"MultiPart/Mixed; boundary=x", std::nullopt, true},
      {u"multipar", std::nullopt, false},
      {u"text/plain", u"a.txt", true},
      {u"text/plain", u"", false},
      {std::nullopt, std::nullopt, false},
  };
  for (const Case& c : cases) {
    MailItem item;
    item.ContentType = c.contentType;
    item.Attach = c.attach;
    EXPECT_EQ(IsMultipartItem(item), c.multipart) << (c.contentType ? "ct" : "-");
  }
}

}  // namespace
}  // namespace derur

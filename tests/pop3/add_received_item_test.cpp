// What a new message becomes: the item in the account, its marks, and the
// copy in SaveBox, as the filters' verdict says.
#include <pop3/receive_filters.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "failing_allocator.h"
#include "filter_test_util.h"

namespace derur {
namespace {

namespace act = test::act;
using test::kHeaderOnlyMail;
using test::kInvoiceMail;
using test::RuleSpec;

// Runs AddReceivedItem on an account in a fresh mailbox table and checks the returned result, the
// account's list and the list at kSaveBox. SetRules installs rules that match every message, so
// the chosen actions alone decide the verdict. The last test also arms the replaced operator new
// to fail at each allocation in turn. The fixture is rebuilt for each test, but the loops inside a
// test reuse it and must clear the lists themselves.
class AddReceivedItemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    table[kSaveBox].Name = u"[保存箱]";
    accountIndex = table.CreateMailBox();
    account().Name = u"仕事";
  }
  MailBox& account() { return table[accountIndex]; }
  MailBox& saveBox() { return table[kSaveBox]; }
  ReceivedItemResult Receive(const std::string& text) { return AddReceivedItem(table, account(), text, 1234, ctx); }

  MailBoxTable table;
  int accountIndex = 0;
  ReceiveContext ctx;
};

// Each rule matches every message: the verdict is the OR of their actions.
std::vector<RuleSpec> Always(std::vector<int> actions) {
  std::vector<RuleSpec> rules;
  for (int action : actions) rules.push_back({action, u"Subject:", u"*"});
  return rules;
}

TEST_F(AddReceivedItemTest, VerdictEffects) {
  struct Case {
    const char* name;
    std::vector<int> actions;  // none: filters off
    const std::string& text;
    ReceiveOutcome outcome;
    // In the table, status is 1 for a message with a body and 0 without; the opened action raises
    // it to 2, but only with a body. The mark equals the status unless a download (3) or delete
    // (4) action sets it.
    int listed, status, mark, saved;
  };
  const ReceiveOutcome kAppended = ReceiveOutcome::kAppended, kNotKept = ReceiveOutcome::kNotKept;
  const Case cases[] = {
      {"filters off", {}, kInvoiceMail, kAppended, 1, 1, 1, 0},
      {"header only", {}, kHeaderOnlyMail, kAppended, 1, 0, 0, 0},
      {"not listed", {act::kDoNotReceive}, kInvoiceMail, kNotKept, 0, 0, 0, 0},
      {"delete mark", {act::kMarkDelete}, kInvoiceMail, kAppended, 1, 1, 4, 0},
      {"download mark", {act::kMarkDownload}, kInvoiceMail, kAppended, 1, 1, 3, 0},
      {"download mark on a header", {act::kMarkDownload}, kHeaderOnlyMail, kAppended, 1, 0, 3, 0},
      {"opened", {act::kMarkOpened}, kInvoiceMail, kAppended, 1, 2, 2, 0},
      {"opened without a body changes nothing", {act::kMarkOpened}, kHeaderOnlyMail, kAppended, 1, 0, 0, 0},
      {"opened, then the mark is shown", {act::kMarkOpened, act::kMarkDelete}, kInvoiceMail, kAppended, 1, 2, 4, 0},
      {"copy", {act::kCopyToSaveBox}, kInvoiceMail, kAppended, 1, 1, 1, 1},
      {"no copy without a body", {act::kCopyToSaveBox}, kHeaderOnlyMail, kAppended, 1, 0, 0, 0},
      {"not listed but copied", {act::kDoNotReceive, act::kCopyToSaveBox}, kInvoiceMail, kNotKept, 0, 0, 0, 1},
      {"not listed, no body, no copy", {act::kDoNotReceive, act::kCopyToSaveBox}, kHeaderOnlyMail, kNotKept, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    account().Items.clear();
    saveBox().Items.clear();
    account().Filters.clear();
    account().FilterEnable = 0;
    // With no actions FilterEnable stays 0 from the line above; SetRules would turn it on.
    if (!c.actions.empty()) test::SetRules(account(), Always(c.actions));

    const ReceivedItemResult result = Receive(c.text);
    EXPECT_EQ(result.outcome, c.outcome);
    // An assertion that stops the test, since Items[0] is read below when one item is expected.
    ASSERT_EQ(account().ItemCnt(), c.listed);
    EXPECT_EQ(saveBox().ItemCnt(), c.saved);
    if (c.listed == 1) {
      EXPECT_EQ(result.item, account().Items[0]);
      EXPECT_EQ(result.item->Status, c.status);
      EXPECT_EQ(result.item->Mark, c.mark);
      EXPECT_EQ(result.item->Size, OptW(u"1234"));
    } else {
      EXPECT_EQ(result.item, nullptr);
    }
  }
}

TEST_F(AddReceivedItemTest, SaveBoxCopyNamesTheAccountAndIsItsOwnItem) {
  test::SetRules(account(), Always({act::kMarkOpened, act::kCopyToSaveBox}));
  const ReceivedItemResult result = Receive(kInvoiceMail);
  ASSERT_EQ(result.outcome, ReceiveOutcome::kAppended);
  ASSERT_EQ(saveBox().ItemCnt(), 1);
  const ItemPtr& copy = saveBox().Items[0];
  EXPECT_NE(copy, result.item);
  EXPECT_EQ(copy->MailBoxName, OptW(u"仕事"));
  // Only the copy carries the account's name; the item in the account has none.
  EXPECT_EQ(result.item->MailBoxName, std::nullopt);
  EXPECT_EQ(copy->MessageId, OptW(u"<20241021.1@example.com>"));
  EXPECT_EQ(copy->Subject, result.item->Subject);
  EXPECT_EQ(copy->Body, result.item->Body);
  EXPECT_EQ(copy->Status, 2);
  EXPECT_EQ(copy->Mark, 2);
  // Marking the account's item later leaves the copy alone.
  result.item->Mark = kMarkDelete;
  EXPECT_EQ(copy->Mark, 2);
}

TEST_F(AddReceivedItemTest, NoSecondCopyOfTheSameMessage) {
  test::SetRules(account(), Always({act::kDoNotReceive, act::kCopyToSaveBox}));
  // An older item further down SaveBox with the same identity counts.
  auto older = std::make_shared<MailItem>();
  older->MessageId = u"<20241021.1@example.com>";
  AppendItem(saveBox(), older);
  AppendItem(saveBox(), std::make_shared<MailItem>());
  EXPECT_EQ(Receive(kInvoiceMail).outcome, ReceiveOutcome::kNotKept);
  EXPECT_EQ(Receive(kInvoiceMail).outcome, ReceiveOutcome::kNotKept);
  // Still the two items put there by hand: both receives found the older one's identity at index
  // 0, although the item after it has none.
  EXPECT_EQ(saveBox().ItemCnt(), 2);

  // Identities compare exactly: another letter case is another message.
  saveBox().Items[0]->MessageId = u"<20241021.1@EXAMPLE.COM>";
  Receive(kInvoiceMail);
  Receive(kInvoiceMail);
  // The first receive added a copy as the third item, and the second receive found that copy, so
  // the count stops at 3.
  ASSERT_EQ(saveBox().ItemCnt(), 3);
  EXPECT_EQ(saveBox().Items[2]->MessageId, OptW(u"<20241021.1@example.com>"));
}

// Whichever allocation fails, the account either stays as it was and the
// result says so, or the item is appended whole.
TEST_F(AddReceivedItemTest, OutOfMemoryLeavesTheAccountAsItWas) {
  test::SetRules(account(), Always({act::kMarkDelete, act::kCopyToSaveBox}));
  // Built before the allocator is armed, so that this string's own allocation is not counted.
  const std::string text = kInvoiceMail;
  // failAt is the number of allocations that still succeed: 0 fails the first one, 1 the second,
  // and so on.
  for (long failAt = 0;; ++failAt) {
    account().Items.clear();
    saveBox().Items.clear();
    test::FailAllocationsAfter(failAt);
    ReceivedItemResult result = AddReceivedItem(table, account(), text, 1234, ctx);
    // Read before disarming, which overwrites the count. Disarming must come before the checks
    // below, as they may allocate too.
    const bool failed = test::AllocationCountRanOut();
    test::FailAllocationsAfter(-1);
    if (result.outcome == ReceiveOutcome::kOutOfMemory) {
      ASSERT_TRUE(failed);
      EXPECT_EQ(result.item, nullptr);
      EXPECT_EQ(account().ItemCnt(), 0) << "failing allocation " << failAt;
      EXPECT_EQ(saveBox().ItemCnt(), 0) << "failing allocation " << failAt;
      continue;
    }
    ASSERT_EQ(result.outcome, ReceiveOutcome::kAppended) << "failing allocation " << failAt;
    ASSERT_EQ(account().ItemCnt(), 1);
    EXPECT_EQ(account().Items[0]->Mark, kMarkDelete);
    // An allocation that fails while the copy is made may cost the copy, yet the item itself must
    // be there.
    EXPECT_LE(saveBox().ItemCnt(), 1);
    // The flag is also set when the count was used up exactly. If the routine needs 10
    // allocations, failAt 10 succeeds but still reads as run out, and the loop ends at 11.
    if (!failed) break;  // nothing failed: every allocation has had its turn
    ASSERT_LT(failAt, 100000);
  }
  // The last round ran without a failure, so here the copy must exist.
  EXPECT_EQ(saveBox().ItemCnt(), 1);
}

}  // namespace
}  // namespace derur

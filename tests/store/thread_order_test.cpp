/*
 * Checks how BuildThreadOrder links the items of a mailbox into one display chain, with replies
 * after their parents, and that it rebuilds only when the list has changed. Small hand-made lists
 * pin the expected chains, and a 200000-deep thread checks that depth is no problem. Random lists
 * are built twice, by BuildThreadOrder and by a plain reference version, and compared slot by
 * slot. In each item ThreadNext holds the slot of the next item, with 0 for the end, ThreadOrder
 * the position in the chain and Indent the depth.
 */
#include <store/mail_box.h>

#include <random>

#include <gtest/gtest.h>

namespace derur {
namespace {

// The chain built the way the order was first described: each reply walks
// the chain from its parent and goes in front of the first item that is not
// deeper than itself. Null slots are skipped, the chain starts at the first
// item, and numbering stops at the chain's end.
void LiteralThreadOrder(MailBox& box) {
  const int count = box.ItemCnt();
  auto at = [&](int i) { return box.Items[static_cast<std::size_t>(i)].get(); };
  int head = -1, tail = -1;
  auto append = [&](int i) {
    if (tail == -1)
      head = i;
    else
      at(tail)->ThreadNext = i;
    // During the build ThreadOrder serves as the link back to the previous slot, which the
    // insertion below needs. The last loop replaces it with the position.
    at(i)->ThreadOrder = tail;
    tail = i;
  };
  for (int i = 0; i < count; ++i) {
    MailItem* item = at(i);
    if (item == nullptr) continue;
    // 0 can stand for "no next item" because slot 0, if it holds an item, is always the head:
    // replies go in behind their parent, so nothing ever points to it. Stale values must go before
    // the walks below read them.
    item->Indent = item->ThreadOrder = item->ThreadNext = 0;
    // Passing i limits the search to earlier slots, so the parent is already in the chain with its
    // Indent and links set.
    int parent = FindItemByMessageId(box, item->InReplyTo, i);
    if (parent == -1) parent = FindItemByMessageId(box, item->References, i);
    if (parent == -1) {
      append(i);
      continue;
    }
    item->Indent = at(parent)->Indent + 1;
    bool placed = false;
    // Items at the same depth or deeper are earlier replies to this parent and their own replies;
    // the walk passes them and stops at the first shallower one. A reply D to A in the chain A B
    // C, where B also answers A, passes B (1) and stops at C (0), giving A B D C.
    for (int r = at(parent)->ThreadNext; r != 0 && at(r) != nullptr; r = at(r)->ThreadNext) {
      if (at(r)->Indent < item->Indent) {
        // The walk starts behind the parent, so r always has a predecessor and this is never -1.
        int previous = at(r)->ThreadOrder;
        item->ThreadOrder = previous;
        item->ThreadNext = r;
        at(previous)->ThreadNext = i;
        at(r)->ThreadOrder = i;
        placed = true;
        break;
      }
    }
    // The walk met nothing shallower, so the reply belongs at the very end and append keeps tail
    // right.
    if (!placed) append(i);
  }
  int position = 0;
  // The step limit keeps a broken chain with a loop in it from running forever. With null slots
  // only, head is still -1 and nothing is numbered.
  for (int i = head, steps = 0; i != -1 && steps < count; ++steps) {
    at(i)->ThreadOrder = position++;
    i = at(i)->ThreadNext == 0 ? -1 : at(i)->ThreadNext;
  }
}

ItemPtr Message(OptW id, OptW inReplyTo = std::nullopt, OptW references = std::nullopt) {
  auto item = std::make_shared<MailItem>();
  item->MessageId = std::move(id);
  item->InReplyTo = std::move(inReplyTo);
  item->References = std::move(references);
  return item;
}

std::u16string Id(int n) {
  std::u16string id = u"<";
  for (char c : std::to_string(n)) id += static_cast<char16_t>(c);
  return id + u">";
}

// Follows ThreadNext from slot 0, so it fits lists whose first slot holds an item. The size limit
// ends the walk if the links form a loop.
std::vector<int> Chain(const MailBox& box) {
  std::vector<int> chain;
  int i = 0;
  while (box.Items[0] && chain.size() < box.Items.size()) {
    chain.push_back(i);
    i = box.Items[static_cast<std::size_t>(i)]->ThreadNext;
    if (i == 0) break;
  }
  return chain;
}

TEST(ThreadOrder, RepliesFollowTheirParentsEarlierReplies) {
  MailBox box;
  AppendItem(box, Message(u"<a>"));               // A
  AppendItem(box, Message(u"<b>", u"<a>"));       // B
  AppendItem(box, Message(u"<c>"));               // C
  AppendItem(box, Message(u"<d>", u"<a>"));       // D
  AppendItem(box, Message(u"<e>", u"<b>"));       // E
  BuildThreadOrder(box);
  EXPECT_EQ(Chain(box), (std::vector<int>{0, 1, 4, 3, 2}));  // A B E D C
  const int indent[] = {0, 1, 0, 1, 2};
  // Indexed by slot, not by place in the chain: C in slot 2 comes last (4), E in slot 4 comes
  // third (2).
  const int order[] = {0, 1, 4, 3, 2};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(box.Items[static_cast<std::size_t>(i)]->Indent, indent[i]) << i;
    EXPECT_EQ(box.Items[static_cast<std::size_t>(i)]->ThreadOrder, order[i]) << i;
  }
}

TEST(ThreadOrder, ParentsComeFromReferencesAndOnlyFromEarlierSlots) {
  MailBox box;
  AppendItem(box, Message(u"<x>", u"<p>"));          // reply before its parent
  AppendItem(box, Message(u"<p>"));
  AppendItem(box, Message(u"<r>", u"<none>", u"<p>"));  // In-Reply-To unknown, References known
  AppendItem(box, Message(u"<s>", u""));             // an empty identity names nothing
  BuildThreadOrder(box);
  EXPECT_EQ(box.Items[0]->Indent, 0);
  EXPECT_EQ(box.Items[2]->Indent, 1);
  EXPECT_EQ(box.Items[3]->Indent, 0);
  EXPECT_EQ(Chain(box), (std::vector<int>{0, 1, 2, 3}));
}

TEST(ThreadOrder, RebuildsOnlyAfterAChange) {
  MailBox box;
  AppendItem(box, Message(u"<a>"));
  AppendItem(box, Message(u"<b>", u"<a>"));
  BuildThreadOrder(box);
  EXPECT_TRUE(box.ThreadOrderCurrent);
  // A deliberately wrong value used as a probe: it survives a skipped build and is put right by a
  // real one.
  box.Items[1]->Indent = 9;  // not a list change: not rebuilt
  BuildThreadOrder(box);
  EXPECT_EQ(box.Items[1]->Indent, 9);
  AppendItem(box, Message(u"<c>", u"<b>"));
  EXPECT_FALSE(box.ThreadOrderCurrent);
  BuildThreadOrder(box);
  EXPECT_EQ(box.Items[1]->Indent, 1);
  EXPECT_EQ(box.Items[2]->Indent, 2);
  // The unary plus turns each lambda into a plain function pointer, giving the list one element
  // type. The rebuild at the top of each pass sets the flag again, so each change has to clear it
  // by itself.
  for (auto change : {+[](MailBox& b) { FreeItems(b, 0, 0); }, +[](MailBox& b) { CompactItems(b); },
                      +[](MailBox& b) { AppendItemCopy(b, *b.Items[0], u"A", false); }}) {
    BuildThreadOrder(box);
    change(box);
    EXPECT_FALSE(box.ThreadOrderCurrent);
  }
}

// Each item answers the one before it, so depth grows with the list. One call frame per level
// could exhaust the stack at this depth.
TEST(ThreadOrder, DeepThreadsNeedNoRecursion) {
  MailBox box;
  const int n = 200000;
  OptW previous;
  for (int i = 0; i < n; ++i) {
    OptW id = Id(i);
    AppendItem(box, Message(id, previous));
    previous = id;
  }
  BuildThreadOrder(box);
  EXPECT_EQ(box.Items.back()->Indent, n - 1);
  EXPECT_EQ(box.Items.back()->ThreadOrder, n - 1);
  EXPECT_EQ(box.Items.back()->ThreadNext, 0);
}

// Random lists with few identities (so duplicates, cycles of names and
// missing parents are common) and null slots, built both ways.
TEST(ThreadOrder, MatchesTheLiteralChainOnRandomLists) {
  // The fixed seed makes the run repeatable, so the round number in a failure message leads back
  // to the same list.
  std::mt19937 rng(20240305);
  for (int round = 0; round < 3000; ++round) {
    // The first 2000 rounds use 1 to 12 items, where a mismatch is easy to work out by hand; the
    // rest go up to 150.
    const int count = 1 + static_cast<int>(rng() % (round < 2000 ? 12 : 150));
    const int ids = 1 + static_cast<int>(rng() % (count + 2));
    // One pick in ten gives no identity and one in ten an empty one; neither may match a parent.
    auto pick = [&]() -> OptW {
      unsigned r = rng() % 10;
      if (r == 0) return std::nullopt;
      if (r == 1) return u"";
      return Id(static_cast<int>(rng() % static_cast<unsigned>(ids)));
    };
    const bool nullSlots = round % 3 == 0;
    MailBox fast, literal;
    for (int i = 0; i < count; ++i) {
      ItemPtr item = nullSlots && rng() % 5 == 0 ? nullptr : Message(pick(), pick(), pick());
      if (item) {
        item->ThreadNext = static_cast<int>(rng() % 7);  // stale values from an earlier build
        item->Indent = static_cast<int>(rng() % 7);
      }
      fast.Items.push_back(item);
      // The second list needs copies of its own, since both builds write their results into the
      // items.
      literal.Items.push_back(item ? std::make_shared<MailItem>(*item) : nullptr);
    }
    BuildThreadOrder(fast);
    LiteralThreadOrder(literal);
    for (int i = 0; i < count; ++i) {
      const MailItem* a = fast.Items[static_cast<std::size_t>(i)].get();
      const MailItem* b = literal.Items[static_cast<std::size_t>(i)].get();
      if (a == nullptr) continue;
      ASSERT_EQ(a->ThreadOrder, b->ThreadOrder) << "round " << round << " slot " << i;
      ASSERT_EQ(a->ThreadNext, b->ThreadNext) << "round " << round << " slot " << i;
      ASSERT_EQ(a->Indent, b->Indent) << "round " << round << " slot " << i;
    }
  }
}

}  // namespace
}  // namespace derur

// Thread order. Every reply is placed after the last item of its parent's
// subtree, and top-level items go to the end, so the chain is the pre-order
// of the reply forest with siblings in slot order. Building the forest
// directly gives that order in linear time, where walking the chain for
// every insertion is quadratic for long threads.
#include <store/mail_box.h>

#include <cstdint>
#include <vector>

namespace derur {

namespace {

// Identity -> latest index seen so far, open addressing with the hashes kept
// beside the keys so that probing rarely touches the strings.
class LatestIndex {
 public:
  explicit LatestIndex(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.resize(size);
    mask_ = size - 1;
  }
  int Find(const CompactOptW& id) const {
    if (!id || id->empty()) return -1;
    const std::size_t hash = Hash(*id);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      const Slot& slot = slots_[i];
      if (slot.key.data() == nullptr) return -1;
      if (slot.hash == Tag(hash) && slot.key == *id) return slot.index;
    }
  }
  void Set(const CompactOptW& id, int index) {
    if (!id || id->empty()) return;
    const std::size_t hash = Hash(*id);
    for (std::size_t i = hash & mask_;; i = (i + 1) & mask_) {
      Slot& slot = slots_[i];
      if (slot.key.data() == nullptr || (slot.hash == Tag(hash) && slot.key == *id)) {
        slot = {Tag(hash), index, *id};
        return;
      }
    }
  }

 private:
  struct Slot {
    std::uint32_t hash = 0;
    int index = -1;
    WView key;  // the item's own text, so a probe reads no item
  };
  static std::size_t Hash(WView s) { return std::hash<WView>()(s); }
  // The bits above the ones that choose the slot.
  static std::uint32_t Tag(std::size_t hash) { return static_cast<std::uint32_t>(hash >> 32); }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
};

}  // namespace

void BuildThreadOrder(MailBox& box) {
  const int count = box.ItemCnt();
  if (count == 0 || box.ThreadOrderCurrent) return;
  auto item = [&](int i) -> MailItem* { return box.Items[static_cast<std::size_t>(i)].get(); };

  // The parent is the last earlier item with the identity (FindItemByMessageId
  // searches downward), so the map holds the latest index seen so far.
  LatestIndex latest(static_cast<std::size_t>(count));
  std::vector<int> firstChild(static_cast<std::size_t>(count), -1);
  std::vector<int> lastChild(static_cast<std::size_t>(count), -1);
  std::vector<int> nextSibling(static_cast<std::size_t>(count), -1);
  int firstRoot = -1, lastRoot = -1;
  // Items and their texts lie all over the heap in a box read from its
  // file: each is asked for some items ahead, so the loop does not wait for
  // one after the other.
  constexpr int kAhead = 8;
  for (int i = 0; i < count; ++i) {
    if (i + 2 * kAhead < count && item(i + 2 * kAhead)) __builtin_prefetch(&item(i + 2 * kAhead)->MessageId);
    if (const MailItem* ahead = i + kAhead < count ? item(i + kAhead) : nullptr) {
      __builtin_prefetch(ahead->InReplyTo.block());
      __builtin_prefetch(ahead->References.block());
      __builtin_prefetch(ahead->MessageId.block());
    }
    const MailItem* it = item(i);
    if (it == nullptr) continue;
    int parent = latest.Find(it->InReplyTo);
    if (parent == -1) parent = latest.Find(it->References);
    int& last = parent == -1 ? lastRoot : lastChild[static_cast<std::size_t>(parent)];
    if (last == -1)
      (parent == -1 ? firstRoot : firstChild[static_cast<std::size_t>(parent)]) = i;
    else
      nextSibling[static_cast<std::size_t>(last)] = i;
    last = i;
    latest.Set(it->MessageId, i);
  }

  // Pre-order walk without recursion (threads can be arbitrarily deep), into
  // arrays first, so the items are then written in slot order.
  std::vector<int> order(static_cast<std::size_t>(count)), next(static_cast<std::size_t>(count), 0),
      indent(static_cast<std::size_t>(count));
  std::vector<int> ancestors;
  int position = 0, previous = -1;
  for (int node = firstRoot, depth = 0; node != -1;) {
    const auto n = static_cast<std::size_t>(node);
    indent[n] = depth;
    order[n] = position++;
    if (previous != -1) next[static_cast<std::size_t>(previous)] = node;
    previous = node;
    if (firstChild[n] != -1) {
      ancestors.push_back(node);
      node = firstChild[n];
      ++depth;
      continue;
    }
    while (nextSibling[static_cast<std::size_t>(node)] == -1 && !ancestors.empty()) {
      node = ancestors.back();
      ancestors.pop_back();
      --depth;
    }
    node = nextSibling[static_cast<std::size_t>(node)];
  }
  for (int i = 0; i < count; ++i) {
    MailItem* it = item(i);
    if (it == nullptr) continue;
    const auto n = static_cast<std::size_t>(i);
    it->Indent = indent[n];
    it->ThreadOrder = order[n];
    it->ThreadNext = next[n];
  }
  box.ThreadOrderCurrent = true;
}

}  // namespace derur

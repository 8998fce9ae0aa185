// Thread order. Every reply is placed after the last item of its parent's
// subtree, and top-level items go to the end, so the chain is the pre-order
// of the reply forest with siblings in slot order. Building the forest
// directly gives that order in linear time, where walking the chain for
// every insertion is quadratic for long threads.
#include <store/mail_box.h>

#include <unordered_map>
#include <vector>

namespace derur {

namespace {

struct U16Hash {
  std::size_t operator()(const std::u16string* s) const noexcept {
    return std::hash<std::u16string_view>()(*s);
  }
};
struct U16Equal {
  bool operator()(const std::u16string* a, const std::u16string* b) const noexcept { return *a == *b; }
};

int Lookup(const std::unordered_map<const std::u16string*, int, U16Hash, U16Equal>& latest,
           const OptW& id) {
  if (!id || id->empty()) return -1;
  auto it = latest.find(&*id);
  return it == latest.end() ? -1 : it->second;
}

}  // namespace

void BuildThreadOrder(MailBox& box) {
  const int count = box.ItemCnt();
  if (count == 0 || box.ThreadOrderCurrent) return;
  auto item = [&](int i) -> MailItem* { return box.Items[static_cast<std::size_t>(i)].get(); };

  // The parent is the last earlier item with the identity (FindItemByMessageId
  // searches downward), so the map holds the latest index seen so far.
  std::unordered_map<const std::u16string*, int, U16Hash, U16Equal> latest;
  latest.reserve(static_cast<std::size_t>(count));
  std::vector<int> firstChild(static_cast<std::size_t>(count), -1);
  std::vector<int> lastChild(static_cast<std::size_t>(count), -1);
  std::vector<int> nextSibling(static_cast<std::size_t>(count), -1);
  std::vector<int> roots;
  for (int i = 0; i < count; ++i) {
    MailItem* it = item(i);
    if (it == nullptr) continue;
    int parent = Lookup(latest, it->InReplyTo);
    if (parent == -1) parent = Lookup(latest, it->References);
    if (parent == -1) {
      roots.push_back(i);
    } else if (lastChild[static_cast<std::size_t>(parent)] == -1) {
      firstChild[static_cast<std::size_t>(parent)] = lastChild[static_cast<std::size_t>(parent)] = i;
    } else {
      nextSibling[static_cast<std::size_t>(lastChild[static_cast<std::size_t>(parent)])] = i;
      lastChild[static_cast<std::size_t>(parent)] = i;
    }
    if (it->MessageId && !it->MessageId->empty()) latest[&*it->MessageId] = i;
  }

  // Pre-order walk without recursion: threads can be arbitrarily deep.
  int position = 0;
  MailItem* previous = nullptr;
  std::vector<std::pair<int, int>> stack;  // (index, indent)
  for (auto root = roots.rbegin(); root != roots.rend(); ++root) stack.emplace_back(*root, 0);
  std::vector<int> children;
  while (!stack.empty()) {
    auto [i, indent] = stack.back();
    stack.pop_back();
    MailItem* it = item(i);
    it->Indent = indent;
    it->ThreadOrder = position++;
    it->ThreadNext = 0;
    if (previous != nullptr) previous->ThreadNext = i;
    previous = it;
    children.clear();
    for (int c = firstChild[static_cast<std::size_t>(i)]; c != -1; c = nextSibling[static_cast<std::size_t>(c)])
      children.push_back(c);
    for (auto c = children.rbegin(); c != children.rend(); ++c) stack.emplace_back(*c, indent + 1);
  }
  box.ThreadOrderCurrent = true;
}

}  // namespace derur

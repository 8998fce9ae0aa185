/*
 * Keeps the table of boxes and the item lists inside them. Boxes are addressed by index, with the
 * two local ones in front of the accounts, and an item finds its account by comparing its
 * MailBoxName with the box names. Items are shared pointers and a slot may be null, so the
 * searches skip empty slots. Functions here that add, free or compact items also mark the thread
 * order as out of date.
 */
#include <store/mail_box.h>

#include <algorithm>
#include <utility>

#include <text/text_utils.h>

namespace derur {

namespace {

// The letters whose case the device's name comparison folded and that a user
// types into account names: ASCII, Latin-1, Greek, Cyrillic, full-width Latin.
char16_t FoldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c < 0x80) return c;
  // Capitals here lie 0x20 below their small letters. The two exceptions are not capitals: × would
  // turn into ÷, and the unassigned 0x03A2 into final sigma.
  if ((c >= 0x00C0 && c <= 0x00DE && c != 0x00D7) ||  // À..Þ except ×
      (c >= 0x0391 && c <= 0x03AB && c != 0x03A2) ||  // Α..Ϋ
      (c >= 0x0410 && c <= 0x042F))                   // А..Я
    return static_cast<char16_t>(c + 0x20);
  // This row is 0x50 away from its small letters: Ё (0x0401) becomes ё (0x0451).
  if (c >= 0x0400 && c <= 0x040F) return static_cast<char16_t>(c + 0x50);  // Ѐ..Џ
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);  // Ａ..Ｚ
  return c;
}

// Folding maps one unit to one unit, so names of different length cannot be equal.
bool EqualFolded(WView a, WView b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  return true;
}

bool HasItem(const MailBox& box, int i) {
  return i >= 0 && i < box.ItemCnt() && box.Items[static_cast<std::size_t>(i)] != nullptr;
}

// The search starts behind after, so -1 covers the whole list and passing the last result
// continues it. no is written only on a hit.
int NextWithMark(const MailBox& box, int after, int mark, int* no) {
  for (int i = std::max(after + 1, 0); i < box.ItemCnt(); ++i) {
    const MailItem* item = box.Items[static_cast<std::size_t>(i)].get();
    if (item != nullptr && item->Mark == mark) {
      if (no != nullptr) *no = item->No;
      return i;
    }
  }
  return -1;
}

// 110 and 25 are the standard POP3 and SMTP ports.
std::unique_ptr<MailBox> NewAccount() {
  auto box = std::make_unique<MailBox>();
  box->Port = 110;
  box->SmtpPort = 25;
  box->PopSSLVerify = 1;
  box->PopSSLDepth = -1;
  box->SmtpSSLVerify = 1;
  box->SmtpSSLDepth = -1;
  return box;
}

}  // namespace

// These two are the local boxes; CreateMailBox appends accounts behind them, and the kFirstAccount
// checks keep them from being deleted or moved.
MailBoxTable::MailBoxTable() : addressBook_(std::make_unique<MailBox>()) {
  boxes_.push_back(std::make_unique<MailBox>());
  boxes_.push_back(std::make_unique<MailBox>());
}

int MailBoxTable::CreateMailBox() {
  boxes_.push_back(NewAccount());
  return BoxCount() - 1;
}

// Returns the index of the box before the deleted one, or -1 if index is no account. Later
// accounts move down by one, so indexes held elsewhere must be renewed, and pointers to the
// deleted box become invalid.
int MailBoxTable::DeleteMailBox(int index) {
  if (index < kFirstAccount || index >= BoxCount()) return -1;
  boxes_.erase(boxes_.begin() + index);
  return index - 1;
}

// Only the owning pointers are swapped: a MailBox keeps its address while its index changes. With
// three boxes there is a single account and nothing to swap it with.
bool MailBoxTable::MoveMailBoxUp(int index) {
  if (index <= kFirstAccount || index >= BoxCount() || BoxCount() <= 3) return false;
  std::swap(boxes_[static_cast<std::size_t>(index)], boxes_[static_cast<std::size_t>(index - 1)]);
  return true;
}

bool MailBoxTable::MoveMailBoxDown(int index) {
  if (index < kFirstAccount || index >= BoxCount() - 1 || BoxCount() <= 3) return false;
  std::swap(boxes_[static_cast<std::size_t>(index)], boxes_[static_cast<std::size_t>(index + 1)]);
  return true;
}

// The local boxes are searched too, and the first of several equal names wins. A null text or a
// null name matches nothing.
int MailBoxTable::FindMailBoxByName(const OptW& text) const {
  if (!text) return -1;
  for (int i = 0; i < BoxCount(); ++i) {
    const OptW& name = boxes_[static_cast<std::size_t>(i)]->Name;
    if (name && EqualFolded(*name, *text)) return i;
  }
  return -1;
}

// With all false, an unopened item counts only if its New is 1.
bool MailBoxTable::MailBoxHasUnread(int index, bool all) const {
  if (index < 0 || index >= BoxCount()) return false;
  const MailBox& box = (*this)[index];
  for (int i = box.ItemCnt() - 1; i >= 0; --i) {
    const MailItem* item = box.Items[static_cast<std::size_t>(i)].get();
    if (item != nullptr && item->Status == kStateUnopened && (all || item->New == 1)) return true;
  }
  return false;
}

// from is included and limit is not. A search that starts at a local box gives -1 at once, but a
// negative from begins at index 0.
int MailBoxTable::NextMailBoxWithUnread(int from, int limit) const {
  if (from == kSaveBox || from == kSendBox) return -1;
  limit = std::min(limit, BoxCount());
  for (int i = std::max(from, 0); i < limit; ++i)
    if (MailBoxHasUnread(i, true)) return i;
  return -1;
}

void InvalidateThreadOrder(MailBox& box) { box.ThreadOrderCurrent = false; }

bool ItemIsInBox(const MailBox& box, const MailItem* item) {
  if (item == nullptr) return false;
  for (const ItemPtr& slot : box.Items)
    if (slot.get() == item) return true;
  return false;
}

void ReserveItems(MailBox& box, int n) {
  if (n > box.ItemCnt()) box.Items.reserve(static_cast<std::size_t>(n));
}

void AppendItem(MailBox& box, ItemPtr item) {
  box.Items.push_back(std::move(item));
  InvalidateThreadOrder(box);
}

// Copies every member, then resets those tied to the original's place, server identity or open
// editor. Mark is set back to Status, so a pending download, delete or send mark is not carried
// over.
ItemPtr CopyItem(const MailItem& source) {
  auto copy = std::make_shared<MailItem>(source);
  copy->Mark = copy->Status;
  copy->New = 0;
  copy->No = 0;
  copy->Uidl.reset();
  // The compose window and the editor belong to the original only.
  copy->EditWnd = nullptr;
  copy->EditProcess = 0;
  return copy;
}

// The account name is filled in only if the source had none. With reset the copy also loses its
// state, date and Message-ID.
ItemPtr AppendItemCopy(MailBox& box, const MailItem& source, const OptW& accountName, bool reset) {
  ItemPtr copy = CopyItem(source);
  if (!copy->MailBoxName && accountName) copy->MailBoxName = accountName;
  if (reset) {
    copy->Mark = 0;
    copy->Status = 0;
    copy->Date.reset();
    copy->MessageId.reset();
  }
  AppendItem(box, copy);
  return copy;
}

// Closes the gaps FreeItems leaves; positions behind a gap change, so indexes taken earlier no
// longer fit.
void CompactItems(MailBox& box) {
  box.Items.erase(std::remove(box.Items.begin(), box.Items.end(), nullptr), box.Items.end());
  InvalidateThreadOrder(box);
}

// Empties slots without removing them, so other indexes stay valid until CompactItems. An item
// lives on while someone else holds it. With first -2 and n 5 the end is 3, and slots 0 to 2 are
// emptied; n of 0 or less frees nothing.
void FreeItems(MailBox& box, int first, int n) {
  int begin = std::max(first, 0);
  // 64-bit, so a run that reaches past INT_MAX still ends at the list's end.
  const long long end = std::min<long long>(box.ItemCnt(), n > 0 ? static_cast<long long>(first) + n : first);
  for (long long i = begin; i < end; ++i) box.Items[static_cast<std::size_t>(i)].reset();
  InvalidateThreadOrder(box);
}

int FindItemByNo(const MailBox& box, int no) {
  for (int i = 0; i < box.ItemCnt(); ++i)
    if (HasItem(box, i) && box.Items[static_cast<std::size_t>(i)]->No == no) return i;
  return -1;
}

int NextMarkedForDownload(const MailBox& box, int after, int* no) {
  return NextWithMark(box, after, kMarkDownload, no);
}

int NextMarkedForDelete(const MailBox& box, int after, int* no) {
  return NextWithMark(box, after, kMarkDelete, no);
}

bool HasItemWithMark(const MailBox& box, int mark) { return NextWithMark(box, -1, mark, nullptr) >= 0; }

int CountItemsWithMark(const MailBox& box, int mark) {
  int n = 0;
  for (const ItemPtr& item : box.Items) n += item && item->Mark == mark;
  return n;
}

// Prefers the next marked item of *account, else takes the first marked one and changes *account
// to its box. With *account 3 and marked items in slot 1 (account 2) and slot 4 (account 3), the
// result is 4; without slot 4 it is 1 and *account becomes 2. *account may come back as -1 with a
// valid index when the item's name matches no box. A null account means any marked item will do.
int NextSendItem(const MailBoxTable& table, const MailBox& sendBox, int after, int* account) {
  int first = -1;
  int firstAccount = -1;
  for (int i = std::max(after + 1, 0); i < sendBox.ItemCnt(); ++i) {
    const MailItem* item = sendBox.Items[static_cast<std::size_t>(i)].get();
    if (item == nullptr || item->Mark != kMarkSend) continue;
    if (account == nullptr) return i;
    int itemAccount = table.FindMailBoxByName(item->MailBoxName);
    if (*account != -1 && itemAccount == *account) return i;
    if (first == -1) {
      first = i;
      firstAccount = itemAccount;
      if (*account == -1) break;
    }
  }
  if (account != nullptr) *account = first == -1 ? -1 : firstAccount;
  return first;
}

int NextSendItemOfBox(const MailBoxTable& table, const MailBox& sendBox, int after, int account) {
  // An item whose name matches no box also yields -1, so without this check it would pass as
  // belonging to the account.
  if (account == -1) return -1;
  for (int i = std::max(after + 1, 0); i < sendBox.ItemCnt(); ++i) {
    const MailItem* item = sendBox.Items[static_cast<std::size_t>(i)].get();
    if (item != nullptr && item->Mark == kMarkSend &&
        table.FindMailBoxByName(item->MailBoxName) == account)
      return i;
  }
  return -1;
}

int FindItemByMessageId(const MailBox& box, const OptW& text, int before) {
  // An empty identity names no message: matching it would thread unrelated
  // mail together and let a copy to SaveBox replace an unrelated item.
  if (!text || text->empty()) return -1;
  // Runs backwards from the slot in front of before, so of several equal identities the nearest
  // earlier one is found.
  for (int i = std::min(before, box.ItemCnt()) - 1; i >= 0; --i) {
    const MailItem* item = box.Items[static_cast<std::size_t>(i)].get();
    if (item != nullptr && item->MessageId && *item->MessageId == *text) return i;
  }
  return -1;
}

bool IsMultipartItem(const MailItem& item) {
  // A non-empty Attach is enough, whatever the content type says.
  if (item.Attach && !item.Attach->empty()) return true;
  return item.ContentType && StrEqualNoCaseN(*item.ContentType, u"multipart", 9);
}

}  // namespace derur

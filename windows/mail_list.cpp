#include <windows/mail_list.h>

#include <algorithm>
#include <numeric>
#include <string_view>

#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

constexpr std::size_t kCellLimit = 256;  // 255 units, as the list copies them

bool HasBody(const MailItem& item) { return item.Body.has_value(); }

WView TextOf(const CompactOptW& text) { return text.view(); }

// Texts compare without regard to case: ASCII and full-width Latin letters.
char16_t Folded(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 0x20);
  if (c >= 0xFF21 && c <= 0xFF3A) return static_cast<char16_t>(c + 0x20);
  return c;
}

// The first four folded units, so most comparisons of a sort are one of
// integers; an end counts as 0, below every unit, as a shorter text sorts.
std::uint64_t PackedPrefix(WView text) {
  std::uint64_t key = 0;
  for (std::size_t i = 0; i < 4; ++i) key = key << 16 | (i < text.size() ? Folded(text[i]) : 0);
  return key;
}

// Date keys compare as text, and every date gives twelve digits. A number n
// takes the place 2n + 2; a key that is no date takes the odd place between
// the numbers it sorts between, so only two such keys side by side need
// their texts compared.
std::uint64_t DatePlace(std::string_view key) {
  std::uint64_t prefix = 0;
  std::size_t i = 0;
  while (i < key.size() && i < 12 && key[i] >= '0' && key[i] <= '9') prefix = prefix * 10 + static_cast<unsigned>(key[i++] - '0');
  if (i == 12) return key.size() == 12 ? 2 * prefix + 2 : 2 * prefix + 3;
  std::uint64_t scale = 1;
  for (std::size_t d = i; d < 12; ++d) scale *= 10;
  const std::uint64_t low = prefix * scale, high = low + scale - 1;
  // Text compares bytes as unsigned: past '9' sorts after every number with
  // this prefix, anything else (or the end) before them.
  const bool after = i < key.size() && static_cast<unsigned char>(key[i]) > '9';
  return after ? 2 * high + 3 : 2 * low + 1;
}

// Signed keys as unsigned ones of the same order.
std::uint64_t Unsigned(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }

// Items and their texts lie all over the heap; a loop over rows asks for
// them a few rows ahead, so it does not wait for each in turn.
constexpr std::size_t kAhead = 8;

void PrefetchItem(const ItemPtr& item) {
  // The shared count sits just before the item.
  __builtin_prefetch(reinterpret_cast<const char*>(item.get()) - 16);
  __builtin_prefetch(reinterpret_cast<const char*>(item.get()) + 48);
}

std::size_t HashOf(const MailItem* item) {
  const std::uint64_t h = (static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(item)) >> 4) *
                          0x9E3779B97F4A7C15ull;
  return static_cast<std::size_t>(h >> 24);
}

WStr Decimal(long long n) {
  std::string digits = std::to_string(n);
  return WStr(digits.begin(), digits.end());
}

template <typename T>
int ThreeWay(const T& a, const T& b) {
  return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int IconOrder(const MailItem& item) {
  switch (item.Mark) {
    case kStateHeaderOnly: return 10;
    case kStateUnopened: return item.Download == 1 ? 1 : 2;
    case kStateOpened: return item.Download == 1 ? 3 : 4;
    case kMarkDownload: return 7;
    case kMarkDelete: return 8;
    case kStateSent: return 5;
    case kMarkSend: return 9;
    case kStateSendFailed: return 6;
    default: return 0;
  }
}

WStr ThreadIndentedSubject(int indent, const WStr& subject) {
  WStr text;
  if (indent > 0) {
    constexpr int kMaxIndent = static_cast<int>((kCellLimit - 1) / 4);
    if (indent > kMaxIndent) indent = kMaxIndent;
    if (indent >= 2) text.assign(static_cast<std::size_t>((indent - 1) * 4 - 1), u' ');
    text += u"  + ";
  }
  text += subject;
  return CopyMax(text, kCellLimit);
}

MailList::MailList(AppSettings& settings, DateCodec& dates) : settings_(&settings), dates_(dates) {}

// ASCII texts (dates and sizes nearly always are) narrowed without a heap
// copy; anything else through the code page.
std::string_view Narrow(WView text, char (&buffer)[64], std::string& other) {
  if (text.size() <= sizeof buffer && std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x80; })) {
    std::copy(text.begin(), text.end(), buffer);
    return std::string_view(buffer, text.size());
  }
  other = SystemCodePage::ToNarrow(text);
  return other;
}

// Keys are made by the first sort that needs them, so a fill reads no more
// of an item than its counts need.
void MailList::FillKeys(Row& row) {
  const MailItem& item = *row.item;
  row.dateKey = 0;
  if (!textDates_.empty()) textDates_.erase(&item);
  row.isNew = item.New == 1;
  row.unopened = item.Status == kStateUnopened;
}

void MailList::MakeDateKey(Row& row) {
  const MailItem& item = *row.item;
  char buffer[64];
  std::string other, shown;
  std::string_view date = Narrow(TextOf(item.Date), buffer, other);
  if (kind_ == BoxKind::SendBox) {
    dates_.FormatDateForDisplay(date, shown);
    date = shown;
  }
  std::string dateKey;
  dates_.DateSortKey(date, dateKey);
  row.dateKey = DatePlace(dateKey);
  if (row.dateKey & 1) textDates_[&item] = std::move(dateKey);
}

void MailList::Count(const Row& row, int sign) {
  if (row.isNew) newCount_ += sign;
  if (row.unopened) unopenedCount_ += sign;
}

int MailList::IndexFind(const MailItem* item) const {
  if (index_.empty() || !item) return -1;
  const std::size_t mask = index_.size() - 1;
  for (std::size_t at = HashOf(item) & mask;; at = (at + 1) & mask) {
    const int row = index_[at];
    if (row == kEmptyEntry) return -1;
    if (row >= 0 && rows_[static_cast<std::size_t>(row)].item.get() == item) return static_cast<int>(at);
  }
}

int MailList::RowOf(const MailItem* item) const {
  const int slot = IndexFind(item);
  return slot < 0 ? -1 : index_[static_cast<std::size_t>(slot)];
}

void MailList::IndexAdd(Row& row, int r) {
  // At most three quarters full, so every probe meets an empty entry.
  if ((indexUsed_ + 1) * 4 > index_.size() * 3) {
    RebuildIndex();
    return;
  }
  const std::size_t mask = index_.size() - 1;
  std::size_t at = HashOf(row.item.get()) & mask;
  while (index_[at] >= 0) at = (at + 1) & mask;
  if (index_[at] == kEmptyEntry) ++indexUsed_;
  index_[at] = r;
  row.slot = static_cast<std::uint32_t>(at);
}

// Every row of rows_ with an item, in a table of twice their count or more.
void MailList::RebuildIndex() {
  std::size_t size = 16;
  while (size < rows_.size() * 2) size <<= 1;
  index_.assign(size, kEmptyEntry);
  indexUsed_ = 0;
  const std::size_t mask = size - 1;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    Row& row = rows_[r];
    if (!row.item) continue;
    std::size_t at = HashOf(row.item.get()) & mask;
    while (index_[at] != kEmptyEntry) at = (at + 1) & mask;
    index_[at] = static_cast<int>(r);
    row.slot = static_cast<std::uint32_t>(at);
    ++indexUsed_;
  }
}

void MailList::ReindexFrom(int first) {
  for (std::size_t r = static_cast<std::size_t>(first); r < rows_.size(); ++r)
    if (rows_[r].item) index_[rows_[r].slot] = static_cast<int>(r);
}

void MailList::DropRows() {
  rows_.clear();
  selected_.clear();
  index_.clear();
  indexUsed_ = 0;
  textDates_.clear();
  selectedCount_ = 0;
  focus_ = -1;
  newCount_ = unopenedCount_ = 0;
  tombstones_ = 0;
}

void MailList::Changed() {
  if (!Drawing()) {
    dirty_ = true;
    return;
  }
  if (observer_) observer_->Reset();
}

void MailList::SelectionMoved() {
  if (selectionBatch_ > 0) {
    selectionMoved_ = true;
    return;
  }
  if (Drawing() && observer_) observer_->SelectionChanged();
}

void MailList::BeginSelectionChange() { ++selectionBatch_; }

void MailList::EndSelectionChange() {
  if (selectionBatch_ == 0 || --selectionBatch_ > 0 || !selectionMoved_) return;
  selectionMoved_ = false;
  SelectionMoved();
}

void MailList::Show(MailBox* box, int boxIndex, BoxKind kind) {
  box_ = box;
  boxIndex_ = boxIndex;
  kind_ = kind;
  sortKey_ = kSortNo;
  DropRows();
  if (box) {
    rows_.reserve(box->Items.size());
    const std::size_t count = box->Items.size();
    for (std::size_t i = 0; i < count; ++i) {
      if (i + kAhead < count && box->Items[i + kAhead]) PrefetchItem(box->Items[i + kAhead]);
      const ItemPtr& item = box->Items[i];
      if (!item) continue;
      Row row;
      row.item = item;
      FillKeys(row);
      Count(row, +1);
      rows_.push_back(std::move(row));
    }
    selected_.assign(rows_.size(), 0);
    RebuildIndex();
    if (settings_->LvThreadView == 1) {
      BuildThreadOrder(*box);
      Sort(kSortThread);
    } else if (settings_->LvAutoSort == 2 || (settings_->LvAutoSort == 1 && kind == BoxKind::SaveBox)) {
      // The key of the sort becomes SortKey, so the next header click
      // continues from it instead of starting the wrong way round.
      sortKey_ = settings_->LvSortItem;
      Sort(sortKey_);
    }
  }
  if (observer_ && Drawing()) observer_->Reset();
  if (rows_.empty()) return;
  if (observer_ && Drawing()) observer_->ScrollTo(RowCount() - 1);
  InitialSelection();
}

void MailList::InitialSelection() {
  int chosen = -1;
  int unopened = kind_ == BoxKind::Account ? FirstUnopenedRow(0) : -1;
  if (unopened >= 0) {
    chosen = unopened;
    if (observer_ && Drawing() && unopened > 0) observer_->ScrollTo(unopened - 1);
  } else if (settings_->LvDefSelectPos == 1) {
    chosen = RowCount() - 1;
  } else if (settings_->LvDefSelectPos == 0) {
    chosen = 0;
  }
  if (chosen < 0) return;
  SelectOnly(chosen);
  if (observer_ && Drawing()) observer_->ScrollTo(chosen);
}

void MailList::Clear() {
  box_ = nullptr;
  boxIndex_ = -1;
  DeleteAllRows();
}

WStr MailList::CellText(int row, int column) const {
  const MailItem& item = *rows_[static_cast<std::size_t>(row)].item;
  switch (column) {
    case kColSubject: {
      const WStr subject(IsEmpty(item.Subject) ? WView(u"(no subject)") : *item.Subject);
      if (settings_->LvThreadView == 1 && item.Indent > 0) return ThreadIndentedSubject(item.Indent, subject);
      return CopyMax(subject, kCellLimit);
    }
    case kColSender: return CopyMax(TextOf(kind_ == BoxKind::SendBox ? item.To : item.From), kCellLimit);
    case kColDate: return CopyMax(TextOf(item.Date), kCellLimit);
    case kColSize: return CopyMax(TextOf(item.Size), kCellLimit);
  }
  return {};
}

RowLook MailList::Look(int row) const {
  const MailItem& item = *rows_[static_cast<std::size_t>(row)].item;
  RowLook look;
  look.image = item.Mark;
  look.newOverlay = item.New == 1;
  look.attachment = item.Multipart == 1;
  look.cut = kind_ != BoxKind::SendBox && item.Download == 0 && item.Mark != kMarkDownload &&
             item.Mark != kMarkDelete;
  return look;
}

WStr MailList::ColumnTitle(int column) const {
  switch (column) {
    case kColSubject: return u"件名";
    case kColSender: return kind_ == BoxKind::SendBox ? u"受取人" : u"差出人";
    case kColDate: return u"日付";
    case kColSize: return u"ｻｲｽﾞ";
  }
  return {};
}

const CompactOptW& MailList::TextKey(int key, const MailItem& item) const {
  return key == kSortSubject ? item.Subject : kind_ == BoxKind::SendBox ? item.To : item.From;
}

int MailList::CompareTies(int key, const Row& a, const Row& b) const {
  if (key == kSortDate && (a.dateKey & 1)) return textDates_.at(a.item.get()).compare(textDates_.at(b.item.get()));
  return 0;
}

namespace {

struct TextEntry {
  std::uint64_t key;  // four units from depth on
  const char16_t* text;
  std::uint32_t size;
  std::uint32_t row;
};

std::uint64_t PackedAt(const TextEntry& e, std::size_t depth) {
  return depth < e.size ? PackedPrefix(WView(e.text + depth, e.size - depth)) : 0;
}

// Folded texts in order four units at a time: a run that shares its four
// units is ordered by the next four, so a prefix many subjects share is read
// once per text instead of at every comparison. Equal texts keep their rows'
// order.
void SortTexts(TextEntry* first, TextEntry* last, std::size_t depth, bool down) {
  bool uniform = true;
  for (TextEntry* e = first + 1; e < last && uniform; ++e) uniform = e->key == first->key;
  if (!uniform)
    std::sort(first, last, [down](const TextEntry& a, const TextEntry& b) { return down ? a.key > b.key : a.key < b.key; });
  for (TextEntry* run = first; run != last;) {
    TextEntry* end = run + 1;
    while (end != last && end->key == run->key) ++end;
    if (end - run > 1) {
      bool longer = false;
      for (TextEntry* e = run; e != end && !longer; ++e) longer = e->size > depth + 4;
      if (longer) {
        for (TextEntry* e = run; e != end; ++e) e->key = PackedAt(*e, depth + 4);
        SortTexts(run, end, depth + 4, down);
      } else {
        // Equal but for units of 0 at their ends: the shorter comes first.
        std::sort(run, end, [down](const TextEntry& a, const TextEntry& b) {
          if (a.size != b.size) return down ? a.size > b.size : a.size < b.size;
          return a.row < b.row;
        });
      }
    }
    run = end;
  }
}

}  // namespace

void MailList::Sort(int key) {
  Compact();
  const int k = key < 0 ? -key : key;
  const bool down = key < 0;
  std::vector<std::uint32_t> order(rows_.size());
  if (k == kSortSubject || k == kSortSender) {
    std::vector<TextEntry> texts(rows_.size());
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (r + 2 * kAhead < rows_.size()) __builtin_prefetch(&TextKey(k, *rows_[r + 2 * kAhead].item));
      if (r + kAhead < rows_.size()) __builtin_prefetch(TextKey(k, *rows_[r + kAhead].item).block());
      const MailItem& item = *rows_[r].item;
      WView text = TextOf(TextKey(k, item));
      texts[r] = {PackedPrefix(text), text.data(), static_cast<std::uint32_t>(text.size()), static_cast<std::uint32_t>(r)};
    }
    if (!texts.empty()) SortTexts(texts.data(), texts.data() + texts.size(), 0, down);
    for (std::size_t i = 0; i < texts.size(); ++i) order[i] = texts[i].row;
  } else {
    struct Entry {
      std::uint64_t key;
      std::uint32_t row;
    };
    std::vector<Entry> entries(rows_.size());
    char buffer[64];
    std::string other;
    for (std::size_t r = 0; r < rows_.size(); ++r) {
      if (k == kSortDate) {
        if (r + 2 * kAhead < rows_.size() && rows_[r + 2 * kAhead].dateKey == 0)
          __builtin_prefetch(&rows_[r + 2 * kAhead].item->Date);
        if (r + kAhead < rows_.size() && rows_[r + kAhead].dateKey == 0)
          __builtin_prefetch(rows_[r + kAhead].item->Date.block());
      } else if (k == kSortSize) {
        if (r + 2 * kAhead < rows_.size()) __builtin_prefetch(&rows_[r + 2 * kAhead].item->Size);
        if (r + kAhead < rows_.size()) __builtin_prefetch(rows_[r + kAhead].item->Size.block());
      } else if (r + kAhead < rows_.size()) {
        PrefetchItem(rows_[r + kAhead].item);
      }
      Row& row = rows_[r];
      const MailItem& item = *row.item;
      std::uint64_t packed = 0;
      switch (k) {
        case kSortDate:
          if (row.dateKey == 0) MakeDateKey(row);
          packed = row.dateKey;
          break;
        case kSortSize: packed = Unsigned(ParseInt(Narrow(TextOf(item.Size), buffer, other))); break;
        case kSortNo: packed = Unsigned(item.No); break;
        case kSortIcon: packed = Unsigned(IconOrder(item)); break;
        case kSortThread: packed = Unsigned(item.ThreadOrder); break;
      }
      entries[r] = {packed, static_cast<std::uint32_t>(r)};
    }
    // The thread order (and often the number) is a position from 0 for
    // every row: then each row goes straight to its place.
    const std::uint64_t zero = Unsigned(0), n = rows_.size();
    std::vector<char> taken;
    bool positions = k == kSortThread || k == kSortNo;
    if (positions) {
      taken.assign(rows_.size(), 0);
      for (const Entry& e : entries) {
        if (e.key < zero || e.key - zero >= n || taken[e.key - zero]) {
          positions = false;
          break;
        }
        taken[e.key - zero] = 1;
      }
    }
    if (positions) {
      for (const Entry& e : entries) order[down ? n - 1 - (e.key - zero) : e.key - zero] = e.row;
    } else {
      // Three-way, and stable: equal rows keep the order they had.
      std::sort(entries.begin(), entries.end(), [&](const Entry& a, const Entry& b) {
        if (a.key != b.key) return down ? a.key > b.key : a.key < b.key;
        if (k == kSortDate && (a.key & 1)) {
          const int d = CompareTies(k, rows_[a.row], rows_[b.row]);
          if (d != 0) return down ? d > 0 : d < 0;
        }
        return a.row < b.row;
      });
      for (std::size_t i = 0; i < entries.size(); ++i) order[i] = entries[i].row;
    }
  }
  std::vector<Row> rows;
  std::vector<char> selected;
  rows.reserve(rows_.size());
  selected.reserve(rows_.size());
  int focus = -1;
  for (std::uint32_t oldRow : order) {
    if (static_cast<int>(oldRow) == focus_) focus = static_cast<int>(rows.size());
    rows.push_back(std::move(rows_[oldRow]));
    selected.push_back(selected_[oldRow]);
  }
  rows_ = std::move(rows);
  selected_ = std::move(selected);
  focus_ = focus;
  ReindexFrom(0);
  Changed();
}

void MailList::SortByColumn(int column) {
  settings_->LvThreadView = 0;
  int key = column + 1;
  sortKey_ = (sortKey_ == key || sortKey_ == -key) ? -sortKey_ : key;
  Sort(sortKey_);
  if (observer_ && Drawing() && focus_ >= 0) observer_->ScrollTo(focus_);
  if (kind_ == BoxKind::SaveBox || settings_->LvAutoSort == 2) settings_->LvSortItem = sortKey_;
}

void MailList::SortByIcon() {
  settings_->LvThreadView = 0;
  sortKey_ = (sortKey_ == kSortIcon || sortKey_ == -kSortIcon) ? -sortKey_ : kSortIcon;
  Sort(sortKey_);
  if (observer_ && Drawing() && focus_ >= 0) observer_->ScrollTo(focus_);
  if (kind_ == BoxKind::SaveBox || settings_->LvAutoSort == 2) settings_->LvSortItem = sortKey_;
}

bool MailList::ToggleThreadView() {
  if (settings_->LvThreadView == 1) {
    settings_->LvThreadView = 0;
    Sort(sortKey_);
  } else {
    settings_->LvThreadView = 1;
    if (box_) BuildThreadOrder(*box_);
    Sort(kSortThread);
  }
  if (observer_ && Drawing() && focus_ >= 0) observer_->ScrollTo(focus_);
  return settings_->LvThreadView == 1;
}

void MailList::ResortAfterSession() {
  if (settings_->LvThreadView == 1) {
    if (box_) BuildThreadOrder(*box_);
    Sort(kSortThread);
  } else if (settings_->LvAutoSort == 2) {
    Sort(settings_->LvSortItem);
  }
  int unopened = FirstUnopenedRow(0);
  if (unopened >= 0) SelectOnly(unopened);
  if (observer_ && Drawing() && focus_ >= 0) observer_->ScrollTo(focus_);
}

std::vector<ItemPtr> MailList::SelectedItems() const {
  std::vector<ItemPtr> items;
  items.reserve(static_cast<std::size_t>(selectedCount_));
  for (std::size_t r = 0; r < rows_.size(); ++r)
    if (selected_[r]) items.push_back(rows_[r].item);
  return items;
}

void MailList::SelectOnly(int row) {
  std::fill(selected_.begin(), selected_.end(), 0);
  selectedCount_ = 0;
  if (row >= 0 && row < RowCount()) {
    selected_[static_cast<std::size_t>(row)] = 1;
    selectedCount_ = 1;
    focus_ = row;
  }
  SelectionMoved();
}

void MailList::SetSelected(int row, bool on) {
  if (row < 0 || row >= RowCount()) return;
  char& flag = selected_[static_cast<std::size_t>(row)];
  if ((flag != 0) == on) return;
  flag = on ? 1 : 0;
  selectedCount_ += on ? 1 : -1;
  SelectionMoved();
}

void MailList::ToggleSelected(int row) {
  if (row < 0 || row >= RowCount()) return;
  SetSelected(row, !IsSelected(row));
  SetFocus(row);
}

void MailList::SelectAll() {
  std::fill(selected_.begin(), selected_.end(), 1);
  selectedCount_ = RowCount();
  SelectionMoved();
}

void MailList::SetFocus(int row) {
  if (row < -1 || row >= RowCount() || row == focus_) return;
  focus_ = row;
  SelectionMoved();
}

int MailList::NextRowMarkedForDelete(int after) const {
  for (int r = after + 1; r < RowCount(); ++r)
    if (ItemOfRow(r)->Mark == kMarkDelete) return r;
  return -1;
}

int MailList::NextRowWithBody(int after) const {
  for (int r = after + 1; r < RowCount(); ++r)
    if (HasBody(*ItemOfRow(r))) return r;
  return -1;
}

int MailList::PreviousRowWithBody(int before) const {
  for (int r = std::min(before, RowCount()) - 1; r >= 0; --r)
    if (HasBody(*ItemOfRow(r))) return r;
  return -1;
}

int MailList::FirstUnopenedRow(int from) const {
  for (int r = std::max(from, 0); r < RowCount(); ++r) {
    const MailItem& item = *ItemOfRow(r);
    if (HasBody(item) && item.Status == kStateUnopened) return r;
  }
  return -1;
}

int MailList::FirstNewRow() const {
  if (!box_) return -1;
  for (const ItemPtr& item : box_->Items)
    if (item && item->New == 1) return RowOf(item.get());
  return -1;
}

void MailList::Compact() {
  if (tombstones_ == 0) return;
  std::size_t out = 0;
  int focus = -1;
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    if (!rows_[r].item) continue;
    if (static_cast<int>(r) == focus_) focus = static_cast<int>(out);
    if (out != r) {
      rows_[out] = std::move(rows_[r]);
      selected_[out] = selected_[r];
    }
    ++out;
  }
  rows_.resize(out);
  selected_.resize(out);
  focus_ = focus;
  tombstones_ = 0;
  if (rows_.size() * 8 < index_.size()) RebuildIndex();
  else ReindexFrom(0);
}

void MailList::RemoveRows(const std::vector<ItemPtr>& items) {
  SuspendDrawing();
  for (const ItemPtr& item : items) RemoveRow(item);
  ResumeDrawing();
}

WStr MailList::CountText() const {
  if (kind_ == BoxKind::Account && box_)
    return u"表示 " + Decimal(RowCount()) + u"/ ｻｰﾊﾞ " + Decimal(box_->MailCnt);
  return u"表示 " + Decimal(RowCount()) + u" 件";
}

WStr MailList::NewUnopenedText() const {
  if (kind_ != BoxKind::Account) return {};
  return u"新着 " + Decimal(newCount_) + u", 未開封 " + Decimal(unopenedCount_);
}

void MailList::SuspendDrawing() { ++suspended_; }

void MailList::ResumeDrawing() {
  if (suspended_ == 0 || --suspended_ > 0) return;
  Compact();
  if (dirty_) {
    dirty_ = false;
    if (observer_) {
      observer_->Reset();
      observer_->SelectionChanged();
    }
  }
}

void MailList::ExpectRows(int n) {
  if (n > 0) {
    rows_.reserve(static_cast<std::size_t>(n));
    selected_.reserve(static_cast<std::size_t>(n));
  }
}

void MailList::DeleteAllRows() {
  DropRows();
  Changed();
}

void MailList::RemoveRow(const ItemPtr& item) {
  const int slot = IndexFind(item.get());
  if (slot < 0) return;
  const int row = index_[static_cast<std::size_t>(slot)];
  index_[static_cast<std::size_t>(slot)] = kGoneEntry;
  if (!textDates_.empty()) textDates_.erase(item.get());
  Row& gone = rows_[static_cast<std::size_t>(row)];
  Count(gone, -1);
  if (selected_[static_cast<std::size_t>(row)]) --selectedCount_;
  selected_[static_cast<std::size_t>(row)] = 0;
  if (!Drawing()) {
    // Compacted once at the resume, so a batch costs one pass.
    gone.item.reset();
    ++tombstones_;
    if (focus_ == row) focus_ = -1;
    dirty_ = true;
    return;
  }
  rows_.erase(rows_.begin() + row);
  selected_.erase(selected_.begin() + row);
  if (focus_ == row) focus_ = -1;
  else if (focus_ > row) --focus_;
  ReindexFrom(row);
  if (observer_) {
    observer_->RowRemoved(row);
    observer_->SelectionChanged();
  }
}

void MailList::AppendRow(const ItemPtr& item, bool select) {
  if (!item || RowOf(item.get()) >= 0) return;
  Row row;
  row.item = item;
  FillKeys(row);
  Count(row, +1);
  rows_.push_back(std::move(row));
  selected_.push_back(0);
  const int r = RowCount() - 1;
  IndexAdd(rows_.back(), r);
  if (Drawing() && observer_) observer_->RowInserted(r);
  else dirty_ = true;
  if (select) {
    // The new-mail overlay has just left the other rows.
    RedrawAllRows();
    SelectOnly(r);
  }
}

void MailList::RedrawAllRows() {
  newCount_ = unopenedCount_ = 0;
  for (Row& row : rows_) {
    if (!row.item) continue;
    FillKeys(row);
    Count(row, +1);
  }
  if (Drawing() && observer_) observer_->AllRowsChanged();
  else dirty_ = true;
}

void MailList::RedrawRow(const ItemPtr& item) {
  const int r = item ? RowOf(item.get()) : -1;
  if (r < 0) return;
  Row& row = rows_[static_cast<std::size_t>(r)];
  Count(row, -1);
  FillKeys(row);
  Count(row, +1);
  if (Drawing() && observer_) observer_->RowChanged(r);
  else dirty_ = true;
}

void MailList::ScrollToRow(const ItemPtr& item) {
  const int r = item ? RowOf(item.get()) : -1;
  if (r >= 0 && Drawing() && observer_) observer_->ScrollTo(r);
}

void MailList::ScrollDownOneLine() {
  if (Drawing() && observer_) observer_->ScrollDownOneLine();
}

}  // namespace derur

#include <windows/mail_list.h>

#include <algorithm>
#include <numeric>

#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

constexpr std::size_t kCellLimit = 256;  // 255 units, as the list copies them

bool HasBody(const MailItem& item) { return item.Body.has_value(); }

WView TextOf(const CompactOptW& text) { return text.view(); }

// Keys compare without regard to case: ASCII and full-width Latin letters.
WStr FoldedKey(const CompactOptW& text) {
  WStr key(TextOf(text));
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 0x20);
    else if (c >= 0xFF21 && c <= 0xFF3A) c = static_cast<char16_t>(c + 0x20);
  }
  return key;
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

void MailList::FillKeys(Row& row) {
  const MailItem& item = *row.item;
  row.subjectKey = FoldedKey(item.Subject);
  row.senderKey = FoldedKey(kind_ == BoxKind::SendBox ? item.To : item.From);
  std::string date = SystemCodePage::ToNarrow(TextOf(item.Date));
  if (kind_ == BoxKind::SendBox) {
    std::string shown;
    dates_.FormatDateForDisplay(date, shown);
    date = std::move(shown);
  }
  dates_.DateSortKey(date, row.dateKey);
  row.size = ParseInt(SystemCodePage::ToNarrow(TextOf(item.Size)));
  row.isNew = item.New == 1;
  row.unopened = item.Status == kStateUnopened;
}

void MailList::Count(const Row& row, int sign) {
  if (row.isNew) newCount_ += sign;
  if (row.unopened) unopenedCount_ += sign;
}

int MailList::RowOf(const MailItem* item) const {
  auto found = rowOf_.find(item);
  return found == rowOf_.end() ? -1 : found->second;
}

void MailList::ReindexFrom(int first) {
  for (int r = first; r < RowCount(); ++r) rowOf_[rows_[static_cast<std::size_t>(r)].item.get()] = r;
}

void MailList::Changed() {
  if (!Drawing()) {
    dirty_ = true;
    return;
  }
  if (observer_) observer_->Reset();
}

void MailList::SelectionMoved() {
  if (Drawing() && observer_) observer_->SelectionChanged();
}

void MailList::Show(MailBox* box, int boxIndex, BoxKind kind) {
  box_ = box;
  boxIndex_ = boxIndex;
  kind_ = kind;
  sortKey_ = kSortNo;
  rows_.clear();
  selected_.clear();
  rowOf_.clear();
  selectedCount_ = 0;
  focus_ = -1;
  newCount_ = unopenedCount_ = 0;
  tombstones_ = 0;
  if (box) {
    rows_.reserve(box->Items.size());
    rowOf_.reserve(box->Items.size());
    for (const ItemPtr& item : box->Items) {
      if (!item) continue;
      Row row;
      row.item = item;
      FillKeys(row);
      Count(row, +1);
      rowOf_[item.get()] = RowCount();
      rows_.push_back(std::move(row));
    }
    selected_.assign(rows_.size(), 0);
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

void MailList::Sort(int key) {
  const int k = key < 0 ? -key : key;
  auto compare = [k](const Row& a, const Row& b) {
    const MailItem& x = *a.item;
    const MailItem& y = *b.item;
    switch (k) {
      case kSortSubject: return a.subjectKey.compare(b.subjectKey);
      case kSortSender: return a.senderKey.compare(b.senderKey);
      case kSortDate: return a.dateKey.compare(b.dateKey);
      case kSortSize: return ThreeWay(a.size, b.size);
      case kSortNo: return ThreeWay(x.No, y.No);
      case kSortIcon: return ThreeWay(IconOrder(x), IconOrder(y));
      case kSortThread: return ThreeWay(x.ThreadOrder, y.ThreadOrder);
    }
    return 0;
  };
  std::vector<int> order(rows_.size());
  std::iota(order.begin(), order.end(), 0);
  // Three-way and stable: equal rows keep the order they had.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    int d = compare(rows_[static_cast<std::size_t>(a)], rows_[static_cast<std::size_t>(b)]);
    return key < 0 ? d > 0 : d < 0;
  });
  std::vector<Row> rows;
  std::vector<char> selected;
  rows.reserve(rows_.size());
  selected.reserve(rows_.size());
  int focus = -1;
  for (int oldRow : order) {
    if (oldRow == focus_) focus = static_cast<int>(rows.size());
    rows.push_back(std::move(rows_[static_cast<std::size_t>(oldRow)]));
    selected.push_back(selected_[static_cast<std::size_t>(oldRow)]);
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
  ReindexFrom(0);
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
    rowOf_.reserve(static_cast<std::size_t>(n));
  }
}

void MailList::DeleteAllRows() {
  rows_.clear();
  selected_.clear();
  rowOf_.clear();
  selectedCount_ = 0;
  focus_ = -1;
  newCount_ = unopenedCount_ = 0;
  tombstones_ = 0;
  Changed();
}

void MailList::RemoveRow(const ItemPtr& item) {
  auto found = rowOf_.find(item.get());
  if (found == rowOf_.end()) return;
  const int row = found->second;
  rowOf_.erase(found);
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
  rowOf_[item.get()] = RowCount();
  rows_.push_back(std::move(row));
  selected_.push_back(0);
  const int r = RowCount() - 1;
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

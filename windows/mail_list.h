// The mail list of the main window without its widget: which items are rows
// and in what order, the selection and focus, the sort, the thread view,
// what each row shows, and the status-bar counts. The sessions drive it
// through ListRows; the Qt model only reads it.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <mime/date_format.h>
#include <settings/app_settings.h>
#include <store/list_rows.h>
#include <store/mail_box.h>
#include <windows/menu_state.h>

namespace derur {

// Sort keys; a negative SortKey sorts the same key descending.
enum SortKeyId : int {
  kSortSubject = 1,
  kSortSender = 2,
  kSortDate = 3,
  kSortSize = 4,
  kSortNo = 101,
  kSortIcon = 102,
  kSortThread = 103,
};

// Stable column ids: saved widths refer to them.
enum ListColumn : int { kColSubject = 0, kColSender = 1, kColDate = 2, kColSize = 3 };

// What a row looks like.
struct RowLook {
  int image = 0;            // the item's Mark: one picture per state
  bool newOverlay = false;  // New 1
  bool attachment = false;  // Multipart 1
  bool cut = false;         // drawn dimmed: header only and not marked
};

// Told of every change, so a view redraws only what changed. While drawing
// is suspended nothing is told; the resume tells one Reset if anything moved.
class MailListObserver {
 public:
  virtual ~MailListObserver() = default;
  virtual void Reset() = 0;
  virtual void RowInserted(int row) = 0;
  virtual void RowRemoved(int row) = 0;
  virtual void RowChanged(int row) = 0;
  // Every row may look different (their items changed, not their order).
  virtual void AllRowsChanged() = 0;
  virtual void SelectionChanged() = 0;
  virtual void ScrollTo(int row) = 0;
  virtual void ScrollDownOneLine() = 0;
};

class MailList : public ListRows {
 public:
  // settings: LvAutoSort, LvSortItem, LvThreadView and LvDefSelectPos are
  // read at each use, LvSortItem and LvThreadView written by the sorts.
  MailList(AppSettings& settings, DateCodec& dates);
  // The settings loaded after the list was made.
  void UseSettings(AppSettings& settings) { settings_ = &settings; }

  void SetObserver(MailListObserver* observer) { observer_ = observer; }

  // Makes a box the shown one (SortKey 101) and fills the list with it:
  // order, then the initial selection.
  void Show(MailBox* box, int boxIndex, BoxKind kind);
  // Drops every row and the shown box (a box that is going away).
  void Clear();

  MailBox* ShownBox() const { return box_; }
  int ShownIndex() const { return boxIndex_; }
  BoxKind Kind() const { return kind_; }

  int RowCount() const { return static_cast<int>(rows_.size()); }
  const ItemPtr& ItemOfRow(int row) const { return rows_[static_cast<std::size_t>(row)].item; }
  // -1 when the item has no row.
  int RowOf(const MailItem* item) const;

  // Texts of a cell, as the list draws them (at most 255 units).
  WStr CellText(int row, int column) const;
  RowLook Look(int row) const;
  // The header of column 1 follows the shown box.
  WStr ColumnTitle(int column) const;

  // Sorting. SortKey lives while the box stays shown.
  int SortKey() const { return sortKey_; }
  // A header click: thread view off, the same column again reverses.
  void SortByColumn(int column);
  // Sort by icon ("ｱｲｺﾝで並べ替え").
  void SortByIcon();
  // The thread-view toggle; returns the new LvThreadView.
  bool ToggleThreadView();
  // After a session: the thread order again or the automatic sort, then the
  // first unopened row alone selected.
  void ResortAfterSession();

  // Selection and focus.
  int SelectedCount() const { return selectedCount_; }
  bool IsSelected(int row) const { return selected_[static_cast<std::size_t>(row)] != 0; }
  int FocusRow() const { return focus_; }
  // Items of the selected rows, top to bottom.
  std::vector<ItemPtr> SelectedItems() const;
  void SelectOnly(int row);  // and focus it; -1 clears the selection
  void SetSelected(int row, bool on);
  void ToggleSelected(int row);  // select mode: a tap flips one row
  void SelectAll();
  void SetFocus(int row);
  // Selection changes between these are told as one.
  void BeginSelectionChange();
  void EndSelectionChange();

  // Row helpers; -1 when there is none.
  int NextRowMarkedForDelete(int after) const;
  int NextRowWithBody(int after) const;
  int PreviousRowWithBody(int before) const;
  int FirstUnopenedRow(int from) const;
  int FirstNewRow() const;

  // Every row's item may have changed: keys, counts and pictures again.
  void RedrawAllRows();
  // Several rows out at once, in one pass.
  void RemoveRows(const std::vector<ItemPtr>& items);

  // Status bar part 0 ("表示 %d/ ｻｰﾊﾞ %d", "表示 %d 件"), and part 1 when
  // no session exists ("新着 %d, 未開封 %d", empty for the local boxes).
  WStr CountText() const;
  WStr NewUnopenedText() const;
  int NewCount() const { return newCount_; }
  int UnopenedCount() const { return unopenedCount_; }

  // ListRows
  void SuspendDrawing() override;
  void ResumeDrawing() override;
  void ExpectRows(int n) override;
  void DeleteAllRows() override;
  void RemoveRow(const ItemPtr& item) override;
  void AppendRow(const ItemPtr& item, bool select) override;
  void RedrawRow(const ItemPtr& item) override;
  void ScrollToRow(const ItemPtr& item) override;
  void ScrollDownOneLine() override;

 private:
  struct Row {
    ItemPtr item;
    // Keys made once per row (and again after it is redrawn); the texts
    // are compared straight from the item.
    // See DatePlace; 0 until a sort by date needs it; odd: the key's text
    // is in textDates_.
    std::uint64_t dateKey = 0;
    std::uint32_t slot = 0;  // its entry in index_
    bool isNew = false, unopened = false;
  };
  // The item->row index: open addressing on the item's address, each entry
  // a row number. An entry stays where it is while rows move, so a sort
  // only rewrites the numbers.
  static constexpr int kEmptyEntry = -1, kGoneEntry = -2;

  void FillKeys(Row& row);
  void MakeDateKey(Row& row);
  void Count(const Row& row, int sign);
  // Sorts by key (negative: descending), stable; selection and focus follow.
  void Sort(int key);
  // Three-way comparison of two rows that share their packed key.
  int CompareTies(int key, const Row& a, const Row& b) const;
  // The text a subject or sender sort compares.
  const CompactOptW& TextKey(int key, const MailItem& item) const;
  void InitialSelection();
  void ReindexFrom(int first);
  void RebuildIndex();
  void IndexAdd(Row& row, int r);
  int IndexFind(const MailItem* item) const;
  void Compact();
  void Changed();  // Reset now, or at the resume when drawing is suspended
  void SelectionMoved();
  bool Drawing() const { return suspended_ == 0; }
  void DropRows();

  AppSettings* settings_;
  DateCodec& dates_;
  MailListObserver* observer_ = nullptr;
  MailBox* box_ = nullptr;
  int boxIndex_ = -1;
  BoxKind kind_ = BoxKind::Account;
  std::vector<Row> rows_;
  std::vector<char> selected_;
  std::vector<int> index_;
  std::size_t indexUsed_ = 0;  // entries taken, gone ones included
  // Date keys that are no date, by item: rare, so kept aside.
  std::unordered_map<const MailItem*, std::string> textDates_;
  int sortKey_ = kSortNo;
  int selectedCount_ = 0;
  int focus_ = -1;
  int newCount_ = 0, unopenedCount_ = 0;
  int suspended_ = 0;
  int selectionBatch_ = 0;
  bool selectionMoved_ = false;  // inside a batch
  bool dirty_ = false;      // something changed while drawing was suspended
  int tombstones_ = 0;      // rows removed while suspended, compacted at the resume
};

// The subject column text in thread view: indent d as the list shows it.
WStr ThreadIndentedSubject(int indent, const WStr& subject);
// The icon order of an item (sort key 102).
int IconOrder(const MailItem& item);

}  // namespace derur

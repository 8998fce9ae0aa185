// The rows of the shown list as the sessions change them. The list view
// draws each row from its item (new-mail overlay, attachment picture,
// dimmed look), so callers only say which rows changed.
#pragma once

#include <store/mail_item.h>

namespace derur {

class ListRows {
 public:
  virtual ~ListRows() = default;
  // Drawing stops until the matching resume; calls nest.
  virtual void SuspendDrawing() = 0;
  virtual void ResumeDrawing() = 0;
  // About n rows will be there soon.
  virtual void ExpectRows(int n) = 0;
  virtual void DeleteAllRows() = 0;
  virtual void RemoveRow(const ItemPtr& item) = 0;
  // A new row at the end. select: it becomes the only selected row and gets
  // the focus, after the new-mail overlay left every other row.
  virtual void AppendRow(const ItemPtr& item, bool select) = 0;
  virtual void RedrawRow(const ItemPtr& item) = 0;
  virtual void ScrollToRow(const ItemPtr& item) = 0;
  virtual void ScrollDownOneLine() = 0;
};

// For sessions without a list view.
class NoListRows : public ListRows {
 public:
  void SuspendDrawing() override {}
  void ResumeDrawing() override {}
  void ExpectRows(int) override {}
  void DeleteAllRows() override {}
  void RemoveRow(const ItemPtr&) override {}
  void AppendRow(const ItemPtr&, bool) override {}
  void RedrawRow(const ItemPtr&) override {}
  void ScrollToRow(const ItemPtr&) override {}
  void ScrollDownOneLine() override {}
};

}  // namespace derur

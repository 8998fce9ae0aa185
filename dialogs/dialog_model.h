// A dialog or a sheet page as the program decides it: its fields, their
// enable chains and limits, and what OK does. No widget is touched here;
// ui/dialogs draws a model and forwards the user's input through the
// user-action calls below, and tests make the same calls.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <text/strings.h>

namespace derur {

enum class FieldKind {
  Text,       // one line
  Password,   // one line, not shown
  MultiLine,  // several lines (CR LF in text)
  Number,     // unsigned number 0..maxNumber
  Check,      // check box: label is its own text
  Radio,      // radio button: label is its own text; one per group is ticked
  DropList,   // choose one of choices
  EditCombo,  // choices offered, any text may be typed
  List,       // rows of columns
  Button,     // label is its text
  Value,      // read-only text beside its label
  Note,       // a line of plain text (label)
};

// The list keys of the dialogs' list controls.
enum ListCommand : int {
  kListActivate = 32968,   // double-click or Enter on a row
  kListDelete = 32969,     // the Delete key
  kListSelectAll = 32970,  // Ctrl+A
};

// The buttons every dialog has; a model may leave out Cancel.
constexpr int kOkId = 1;
constexpr int kCancelId = 2;

struct Field {
  int id = 0;  // control number: the widget's object name is "ctl_<id>"
  FieldKind kind = FieldKind::Text;
  WStr label;   // shown label and accessible name ("ﾎﾟｰﾄ:", "SSL", ...)
  // The label names the control for a screen reader only: a button before
  // it ("宛先:", which opens the address book) stands where the label would.
  bool labelHidden = false;
  WStr suffix;  // text after the control ("分毎", "秒")

  WStr text;  // Text, Password, MultiLine, EditCombo, Value
  // Most characters a text field takes; 0 for no limit.
  int maxLength = 0;

  std::uint32_t number = 0;  // Number
  std::uint32_t maxNumber = 2147483647u;

  bool checked = false;  // Check, Radio
  int group = 0;         // Radio: buttons of one group exclude each other

  std::vector<WStr> choices;       // DropList, EditCombo
  std::vector<bool> choiceGreyed;  // DropList: entries shown but not choosable
  int index = -1;                  // DropList, EditCombo: chosen entry, -1 none

  std::vector<WStr> columns;  // List: column titles
  std::vector<int> widths;    // List: column widths (pixels at 96 dpi)
  std::vector<std::vector<WStr>> rows;
  std::vector<int> selection;  // List: selected rows, in order
  bool multiSelect = false;    // List: several rows may be selected

  bool enabled = true;
  bool visible = true;

  // Layout hints for the form: consecutive fields with the same box title
  // sit in one frame; sameRow puts a field right of the one before it
  // (a "設定" button beside its check box); indent steps in under the one
  // above (a dependent box).
  WStr box;
  bool sameRow = false;
  int indent = 0;
  // Fields that should grow with the dialog (lists, multi-line texts).
  bool stretch = false;

  int Selected() const { return selection.empty() ? -1 : selection.front(); }
};

class DialogModel {
 public:
  DialogModel(int id, WStr title) : id_(id), title_(std::move(title)) {}
  virtual ~DialogModel() = default;
  DialogModel(const DialogModel&) = delete;
  DialogModel& operator=(const DialogModel&) = delete;

  int Id() const { return id_; }  // template number: object name "dlg_<id>"
  const WStr& Title() const { return title_; }
  void SetTitle(WStr title) { title_ = std::move(title); }
  // The texts of the OK and Cancel buttons; an empty cancel text hides it.
  WStr okText = u"OK";
  WStr cancelText = u"ｷｬﾝｾﾙ";

  std::vector<Field>& Fields() { return fields_; }
  const std::vector<Field>& Fields() const { return fields_; }
  Field& At(int id);  // the field with that id; a missing id is a program error
  const Field& At(int id) const;
  const Field* Find(int id) const;

  // The user's actions. Each changes the field the way the control would
  // and then tells the model, which may change other fields. They do
  // nothing on a disabled or hidden field, as a greyed control takes no input.
  // Single-line text drops CR and LF; every text is cut to maxLength
  // characters (never inside a surrogate pair).
  void Type(int id, WView text);
  void SetNumber(int id, std::uint32_t value);  // kept to 0..maxNumber
  void SetChecked(int id, bool on);             // a radio ticks, the rest of its group clears
  void Choose(int id, int index);               // greyed or out-of-range entries are refused
  void SelectRows(int id, std::vector<int> rows);
  void Press(int id);  // a button
  void ListKey(int id, int command);
  // OK: true when the dialog may close (the model has applied it).
  bool Ok() { return Accept(); }
  void Cancel() { Rejected(); }

  // The model's answers to those actions.
  virtual void Changed(int /*id*/) {}
  virtual void Pressed(int /*id*/) {}
  virtual void ListCommand(int /*id*/, int /*command*/) {}
  virtual bool Accept() { return true; }
  virtual void Rejected() {}

  // Bumped by every change through the calls above, so a form knows when
  // to read the fields again.
  std::uint64_t Version() const { return version_; }
  void Touch() { ++version_; }

  // Set when a button of the model's own ends the dialog ("ﾒｰﾙ", a
  // double-click that picks): true as after an accepted OK (the model has
  // applied itself), false as cancelled. A runner closes the dialog with
  // that result after the action that asked, without calling Ok or Cancel.
  const std::optional<bool>& EndRequest() const { return end_; }

 protected:
  void EndDialog(bool ok) {
    end_ = ok;
    Touch();
  }
  Field& Add(Field field);
  // Shorthands for building the field list.
  Field& AddText(int id, WStr label, int maxLength = 254);
  Field& AddPassword(int id, WStr label);
  Field& AddNumber(int id, WStr label, std::uint32_t maxNumber = 2147483647u);
  Field& AddCheck(int id, WStr label);
  Field& AddRadio(int id, WStr label, int group);
  Field& AddDropList(int id, WStr label, std::vector<WStr> choices);
  Field& AddEditCombo(int id, WStr label, std::vector<WStr> choices, int maxLength = 254);
  Field& AddButton(int id, WStr label);
  Field& AddValue(int id, WStr label);
  Field& AddList(int id, WStr label, std::vector<WStr> columns = {}, std::vector<int> widths = {});
  Field& AddMultiLine(int id, WStr label);
  Field& AddNote(WStr text);

  // Sets the enable state of several fields at once.
  void Enable(std::initializer_list<int> ids, bool on);

 private:
  int id_;
  WStr title_;
  std::vector<Field> fields_;
  std::uint64_t version_ = 0;
  int nextNoteId_ = -1;
  std::optional<bool> end_;
};

// A property sheet: pages built when first opened; OK applies the visited
// pages in page order.
class SheetModel {
 public:
  explicit SheetModel(WStr title) : title_(std::move(title)) {}
  virtual ~SheetModel() = default;
  SheetModel(const SheetModel&) = delete;
  SheetModel& operator=(const SheetModel&) = delete;

  const WStr& Title() const { return title_; }
  virtual int PageCount() const = 0;
  virtual int PageId(int index) const = 0;  // template number
  virtual WStr PageCaption(int index) const = 0;

  // The page, built on first use (that counts as a visit).
  DialogModel& Page(int index);
  bool Visited(int index) const;

  // OK: each visited page's Accept in page order; false (and the sheet
  // stays open on that page) when one refuses. Then Applied runs.
  bool Ok();
  void Cancel();
  // The page that refused the last OK, or -1.
  int RefusedPage() const { return refused_; }

 protected:
  virtual std::unique_ptr<DialogModel> Create(int index) = 0;
  // After every visited page accepted.
  virtual void Applied() {}
  virtual void Cancelled() {}

 private:
  WStr title_;
  std::vector<std::unique_ptr<DialogModel>> pages_;
  int refused_ = -1;
};

// Runs dialogs and sheets modally. The Qt form is the program's; tests
// script the answers. Every run holds the modal scope of the windows.
class DialogRunner {
 public:
  virtual ~DialogRunner() = default;
  // True when closed with OK (the model's Accept said yes).
  virtual bool Run(DialogModel& dialog) = 0;
  virtual bool RunSheet(SheetModel& sheet) = 0;
};

}  // namespace derur

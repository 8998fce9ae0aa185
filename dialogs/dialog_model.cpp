#include <dialogs/dialog_model.h>

#include <algorithm>
#include <stdexcept>

namespace derur {

namespace {

bool TakesInput(const Field& f) { return f.enabled && f.visible; }

bool SingleLine(FieldKind kind) {
  return kind == FieldKind::Text || kind == FieldKind::Password || kind == FieldKind::EditCombo;
}

// What a control would hold after the user typed text into it.
WStr Fitted(const Field& f, WView text) {
  WStr out;
  out.reserve(text.size());
  for (char16_t c : text)
    if (!(SingleLine(f.kind) && (c == u'\r' || c == u'\n'))) out.push_back(c);
  if (f.maxLength > 0 && out.size() > static_cast<std::size_t>(f.maxLength)) {
    std::size_t cut = static_cast<std::size_t>(f.maxLength);
    if (IsLowSurrogate(out[cut])) --cut;  // never half a pair
    out.resize(cut);
  }
  return out;
}

}  // namespace

Field& DialogModel::At(int id) {
  for (Field& f : fields_)
    if (f.id == id) return f;
  throw std::logic_error("dialog has no field " + std::to_string(id));
}

const Field& DialogModel::At(int id) const { return const_cast<DialogModel*>(this)->At(id); }

const Field* DialogModel::Find(int id) const {
  for (const Field& f : fields_)
    if (f.id == id) return &f;
  return nullptr;
}

void DialogModel::Type(int id, WView text) {
  Field& f = At(id);
  if (!TakesInput(f)) return;
  f.text = Fitted(f, text);
  if (f.kind == FieldKind::EditCombo) {
    auto it = std::find(f.choices.begin(), f.choices.end(), f.text);
    f.index = it == f.choices.end() ? -1 : static_cast<int>(it - f.choices.begin());
  }
  Touch();
  Changed(id);
}

void DialogModel::SetNumber(int id, std::uint32_t value) {
  Field& f = At(id);
  if (!TakesInput(f)) return;
  f.number = std::min(value, f.maxNumber);
  Touch();
  Changed(id);
}

void DialogModel::SetChecked(int id, bool on) {
  Field& f = At(id);
  if (!TakesInput(f)) return;
  if (f.kind == FieldKind::Radio) {
    if (!on) return;  // a radio button clears only by ticking another
    for (Field& other : fields_)
      if (other.kind == FieldKind::Radio && other.group == f.group) other.checked = false;
  }
  f.checked = on;
  Touch();
  Changed(id);
}

void DialogModel::Choose(int id, int index) {
  Field& f = At(id);
  if (!TakesInput(f) || index < 0 || index >= static_cast<int>(f.choices.size())) return;
  if (static_cast<std::size_t>(index) < f.choiceGreyed.size() && f.choiceGreyed[index]) return;
  f.index = index;
  if (f.kind == FieldKind::EditCombo) f.text = f.choices[index];
  Touch();
  Changed(id);
}

void DialogModel::SelectRows(int id, std::vector<int> rows) {
  Field& f = At(id);
  if (!TakesInput(f)) return;
  const int n = static_cast<int>(f.rows.size());
  std::erase_if(rows, [n](int r) { return r < 0 || r >= n; });
  if (!f.multiSelect && rows.size() > 1) rows.resize(1);
  f.selection = std::move(rows);
  Touch();
  Changed(id);
}

void DialogModel::Press(int id) {
  Field& f = At(id);
  if (!TakesInput(f)) return;
  Touch();
  Pressed(id);
}

void DialogModel::ListKey(int id, int command) {
  Field& f = At(id);
  if (!TakesInput(f)) return;
  if (command == kListSelectAll && f.multiSelect) {
    f.selection.clear();
    for (int r = 0; r < static_cast<int>(f.rows.size()); ++r) f.selection.push_back(r);
  }
  Touch();
  ListCommand(id, command);
}

Field& DialogModel::Add(Field field) {
  fields_.push_back(std::move(field));
  return fields_.back();
}

Field& DialogModel::AddText(int id, WStr label, int maxLength) {
  Field f;
  f.id = id;
  f.kind = FieldKind::Text;
  f.label = std::move(label);
  f.maxLength = maxLength;
  return Add(std::move(f));
}

Field& DialogModel::AddPassword(int id, WStr label) {
  Field& f = AddText(id, std::move(label), 0);
  f.kind = FieldKind::Password;
  return f;
}

Field& DialogModel::AddNumber(int id, WStr label, std::uint32_t maxNumber) {
  Field f;
  f.id = id;
  f.kind = FieldKind::Number;
  f.label = std::move(label);
  f.maxNumber = maxNumber;
  return Add(std::move(f));
}

Field& DialogModel::AddCheck(int id, WStr label) {
  Field f;
  f.id = id;
  f.kind = FieldKind::Check;
  f.label = std::move(label);
  return Add(std::move(f));
}

Field& DialogModel::AddRadio(int id, WStr label, int group) {
  Field& f = AddCheck(id, std::move(label));
  f.kind = FieldKind::Radio;
  f.group = group;
  return f;
}

Field& DialogModel::AddDropList(int id, WStr label, std::vector<WStr> choices) {
  Field f;
  f.id = id;
  f.kind = FieldKind::DropList;
  f.label = std::move(label);
  f.choices = std::move(choices);
  f.index = f.choices.empty() ? -1 : 0;
  return Add(std::move(f));
}

Field& DialogModel::AddEditCombo(int id, WStr label, std::vector<WStr> choices, int maxLength) {
  Field& f = AddDropList(id, std::move(label), std::move(choices));
  f.kind = FieldKind::EditCombo;
  f.index = -1;
  f.maxLength = maxLength;
  return f;
}

Field& DialogModel::AddButton(int id, WStr label) {
  Field f;
  f.id = id;
  f.kind = FieldKind::Button;
  f.label = std::move(label);
  return Add(std::move(f));
}

Field& DialogModel::AddValue(int id, WStr label) {
  Field f;
  f.id = id;
  f.kind = FieldKind::Value;
  f.label = std::move(label);
  return Add(std::move(f));
}

Field& DialogModel::AddList(int id, WStr label, std::vector<WStr> columns, std::vector<int> widths) {
  Field f;
  f.id = id;
  f.kind = FieldKind::List;
  f.label = std::move(label);
  f.columns = std::move(columns);
  f.widths = std::move(widths);
  f.stretch = true;
  return Add(std::move(f));
}

Field& DialogModel::AddMultiLine(int id, WStr label) {
  Field& f = AddText(id, std::move(label), 0);
  f.kind = FieldKind::MultiLine;
  f.stretch = true;
  return f;
}

Field& DialogModel::AddNote(WStr text) {
  Field f;
  f.id = nextNoteId_--;  // notes have no control number of their own
  f.kind = FieldKind::Note;
  f.label = std::move(text);
  return Add(std::move(f));
}

void DialogModel::Enable(std::initializer_list<int> ids, bool on) {
  for (int id : ids) At(id).enabled = on;
}

DialogModel& SheetModel::Page(int index) {
  if (index < 0 || index >= PageCount()) throw std::logic_error("sheet has no page " + std::to_string(index));
  if (pages_.size() < static_cast<std::size_t>(PageCount())) pages_.resize(PageCount());
  if (!pages_[index]) pages_[index] = Create(index);
  return *pages_[index];
}

bool SheetModel::Visited(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < pages_.size() && pages_[index] != nullptr;
}

bool SheetModel::Ok() {
  refused_ = -1;
  for (std::size_t i = 0; i < pages_.size(); ++i) {
    if (pages_[i] && !pages_[i]->Accept()) {
      refused_ = static_cast<int>(i);
      return false;
    }
  }
  Applied();
  return true;
}

void SheetModel::Cancel() {
  for (auto& page : pages_)
    if (page) page->Rejected();
  Cancelled();
}

}  // namespace derur

// The Qt form of the dialog kit: draws any DialogModel and forwards the
// user's input to it. It decides nothing; after each action it reads the
// fields again when the model's Version moved. The controls are made once
// from the field list, which a model keeps for its life; what a field
// holds, its label, enable and visible state may change at any time.
//
// Object names: a dialog "dlg_<id>" (its form "form_<id>"), each control
// "ctl_<id>", OK "ctl_1" and Cancel "ctl_2"; a sheet's dialog is
// "sheet_<id of its first page>", its tabs "sheet_tabs", each page's form
// "dlg_<page id>".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include <QDialog>
#include <QFont>
#include <QWidget>

#include <dialogs/dialog_model.h>

class QButtonGroup;
class QLabel;
class QPushButton;
class QTabWidget;
class QTreeWidget;

namespace derur {

class DialogForm : public QWidget {
  Q_OBJECT
 public:
  // listFont goes to the edit-type controls (lines, texts, combo boxes,
  // lists); nullopt keeps the desktop's font.
  DialogForm(DialogModel& model, std::optional<QFont> listFont, QWidget* parent = nullptr);
  ~DialogForm() override;

  DialogModel& model() { return model_; }
  // The control of a field (nullptr for an unknown id).
  QWidget* control(int id) const;
  // Reads the fields again when the model's Version moved (or always).
  void sync(bool always = false);

  // After every user action on this form, once the form is in step again.
  std::function<void()> onAction;

 private:
  struct Row;
  void build();
  void buildControl(Row& row);
  void syncRow(Row& row);
  // Runs one user action, then brings every control in step with the
  // model (the touched one even when the model refused the change).
  void act(const std::function<void()>& action);
  bool eventFilter(QObject* watched, QEvent* event) override;

  DialogModel& model_;
  std::optional<QFont> listFont_;
  std::vector<Row> rows_;
  std::map<int, QButtonGroup*> radioGroups_;
  std::uint64_t shownVersion_ = 0;
  bool syncing_ = false;
};

// A modal dialog of one model with OK and Cancel. OK closes only when the
// model's Ok() says yes; Cancel, Escape and the close box call Cancel().
// A model that ends itself (EndRequest) closes with that result.
class DialogWindow : public QDialog {
  Q_OBJECT
 public:
  DialogWindow(DialogModel& model, std::optional<QFont> listFont, QWidget* parent = nullptr);
  DialogForm& form() { return *form_; }
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;  // OK pressed
  void reject() override;  // Cancel, Escape, the close box

 private:
  void followModel();

  DialogModel& model_;
  DialogForm* form_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool ended_ = false;
};

// A sheet: one tab per page, each page built when its tab is first shown.
// OK applies the visited pages (SheetModel::Ok); a refusing page is shown
// and the sheet stays open.
class SheetWindow : public QDialog {
  Q_OBJECT
 public:
  SheetWindow(SheetModel& sheet, std::optional<QFont> listFont, QWidget* parent = nullptr);
  QTabWidget* tabs() const { return tabs_; }
  // Shows a page (building it when first shown).
  void showPage(int index);
  // The form of a page, nullptr while it was never shown.
  DialogForm* page(int index) const;
  QPushButton* okButton() const { return ok_; }
  QPushButton* cancelButton() const { return cancel_; }

  void accept() override;
  void reject() override;

 private:
  void buildPage(int index);
  void syncAll();

  SheetModel& sheet_;
  std::optional<QFont> listFont_;
  QTabWidget* tabs_;
  std::vector<DialogForm*> pages_;
  QPushButton* ok_;
  QPushButton* cancel_;
  bool ended_ = false;
};

}  // namespace derur

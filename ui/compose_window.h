// The compose window as Qt draws it: the header panel 2002, the text 2003
// in the message font, the menu bar 452 and the keys of table 131, all
// built from windows/compose_menu.h and sent to the compose controller.
// The text control would swallow the keys it knows itself (Ctrl+C,
// Ctrl+Z, ...), so the table is routed through an event filter on it.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include <QFont>
#include <QKeySequence>
#include <QMainWindow>
#include <QPointer>

#include <settings/app_settings.h>
#include <windows/compose_window.h>

class QAction;
class QLabel;
class QMenu;
class QPlainTextEdit;

namespace derur {

class ComposeWidget : public QMainWindow {
  Q_OBJECT
 public:
  explicit ComposeWidget(const AppSettings& settings);

  // Every command of the menus and keys, and the close button.
  std::function<void(int)> onCommand;
  std::function<void()> onClose;
  std::function<void(const std::vector<WStr>&)> onFilesDropped;

  QPlainTextEdit* text() const { return text_; }
  QLabel* header() const { return header_; }
  QMenu* editMenu() const { return edit_; }
  QAction* action(int command) const;
  void setWordBreak(bool on);
  // Cut and copy follow the selection; the rest stay enabled.
  void refreshEditActions();
  // The "編集" menu at a point of the text (its context menu).
  void popupEditMenu(const QPoint& global);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void command(int id);

  QLabel* header_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QMenu* edit_ = nullptr;
  std::map<int, QAction*> actions_;
  std::map<QKeySequence, int> keys_;
};

// The controller's view over one widget; the widget goes with it (later,
// as a command of its own may be running).
class QtComposeView : public ComposeView {
 public:
  explicit QtComposeView(ComposeWidget* widget) : w_(widget) {}
  ~QtComposeView() override;
  void SetTitle(const WStr& title) override;
  void SetHeader(const WStr& header) override;
  void SetText(const WStr& text) override;
  WStr Text() const override;
  bool Modified() const override;
  void Select(std::size_t from, std::size_t to) override;
  void ReplaceSelection(const WStr& text) override;
  void SetWordBreak(bool on) override;
  void EditCommand(int command) override;
  void Show() override;
  void Hide() override;
  ComposeWidget* widget() const { return w_; }

 private:
  ComposeWidget* w_;
};

// Makes the windows for the controller and routes their input to it.
class QtComposeViewFactory : public ComposeViewFactory {
 public:
  explicit QtComposeViewFactory(const AppSettings& settings) : settings_(settings) {}
  void setController(ComposeWindows* controller) { controller_ = controller; }
  std::unique_ptr<ComposeView> Create() override;
  // The window shown now, for tests.
  ComposeWidget* current() const { return current_.data(); }

 private:
  const AppSettings& settings_;
  ComposeWindows* controller_ = nullptr;
  // Gone by itself when the widget goes, also after the factory.
  QPointer<ComposeWidget> current_;
};

}  // namespace derur

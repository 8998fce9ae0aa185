// The view window as Qt draws it: the header panel 2002 and the read-only
// text 2003 under the menu bar 451. Every key of the window's table, every
// menu item and every click goes to the controller, which decides.
#pragma once

#include <functional>
#include <map>
#include <optional>

#include <QMainWindow>

#include <settings/app_settings.h>
#include <ui/fonts.h>
#include <windows/text_positions.h>
#include <windows/view_window.h>

class QLabel;
class QMenu;
class QPlainTextEdit;

namespace derur {

class QtViewWindow : public QMainWindow, public ViewHost {
  Q_OBJECT
 public:
  QtViewWindow(ViewWindow& controller, const AppSettings& settings, const std::optional<QFont>& listFont,
               QWidget* parent = nullptr);
  ~QtViewWindow() override;

  // ViewHost
  void SetTitle(const WStr& title) override;
  void SetHeader(const WStr& text, int lines) override;
  void SetText(const WStr& text) override;
  void SetWrap(bool on) override;
  void MenusChanged() override;
  void ShowAndRaise() override;
  void Hide() override;
  void Destroy() override;
  void SetWaitCursor(bool on) override;
  std::size_t SelectionStart() const override;
  std::size_t SelectionEnd() const override;
  void Select(std::size_t start, std::size_t end) override;
  bool PageDown() override;
  void PageUp() override;
  void ScrollLines(int lines) override;
  void Copy() override;
  void SelectAll() override;

  QPlainTextEdit* text() const { return text_; }
  QMenu* editMenu() const { return edit_; }
  // The "編集" menu as the context menu shows it, refreshed first.
  QMenu* contextMenu();
  // Told of every command before the controller gets it (for the tests).
  std::function<void(int)> commandSeen;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildMenus();
  void refreshMenu(QMenu* menu);
  void refreshEntries();
  void command(int id);
  // The core position of the character under a point of the viewport, if any.
  std::optional<std::size_t> CharAt(const QPoint& point) const;
  const Link* LinkAtPosition(std::size_t core) const;
  void UnderlineLinks();

  ViewWindow& controller_;
  QLabel* header_ = nullptr;
  QPlainTextEdit* text_ = nullptr;
  QMenu* file_ = nullptr;
  QMenu* edit_ = nullptr;
  std::map<int, QAction*> actions_;
  std::vector<QAction*> entryActions_;
  TextPositions positions_;
  std::size_t coreSize_ = 0;
  int waitDepth_ = 0;
  bool destroyed_ = false;
  // A press that may become a click on a link.
  std::optional<QPoint> pressAt_;
  std::optional<std::size_t> clickOpened_;  // the link that click opened
};

// What the view window needs of the program, as the Qt side gives it.
class QtViewHooks : public ViewHooks {
 public:
  explicit QtViewHooks(const AppSettings& settings) : settings_(&settings) {}
  // The controller the windows send their input to; set before the first window.
  ViewWindow* controller = nullptr;
  std::function<std::optional<QFont>()> listFont;
  std::function<void()> refreshMain;
  std::function<void()> showMain;
  std::function<bool(int box)> executing;
  std::function<void()> viewShown;
  // Each window made, for the tests.
  std::function<void(QtViewWindow&)> made;

  void UseSettings(const AppSettings& settings) { settings_ = &settings; }

  ViewHost* MakeWindow() override;
  WStr HtmlToText(const WStr& html) override;
  void RefreshMain() override { if (refreshMain) refreshMain(); }
  void ShowMain() override { if (showMain) showMain(); }
  bool Executing(int box) const override { return executing && executing(box); }
  void ViewShown() override { if (viewShown) viewShown(); }

 private:
  const AppSettings* settings_;
};

// HTML made into plain text by QTextDocument, which never loads anything.
WStr HtmlToPlainText(const WStr& html);

}  // namespace derur

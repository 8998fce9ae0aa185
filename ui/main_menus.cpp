#include <ui/main_menus.h>

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>

#include <ui/menu_rows.h>
#include <ui/qt_text.h>

namespace derur {
MainMenus::MainMenus(QMainWindow& window, std::function<void(int, bool)> command)
    : window_(window), command_(std::move(command)) {
  QMenuBar* bar = window_.menuBar();
  bar->setObjectName(QStringLiteral("menu_450"));
  QMenu* file = bar->addMenu(QStringLiteral("ﾌｧｲﾙ"));
  file->setObjectName(QStringLiteral("cmd_40121"));
  build(file, MenuRows(MainMenu::File), false);
  mail_ = bar->addMenu(QStringLiteral("ﾒｰﾙ"));
  mail_->setObjectName(QStringLiteral("cmd_40123"));
  build(mail_, MenuRows(MainMenu::Mail), false);
  tray_ = new QMenu(&window_);
  tray_->setObjectName(QStringLiteral("menu_148"));
  build(tray_, TrayMenuRows(), true);

  // The keys: on the menu item of their command, or on an action of their own.
  std::map<int, QList<QKeySequence>> keys;
  for (const KeyRow& k : MainKeys())
    keys[k.command].append(QKeySequence(QString::fromLatin1(k.key), QKeySequence::PortableText));
  for (auto& [id, sequences] : keys) {
    QAction* a = action(id);
    if (!a) {
      a = new QAction(&window_);
      a->setObjectName(CommandName(id));
      QObject::connect(a, &QAction::triggered, &window_, [this, id = id] {
        command_(id, QApplication::keyboardModifiers() & Qt::ShiftModifier);
      });
      actions_[id] = a;
    }
    a->setShortcuts(sequences);
    a->setShortcutContext(Qt::WindowShortcut);
    window_.addAction(a);
  }
}

QMenu* MainMenus::build(QMenu* menu, std::span<const MenuRow> rows, bool tray) {
  AddMenuRows(
      menu, rows, &window_,
      [this](int id) { command_(id, QApplication::keyboardModifiers() & Qt::ShiftModifier); },
      [this, tray](const MenuRow& row, QAction* a) {
        if (tray) {
          trayActions_[row.command] = a;
        } else {
          actions_[row.command] = a;
          rows_[row.command] = &row;
        }
      });
  return menu;
}

QAction* MainMenus::action(int command) const {
  auto found = actions_.find(command);
  return found == actions_.end() ? nullptr : found->second;
}

void MainMenus::refresh(const MenuFacts& facts, const MenuTicks& ticks) {
  for (auto& [id, a] : actions_) {
    a->setEnabled(CommandEnabled(id, facts));
    if (a->isCheckable()) a->setChecked(CommandTicked(id, ticks));
    auto row = rows_.find(id);
    if (row != rows_.end()) a->setText(ToQ(WStr(RowText(*row->second, facts.box))));
  }
}

void MainMenus::refreshTray(bool sessionExists) {
  for (auto& [id, a] : trayActions_) a->setEnabled(TrayCommandEnabled(id, sessionExists));
}

}  // namespace derur

#include <ui/menu_rows.h>

#include <QAction>
#include <QMenu>

#include <ui/qt_text.h>

namespace derur {

QString CommandName(int command) { return QStringLiteral("cmd_%1").arg(command); }

void AddMenuRows(QMenu* menu, std::span<const MenuRow> rows, QObject* context,
                 std::function<void(int)> trigger,
                 const std::function<void(const MenuRow&, QAction*)>& made) {
  for (const MenuRow& row : rows) {
    if (row.command == 0) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(ToQ(WStr(row.text)));
    a->setObjectName(CommandName(row.command));
    a->setCheckable(row.checkable);
    const int id = row.command;
    QObject::connect(a, &QAction::triggered, context, [trigger, id] { trigger(id); });
    if (made) made(row, a);
  }
}

}  // namespace derur

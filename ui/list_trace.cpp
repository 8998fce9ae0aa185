#include <ui/list_trace.h>

#include <cstdio>
#include <memory>

#include <QAbstractItemView>
#include <QAction>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

#include <ui/main_window.h>

namespace derur {
namespace {

// "中止" is enabled while a session runs.
QAction* StopAction(MainWindow& window) { return window.findChild<QAction*>(QStringLiteral("cmd_40016")); }

void Print(MainWindow& window, QAbstractItemModel& model) {
  QJsonArray rows;
  for (int row = 0; row < model.rowCount(); ++row) {
    QJsonArray cells;
    for (int column = 0; column < model.columnCount(); ++column)
      cells.append(model.data(model.index(row, column), Qt::DisplayRole).toString());
    rows.append(cells);
  }
  auto* accounts = window.findChild<QComboBox*>(QStringLiteral("ctl_400"));
  QJsonObject shown{{QStringLiteral("box"), window.shownBox()},
                    {QStringLiteral("entry"), accounts ? accounts->currentText() : QString()},
                    {QStringLiteral("rows"), rows}};
  if (QAction* stop = StopAction(window)) shown[QStringLiteral("busy")] = stop->isEnabled();
  std::fprintf(stderr, "derur: list %s\n", QJsonDocument(shown).toJson(QJsonDocument::Compact).constData());
}

}  // namespace

void TraceShownList(MainWindow& window) {
  auto* view = window.findChild<QAbstractItemView*>(QStringLiteral("ctl_401"));
  if (!view || !view->model()) return;
  QAbstractItemModel* model = view->model();
  // A check changes one row at a time: one line once the loop is idle again.
  auto pending = std::make_shared<bool>(false);
  auto changed = [&window, model, pending] {
    if (*pending) return;
    *pending = true;
    QTimer::singleShot(0, &window, [&window, model, pending] {
      *pending = false;
      Print(window, *model);
    });
  };
  QObject::connect(model, &QAbstractItemModel::modelReset, &window, changed);
  QObject::connect(model, &QAbstractItemModel::rowsInserted, &window, changed);
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, &window, changed);
  QObject::connect(model, &QAbstractItemModel::dataChanged, &window, changed);
  QObject::connect(model, &QAbstractItemModel::layoutChanged, &window, changed);
  if (auto* accounts = window.findChild<QComboBox*>(QStringLiteral("ctl_400")))
    QObject::connect(accounts, &QComboBox::currentTextChanged, &window, changed);
  if (QAction* stop = StopAction(window)) QObject::connect(stop, &QAction::changed, &window, changed);
  changed();
}

}  // namespace derur

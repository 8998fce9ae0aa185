// The main window and the Qt message box, in a real (offscreen) Qt window.
#include <QComboBox>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <platform/qt/qt_event_loop.h>
#include <ui/main_window.h>
#include <ui/qt_services.h>
#include <ui/qt_text.h>

using namespace derur;

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void titleColumnsAndRows();
  void messageBoxAnswersAndTimersGoOn();
};

void MainWindowTest::titleColumnsAndRows() {
  MailBoxTable table;
  table[kSaveBox].Name = u"[保存箱]";
  table[kSendBox].Name = u"[送信箱]";
  int account = table.CreateMailBox();
  auto a = std::make_shared<MailItem>();
  a->Subject = u"会議のお知らせ";
  a->From = u"山田 <taro@example.jp>";
  a->Size = u"1234";
  auto b = std::make_shared<MailItem>();
  b->Subject = u"";
  b->To = u"hanako@example.jp";
  AppendItem(table[account], a);
  AppendItem(table[account], b);
  AppendItem(table[kSendBox], std::make_shared<MailItem>(*b));

  MainWindow w(table);
  w.ShowBox(account);
  w.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w));
  QCOMPARE(w.windowTitle(), QStringLiteral("Derur"));
  auto* combo = w.findChild<QComboBox*>(QStringLiteral("accounts"));
  QVERIFY(combo);
  QCOMPARE(combo->count(), 3);
  QCOMPARE(combo->itemText(2), QStringLiteral("名称未設定"));  // an account without a name
  auto* list = w.findChild<QTreeView*>(QStringLiteral("mailList"));
  QVERIFY(list);
  QAbstractItemModel* m = list->model();
  QCOMPARE(m->rowCount(), 2);
  QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("件名"));
  QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("差出人"));
  QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("会議のお知らせ"));
  QCOMPARE(m->index(1, 0).data().toString(), QStringLiteral("(no subject)"));
  QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("1234"));

  w.setColumnWidths({150, 100, 110, 50});
  w.ShowBox(kSendBox);  // the widths survive a change of box
  QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("受取人"));
  QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("hanako@example.jp"));
  QCOMPARE(w.ColumnWidths(), (std::array<int, 4>{150, 100, 110, 50}));
}

void MainWindowTest::messageBoxAnswersAndTimersGoOn() {
  QtEventLoop loop;
  QWidget parent;
  QtMessageBoxService boxes(loop, &parent);
  int ticks = 0;
  loop.setTimer(1, 4, 10, [&] { ++ticks; });
  // While the box is open the timer keeps ticking; once it has, "No" is clicked.
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    if (ticks < 3) return;
    for (QWidget* top : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(top); box && box->isVisible()) {
        box->button(QMessageBox::No)->click();
      }
    }
  });
  clicker.start(10);
  MessageAnswer answer = boxes.show({u"ｴﾗｰ", u"保存に失敗しました\n終了処理を続行しますか？", MessageIcon::Error,
                                     MessageButtons::YesNo, MessageAnswer::Yes});
  QCOMPARE(static_cast<int>(answer), static_cast<int>(MessageAnswer::No));
  QVERIFY(ticks >= 3);
  loop.killTimer(1, 4);
}

QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"

// The main window on its real widgets (offscreen): the list, the menus and
// keys built from their tables, and the Qt message box.
#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <app/main_commands.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/sim/scripted_ui.h>
#include <ui/list_icons.h>
#include <ui/main_window.h>
#include <ui/qt_services.h>
#include <ui/qt_text.h>
#include <tests/support/idle_program_doubles.h>

using namespace derur;

namespace {

ItemPtr Item(const char16_t* subject, const char16_t* from, int mark) {
  auto item = std::make_shared<MailItem>();
  item->Subject = WStr(subject);
  item->From = WStr(from);
  item->To = WStr(from);
  item->Size = u"1234";
  item->Mark = item->Status = mark;
  item->Download = 1;
  item->Body = "body\r\n";
  return item;
}

// A window on a table of two local boxes and one account, with the real
// commands behind it; `run` false only records what would be run.
struct World : test::IdleWindowWorld {
  World() {
    settings.LvAutoSort = 0;
    settings.SaveMsg = 0;
    settings.AutoSave = 0;
    window.onCommand = [this](int id, bool shift) {
      seen.push_back({id, shift});
      if (run) commands.Command(id, shift);
    };
  }
  QTreeView* list() { return window.findChild<QTreeView*>(QStringLiteral("ctl_401")); }
  QAction* action(int id) { return window.findChild<QAction*>(QStringLiteral("cmd_%1").arg(id)); }

  bool run = true;
  std::vector<std::pair<int, bool>> seen;
};

}  // namespace

class MainWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void titleColumnsAndRows();
  void keysOfTheTableReachTheirCommands();
  void headerClicksSortAndReverse();
  void iconsFollowTheMarks();
  void selectModeTapsAddAndRemoveRows();
  void clicksReachTheListAsOneChangeHoweverManyRows();
  void theContextMenuIsTheMailMenu();
  void menusFollowTheSelectionAndTheBox();
  void everyControlIsNamedForScreenReaders();
  void arrowKeysAfterSelectAllSelectOneRow();
  void messageBoxAnswersAndTimersGoOn();
  void theProgressBarDrawsWhatTheSessionReports();
  void theTrayHasAPictureForEachState();
};

void MainWindowTest::titleColumnsAndRows() {
  World w;
  AppendItem(w.table[w.account], Item(u"会議のお知らせ", u"山田 <taro@example.jp>", kStateOpened));
  AppendItem(w.table[w.account], Item(u"", u"hanako@example.jp", kStateOpened));
  AppendItem(w.table[kSendBox], Item(u"", u"hanako@example.jp", kMarkSend));
  w.window.ShowBox(w.account);
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  QCOMPARE(w.window.windowTitle(), QStringLiteral("Derur"));
  auto* combo = w.window.findChild<QComboBox*>(QStringLiteral("ctl_400"));
  QVERIFY(combo);
  QCOMPARE(combo->count(), 3);
  QCOMPARE(combo->itemText(2), QStringLiteral("名称未設定"));  // an account without a name
  QCOMPARE(combo->accessibleName(), QStringLiteral("ｱｶｳﾝﾄ"));
  QAbstractItemModel* m = w.list()->model();
  QCOMPARE(m->rowCount(), 2);
  QCOMPARE(m->headerData(0, Qt::Horizontal).toString(), QStringLiteral("件名"));
  QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("差出人"));
  QCOMPARE(m->index(0, 0).data().toString(), QStringLiteral("会議のお知らせ"));
  QCOMPARE(m->index(1, 0).data().toString(), QStringLiteral("(no subject)"));
  QCOMPARE(m->index(0, 3).data().toString(), QStringLiteral("1234"));
  auto* part0 = w.window.findChild<QLabel*>(QStringLiteral("status_part_0"));
  QVERIFY(part0);
  QCOMPARE(part0->text(), QStringLiteral("表示 2/ ｻｰﾊﾞ 0"));

  w.window.setColumnWidths({150, 100, 110, 50});
  w.window.ShowBox(kSendBox);  // the widths survive a change of box
  QCOMPARE(m->headerData(1, Qt::Horizontal).toString(), QStringLiteral("受取人"));
  QCOMPARE(m->index(0, 1).data().toString(), QStringLiteral("hanako@example.jp"));
  QCOMPARE(w.window.ColumnWidths(), (std::array<int, 4>{150, 100, 110, 50}));
  QCOMPARE(part0->text(), QStringLiteral("表示 1 件"));
}

void MainWindowTest::keysOfTheTableReachTheirCommands() {
  World w;
  w.run = false;
  AppendItem(w.table[w.account], Item(u"a", u"x", kStateOpened));
  w.window.ShowBox(w.account);
  w.window.show();
  w.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w.window));
  w.list()->setFocus();
  struct Key {
    QKeySequence key;
    int command;
    bool shift;
  };
  const Key keys[] = {
      {QKeySequence(QStringLiteral("Ctrl+N")), 40001, false},
      {QKeySequence(QStringLiteral("F5")), 40008, false},
      {QKeySequence(QStringLiteral("Ctrl+Shift+E")), 40008, true},
      {QKeySequence(QStringLiteral("Ctrl+D")), 40006, false},
      {QKeySequence(QStringLiteral("Ctrl+Del")), 40007, false},
      {QKeySequence(QStringLiteral("Del")), 40018, false},
      {QKeySequence(QStringLiteral("Ctrl+Return")), 40017, false},
      {QKeySequence(QStringLiteral("Ctrl+T")), 40074, false},
      {QKeySequence(QStringLiteral("Ctrl+Shift+B")), 40072, true},
      {QKeySequence(QStringLiteral("Ctrl+F5")), 40075, false},
      {QKeySequence(QStringLiteral("F3")), 40090, false},
      {QKeySequence(QStringLiteral("Left")), 40035, false},
      {QKeySequence(QStringLiteral("Shift+F10")), 40067, true},
      {QKeySequence(QStringLiteral("Return")), 33068, false},
      {QKeySequence(QStringLiteral("Space")), 33068, false},
  };
  for (const Key& k : keys) {
    w.seen.clear();
    QTest::keySequence(w.list(), k.key);
    QVERIFY2(!w.seen.empty(), qPrintable(k.key.toString()));
    QCOMPARE(w.seen.back().first, k.command);
    QCOMPARE(w.seen.back().second, k.shift);
  }
  // An ideographic space opens too.
  w.seen.clear();
  QKeyEvent ideographic(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x3000)));
  QApplication::sendEvent(w.list(), &ideographic);
  QCOMPARE(w.seen.size(), std::size_t(1));
  QCOMPARE(w.seen[0].first, 33068);
}

void MainWindowTest::headerClicksSortAndReverse() {
  World w;
  for (const char16_t* s : {u"beta", u"alpha", u"gamma"}) AppendItem(w.table[w.account], Item(s, u"x", kStateOpened));
  w.window.ShowBox(w.account);
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  QHeaderView* header = w.list()->header();
  auto subjects = [&] {
    QStringList out;
    for (int r = 0; r < 3; ++r) out << w.list()->model()->index(r, 0).data().toString();
    return out;
  };
  QPoint subjectHeader(header->sectionViewportPosition(0) + 10, header->height() / 2);
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, subjectHeader);
  QCOMPARE(subjects(), (QStringList{"alpha", "beta", "gamma"}));
  QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, subjectHeader);
  QCOMPARE(subjects(), (QStringList{"gamma", "beta", "alpha"}));
  QCOMPARE(w.rows.SortKey(), -1);
}

void MainWindowTest::iconsFollowTheMarks() {
  World w;
  AppendItem(w.table[w.account], Item(u"a", u"x", kStateOpened));
  w.window.ShowBox(w.account);
  QAbstractItemModel* m = w.list()->model();
  auto picture = [&] { return m->index(0, 0).data(Qt::DecorationRole).value<QPixmap>().toImage(); };
  QImage opened = picture();
  QVERIFY(!opened.isNull());
  w.rows.SelectOnly(0);
  w.commands.Command(40006);
  QImage download = picture();
  QVERIFY(download != opened);
  w.commands.Command(40009);
  QCOMPARE(picture(), opened);
  w.commands.Command(40007);
  QVERIFY(picture() != opened && picture() != download);
}

void MainWindowTest::selectModeTapsAddAndRemoveRows() {
  World w;
  for (const char16_t* s : {u"a", u"b", u"c"}) AppendItem(w.table[w.account], Item(s, u"x", kStateOpened));
  w.window.ShowBox(w.account);
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  w.action(40144)->trigger();
  QVERIFY(w.commands.SelectMode());
  QVERIFY(w.action(40144)->isChecked());
  QWidget* viewport = w.list()->viewport();
  auto tap = [&](int row) {
    QRect rect = w.list()->visualRect(w.list()->model()->index(row, 1));
    QTest::mouseClick(viewport, Qt::LeftButton, {}, rect.center());
  };
  w.rows.SelectOnly(-1);
  for (int r = 0; r < 3; ++r) tap(r);
  QCOMPARE(w.rows.SelectedCount(), 3);
  QCOMPARE(w.list()->selectionModel()->selectedRows().size(), 3);
  tap(1);
  QCOMPARE(w.rows.SelectedCount(), 2);
  QVERIFY(!w.list()->selectionModel()->isRowSelected(1, {}));

  // Without select mode a tap selects one row alone.
  w.action(40144)->trigger();
  tap(2);
  QCOMPARE(w.rows.SelectedCount(), 1);
  QVERIFY(w.rows.IsSelected(2));
}

void MainWindowTest::clicksReachTheListAsOneChangeHoweverManyRows() {
  World w;
  for (int i = 0; i < 40; ++i) AppendItem(w.table[w.account], Item(u"s", u"x", kStateOpened));
  w.window.ShowBox(w.account);
  w.window.resize(720, 1200);  // every row in view
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  int refreshes = 0;
  w.window.facts = [&] {
    ++refreshes;
    return w.commands.Facts();
  };
  QWidget* viewport = w.list()->viewport();
  auto click = [&](int row, Qt::KeyboardModifiers modifiers) {
    QRect rect = w.list()->visualRect(w.list()->model()->index(row, 1));
    QVERIFY(viewport->rect().contains(rect.center()));
    QTest::mouseClick(viewport, Qt::LeftButton, modifiers, rect.center());
  };
  std::vector<int> counts;
  for (int last : {4, 30}) {
    click(1, {});
    refreshes = 0;
    click(last, Qt::ShiftModifier);
    counts.push_back(refreshes);
    QCOMPARE(w.rows.SelectedCount(), last);
    QVERIFY(w.rows.IsSelected(1) && w.rows.IsSelected(last) && !w.rows.IsSelected(0));
    QCOMPARE(w.rows.FocusRow(), last);
  }
  // The menus follow the change once for it, not once per row.
  QCOMPARE(counts[0], counts[1]);
  // A row taken out of the middle leaves the list with it.
  click(10, Qt::ControlModifier);
  QCOMPARE(w.rows.SelectedCount(), 29);
  QVERIFY(!w.rows.IsSelected(10));
  QVERIFY(w.rows.IsSelected(11));
  QCOMPARE(w.rows.FocusRow(), 10);
}

void MainWindowTest::theContextMenuIsTheMailMenu() {
  World w;
  AppendItem(w.table[w.account], Item(u"a", u"x", kStateOpened));
  w.window.ShowBox(w.account);
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  QRect rect = w.list()->visualRect(w.list()->model()->index(0, 0));
  QContextMenuEvent event(QContextMenuEvent::Mouse, rect.center(), w.list()->viewport()->mapToGlobal(rect.center()));
  QApplication::sendEvent(w.list()->viewport(), &event);
  QCOMPARE(w.seen.back().first, 32870);
  auto* mail = w.window.findChild<QMenu*>(QStringLiteral("cmd_40123"));
  QVERIFY(mail);
  QTRY_VERIFY(mail->isVisible());
  mail->close();
}

void MainWindowTest::menusFollowTheSelectionAndTheBox() {
  World w;
  AppendItem(w.table[w.account], Item(u"a", u"x", kStateOpened));
  AppendItem(w.table[kSendBox], Item(u"b", u"x", kMarkSend));
  w.settings.LvDefSelectPos = 2;  // nothing selected when a box is shown
  w.window.ShowBox(w.account);
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  QVERIFY(!w.action(40005)->isEnabled());
  QVERIFY(!w.action(40018)->isEnabled());
  QVERIFY(w.action(40001)->isEnabled());
  QTest::mouseClick(w.list()->viewport(), Qt::LeftButton, {},
                    w.list()->visualRect(w.list()->model()->index(0, 1)).center());
  QVERIFY(w.action(40005)->isEnabled());
  QVERIFY(w.action(40007)->isEnabled());
  QCOMPARE(w.action(40028)->text(), QStringLiteral("返信..."));

  w.window.ShowBox(kSendBox);
  QCOMPARE(w.action(40028)->text(), QStringLiteral("送信情報..."));
  QCOMPARE(w.action(40006)->text(), QStringLiteral("送信用にﾏｰｸ"));
  QCOMPARE(w.action(40025)->text(), QStringLiteral("ｺﾋﾟｰの作成"));
  QVERIFY(!w.action(40001)->isEnabled());
  QVERIFY(!w.action(40007)->isEnabled());
}

void MainWindowTest::everyControlIsNamedForScreenReaders() {
  World w;
  AppendItem(w.table[w.account], Item(u"会議", u"x", kStateOpened));
  w.window.ShowBox(w.account);
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  auto name = [](QObject* o) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(o);
    return a ? a->text(QAccessible::Name) : QString();
  };
  for (const char* id : {"ctl_400", "ctl_401", "status_part_0", "status_part_1"}) {
    QWidget* control = w.window.findChild<QWidget*>(QString::fromLatin1(id));
    QVERIFY2(control, id);
    QVERIFY2(!name(control).isEmpty(), id);
  }
  // The rows and the column headers read as the list shows them.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(w.list());
  QVERIFY(list && list->tableInterface());
  QCOMPARE(list->tableInterface()->rowCount(), 1);
  QCOMPARE(list->tableInterface()->cellAt(0, 0)->text(QAccessible::Name), QStringLiteral("会議"));
  QCOMPARE(list->tableInterface()->columnDescription(1), QStringLiteral("差出人"));
  for (int id : {40001, 40018, 40074})
    QVERIFY(!w.action(id)->text().isEmpty());

  // An error of several lines stays on the bar's one line, and whole in the tip.
  auto* state = w.window.findChild<QLabel*>(QStringLiteral("status_part_1"));
  const int height = w.window.statusBar()->sizeHint().height();
  const QString error = QStringLiteral("RCPT TOに失敗しました\r\n送信先ﾒｰﾙｱﾄﾞﾚｽを確認してください\r\n\r\n550 5.1.1 rejected");
  w.window.setStatusPart(1, error);
  QCOMPARE(state->text(), QStringLiteral("RCPT TOに失敗しました 送信先ﾒｰﾙｱﾄﾞﾚｽを確認してください 550 5.1.1 rejected"));
  QCOMPARE(state->toolTip(), error);
  QCOMPARE(w.window.statusBar()->sizeHint().height(), height);
}

void MainWindowTest::arrowKeysAfterSelectAllSelectOneRow() {
  World w;
  for (const char16_t* s : {u"a", u"b", u"c"}) AppendItem(w.table[w.account], Item(s, u"x", kStateOpened));
  w.window.ShowBox(w.account);
  w.window.show();
  w.window.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&w.window));
  w.list()->setFocus();
  QTest::keySequence(w.list(), QKeySequence(QStringLiteral("Ctrl+A")));
  QCOMPARE(w.rows.SelectedCount(), 3);
  QTest::keyClick(w.list(), Qt::Key_Home);
  QCOMPARE(w.rows.SelectedCount(), 1);
  QVERIFY(w.rows.IsSelected(0));
  QTest::keyClick(w.list(), Qt::Key_Down);
  QCOMPARE(w.rows.SelectedCount(), 1);
  QCOMPARE(w.rows.FocusRow(), 1);
  // Home on the row that has the focus already.
  QTest::keyClick(w.list(), Qt::Key_Home);
  QTest::keySequence(w.list(), QKeySequence(QStringLiteral("Ctrl+A")));
  QTest::keyClick(w.list(), Qt::Key_Home);
  QCOMPARE(w.rows.SelectedCount(), 1);
  QVERIFY(w.rows.IsSelected(0));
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
// The bar only draws: its share, text and tool tip are the core's; it is
// hidden until a session reports and again when the session ends, and it
// is wide enough for its text.
void MainWindowTest::theProgressBarDrawsWhatTheSessionReports() {
  World w;
  QtViewNotifier view(&w.window);
  w.window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&w.window));
  auto* bar = w.window.findChild<QProgressBar*>(QStringLiteral("status_progress"));
  QVERIFY(bar);
  QVERIFY(!bar->isVisible());
  QCOMPARE(bar->accessibleName(), QStringLiteral("進捗"));
  struct Case {
    TransferProgress p;
    int value;
    QString text, toolTip;
  } cases[] = {
      {{0, 40, 0, 0, u"alice"}, 0, QStringLiteral("0 / 40 通"), QStringLiteral("[alice] 0 / 40 通")},
      {{3, 40, 600 * 1024, 2000 * 1024, u"alice"}, 300, QStringLiteral("3 / 40 通 (600 KB / 2,000 KB)"),
       QStringLiteral("[alice] 3 / 40 通 (600 KB / 2,000 KB)")},
      // Longer than the usual counts: the bar widens.
      {{1999, 2000, 1234567LL * 1024 * 1024, 2469134LL * 1024 * 1024, u""}, 500,
       QStringLiteral("1999 / 2000 通 (1,264,196,608 KB / 2,528,393,216 KB)"),
       QStringLiteral("1999 / 2000 通 (1,264,196,608 KB / 2,528,393,216 KB)")},
  };
  for (const Case& c : cases) {
    view.showProgress(c.p);
    QCoreApplication::processEvents();
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), c.value);
    QCOMPARE(bar->text(), c.text);
    QCOMPARE(bar->toolTip(), c.toolTip);
    QVERIFY2(bar->fontMetrics().horizontalAdvance(bar->text()) < bar->width(), qPrintable(c.text));
    QVERIFY(bar->geometry().right() <= w.window.statusBar()->width());
  }
  view.endProgress();
  QVERIFY(!bar->isVisible());
  // The next session starts from nothing.
  view.showProgress({0, 1, 0, 0, u""});
  QVERIFY(bar->isVisible());
  QCOMPARE(bar->value(), 0);
  QCOMPARE(bar->text(), QStringLiteral("0 / 1 通"));
}

void MainWindowTest::theTrayHasAPictureForEachState() {
  QtViewNotifier view(nullptr);
  World w;
  view.setWindow(&w.window);
  std::vector<QImage> pictures;
  for (TrayPicture p : {TrayPicture::Normal, TrayPicture::Session, TrayPicture::NewMail}) {
    view.setTrayPicture(p);
    QCOMPARE(w.window.trayPicture(), p);
    QImage image = TrayIcon(p).pixmap(22, 22).toImage();
    QVERIFY(!image.isNull());
    for (const QImage& other : pictures) QVERIFY(image != other);
    pictures.push_back(image);
  }
}

#include "main_window_test.moc"

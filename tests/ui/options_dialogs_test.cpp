// The options sheet and the encoding dialog on the real form (offscreen),
// opened by the options command as the program does: typed into with
// keys, the enable chains drawn at once, OK storing the visited pages,
// Escape keeping the settings, and the encoding dialog's OK standing under
// a cancelled sheet.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <platform/qt/qt_event_loop.h>
#include <settings/app_settings.h>
#include <ui/command_dialogs.h>
#include <ui/dialogs/qt_dialog_runner.h>

using namespace derur;

namespace {

template <typename W>
W* Control(QWidget& in, int id) {
  W* w = in.findChild<W*>(QStringLiteral("ctl_%1").arg(id));
  if (!w) qFatal("no control %d", id);
  return w;
}

void Retype(QLineEdit* edit, const QString& text) {
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, text);
}

// Japanese arrives as the input method's commit.
void Commit(QWidget* w, const QString& text) {
  QInputMethodEvent e;
  e.setCommitString(text);
  QApplication::sendEvent(w, &e);
}

void NextTab(QDialog& sheet, int steps) {
  auto* tabs = sheet.findChild<QTabWidget*>(QStringLiteral("sheet_tabs"));
  for (int i = 0; i < steps; ++i) QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
}

struct World {
  QtEventLoop loop;
  ModalCounter modal;
  QtDialogRunner runner{loop, modal};
  AppSettings settings;
  QtCommandDialogs dialogs{loop, modal, nullptr};
  World() { dialogs.UseDialogRunner(runner, settings); }
};

}  // namespace

class OptionsDialogsTest : public QObject {
  Q_OBJECT
 private slots:
  void keysChangeTheVisitedPagesAtOk();
  void escapeKeepsTheSettingsButTheEncodingOkStands();
  void tabReachesEveryControlOfEachPage();
};

void OptionsDialogsTest::keysChangeTheVisitedPagesAtOk() {
  World w;
  w.settings.ReHeader = u"> %f\r\n";
  bool modalOpen = false, linesGreyedAtOnce = false, minutesEnabledAtOnce = false;
  QStringList shown;
  w.runner.onShown = [&](QDialog& sheet) {
    shown << sheet.objectName();
    modalOpen = w.modal.open();
    Retype(Control<QLineEdit>(sheet, 1009), QStringLiteral("250"));
    QTest::keyClick(Control<QCheckBox>(sheet, 1016), Qt::Key_Space);
    linesGreyedAtOnce = !Control<QLineEdit>(sheet, 1009)->isEnabled();
    NextTab(sheet, 2);  // 作成
    auto* quote = Control<QLineEdit>(sheet, 1016);
    QTest::keyClick(quote, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(quote, Qt::Key_Backspace);
    Commit(quote, QStringLiteral("｜"));
    auto* header = Control<QPlainTextEdit>(sheet, 1017);
    header->moveCursor(QTextCursor::End);
    Commit(header, QStringLiteral("さん"));
    NextTab(sheet, 1);  // ﾁｪｯｸ
    QTest::keyClick(Control<QCheckBox>(sheet, 1032), Qt::Key_Space);
    minutesEnabledAtOnce = Control<QLineEdit>(sheet, 1033)->isEnabled();
    Retype(Control<QLineEdit>(sheet, 1033), QStringLiteral("0"));
    QTest::keyClick(&sheet, Qt::Key_Return);
  };
  w.dialogs.Options();
  QCOMPARE(shown, QStringList{QStringLiteral("sheet_119")});
  QVERIFY(modalOpen);
  QVERIFY(!w.modal.open());
  QVERIFY(linesGreyedAtOnce);
  QVERIFY(minutesEnabledAtOnce);
  QCOMPARE(w.settings.ListGetLine, 250);
  QCOMPARE(w.settings.ListDownload, 1);
  QVERIFY(w.settings.QuotationChar == u"｜");
  QVERIFY(w.settings.ReHeader == u"> %f\r\nさん");
  QCOMPARE(w.settings.AutoCheck, 1);
  QCOMPARE(w.settings.AutoCheckTime, 0);
  // Pages never shown change nothing.
  QCOMPARE(w.settings.WordBreakSize, 70);
  QCOMPARE(w.settings.ShowTrayIcon, 1);
}

void OptionsDialogsTest::escapeKeepsTheSettingsButTheEncodingOkStands() {
  World w;
  QStringList shown;
  w.runner.onShown = [&](QDialog& d) {
    shown << d.objectName();
    if (d.objectName() == QStringLiteral("dlg_185")) {
      auto* head = Control<QComboBox>(d, 1096);
      Retype(head->lineEdit(), QStringLiteral("UTF-8"));
      auto* body = Control<QComboBox>(d, 1099);
      QTest::keyClick(body, Qt::Key_Down);
      QTest::keyClick(body, Qt::Key_Down);
      QTest::keyClick(&d, Qt::Key_Return);
      return;
    }
    QTest::keyClick(Control<QCheckBox>(d, 1015), Qt::Key_Space);
    NextTab(d, 1);  // 送信
    QTest::keyClick(Control<QCheckBox>(d, 1029), Qt::Key_Space);
    QTest::keyClick(Control<QPushButton>(d, 1097), Qt::Key_Space);
    NextTab(d, 4);  // その他
    QTest::keyClick(Control<QCheckBox>(d, 1042), Qt::Key_Space);
    QTest::keyClick(&d, Qt::Key_Escape);
  };
  w.dialogs.Options();
  QCOMPARE(shown, (QStringList{QStringLiteral("sheet_119"), QStringLiteral("dlg_185")}));
  QVERIFY(w.settings.HeadCharset == u"UTF-8");
  QCOMPARE(w.settings.BodyEncoding, 2);
  QCOMPARE(w.settings.ShowHeader, 0);
  QCOMPARE(w.settings.SendMessageId, 1);
  QCOMPARE(w.settings.ShowTrayIcon, 1);
}

// From the tabs, Tab walks the shown page's controls in order and then
// OK and Cancel, on every page, including those built after OK.
void OptionsDialogsTest::tabReachesEveryControlOfEachPage() {
  World w;
  const QStringList pages[] = {
      {"ctl_1009", "ctl_1016", "ctl_1015", "ctl_1012"},
      {"ctl_1020", "ctl_1018", "ctl_1029", "ctl_1031", "ctl_1078", "ctl_1030", "ctl_1097"},
      {"ctl_1019", "ctl_1016", "ctl_1017"},
      {"ctl_1030", "ctl_1031", "ctl_1039", "ctl_1032", "ctl_1040", "ctl_1043", "ctl_1041", "ctl_1042"},
      {"ctl_1074", "ctl_1052", "ctl_1054", "ctl_1053", "ctl_1073"},
      {"ctl_1042", "ctl_1044"},
  };
  QList<QStringList> walked;
  w.runner.onShown = [&](QDialog& sheet) {
    QVERIFY(QTest::qWaitForWindowActive(&sheet));
    auto* tabs = sheet.findChild<QTabWidget*>(QStringLiteral("sheet_tabs"));
    for (int page = 0; page < tabs->count(); ++page) {
      tabs->tabBar()->setFocus();
      if (page > 0) QTest::keyClick(tabs->tabBar(), Qt::Key_Right);
      QStringList seen;
      for (int i = 0; i < 20; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        const QString name = QApplication::focusWidget()->objectName();
        if (name == QStringLiteral("ctl_1")) break;
        seen << name;
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      seen << QApplication::focusWidget()->objectName();
      walked << seen;
    }
    QTest::keyClick(&sheet, Qt::Key_Escape);
  };
  w.dialogs.Options();
  QCOMPARE(walked.size(), 6);
  for (int i = 0; i < 6; ++i) QCOMPARE(walked[i], pages[i] + QStringList{QStringLiteral("ctl_2")});
}

QTEST_MAIN(OptionsDialogsTest)
#include "options_dialogs_test.moc"

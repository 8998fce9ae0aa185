// The account sheet on its real widgets (offscreen), driven by keys: typing,
// the SSL tick rewriting the port on screen, the SSL dialog opened from its
// button, the dial-up page built when its tab is first shown, OK and Cancel.
#include <functional>
#include <map>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QInputMethodEvent>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <dialogs/account_sheet.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/sim/fake_dial_backend.h>
#include <platform/sim/scripted_ui.h>
#include <settings/settings_catalogue.h>
#include <ui/dialogs/qt_dialog_runner.h>
#include <ui/qt_text.h>

using namespace derur;

namespace {

template <class W>
W* Control(QWidget* in, int id) {
  W* w = in->findChild<W*>(QStringLiteral("ctl_%1").arg(id));
  if (!w) qFatal("no control %d in %s", id, qPrintable(in->objectName()));
  return w;
}

QWidget* Page(QDialog& sheet, int id) {
  QWidget* page = sheet.findChild<QWidget*>(QStringLiteral("page_%1").arg(id));
  if (!page) qFatal("no page %d", id);
  return page;
}

// Gives the control the focus and types into it, as a user with the keyboard.
void TypeInto(QWidget* control, const QString& text) {
  control->setFocus(Qt::TabFocusReason);
  QTest::keyClick(control, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(control, Qt::Key_Delete);
  // Japanese comes as an input method's commit, as it does from a real one.
  bool ascii = true;
  for (QChar c : text) ascii = ascii && c.unicode() < 0x80;
  if (ascii) {
    QTest::keyClicks(control, text);
  } else {
    QInputMethodEvent commit;
    commit.setCommitString(text);
    QApplication::sendEvent(control, &commit);
  }
}

void Space(QWidget* control) {
  control->setFocus(Qt::TabFocusReason);
  QTest::keyClick(control, Qt::Key_Space);
}

// Each dialog, when it is on screen, gets the steps scripted for its name;
// they run inside its loop.
struct Driver {
  explicit Driver(QtDialogRunner& runner) {
    runner.onShown = [this](QDialog& d) {
      auto it = steps.find(d.objectName());
      if (it == steps.end()) qFatal("unscripted dialog %s", qPrintable(d.objectName()));
      auto step = it->second;
      QPointer<QDialog> dialog = &d;
      QTimer::singleShot(0, dialog, [step, dialog] {
        step(*dialog);
        // A step that failed early leaves its dialog open: close it, so the test ends.
        if (dialog && dialog->isVisible()) dialog->reject();
      });
    };
  }
  std::map<QString, std::function<void(QDialog&)>> steps;
};

}  // namespace

class AccountSheetWindowTest : public QObject {
  Q_OBJECT

 private:
  QtEventLoop loop;
  ModalCounter modal;
  ScriptedMessageBox messages;
  MailBox account;
  AppSettings settings;

  void Reset() {
    account = MailBox();
    account.Name = u"仕事";
    account.Server = u"pop.example.jp";
    account.Port = 110;
    account.User = u"taro";
    account.PopSSLVerify = 1;
    account.SmtpPort = 25;
    account.RasMode = 0;
    settings = AppSettings();
  }

 private slots:
  void init() { Reset(); }

  void typesTicksAndAppliesWithTheKeyboard() {
    QtDialogRunner runner(loop, modal);
    FakeDialBackend dial(loop);
    AccountSheetModel sheet(account, settings, &dial, messages, runner);
    Driver driver(runner);
    bool modalWhileOpen = false;
    driver.steps[QStringLiteral("sheet_102")] = [&](QDialog& d) {
      modalWhileOpen = modal.open();
      QCOMPARE(d.windowTitle(), QStringLiteral("ｱｶｳﾝﾄ設定"));
      QWidget* receive = Page(d, 102);
      TypeInto(Control<QLineEdit>(receive, 1001), QStringLiteral("127.0.0.1"));
      TypeInto(Control<QLineEdit>(receive, 1005), QStringLiteral("alice"));
      auto* port = Control<QLineEdit>(receive, 1004);
      TypeInto(port, QStringLiteral("8110"));
      auto* settingsButton = Control<QPushButton>(receive, 1095);
      QVERIFY(!settingsButton->isEnabled());
      Space(Control<QCheckBox>(receive, 1011));
      QCOMPARE(port->text(), QStringLiteral("995"));
      QVERIFY(settingsButton->isEnabled());
      // The SSL dialog runs in its own loop; its steps are below.
      Space(settingsButton);
      QVERIFY(modal.open());
      // The signature page, by the tab bar's keys.
      auto* tabs = d.findChild<QTabWidget*>(QStringLiteral("sheet_tabs"));
      tabs->setCurrentIndex(sheet.PageIndex(135));
      QTest::keyClicks(Control<QWidget>(Page(d, 135), 1014), QStringLiteral("--"));
      QTest::keyClick(Control<QPushButton>(&d, kOkId), Qt::Key_Return);
    };
    driver.steps[QStringLiteral("dlg_181")] = [&](QDialog& d) {
      QCOMPARE(d.windowTitle(), QStringLiteral("SSL設定"));
      auto* type = Control<QComboBox>(&d, 1089);
      type->setFocus();
      QTest::keyClick(type, Qt::Key_End);  // STARTTLS, past the greyed entries
      QCOMPARE(type->currentIndex(), 4);
      Space(Control<QCheckBox>(&d, 1090));
      QTest::keyClick(Control<QPushButton>(&d, kOkId), Qt::Key_Return);
    };
    QVERIFY(runner.RunSheet(sheet));
    QVERIFY(modalWhileOpen);
    QVERIFY(!modal.open());
    QVERIFY(account.Server == OptW(u"127.0.0.1"));
    QVERIFY(account.User == OptW(u"alice"));
    QCOMPARE(account.Port, 995);
    QCOMPARE(account.PopSSL, 1);
    QCOMPARE(account.PopSSLType, 4);
    QCOMPARE(account.PopSSLVerify, 0);
    QVERIFY(account.Signature == OptW(u"--"));
    QVERIFY(!sheet.Visited(sheet.PageIndex(167)));
  }

  // Keyboard only: the sheet opens on its tabs, Tab enters the page, and
  // Ctrl+Tab from inside a page goes on to the first control of the next.
  void pagesByTheKeyboard() {
    QtDialogRunner runner(loop, modal);
    FakeDialBackend dial(loop);
    AccountSheetModel sheet(account, settings, &dial, messages, runner);
    Driver driver(runner);
    QStringList seen;
    driver.steps[QStringLiteral("sheet_102")] = [&](QDialog& d) {
      QApplication::setActiveWindow(&d);
      QVERIFY(QTest::qWaitForWindowActive(&d));
      auto* tabs = d.findChild<QTabWidget*>(QStringLiteral("sheet_tabs"));
      QCOMPARE(QApplication::focusWidget(), tabs->tabBar());
      QTest::keyClick(tabs->tabBar(), Qt::Key_Tab);
      for (int i = 0; i < sheet.PageCount(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        seen << QStringLiteral("%1 %2").arg(tabs->currentIndex()).arg(focus ? focus->objectName() : QString());
        QVERIFY(focus);
        QTest::keyClick(focus, Qt::Key_Tab, Qt::ControlModifier);
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    };
    runner.RunSheet(sheet);
    QCOMPARE(seen, (QStringList{"0 ctl_1002", "1 ctl_1002", "2 ctl_1014", "3 ctl_1055", "4 ctl_1070"}));
  }

  // Every control of every page is a Tab stop, in field order, then OK and
  // Cancel and back to the tabs (a radio group is one stop, at its first button).
  void everyControlIsReachableByTab() {
    account.PopSSL = 1;
    account.SmtpAuth = 1;
    account.SmtpSSL = 1;
    account.RasMode = 1;
    account.RasEntry = u"office";
    QtDialogRunner runner(loop, modal);
    FakeDialBackend dial(loop);
    dial.entryNames = {u"office"};
    AccountSheetModel sheet(account, settings, &dial, messages, runner);
    Driver driver(runner);
    const std::vector<std::pair<int, QStringList>> pages = {
        {102, {"1002", "1001", "1004", "1005", "1006", "1008", "1011", "1095", "1009", "1010"}},
        {134, {"1002", "1003", "1001", "1004", "1068", "1084", "1031", "1061", "1011", "1095"}},
        {135, {"1014"}},
        {167, {"1070", "1048", "1005", "1006", "1072"}},
    };
    driver.steps[QStringLiteral("sheet_102")] = [&](QDialog& d) {
      QApplication::setActiveWindow(&d);
      QVERIFY(QTest::qWaitForWindowActive(&d));
      auto* tabs = d.findChild<QTabWidget*>(QStringLiteral("sheet_tabs"));
      for (const auto& [id, controls] : pages) {
        tabs->tabBar()->setFocus(Qt::TabFocusReason);
        tabs->setCurrentIndex(sheet.PageIndex(id));
        QStringList want;
        for (const QString& c : controls) want << QStringLiteral("ctl_") + c;
        want << QStringLiteral("ctl_1") << QStringLiteral("ctl_2");
        QStringList seen;
        for (int i = 0; i < want.size(); ++i) {
          QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
          seen << QApplication::focusWidget()->objectName();
        }
        QCOMPARE(seen, want);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), tabs->tabBar());
      }
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    };
    runner.RunSheet(sheet);
  }

  void cancelLeavesTheAccount() {
    QtDialogRunner runner(loop, modal);
    AccountSheetModel sheet(account, settings, nullptr, messages, runner);
    Driver driver(runner);
    driver.steps[QStringLiteral("sheet_102")] = [&](QDialog& d) {
      TypeInto(Control<QLineEdit>(Page(d, 102), 1002), QStringLiteral("別名"));
      QVERIFY(sheet.Page(0).At(ReceivePage::kName).text == u"別名");
      d.findChild<QTabWidget*>(QStringLiteral("sheet_tabs"))->setCurrentIndex(sheet.PageIndex(134));
      Space(Control<QCheckBox>(Page(d, 134), 1011));
      QCOMPARE(Control<QLineEdit>(Page(d, 134), 1004)->text(), QStringLiteral("465"));
      QTest::keyClick(&d, Qt::Key_Escape);
    };
    QVERIFY(!runner.RunSheet(sheet));
    QVERIFY(account.Name == OptW(u"仕事"));
    QCOMPARE(account.SmtpPort, 25);
    QCOMPARE(account.SmtpSSL, 0);
  }

  void dialUpPageFollowsItsChoices() {
    QtDialogRunner runner(loop, modal);
    FakeDialBackend dial(loop);
    dial.entryNames = {u"office", u"home"};
    SetRasEntryInfo(settings, u"home", u"homeuser", u"homepass");
    AccountSheetModel sheet(account, settings, &dial, messages, runner);
    Driver driver(runner);
    driver.steps[QStringLiteral("sheet_102")] = [&](QDialog& d) {
      d.findChild<QTabWidget*>(QStringLiteral("sheet_tabs"))->setCurrentIndex(sheet.PageIndex(167));
      QWidget* page = Page(d, 167);
      auto* entries = Control<QComboBox>(page, 1048);
      auto* user = Control<QLineEdit>(page, 1005);
      QVERIFY(Control<QRadioButton>(page, 1070)->isChecked());
      QVERIFY(!entries->isEnabled());
      Space(Control<QRadioButton>(page, 1071));
      QVERIFY(entries->isEnabled());
      QVERIFY(!user->isEnabled());  // the empty entry is chosen
      entries->setFocus();
      QTest::keyClick(entries, Qt::Key_Home);
      QTest::keyClick(entries, Qt::Key_Down);
      QCOMPARE(entries->currentText(), QStringLiteral("home"));
      QVERIFY(user->isEnabled());
      QCOMPARE(user->text(), QStringLiteral("homeuser"));
      TypeInto(user, QStringLiteral("typed"));
      QTest::keyClick(Control<QPushButton>(&d, kOkId), Qt::Key_Return);
    };
    QVERIFY(runner.RunSheet(sheet));
    QCOMPARE(account.RasMode, 1);
    QVERIFY(account.RasEntry == OptW(u"home"));
    QVERIFY(settings.RasInfos.at(0).RasUser == u"typed");
  }
};

QTEST_MAIN(AccountSheetWindowTest)
#include "account_sheet_window_test.moc"

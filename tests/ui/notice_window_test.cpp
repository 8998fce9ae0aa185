// The new-mail notice on the real widgets (offscreen): the notice window
// beside the main window, the marks and the title it leaves, the sound's
// fallbacks, the desktop notification on a private session bus, and the
// about box.
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <app/new_mail_notice.h>
#include <app/main_commands.h>
#include <net/socket_session.h>
#include <net/tls_plugin.h>
#include <platform/file_system.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/sim/scripted_ui.h>
#include <settings/date_settings.h>
#include <ui/about_dialog.h>
#include <ui/command_dialogs.h>
#include <ui/desktop_notifier.h>
#include <ui/main_window.h>
#include <ui/notice_window.h>
#include <ui/qt_services.h>
#include <ui/qt_text.h>
#include <ui/sound_player.h>
#include <ui/window_session_hooks.h>
#include <tests/support/idle_program_doubles.h>

using namespace derur;
using derur::test::IdleRuns;
using derur::test::NoSheet;
using derur::test::NoStore;

namespace {

ItemPtr Item(const char16_t* subject, bool isNew) {
  auto item = std::make_shared<MailItem>();
  item->Subject = WStr(subject);
  item->From = u"taro@example.jp";
  item->Mark = item->Status = isNew ? kStateUnopened : kStateOpened;
  item->New = isNew ? 1 : 0;
  item->Download = 1;
  item->Body = "body\r\n";
  return item;
}

// The main window with accounts "a" and "b", the real driver (no session
// runs), the notice logic and its window, as the program puts them together.
struct World {
  World() {
    table[kSaveBox].Name = u"[保存箱]";
    table[kSendBox].Name = u"[送信箱]";
    for (const char16_t* name : {u"a", u"b"}) table[table.CreateMailBox()].Name = WStr(name);
    settings.LvAutoSort = 0;
    settings.ListGetLine = 0;
    window.onShowBox = [this](int box) { driver.ShownBox = box; };
    window.onCommand = [this](int id, bool) { commands.push_back(id); };
    hooks.setNotice(&notice);
    noticeWindow.onYes = [this] { notice.Yes(); };
    noticeWindow.onNo = [this] { notice.No(); };
    noticeWindow.onClose = [this] { notice.Close(); };
    window.onActivated = [this] { notice.MainWindowFocused(); };
  }
  ~World() { hooks.setNotice(nullptr); }
  QComboBox* accounts() { return window.findChild<QComboBox*>(QStringLiteral("ctl_400")); }
  QTreeView* list() { return window.findChild<QTreeView*>(QStringLiteral("ctl_401")); }
  QPushButton* button(int id) { return noticeWindow.findChild<QPushButton*>(QStringLiteral("ctl_%1").arg(id)); }
  // New mail in a box, as a check leaves it.
  void Arrive(int box, std::initializer_list<const char16_t*> subjects) {
    for (const char16_t* s : subjects) AppendItem(table[box], Item(s, true));
    table[box].GotNewMail = 1;
  }
  void ShowActive() {
    window.ShowBox(kFirstAccount);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
  }

  QtEventLoop loop;
  MailBoxTable table;
  AppSettings settings;
  DateSettings dateSettings;
  DateCodec dates{SystemClock(), dateSettings};
  MailList rows{settings, dates};
  MainWindow window{table, rows};
  ScriptedMessageBox messages;
  ScriptedPasswordPrompt password;
  QtViewNotifier view{&window};
  ModalCounter modal;
  PosixFileSystem fs;
  QTemporaryDir dir;
  WindowSessionHooks hooks{window, rows};
  TlsPlugin plugin;
  SocketSession socket{plugin, {}};
  SessionDriver driver{SessionDriverServices{loop, messages, password, view, modal, fs, SystemClock(), hooks, socket},
                       table, settings, dir.path().toStdString()};
  NoticeDialog noticeWindow;
  NewMailNotice notice{NewMailNoticeServices{messages, modal, view, hooks, noticeWindow, nullptr}, table, settings,
                       driver, rows};
  std::vector<int> commands;
};

// A private session bus, from a configuration that knows no services.
struct PrivateBus {
  PrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    QFile conf(dir.filePath(QStringLiteral("bus.conf")));
    if (!conf.open(QIODevice::WriteOnly)) return;
    conf.write(QStringLiteral("<busconfig>\n"
                              "  <type>session</type>\n"
                              "  <listen>unix:dir=%1</listen>\n"
                              "  <auth>EXTERNAL</auth>\n"
                              "  <policy context=\"default\">\n"
                              "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                              "    <allow eavesdrop=\"true\"/>\n"
                              "    <allow own=\"*\"/>\n"
                              "  </policy>\n"
                              "</busconfig>\n")
                   .arg(dir.path())
                   .toUtf8());
    conf.close();
    process.start(daemon, {QStringLiteral("--config-file=") + conf.fileName(), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address=1")});
    // The address is its first line; a daemon that never writes one fails here.
    while (process.state() != QProcess::NotRunning && !process.canReadLine()) process.waitForReadyRead(30000);
    address = QString::fromUtf8(process.readLine()).trimmed();
  }
  ~PrivateBus() {
    QDBusConnection::disconnectFromBus(QStringLiteral("app"));
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    process.terminate();
    process.waitForFinished(30000);
  }
  QDBusConnection Connect(const QString& name) { return QDBusConnection::connectToBus(address, name); }

  QTemporaryDir dir;
  QProcess process;
  QString address;
};

}  // namespace

// A notification service of our own: it records what it is asked.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Call {
    QString app, summary, body;
    uint replaces = 0;
    QStringList actions;
  };
  std::vector<Call> calls;
  std::vector<uint> closed;

 public slots:
  uint Notify(const QString& app, uint replaces, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap&, int) {
    calls.push_back({app, summary, body, replaces, actions});
    return 7;
  }
  void CloseNotification(uint id) { closed.push_back(id); }
};

class NoticeWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void theNoticeNeverTakesTheFocus();
  void yesShowsTheFirstNewMessageAndTheMarksFollow();
  void noAndTheCloseBoxHideItForTheNextTime();
  void theMainWindowsFocusEndsTheNewMailPicture();
  void soundFallsBackToTheBeep();
  void desktopNotificationOnlyWhereTheServiceIs();
  void aboutBoxIsModal();
};

void NoticeWindowTest::theNoticeNeverTakesTheFocus() {
  World w;
  w.ShowActive();
  const Qt::WindowFlags flags = w.noticeWindow.windowFlags();
  QVERIFY(flags & Qt::WindowDoesNotAcceptFocus);
  QVERIFY(flags & Qt::WindowStaysOnTopHint);
  QVERIFY(w.noticeWindow.testAttribute(Qt::WA_ShowWithoutActivating));
  QCOMPARE(w.noticeWindow.objectName(), QStringLiteral("dlg_146"));

  w.noticeWindow.Show(true);
  QVERIFY(QTest::qWaitForWindowExposed(&w.noticeWindow));
  QCOMPARE(QApplication::activeWindow(), &w.window);
  QVERIFY(w.window.isActiveWindow());
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  const QPoint offCentre = w.noticeWindow.frameGeometry().center() - screen.center();
  QVERIFY2(qAbs(offCentre.x()) <= 1 && qAbs(offCentre.y()) <= 1, qPrintable(QString::number(offCentre.x())));

  QPushButton* yes = w.button(1);
  QPushButton* no = w.button(2);
  QVERIFY(yes && no);
  QCOMPARE(yes->text(), QStringLiteral("はい(&Y)"));
  QCOMPARE(no->text(), QStringLiteral("いいえ(&N)"));
  QCOMPARE(yes->accessibleName(), QStringLiteral("はい(Y)"));
  QCOMPARE(no->accessibleName(), QStringLiteral("いいえ(N)"));
  QVERIFY(yes->isDefault());
  auto* text = w.noticeWindow.findChild<QLabel*>(QStringLiteral("ctl_text"));
  QVERIFY(text);
  QCOMPARE(text->text(), QStringLiteral("ﾒｰﾙが到着しました\n表示しますか？"));
  QCOMPARE(text->accessibleName(), text->text());
  // The whole text fits: nothing of the Japanese is cut.
  QVERIFY(text->width() >= text->sizeHint().width());
  QVERIFY(text->height() >= text->sizeHint().height());
}

void NoticeWindowTest::yesShowsTheFirstNewMessageAndTheMarksFollow() {
  World w;
  for (const char16_t* s : {u"古い 1", u"古い 2"}) AppendItem(w.table[kFirstAccount], Item(s, false));
  w.ShowActive();
  w.Arrive(kFirstAccount, {u"新着 1", u"新着 2"});
  w.Arrive(kFirstAccount + 1, {u"新着 3"});
  w.window.ShowBox(kFirstAccount);  // the rows of the check
  w.driver.AutoRun = true;  // an automatic check: the notice opens while the user looks
  w.notice.RunEnded(3);

  QCOMPARE(w.accounts()->itemText(kFirstAccount), QStringLiteral("a"));
  QCOMPARE(w.accounts()->itemText(kFirstAccount + 1), QStringLiteral("b *"));
  QCOMPARE(w.window.windowTitle(), QStringLiteral("Derur - [未読ｱｶｳﾝﾄ: 1]"));
  QVERIFY(w.noticeWindow.isVisible());
  QCOMPARE(QApplication::activeWindow(), &w.window);

  w.rows.SelectOnly(0);
  QTest::mouseClick(w.button(1), Qt::LeftButton);
  QVERIFY(!w.noticeWindow.isVisible());
  QVERIFY(!w.notice.Showing());
  QCOMPARE(w.rows.ShownIndex(), kFirstAccount);
  QCOMPARE(w.rows.FocusRow(), 2);
  const QModelIndexList selected = w.list()->selectionModel()->selectedRows();
  QCOMPARE(selected.size(), 1);
  QCOMPARE(selected[0].data().toString(), QStringLiteral("新着 1"));
  QCOMPARE(w.list()->currentIndex().row(), 2);
  QTRY_VERIFY_WITH_TIMEOUT(!w.commands.empty(), 30000);
  QCOMPARE(w.commands, std::vector<int>{40054});

  // Choosing b in the account box takes its mark and the count away.
  w.accounts()->setFocus();
  QTest::keyClick(w.accounts(), Qt::Key_Down);
  QCOMPARE(w.rows.ShownIndex(), kFirstAccount + 1);
  QCOMPARE(w.accounts()->itemText(kFirstAccount + 1), QStringLiteral("b"));
  QCOMPARE(w.window.windowTitle(), QStringLiteral("Derur"));
}

void NoticeWindowTest::noAndTheCloseBoxHideItForTheNextTime() {
  World w;
  w.ShowActive();
  w.Arrive(kFirstAccount + 1, {u"新着"});
  w.notice.RunEnded(1);
  QVERIFY(w.noticeWindow.isVisible());
  QTest::mouseClick(w.button(2), Qt::LeftButton);
  QVERIFY(!w.noticeWindow.isVisible());
  QCOMPARE(w.rows.ShownIndex(), kFirstAccount);  // いいえ shows nothing
  QVERIFY(w.commands.empty());

  w.notice.RunEnded(1);
  QVERIFY(w.noticeWindow.isVisible());
  w.noticeWindow.close();
  QVERIFY(!w.noticeWindow.isVisible());
  QVERIFY(!w.notice.Showing());
  QVERIFY(w.button(1)->isDefault());

  // The same window comes back.
  w.notice.RunEnded(1);
  QVERIFY(w.noticeWindow.isVisible());
  QTest::mouseClick(w.button(2), Qt::LeftButton);
  QVERIFY(!w.notice.Showing());

  w.notice.End();
  w.notice.RunEnded(1);
  QVERIFY(!w.noticeWindow.isVisible());
}

void NoticeWindowTest::theMainWindowsFocusEndsTheNewMailPicture() {
  World w;
  w.ShowActive();
  QWidget other;
  other.show();
  other.activateWindow();
  QVERIFY(QTest::qWaitForWindowActive(&other));
  w.Arrive(kFirstAccount + 1, {u"新着"});
  w.notice.RunEnded(1);
  QVERIFY(w.driver.NewMailIcon);
  QVERIFY(w.noticeWindow.isVisible());
  QCOMPARE(QApplication::activeWindow(), &other);  // the notice left the focus where it was
  QVERIFY(w.driver.NewMailIcon);
  // A second activateWindow does not arrive on the offscreen platform: the
  // application is told directly, as a window manager's activation would.
  QApplication::setActiveWindow(&w.window);
  QVERIFY(w.window.isActiveWindow());
  QVERIFY(!w.driver.NewMailIcon);
}

void NoticeWindowTest::soundFallsBackToTheBeep() {
  QTemporaryDir dir;
  QFile notWave(dir.filePath(QStringLiteral("broken.wav")));
  QVERIFY(notWave.open(QIODevice::WriteOnly));
  notWave.write("this is no RIFF file at all\n");
  notWave.close();
  SoundPlayer player;
  int beeps = 0;
  player.beep = [&] { ++beeps; };
  player.play(QString());
  QCOMPARE(beeps, 1);
  player.play(dir.filePath(QStringLiteral("missing.wav")));
  QCOMPARE(beeps, 2);
  player.play(notWave.fileName());
  QTRY_COMPARE_WITH_TIMEOUT(beeps, 3, 30000);
  player.play(notWave.fileName());
  QTRY_COMPARE_WITH_TIMEOUT(beeps, 4, 30000);
}

void NoticeWindowTest::desktopNotificationOnlyWhereTheServiceIs() {
  PrivateBus bus;
  if (bus.address.isEmpty()) QSKIP("no dbus-daemon");
  QDBusConnection app = bus.Connect(QStringLiteral("app"));
  QVERIFY(app.isConnected());
  DBusDesktopNotifier notifier(app);
  int activated = 0;
  notifier.onActivated = [&] { ++activated; };

  // No service: nothing is sent, and nothing waits for one.
  QVERIFY(!notifier.ServiceThere());
  notifier.Notify(u"Derur", kNoticeText);
  notifier.Withdraw();

  QDBusConnection service = bus.Connect(QStringLiteral("service"));
  FakeNotifications fake;
  QVERIFY(service.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                 QDBusConnection::ExportAllSlots));
  QVERIFY(service.registerService(QStringLiteral("org.freedesktop.Notifications")));
  QVERIFY(notifier.ServiceThere());
  notifier.Notify(u"Derur", kNoticeText);
  QTRY_COMPARE_WITH_TIMEOUT(fake.calls.size(), std::size_t(1), 30000);
  const FakeNotifications::Call& call = fake.calls[0];
  QCOMPARE(call.app, QStringLiteral("Derur"));
  QCOMPARE(call.summary, QStringLiteral("Derur"));
  QCOMPARE(call.body, QStringLiteral("ﾒｰﾙが到着しました\n表示しますか？"));
  QVERIFY(call.actions.contains(QStringLiteral("default")));

  // A click on it is "はい"; another program's click is not. The click
  // means something once the service's reply has told the number.
  QTRY_COMPARE_WITH_TIMEOUT(notifier.notificationId(), uint(7), 30000);
  for (uint id : {99u, 7u}) {
    QDBusMessage click = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
    click << id << QStringLiteral("default");
    QVERIFY(service.send(click));
  }
  QTRY_COMPARE_WITH_TIMEOUT(activated, 1, 30000);
  // Signals arrive in the order sent: the other one came first and did nothing.
  QCOMPARE(activated, 1);

  notifier.Withdraw();
  QTRY_COMPARE_WITH_TIMEOUT(fake.closed, std::vector<uint>{7}, 30000);
  service.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
}

void NoticeWindowTest::aboutBoxIsModal() {
  World w;
  w.ShowActive();
  QtCommandDialogs dialogs(w.loop, w.modal, &w.window);
  IdleRuns runs;
  NoSheet sheet;
  NoStore store;
  MainCommands commands({w.messages, w.modal, w.fs, w.window, dialogs, runs, sheet, store}, w.table, w.settings, w.rows,
                        "/nonexistent/");
  QStringList seen;
  int modalInside = -1;
  QTimer clicker;
  QObject::connect(&clicker, &QTimer::timeout, [&] {
    auto* box = w.window.findChild<QDialog*>(QStringLiteral("dlg_about"));
    if (!box || !box->isVisible()) return;
    clicker.stop();
    modalInside = w.modal.count();
    seen << box->windowTitle();
    for (const char* name : {"about_name", "about_version", "about_description"})
      seen << box->findChild<QLabel*>(QString::fromLatin1(name))->text();
    QVERIFY(box->isModal());
    box->findChild<QPushButton*>(QStringLiteral("ctl_1"))->click();
  });
  clicker.start(0);
  QVERIFY(commands.Command(40020));
  QCOMPARE(seen, (QStringList{"ﾊﾞｰｼﾞｮﾝ情報", "Derur", "ﾊﾞｰｼﾞｮﾝ " + ProgramVersion(), "POP3/SMTP の日本語ﾒｰﾙｸﾗｲｱﾝﾄ"}));
  QCOMPARE(modalInside, 1);
  QCOMPARE(w.modal.count(), 0);
  QVERIFY(!w.window.findChild<QDialog*>(QStringLiteral("dlg_about")));
}

QTEST_MAIN(NoticeWindowTest)
#include "notice_window_test.moc"

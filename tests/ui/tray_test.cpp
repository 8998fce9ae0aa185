// The tray icon on a real system tray (trayer on Xvfb): its picture follows
// the sessions, busy while one runs, and its tool tip carries the progress.
#include <QProcess>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QTest>

#include <platform/sim/scripted_ui.h>
#include <tests/support/idle_program_doubles.h>
#include <ui/list_icons.h>
#include <ui/main_window.h>
#include <ui/qt_services.h>

using namespace derur;

class TrayTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase();
  void cleanupTestCase();
  void thePictureAndTheToolTipFollowTheSession();

 private:
  QProcess tray_;
};

void TrayTest::initTestCase() {
  if (QGuiApplication::platformName() != QStringLiteral("xcb")) QSKIP("needs an X display (xvfb-run)");
  const QString trayer = QStandardPaths::findExecutable(QStringLiteral("trayer"));
  if (trayer.isEmpty()) QSKIP("trayer is not installed (scripts/deps installs it)");
  tray_.start(trayer, {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"),
                       QStringLiteral("right"), QStringLiteral("--widthtype"), QStringLiteral("request")});
  QVERIFY(tray_.waitForStarted());
  // The tray is there once it owns the tray selection.
  QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 60000);
}

void TrayTest::cleanupTestCase() {
  if (tray_.state() == QProcess::NotRunning) return;
  tray_.terminate();
  tray_.waitForFinished();
}

QImage Picture(const QIcon& icon) { return icon.pixmap(22, 22).toImage().convertToFormat(QImage::Format_ARGB32); }

void TrayTest::thePictureAndTheToolTipFollowTheSession() {
  test::IdleWindowWorld w;
  QtViewNotifier view(&w.window);
  w.window.SetTrayIcon(true);
  auto* icon = w.window.findChild<QSystemTrayIcon*>(QStringLiteral("tray_100"));
  QVERIFY(icon);
  QVERIFY(icon->isVisible());
  QCOMPARE(Picture(icon->icon()), Picture(TrayIcon(TrayPicture::Normal)));
  view.setTrayPicture(TrayPicture::Session);
  QCOMPARE(Picture(icon->icon()), Picture(TrayIcon(TrayPicture::Session)));
  view.showProgress(TransferProgress{3, 40, 600 * 1024, 2000 * 1024, u"alice"});
  QCOMPARE(icon->toolTip(), QStringLiteral("Derur\n[alice] 3 / 40 通 (600 KB / 2,000 KB)"));
  view.endProgress();
  QCOMPARE(icon->toolTip(), QStringLiteral("Derur"));
  view.setTrayPicture(TrayPicture::NewMail);
  QCOMPARE(Picture(icon->icon()), Picture(TrayIcon(TrayPicture::NewMail)));
  view.setTrayPicture(TrayPicture::Normal);
  QCOMPARE(Picture(icon->icon()), Picture(TrayIcon(TrayPicture::Normal)));
  w.window.SetTrayIcon(false);
  QVERIFY(!w.window.findChild<QSystemTrayIcon*>(QStringLiteral("tray_100")));
}

QTEST_MAIN(TrayTest)
#include "tray_test.moc"

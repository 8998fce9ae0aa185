// The compose window on the real widgets (offscreen): the keys of its table
// reach their commands while the text has the focus, typing, undo and
// paste work in the text, a dropped file becomes an attachment, the
// header's double-click opens the send information, the edit menu follows
// the selection.
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QUrl>

#include <platform/file_system.h>
#include <platform/sim/recording_launcher.h>
#include <platform/sim/recording_view_notifier.h>
#include <platform/sim/scripted_ui.h>
#include <platform/sim/sim_clock.h>
#include <platform/sim/sim_event_loop.h>
#include <settings/date_settings.h>
#include <text/code_page.h>
#include <ui/compose_window.h>
#include <ui/fonts.h>
#include <ui/qt_text.h>
#include <windows/compose_menu.h>

#include "../windows/compose_world.h"

using namespace derur;

namespace {

struct CountingDialogs : ComposeDialogs {
  bool SendInformation(MailItem& item) override {
    ++sendInfo;
    if (!item.MailBoxName) item.MailBoxName = u"仕事";
    if (!item.Subject) item.Subject = u"件名";
    return true;
  }
  bool Attachments(MailItem&) override {
    ++attachments;
    return false;
  }
  bool Encoding(MailItem&) override {
    ++encoding;
    return false;
  }
  int sendInfo = 0, attachments = 0, encoding = 0;
};

// Typed text as key events carrying their characters (keyClicks takes
// Latin-1 only).
void Type(QWidget* w, const QString& text) {
  for (QChar c : text) {
    QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &press);
    QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
    QApplication::sendEvent(w, &release);
  }
}

struct World : test::ComposeSims {
  World() {
    table[kSaveBox].Name = u"[保存箱]";
    table[kSendBox].Name = u"[送信箱]";
    const int account = table.CreateMailBox();
    table[account].Name = u"仕事";
    views.setController(&compose);
  }
  ComposeWidget* Window() const { return views.current(); }
  QPlainTextEdit* Text() const { return Window()->text(); }
  void Open() {
    QVERIFY(compose.OpenCompose(kComposeNew, kFirstAccount, nullptr, false) == 1);
    QVERIFY(Window());
    Window()->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Window()));
    QVERIFY(Text()->hasFocus());
  }

  QTemporaryDir dir;
  std::string dataDir = dir.path().toStdString() + "/";
  CountingDialogs dialogs;
  QtComposeViewFactory views{settings};
  ComposeWindows compose{Services(views, dialogs), table, settings, list, dataDir};
};

}  // namespace

class ComposeWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void objectsAndTexts();
  void tableKeysReachTheirCommandsFromTheText();
  void typingUndoAndPaste();
  void droppedFileBecomesAnAttachment();
  void headerDoubleClickAndEditMenu();
  // With DERUR_SCREENSHOT_DIR: a reply being written, as a picture.
  void screenshot();
};

void ComposeWindowTest::objectsAndTexts() {
  World w;
  w.settings.EditWordBreakFlag = 0;
  w.Open();
  ComposeWidget* win = w.Window();
  QCOMPARE(win->windowTitle(), QString::fromUtf8("ﾒｰﾙ編集 - [件名]"));
  QVERIFY(win->findChild<QLabel*>(QStringLiteral("ctl_2002")));
  QCOMPARE(w.Text()->objectName(), QStringLiteral("ctl_2003"));
  QCOMPARE(win->header()->text(), QString::fromUtf8("ｱｶｳﾝﾄ: 仕事\n宛先: \n件名: 件名"));
  QCOMPARE(w.Text()->lineWrapMode(), QPlainTextEdit::NoWrap);
  // Every row of the table is an action with its command's object name.
  for (ComposeMenu m : {ComposeMenu::File, ComposeMenu::Edit})
    for (const MenuRow& row : ComposeMenuRows(m).rows)
      if (row.command) QVERIFY2(win->findChild<QAction*>(QStringLiteral("cmd_%1").arg(row.command)), row.command ? "" : "");
  QVERIFY(!win->action(kComposeWordBreak)->isChecked());
  QVERIFY(!win->windowIcon().isNull());
}

void ComposeWindowTest::tableKeysReachTheirCommandsFromTheText() {
  World w;
  w.Open();
  QTest::keyClick(w.Text(), Qt::Key_I, Qt::ControlModifier);
  QCOMPARE(w.dialogs.sendInfo, 2);  // the opening one, then Ctrl+I
  QTest::keyClick(w.Text(), Qt::Key_A, Qt::ControlModifier | Qt::ShiftModifier);
  QCOMPARE(w.dialogs.attachments, 1);
  const int wrap = w.settings.EditWordBreakFlag;
  QTest::keyClick(w.Text(), Qt::Key_R, Qt::ControlModifier);
  QCOMPARE(w.settings.EditWordBreakFlag, 1 - wrap);
  QCOMPARE(w.Window()->action(kComposeWordBreak)->isChecked(), w.settings.EditWordBreakFlag == 1);

  // Ctrl+Return asks before sending; No keeps the window.
  w.messages.answer(MessageAnswer::No);
  QTest::keyClick(w.Text(), Qt::Key_Return, Qt::ControlModifier);
  QCOMPARE(w.messages.requests().size(), std::size_t(1));
  QCOMPARE(ToQ(w.messages.requests()[0].text), QString::fromUtf8("送信してもよろしいですか？"));
  QVERIFY(w.compose.IsOpen());

  // Ctrl+S stores into SendBox and closes.
  Type(w.Text(), QString::fromUtf8("本文"));
  QTest::keyClick(w.Text(), Qt::Key_S, Qt::ControlModifier);
  QVERIFY(!w.compose.IsOpen());
  QCOMPARE(w.table[kSendBox].ItemCnt(), 1);
  QCOMPARE(QString::fromStdString(*w.table[kSendBox].Items[0]->Body),
           QString::fromStdString(SystemCodePage::ToNarrow(u"本文")));

  // Esc with typed text asks the cancel question.
  w.Open();
  QTest::keyClicks(w.Text(), QStringLiteral("x"));
  w.messages.answer(MessageAnswer::No);
  QTest::keyClick(w.Text(), Qt::Key_Escape);
  QVERIFY(w.compose.IsOpen());
  QCOMPARE(ToQ(w.messages.requests().back().text), QString::fromUtf8("編集をｷｬﾝｾﾙしてもよろしいですか？"));
  w.messages.answer(MessageAnswer::Yes);
  QTest::keyClick(w.Text(), Qt::Key_W, Qt::ControlModifier);
  QVERIFY(!w.compose.IsOpen());
  QCOMPARE(w.table[kSendBox].ItemCnt(), 1);
}

void ComposeWindowTest::typingUndoAndPaste() {
  World w;
  w.Open();
  Type(w.Text(), QString::fromUtf8("こんにちは"));
  QTest::keyClick(w.Text(), Qt::Key_Return);
  QTest::keyClicks(w.Text(), QStringLiteral("world"));
  QCOMPARE(w.Text()->toPlainText(), QString::fromUtf8("こんにちは\nworld"));
  QVERIFY(w.Text()->document()->isModified());

  // Select all, copy, undo the typing, paste it back: through the table.
  QTest::keyClick(w.Text(), Qt::Key_A, Qt::ControlModifier);
  QVERIFY(w.Text()->textCursor().hasSelection());
  QTest::keyClick(w.Text(), Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("こんにちは\nworld"));
  for (int i = 0; i < 20 && !w.Text()->toPlainText().isEmpty(); ++i)
    QTest::keyClick(w.Text(), Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(w.Text()->toPlainText(), QString());
  QApplication::clipboard()->setText(QString::fromUtf8("貼り付け\n二行目"));
  QTest::keyClick(w.Text(), Qt::Key_V, Qt::ControlModifier);
  QCOMPARE(w.Text()->toPlainText(), QString::fromUtf8("貼り付け\n二行目"));
  QTest::keyClick(w.Text(), Qt::Key_X, Qt::ControlModifier);  // nothing selected: nothing cut
  QCOMPARE(w.Text()->toPlainText(), QString::fromUtf8("貼り付け\n二行目"));

  // The stored body has CR LF line ends.
  QTest::keyClick(w.Text(), Qt::Key_S, Qt::ControlModifier);
  QCOMPARE(QString::fromStdString(*w.table[kSendBox].Items[0]->Body),
           QString::fromStdString(SystemCodePage::ToNarrow(u"貼り付け\r\n二行目")));
}

void ComposeWindowTest::droppedFileBecomesAnAttachment() {
  World w;
  w.Open();
  const QString path = w.dir.filePath(QString::fromUtf8("資料.txt"));
  QVERIFY(w.fs.writeAtomic(path.toStdString(), "data"));
  QMimeData mime;
  mime.setUrls({QUrl::fromLocalFile(path)});
  const QPoint at = w.Text()->geometry().center();
  QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.Window(), &enter);
  QVERIFY(enter.isAccepted());
  QDropEvent drop(QPointF(at), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(w.Window(), &drop);
  QCOMPARE(ToQ(*w.compose.Item()->Attach), path);
  QCOMPARE(w.compose.Item()->Multipart, 1);
  QVERIFY(w.Window()->header()->text().endsWith(QString::fromUtf8("件名: 件名 (資料.txt)")));
  QCOMPARE(w.Text()->toPlainText(), QString());  // not pasted as text
}

void ComposeWindowTest::headerDoubleClickAndEditMenu() {
  World w;
  w.Open();
  QTest::mouseDClick(w.Window()->header(), Qt::LeftButton);
  QCOMPARE(w.dialogs.sendInfo, 2);
  QMenu* edit = w.Window()->editMenu();
  QCOMPARE(edit->title(), QString::fromUtf8("編集"));
  w.Window()->refreshEditActions();
  QVERIFY(!w.Window()->action(kComposeCut)->isEnabled());
  QVERIFY(!w.Window()->action(kComposeCopy)->isEnabled());
  QVERIFY(w.Window()->action(kComposePaste)->isEnabled());
  QTest::keyClicks(w.Text(), QStringLiteral("abc"));
  QTest::keyClick(w.Text(), Qt::Key_A, Qt::ControlModifier);
  QVERIFY(w.Window()->action(kComposeCut)->isEnabled());
  QVERIFY(w.Window()->action(kComposeCopy)->isEnabled());
  // F10 takes the keyboard to the menu bar, where "ｴﾝｺｰﾄﾞ..." has no key of its own.
  QTest::keyClick(w.Text(), Qt::Key_F10);
  QVERIFY(w.Window()->menuBar()->activeAction());
  QCOMPARE(w.Window()->menuBar()->activeAction()->text(), QString::fromUtf8("ﾌｧｲﾙ"));
}

void ComposeWindowTest::screenshot() {
  const QString dir = qEnvironmentVariable("DERUR_SCREENSHOT_DIR");
  if (dir.isEmpty()) QSKIP("no DERUR_SCREENSHOT_DIR");
  InstallFontSubstitutions();
  World w;
  w.table[kFirstAccount].MailAddress = u"taro@example.jp";
  w.table[kFirstAccount].Signature = u"--\r\n山田 太郎 <taro@example.jp>";
  w.settings.ReHeader = u"\r\n%f wrote:\r\n(%d)\r\n";
  auto source = std::make_shared<MailItem>();
  source->From = u"佐藤 花子 <hanako@example.co.jp>";
  source->To = u"taro@example.jp, 鈴木 一郎 <ichiro@example.co.jp>";
  source->Subject = u"見積書の送付";
  source->Date = u"2027/01/04 10:15";
  source->MessageId = u"<20270104101500.1@example.co.jp>";
  source->Body = SystemCodePage::ToNarrow(
      u"営業部の佐藤です。\r\n\r\nご依頼の見積書をお送りします。\r\n添付のPDFをご確認ください。\r\n");
  QVERIFY(w.compose.OpenCompose(kComposeReply, kFirstAccount, source, true) == 1);
  w.compose.Item()->Attach = u"/home/taro/書類/注文書.pdf";
  w.compose.Command(kComposeSendInfo);  // the header follows the item
  ComposeWidget* win = w.Window();
  QTextCursor c = win->text()->textCursor();
  c.movePosition(QTextCursor::Start);
  win->text()->setTextCursor(c);
  win->text()->insertPlainText(QString::fromUtf8("佐藤様\n\nお見積りありがとうございます。\n注文書を添付しますのでご確認ください。\n"));
  win->resize(640, 440);
  win->show();
  QVERIFY(QTest::qWaitForWindowExposed(win));
  QVERIFY(win->grab().save(dir + QStringLiteral("/compose-window.png")));
  win->popupEditMenu(win->mapToGlobal(QPoint(80, 120)));
  QVERIFY(QTest::qWaitForWindowExposed(win->editMenu()));
  QVERIFY(win->editMenu()->grab().save(dir + QStringLiteral("/compose-edit-menu.png")));
  win->editMenu()->hide();
}

QTEST_MAIN(ComposeWindowTest)
#include "compose_window_test.moc"

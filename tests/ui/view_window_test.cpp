// The real view window, offscreen: the keys of its table, clicks on links,
// the attachment entries of its menu, HTML shown as text.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>

#include <dialogs/find_dialog.h>
#include <text/code_page.h>
#include <ui/fonts.h>
#include <ui/qt_text.h>
#include <ui/view_window.h>
#include <windows/attachments.h>

#include "../windows/view_world.h"

namespace derur {
namespace {

const char kMultipart[] =
    "--b\r\nContent-Type: text/plain; charset=ISO-2022-JP\r\n\r\n"
    "\x1b$B$3$s$K$A$O\x1b(B http://example.jp/page\r\n"
    "--b\r\nContent-Type: image/png; name=\"picture.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
    "iVBORw0KGgo=\r\n--b--\r\n";

class World {
 public:
  World() {
    hooks.UseSettings(w.settings);
    hooks.controller = &w.view;
    hooks.made = [this](QtViewWindow& window) {
      this->window = &window;
      window.commandSeen = [this](int id) { commands.push_back(id); };
    };
  }
  QtViewWindow& Open(const ItemPtr& item) {
    w.ShowList();
    if (!w.Open(item)) QTest::qFail("the view did not open", __FILE__, __LINE__);
    window->show();
    if (!QTest::qWaitForWindowExposed(window)) QTest::qFail("not exposed", __FILE__, __LINE__);
    window->text()->setFocus();
    return *window;
  }
  // The text 2003 as the user sees it.
  QPlainTextEdit* Text() { return window->findChild<QPlainTextEdit*>(QStringLiteral("ctl_2003")); }

  static inline const AppSettings kDefaults{};
  QtViewHooks hooks{kDefaults};
  ViewWorld w{"/nonexistent/", &hooks};
  QtViewWindow* window = nullptr;
  std::vector<int> commands;
};

// A view over the program's attachments instead of the stand-in of the world.
struct WithRealAttachments {
  explicit WithRealAttachments(World& world)
      : attachments(AttachmentServices{world.w.settings, "/nonexistent/", world.w.fs, world.w.launcher,
                                       world.w.chooser, world.w.messages, world.w.dialogs}),
        view(ViewServices{world.w.loop, world.w.messages, world.w.modal, world.w.dialogs, world.w.chooser,
                          world.w.fs, world.w.launcher, attachments, world.w.addressInfo, world.w.windows,
                          world.hooks},
             world.w.table, world.w.settings, world.w.list, "/nonexistent/") {
    world.hooks.controller = &view;
  }
  Attachments attachments;
  ViewWindow view;
};

QKeyCombination Combination(const char* portable) {
  return QKeySequence(QString::fromLatin1(portable), QKeySequence::PortableText)[0];
}

}  // namespace

class ViewWindowTest : public QObject {
  Q_OBJECT
 private slots:
  void everyKeyOfTheTableReachesItsCommand();
  void keysMoveMarkAndClose();
  void textCannotBeChanged();
  void singleClickOpensLinkAndDoubleClickOpensAddress();
  void attachmentEntriesInTheEditMenu();
  void htmlOnlyIsShownAsText();
  void spaceAtTheEndGoesToTheNextUnread();
  void findThroughTheKeys();
  // With DERUR_SCREENSHOT_DIR: the window with a Japanese message, as a picture.
  void screenshot();
};

void ViewWindowTest::everyKeyOfTheTableReachesItsCommand() {
  World world;
  ItemPtr a = world.w.Add(u"a", "text\r\n", kStateOpened);
  world.w.windows.answer = 0;  // a reply leaves the window in place
  QtViewWindow& window = world.Open(a);
  // Escape and Enter close, and Ctrl+F opens a dialog: they are left for the test below.
  for (const KeyRow& row : ViewKeys()) {
    if (row.command == 40012 || row.command == 40088 || row.command == 40090) continue;
    world.commands.clear();
    const QKeyCombination key = Combination(row.key);
    QTest::keyClick(window.text(), key.key(), key.keyboardModifiers());
    QCOMPARE(world.commands, std::vector<int>{row.command});
  }
  QVERIFY(world.w.view.IsOpen());
}

void ViewWindowTest::keysMoveMarkAndClose() {
  World world;
  ItemPtr a = world.w.Add(u"a", "one\r\n", kStateOpened);
  ItemPtr b = world.w.Add(u"b", "two\r\n", kStateOpened);
  QtViewWindow& window = world.Open(a);
  QPlainTextEdit* text = world.Text();
  QCOMPARE(text->toPlainText(), QStringLiteral("one\n"));
  QTest::keyClick(text, Qt::Key_Tab);
  QCOMPARE(world.w.Shown(), b);
  QCOMPARE(text->toPlainText(), QStringLiteral("two\n"));
  QTest::keyClick(text, Qt::Key_Backtab, Qt::ShiftModifier);
  QCOMPARE(world.w.Shown(), a);
  QTest::keyClick(text, Qt::Key_D, Qt::ControlModifier);
  QCOMPARE(a->Mark, int(kMarkDownload));
  QTest::keyClick(text, Qt::Key_Delete, Qt::ControlModifier);
  QCOMPARE(a->Mark, int(kMarkDelete));
  window.editMenu()->aboutToShow();
  QVERIFY(window.findChild<QAction*>(QStringLiteral("cmd_40007"))->isChecked());
  QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(text, Qt::Key_C, Qt::ControlModifier);
  QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("one\n"));
  QTest::keyClick(text, Qt::Key_Escape);
  QVERIFY(!world.w.view.IsOpen());
  QVERIFY(window.isHidden());
}

void ViewWindowTest::textCannotBeChanged() {
  World world;
  ItemPtr a = world.w.Add(u"a", "fixed\r\n", kStateOpened);
  world.Open(a);
  QPlainTextEdit* text = world.Text();
  QTest::keyClicks(text, QStringLiteral("xyz"));
  QTest::keyClick(text, Qt::Key_Delete);
  QTest::keyClick(text, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(text, Qt::Key_Z, Qt::ControlModifier);
  QCOMPARE(text->toPlainText(), QStringLiteral("fixed\n"));
}

void ViewWindowTest::singleClickOpensLinkAndDoubleClickOpensAddress() {
  World world;
  ItemPtr a = world.w.Add(u"a", "Go to http://example.jp/x today\r\nor write to taro@example.jp\r\n", kStateOpened);
  world.w.settings.URLApp = u"";
  world.Open(a);
  QPlainTextEdit* text = world.Text();
  auto pointAt = [text](int controlPos) {
    QTextCursor c(text->document());
    c.setPosition(controlPos);
    const QRect r = text->cursorRect(c);
    return QPoint(r.left() + 3, r.center().y());
  };
  // A click on plain text opens nothing.
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, pointAt(1));
  QVERIFY(world.w.launcher.opened().empty());
  QTest::mouseClick(text->viewport(), Qt::LeftButton, {}, pointAt(10));
  QCOMPARE(world.w.launcher.opened(), std::vector<std::string>{"http://example.jp/x"});
  // The second click of a double-click on that link opens it no second time.
  QTest::mouseDClick(text->viewport(), Qt::LeftButton, {}, pointAt(10));
  QCOMPARE(world.w.launcher.opened().size(), std::size_t(1));
  // The underlined stretch is the link.
  const auto marks = text->extraSelections();
  QCOMPARE(marks.size(), 2);
  QCOMPARE(marks[0].cursor.selectedText(), QStringLiteral("http://example.jp/x"));
  QVERIFY(marks[0].format.fontUnderline());
  // A double-click on the address: the first click already opens it, once.
  const int address = static_cast<int>(text->toPlainText().indexOf(QStringLiteral("taro")));
  QTest::mouseDClick(text->viewport(), Qt::LeftButton, {}, pointAt(address + 2));
  QCOMPARE(world.w.windows.fromText, std::vector<WStr>{u"taro@example.jp"});
  QVERIFY(world.window->isHidden());
}

void ViewWindowTest::attachmentEntriesInTheEditMenu() {
  World world;
  ModalCounter modal;
  WithRealAttachments real(world);
  ViewWindow& view = real.view;
  ItemPtr a = world.w.Add(u"添付", kMultipart, kStateOpened);
  a->ContentType = WStr(u"multipart/mixed; boundary=\"b\"");
  a->Multipart = 1;
  world.w.ShowList();
  QVERIFY(view.Open(world.w.account, a, false));
  QtViewWindow& window = *world.window;
  QCOMPARE(world.Text()->toPlainText(), QStringLiteral("こんにちは http://example.jp/page"));
  QStringList texts, names;
  for (QAction* action : window.editMenu()->actions()) {
    texts << (action->isSeparator() ? QStringLiteral("-") : action->text());
    names << action->objectName();
  }
  // The eight fixed rows, then the entries.
  QCOMPARE(texts.mid(8), (QStringList{QStringLiteral("ｿｰｽ表示"), QStringLiteral("添付削除"), QStringLiteral("-"),
                                      QStringLiteral("picture.png")}));
  QCOMPARE(names.mid(8, 2), (QStringList{QStringLiteral("cmd_400"), QStringLiteral("cmd_402")}));
  QCOMPARE(names.last(), QStringLiteral("cmd_501"));
  // The keyboard reaches them: Shift+F10 opens the menu as a popup.
  QTest::keyClick(window.text(), Qt::Key_F10, Qt::ShiftModifier);
  QVERIFY(window.editMenu()->isVisible());
  window.editMenu()->hide();
  // F10 opens the menu bar on "ﾌｧｲﾙ", whose items need no key of their own.
  QTest::keyClick(window.text(), Qt::Key_F10);
  QMenu* file = window.findChild<QMenu*>(QStringLiteral("cmd_40121"));
  QVERIFY(file->isVisible());
  file->hide();
  // Source view: the entries are rebuilt for that mode.
  window.findChild<QAction*>(QStringLiteral("cmd_400"))->trigger();
  QCOMPARE(view.Mode(), int(kBodySource));
  QVERIFY(world.Text()->toPlainText().contains(QStringLiteral("iVBORw0KGgo=")));
  QCOMPARE(window.editMenu()->actions().size(), 9);
  QCOMPARE(window.editMenu()->actions().last()->text(), QStringLiteral("添付表示"));
  window.findChild<QAction*>(QStringLiteral("cmd_401"))->trigger();
  QCOMPARE(view.Mode(), int(kBodyDecoded));
  view.CloseWithoutMain();
}

void ViewWindowTest::htmlOnlyIsShownAsText() {
  World world;
  ItemPtr a = world.w.Add(u"html",
                          "<html><body><p>Hello&nbsp;<b>world</b></p><img src=\"http://127.0.0.1:9/x.png\">"
                          "<p>Second</p></body></html>\r\n",
                          kStateOpened);
  a->ContentType = WStr(u"text/html; charset=us-ascii");
  world.Open(a);
  QCOMPARE(world.Text()->toPlainText().trimmed().remove(QChar(0xFFFC)).trimmed(),
           QStringLiteral("Hello world\nSecond"));
}

void ViewWindowTest::spaceAtTheEndGoesToTheNextUnread() {
  World world;
  std::string longBody;
  for (int i = 0; i < 200; ++i) longBody += "line " + std::to_string(i) + "\r\n";
  ItemPtr a = world.w.Add(u"long", longBody, kStateOpened);
  world.w.Add(u"read", "read\r\n", kStateOpened);
  ItemPtr c = world.w.Add(u"unread", "new\r\n", kStateUnopened);
  world.Open(a);
  QPlainTextEdit* text = world.Text();
  QScrollBar* bar = text->verticalScrollBar();
  QVERIFY(bar->maximum() > 0);
  int pages = 0;
  while (bar->value() < bar->maximum() && pages < 1000) {
    QTest::keyClick(text, Qt::Key_Space);
    ++pages;
  }
  QVERIFY(pages > 1);
  QCOMPARE(world.w.Shown(), a);
  QTest::keyClick(text, Qt::Key_Space);
  QCOMPARE(world.w.Shown(), c);
  QCOMPARE(c->Status, int(kStateOpened));
}

void ViewWindowTest::findThroughTheKeys() {
  World world;
  world.w.settings.AllFind = 0;
  ItemPtr a = world.w.Add(u"a", "alpha\r\nbeta alpha\r\n", kStateOpened);
  world.Open(a);
  world.w.dialogs.push([](DialogModel& d) {
    d.Type(FindDialog::kText, u"alpha");
    return d.Ok();
  });
  QPlainTextEdit* text = world.Text();
  QTest::keyClick(text, Qt::Key_F, Qt::ControlModifier);
  QCOMPARE(text->textCursor().selectedText(), QStringLiteral("alpha"));
  QCOMPARE(text->textCursor().selectionStart(), 0);
  QTest::keyClick(text, Qt::Key_F3);
  // Positions of the control: one LF for the CR LF of the core.
  QCOMPARE(text->textCursor().selectionStart(), 11);
  QCOMPARE(world.w.view.Text().substr(world.window->SelectionStart(), 5), WStr(u"alpha"));
}

void ViewWindowTest::screenshot() {
  const QString dir = qEnvironmentVariable("DERUR_SCREENSHOT_DIR");
  if (dir.isEmpty()) QSKIP("no DERUR_SCREENSHOT_DIR");
  InstallFontSubstitutions();
  World world;
  WithRealAttachments real(world);
  ViewWindow& view = real.view;
  world.w.settings.ViewShowDate = 1;
  const std::string body = SystemCodePage::ToNarrow(
      u"営業部の佐藤です。\r\n\r\nご依頼の見積書をお送りします。\r\n添付のPDFをご確認ください。\r\n\r\n"
      u"製品の詳細は次のページにあります。\r\nhttps://www.example.co.jp/products/\r\n\r\n"
      u"ご不明な点は sales@example.co.jp までお問い合わせください。\r\n\r\n"
      u"株式会社サンプル 営業部\r\n佐藤 花子\r\n");
  ItemPtr a = world.w.Add(u"見積書の送付",
                          "--b1\r\nContent-Type: text/plain; charset=Shift_JIS\r\n\r\n" + body +
                              "\r\n--b1\r\nContent-Type: application/pdf; name=\"=?ISO-2022-JP?B?GyRCOCtAUT1xGyhC?=.pdf\"\r\n"
                              "Content-Transfer-Encoding: base64\r\n\r\nJVBERi0xLjQK\r\n--b1--\r\n",
                          kStateUnopened);
  a->From = WStr(u"佐藤 花子 <hanako@example.co.jp>");
  a->To = WStr(u"me@example.jp, 山田 太郎 <taro@example.jp>");
  a->Date = WStr(u"2027/01/04 10:15");
  a->ContentType = WStr(u"multipart/mixed; boundary=\"b1\"");
  a->Multipart = 1;
  world.w.ShowList();
  QVERIFY(view.Open(world.w.account, a, false));
  QtViewWindow& window = *world.window;
  window.resize(640, 420);
  window.show();
  QVERIFY(QTest::qWaitForWindowExposed(&window));
  QVERIFY(window.grab().save(dir + QStringLiteral("/view-window.png")));
  // And its edit menu with the attachment entries.
  QMenu* menu = window.editMenu();
  menu->popup(window.mapToGlobal(QPoint(60, 30)));
  QVERIFY(QTest::qWaitForWindowExposed(menu));
  QVERIFY(menu->grab().save(dir + QStringLiteral("/view-edit-menu.png")));
  menu->hide();
  view.CloseWithoutMain();
}

}  // namespace derur

QTEST_MAIN(derur::ViewWindowTest)
#include "view_window_test.moc"

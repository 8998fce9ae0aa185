// The address book dialogs on the real form (offscreen): the rows drawn,
// adding through the entry dialog by keyboard, the list keys, the pick by
// Enter (the double-click), the address information's rows, and the names a screen
// reader reads.
#include <cmath>
#include <deque>

#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <dialogs/address_book_dialog.h>
#include <dialogs/message_addresses_dialog.h>
#include <dialogs/send_info_dialog.h>
#include <QLabel>
#include <platform/file_system.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/sim/scripted_ui.h>
#include <store/address_book.h>
#include <tests/support/form_controls.h>
#include <ui/dialogs/qt_dialog_runner.h>
#include <ui/qt_text.h>

using namespace derur;

namespace {

using test::CloseIfFailed;
using test::Control;

// The book of three rows, the real runner, and a handler per dialog shown.
struct World {
  World() {
    for (auto [to, comment] : {std::pair<const char16_t*, const char16_t*>{u"taro@example.jp", u"太郎"},
                               {u"hanako@example.jp", u""},
                               {u"Jiro <jiro@example.jp>", u"営業"}}) {
      auto e = std::make_shared<MailItem>();
      e->To = WStr(to);
      if (*comment) e->Subject = WStr(comment);
      AppendItem(book, e);
    }
    runner.onShown = [this](QDialog& d) {
      QVERIFY(!steps.empty());
      auto step = std::move(steps.front());
      steps.pop_front();
      // The user acts once the dialog's own loop runs.
      loop.post([&d, step] {
        CloseIfFailed guard{d};
        // Keys go to the active window, as on a desktop.
        QApplication::setActiveWindow(&d);
        QVERIFY(QTest::qWaitForWindowActive(&d));
        step(d);
      });
    };
  }
  std::string Dir() const { return dir.path().toStdString() + "/"; }

  QtEventLoop loop;
  ModalCounter modal;
  ScriptedMessageBox messages;
  QtDialogRunner runner{loop, modal};
  PosixFileSystem fs;
  QTemporaryDir dir;
  AppSettings settings;
  MailBox book;
  std::deque<std::function<void(QDialog&)>> steps;
  AddressBookServices services{book, settings, messages, runner, fs, Dir(), {}, {}};
};

QStringList RowTexts(QTreeWidget* list, int column) {
  QStringList out;
  for (int i = 0; i < list->topLevelItemCount(); ++i) out << list->topLevelItem(i)->text(column);
  return out;
}

}  // namespace

class AddressBookDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void AddByKeyboardThenDeleteByKeysAndSave() {
    World w;
    int widened = 0;
    w.steps.push_back([&](QDialog& d) {
      QCOMPARE(d.objectName(), QStringLiteral("dlg_144"));
      QCOMPARE(d.windowTitle(), QStringLiteral("ｱﾄﾞﾚｽ帳"));
      auto* list = Control<QTreeWidget>(d, 1035);
      QVERIFY(list);
      QCOMPARE(list->headerItem()->text(0), QStringLiteral("ﾒｰﾙｱﾄﾞﾚｽ"));
      QCOMPARE(list->headerItem()->text(1), QStringLiteral("ｺﾒﾝﾄ"));
      QCOMPARE(RowTexts(list, 0), (QStringList{QStringLiteral("taro@example.jp"), QStringLiteral("hanako@example.jp"),
                                               QStringLiteral("Jiro <jiro@example.jp>")}));
      QCOMPARE(RowTexts(list, 1), (QStringList{QStringLiteral("太郎"), QString(), QStringLiteral("営業")}));
      for (int id : {1025, 1026, 4, 5}) {
        QPushButton* b = Control<QPushButton>(d, id);
        QVERIFY(b);
        QVERIFY(!b->accessibleName().isEmpty());
      }
      QCOMPARE(Control<QPushButton>(d, 5)->isEnabled(), false);  // no compose hook given
      // "追加" by keyboard: the entry dialog opens over the book.
      QPushButton* add = Control<QPushButton>(d, 1025);
      add->setFocus();
      QTest::keyClick(add, Qt::Key_Space);
      // Back from the entry dialog: the new row is drawn and selected alone.
      QCOMPARE(list->topLevelItemCount(), 4);
      QCOMPARE(list->topLevelItem(3)->text(0), QStringLiteral("saburo@example.jp"));
      QCOMPARE(list->topLevelItem(3)->text(1), QStringLiteral("三郎"));
      QCOMPARE(list->selectedItems().size(), 1);
      QVERIFY(list->topLevelItem(3)->isSelected());
      // Ctrl+A, then the Delete key asks once and empties the list.
      list->setFocus();
      QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
      QCOMPARE(list->selectedItems().size(), 4);
      w.messages.answer(MessageAnswer::Yes);
      QTest::keyClick(list, Qt::Key_Delete);
      QCOMPARE(list->topLevelItemCount(), 0);
      // The user widens the address column; OK keeps the width.
      const int wider = list->header()->sectionSize(0) + 57;
      widened = static_cast<int>(std::lround(wider * 96.0 / list->logicalDpiX()));
      list->header()->resizeSection(0, wider);
      Control<QPushButton>(d, 1)->click();
    });
    w.steps.push_back([&](QDialog& e) {
      QCOMPARE(e.objectName(), QStringLiteral("dlg_145"));
      auto* address = Control<QLineEdit>(e, 1003);
      auto* comment = Control<QLineEdit>(e, 1038);
      QVERIFY(address && comment);
      QCOMPARE(address->accessibleName(), QStringLiteral("ﾒｰﾙｱﾄﾞﾚｽ:"));
      QCOMPARE(comment->accessibleName(), QStringLiteral("ｺﾒﾝﾄ:"));
      // OK with nothing typed is refused with the message, and stays open.
      Control<QPushButton>(e, 1)->click();
      QVERIFY(e.isVisible());
      QCOMPARE(w.messages.requests().size(), std::size_t{1});
      QCOMPARE(ToQ(w.messages.requests()[0].text), QStringLiteral("ﾒｰﾙｱﾄﾞﾚｽが入力されていません"));
      address->setFocus();
      QTest::keyClicks(address, QStringLiteral("saburo@example.jp"));
      QTest::keyClick(address, Qt::Key_Tab);
      QVERIFY(comment->hasFocus());
      comment->insert(QStringLiteral("三郎"));  // as an input method commits it
      QTest::keyClick(comment, Qt::Key_Return);  // Enter is OK
    });
    QVERIFY(OpenAddressBook(w.services));
    QVERIFY(w.steps.empty());
    QCOMPARE(w.book.ItemCnt(), 0);
    QCOMPARE(w.fs.fileSize(w.Dir() + "Address.lst"), std::int64_t{0});
    QCOMPARE(w.settings.AddColSize[0], widened);
    QVERIFY(widened > 100);
    QCOMPARE(w.modal.count(), 0);
  }

  void PickByEnterAndCancelKeepsTheBook() {
    World w;
    WStr picked;
    w.steps.push_back([&](QDialog& d) {
      auto* list = Control<QTreeWidget>(d, 1035);
      list->topLevelItem(0)->setSelected(true);
      list->topLevelItem(2)->setSelected(true);
      // Enter on the list is the double-click: it picks the selected rows.
      list->setFocus();
      QTest::keyClick(list, Qt::Key_Return);
    });
    QVERIFY(OpenAddressBook(w.services, &picked));
    QCOMPARE(ToQ(picked), QStringLiteral("taro@example.jp, Jiro <jiro@example.jp>"));

    // A double-click on a row picks that row.
    w.steps.push_back([&](QDialog& d) {
      auto* list = Control<QTreeWidget>(d, 1035);
      const QRect r = list->visualItemRect(list->topLevelItem(1));
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, r.center());
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, r.center());
    });
    QVERIFY(OpenAddressBook(w.services, &picked));
    QCOMPARE(ToQ(picked), QStringLiteral("hanako@example.jp"));

    // Escape cancels: the edits never reach the book.
    w.steps.push_back([&](QDialog& d) {
      auto* list = Control<QTreeWidget>(d, 1035);
      list->setFocus();
      QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
      w.messages.answer(MessageAnswer::Yes);
      QTest::keyClick(list, Qt::Key_Delete);
      QCOMPARE(list->topLevelItemCount(), 0);
      QTest::keyClick(&d, Qt::Key_Escape);
    });
    QVERIFY(!OpenAddressBook(w.services));
    QCOMPARE(w.book.ItemCnt(), 3);
  }

  void SendInformationPicksIntoTo() {
    World w;
    MailBoxTable table;
    table[table.CreateMailBox()].Name = u"仕事用";
    for (const ItemPtr& e : w.book.Items) AppendItem(table.AddressBook(), e);
    ScriptedFileChooser files;
    SendInfoServices s{table, w.settings, w.messages, w.runner, files, w.fs, w.Dir(), -1, {}};
    MailItem item;
    w.steps.push_back([&](QDialog& d) {
      QCOMPARE(d.objectName(), QStringLiteral("dlg_123"));
      auto* to = Control<QLineEdit>(d, 1012);
      QVERIFY(to);
      // The button names the field; the field still has its name for a screen reader.
      QCOMPARE(to->accessibleName(), QStringLiteral("宛先"));
      for (QLabel* label : d.findChildren<QLabel*>()) QVERIFY(label->text() != QStringLiteral("宛先"));
      QPushButton* pick = Control<QPushButton>(d, 1037);
      QCOMPARE(pick->text(), QStringLiteral("宛先:"));
      pick->setFocus();
      QTest::keyClick(pick, Qt::Key_Space);
      QCOMPARE(to->text(), QStringLiteral("hanako@example.jp, Jiro <jiro@example.jp>"));
      Control<QLineEdit>(d, 1003)->setFocus();
      QTest::keyClicks(Control<QLineEdit>(d, 1003), QStringLiteral("hello"));
      Control<QPushButton>(d, 1)->click();
    });
    w.steps.push_back([&](QDialog& d) {
      QCOMPARE(d.objectName(), QStringLiteral("dlg_144"));
      auto* list = Control<QTreeWidget>(d, 1035);
      list->topLevelItem(2)->setSelected(true);
      list->topLevelItem(1)->setSelected(true);
      Control<QPushButton>(d, 1)->click();
    });
    QVERIFY(RunSendInformation(s, item));
    QCOMPARE(ToQ(item.To), QStringLiteral("hanako@example.jp, Jiro <jiro@example.jp>"));
    QCOMPARE(ToQ(item.Subject), QStringLiteral("hello"));
    QCOMPARE(ToQ(item.MailBoxName), QStringLiteral("仕事用"));
  }

  void AddressInformationRows() {
    World w;
    MailItem item;
    item.From = u"\"Suzuki, Ken\" <ken@example.jp>";
    item.To = u"花子 <hanako@example.jp>, jiro@example.jp";
    MessageAddressesServices s{w.book, w.settings, w.messages, w.runner, w.fs, w.Dir(), {}, {}, {}};
    w.steps.push_back([&](QDialog& d) {
      QCOMPARE(d.objectName(), QStringLiteral("dlg_173"));
      QCOMPARE(d.windowTitle(), QStringLiteral("ｱﾄﾞﾚｽ情報"));
      auto* list = Control<QTreeWidget>(d, 1035);
      QCOMPARE(RowTexts(list, 0), (QStringList{QStringLiteral("From:"), QStringLiteral("To:"), QStringLiteral("To:")}));
      QCOMPARE(RowTexts(list, 1), (QStringList{QStringLiteral("\"Suzuki, Ken\" <ken@example.jp>"),
                                               QStringLiteral("花子 <hanako@example.jp>"), QStringLiteral("jiro@example.jp")}));
      QCOMPARE(Control<QPushButton>(d, 2)->text(), QStringLiteral("閉じる"));
      list->topLevelItem(1)->setSelected(true);
      w.messages.answer(MessageAnswer::Yes);
      Control<QPushButton>(d, 1079)->click();
      QVERIFY(d.isVisible());  // adding keeps the dialog open
      Control<QPushButton>(d, 2)->click();
    });
    QVERIFY(!OpenMessageAddresses(s, &item));
    QCOMPARE(w.book.ItemCnt(), 4);
    QCOMPARE(w.book.Items[3]->To, u"花子 <hanako@example.jp>");
  }
};

QTEST_MAIN(AddressBookDialogTest)
#include "address_book_dialog_test.moc"

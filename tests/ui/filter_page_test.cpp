// The filter page and the filter dialog on the real form (offscreen): the
// list drawn with its columns, keyboard use of the page's buttons and list
// keys, the filter dialog opened over it, OK held while "項目1" is empty,
// and what OK or Cancel leave in the account.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <dialogs/filter_dialog.h>
#include <dialogs/filter_page.h>
#include <platform/qt/qt_event_loop.h>
#include <platform/sim/scripted_ui.h>
#include <tests/support/form_controls.h>
#include <tests/support/scripted_dialog_runner.h>
#include <ui/dialogs/dialog_form.h>
#include <ui/dialogs/qt_dialog_runner.h>
#include <ui/qt_text.h>

using namespace derur;

namespace {

using test::CloseIfFailed;
using test::Control;

void Activate(QWidget& w) {
  QApplication::setActiveWindow(&w);
  QVERIFY(QTest::qWaitForWindowActive(&w));
}

// Focus on a control and a key on it, as a keyboard user reaches it.
void Key(QWidget* w, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QVERIFY(w);
  w->setFocus();
  QTest::keyClick(w, key, modifiers);
}

// The control a focus widget belongs to (an editable combo's line edit).
QString ControlName(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (w->objectName().startsWith(QStringLiteral("ctl_"))) return w->objectName();
  return QStringLiteral("(none)");
}

QStringList RowTexts(QTreeWidget* tree, int row) {
  QStringList texts;
  for (int c = 0; c < tree->columnCount(); ++c) texts << tree->topLevelItem(row)->text(c);
  return texts;
}

std::unique_ptr<FilterRule> Rule(int enable, int action, WStr h1, WStr c1) {
  auto r = std::make_unique<FilterRule>();
  r->Enable = enable;
  r->Action = action;
  r->Header1 = std::move(h1);
  r->Content1 = std::move(c1);
  r->Header2 = WStr();
  r->Content2 = WStr();
  return r;
}

void TwoRules(MailBox& account) {
  account.FilterEnable = 1;
  account.Filters.push_back(Rule(1, 3, u"Subject:", u"*請求書*"));
  account.Filters.push_back(Rule(0, 0, u"From:", u"*@spam.example*"));
}

}  // namespace

class FilterPageTest : public QObject {
  Q_OBJECT
 private slots:
  void pageByKeyboardAndADialogOverIt();
  void cancelLeavesTheAccount();
  void everyControlIsATabStop();
};

void FilterPageTest::pageByKeyboardAndADialogOverIt() {
  QtEventLoop loop;
  ModalCounter modal;
  QtDialogRunner runner(loop, modal);
  ScriptedMessageBox messages;
  MailBox account;
  TwoRules(account);
  FilterPage page(account, messages, runner);
  bool sawDialog = false;

  runner.onShown = [&](QDialog& d) {
    CloseIfFailed guard{d};
    if (d.objectName() == QStringLiteral("dlg_155")) {
      sawDialog = true;
      QCOMPARE(d.windowTitle(), QStringLiteral("ﾌｨﾙﾀ設定"));
      auto* use = Control<QCheckBox>(d, FilterDialog::kEnable);
      auto* header1 = Control<QComboBox>(d, FilterDialog::kHeader1);
      QVERIFY(use && use->isChecked() && header1 && header1->isEditable());
      QCOMPARE(header1->accessibleName(), QStringLiteral("項目1:"));
      QCOMPARE(header1->count(), 15);
      QCOMPARE(header1->itemText(14), QStringLiteral("X-ML-Name:"));
      // The box greys the five fields and gives them back.
      Key(use, Qt::Key_Space);
      for (int id : {FilterDialog::kAction, FilterDialog::kHeader1, FilterDialog::kContent1,
                     FilterDialog::kHeader2, FilterDialog::kContent2})
        QVERIFY2(!Control<QWidget>(d, id)->isEnabled(), qPrintable(QString::number(id)));
      Key(use, Qt::Key_Space);
      QVERIFY(header1->isEnabled());
      loop.post([&d, &messages, header1] {
        CloseIfFailed guard{d};
        Activate(d);
        // OK with "項目1" empty: the message, and the dialog stays.
        Key(Control<QWidget>(d, FilterDialog::kContent1), Qt::Key_Return);
        QVERIFY(d.isVisible());
        QCOMPARE(messages.requests().size(), std::size_t(2));  // the delete question, then this
        QCOMPARE(ToQ(messages.requests().back().text), QStringLiteral("項目1が設定されていません"));
        // A drop-list entry by the keyboard, texts typed, Enter for OK.
        Key(Control<QComboBox>(d, FilterDialog::kAction), Qt::Key_Down);
        header1->lineEdit()->setFocus();
        QTest::keyClicks(header1->lineEdit(), QStringLiteral("List-Id:"));
        QTest::keyClick(header1->lineEdit(), Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("*derur-users*"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      });
      return;
    }
    QCOMPARE(d.objectName(), QStringLiteral("dlg_154"));
    auto* tree = Control<QTreeWidget>(d, FilterPage::kList);
    QVERIFY(tree);
    QCOMPARE(tree->columnCount(), 6);
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("状態"));
    QCOMPARE(tree->headerItem()->text(5), QStringLiteral("内容2"));
    QCOMPARE(tree->topLevelItemCount(), 2);
    QCOMPARE(RowTexts(tree, 1),
             (QStringList{"未使用", "受信しない", "From:", "*@spam.example*", "", ""}));
    QCOMPARE(Control<QWidget>(d, FilterPage::kUp)->accessibleName(), QStringLiteral("↑"));
    // A cell narrower than its text shows the whole text as a tip.
    QCOMPARE(tree->topLevelItem(1)->toolTip(3), QStringLiteral("*@spam.example*"));
    loop.post([&, tree] {
      CloseIfFailed guard{d};
      Activate(d);
      // "ﾌｨﾙﾀを使用" greys the list and its buttons.
      auto* use = Control<QCheckBox>(d, FilterPage::kUse);
      Key(use, Qt::Key_Space);
      const int chained[] = {FilterPage::kList, FilterPage::kUp,   FilterPage::kDown,
                             FilterPage::kAdd,  FilterPage::kEdit, FilterPage::kDelete};
      for (int id : chained) QVERIFY2(!Control<QWidget>(d, id)->isEnabled(), qPrintable(QString::number(id)));
      Key(use, Qt::Key_Space);
      for (int id : chained) QVERIFY(Control<QWidget>(d, id)->isEnabled());

      // The second row up by the keyboard: it stays selected.
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
      Key(Control<QWidget>(d, FilterPage::kUp), Qt::Key_Space);
      QCOMPARE(RowTexts(tree, 0).at(2), QStringLiteral("From:"));
      QCOMPARE(tree->selectedItems().size(), 1);
      QCOMPARE(tree->indexOfTopLevelItem(tree->selectedItems().front()), 0);
      // Delete in the list asks, and Yes takes the row away.
      messages.answer(MessageAnswer::Yes);
      Key(tree, Qt::Key_Delete);
      QCOMPARE(tree->topLevelItemCount(), 1);
      QCOMPARE(ToQ(messages.requests().back().text), QStringLiteral("削除してもよろしいですか？"));

      // "追加" by the keyboard opens the filter dialog over the page.
      Key(Control<QWidget>(d, FilterPage::kAdd), Qt::Key_Space);
      QVERIFY(sawDialog);
      QCOMPARE(tree->topLevelItemCount(), 2);
      QCOMPARE(RowTexts(tree, 1),
               (QStringList{"使用", "受信する", "List-Id:", "*derur-users*", "", ""}));
      QCOMPARE(tree->indexOfTopLevelItem(tree->selectedItems().value(0)), 1);
      d.findChild<QPushButton*>(QStringLiteral("ctl_1"))->click();
    });
  };
  QVERIFY(runner.Run(page));
  QCOMPARE(modal.count(), 0);
  QCOMPARE(account.FilterEnable, 1);
  QCOMPARE(account.FilterCnt(), 2);
  QCOMPARE(account.Filters[0]->Header1, OptW(u"Subject:"));
  QCOMPARE(account.Filters[1]->Action, 1);
  QCOMPARE(account.Filters[1]->Header1, OptW(u"List-Id:"));
  QCOMPARE(account.Filters[1]->Content1, OptW(u"*derur-users*"));
}

void FilterPageTest::cancelLeavesTheAccount() {
  QtEventLoop loop;
  ModalCounter modal;
  QtDialogRunner runner(loop, modal);
  ScriptedMessageBox messages;
  MailBox account;
  TwoRules(account);
  FilterPage page(account, messages, runner);
  runner.onShown = [&](QDialog& d) {
    loop.post([&d] {
      CloseIfFailed guard{d};
      Activate(d);
      auto* tree = Control<QTreeWidget>(d, FilterPage::kList);
      QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
      Key(Control<QWidget>(d, FilterPage::kDown), Qt::Key_Space);
      Key(Control<QWidget>(d, FilterPage::kUse), Qt::Key_Space);
      QTest::keyClick(&d, Qt::Key_Escape);
    });
  };
  QVERIFY(!runner.Run(page));
  QCOMPARE(account.FilterEnable, 1);
  QCOMPARE(account.Filters[0]->Header1, OptW(u"Subject:"));
}

void FilterPageTest::everyControlIsATabStop() {
  ScriptedMessageBox messages;
  ScriptedDialogRunner runner;
  MailBox account;
  TwoRules(account);
  FilterPage page(account, messages, runner);
  Field list;
  FilterDialog dialog(list, -1, messages);
  struct Case {
    DialogModel& model;
    int first;
    QStringList round;
  } cases[] = {
      {page, FilterPage::kUse,
       {"ctl_1055", "ctl_1053", "ctl_1052", "ctl_1054", "ctl_1025", "ctl_1026", "ctl_4", "ctl_1", "ctl_2"}},
      {dialog, FilterDialog::kEnable,
       {"ctl_1057", "ctl_1061", "ctl_1058", "ctl_1060", "ctl_1059", "ctl_1039", "ctl_1", "ctl_2"}},
  };
  for (const Case& c : cases) {
    DialogWindow w(c.model, std::nullopt);
    w.show();
    Activate(w);
    Control<QWidget>(w, c.first)->setFocus();
    QStringList seen;
    for (qsizetype i = 0; i <= c.round.size(); ++i) {
      seen << ControlName(QApplication::focusWidget());
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(seen, c.round + QStringList{c.round.front()});
  }
}

QTEST_MAIN(FilterPageTest)
#include "filter_page_test.moc"

// The Qt form of the dialog kit (offscreen): a model of every field kind
// drawn with its names, labels and list font, driven by keyboard and
// mouse; the enable chains and the model's own changes drawn; the list
// keys; OK held back by Accept; and the runner's modal scope, nesting,
// sheets built page by page, and a quit under an open dialog.
#include <QApplication>
#include <QInputMethodEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

#include <dialogs/new_mail_position_dialog.h>
#include <dialogs/password_dialog.h>
#include <platform/qt/qt_event_loop.h>
#include <tests/support/form_controls.h>
#include <ui/command_dialogs.h>
#include <ui/dialogs/dialog_form.h>
#include <ui/dialogs/qt_dialog_runner.h>
#include <ui/qt_japanese_texts.h>
#include <ui/qt_services.h>
#include <ui/qt_text.h>

using namespace derur;

namespace {

// One field of each kind, with the chains of an account page: "SSL" sets
// the port and enables "設定"; "ﾀﾞｲﾔﾙｱｯﾌﾟ" enables the user and shows a note.
class KitModel : public DialogModel {
 public:
  enum : int {
    kName = 1001, kPass = 1006, kPort = 1004, kSsl = 1011, kSet = 1095, kLan = 1070, kDial = 1071,
    kUser = 1005, kNote = -1, kType = 1089, kCharset = 1090, kRows = 1050, kBody = 1014, kCount = 1088,
    kDone = 1097,
  };
  KitModel() : DialogModel(990, u"ｷｯﾄ") {
    AddText(kName, u"名前:", 10);
    AddPassword(kPass, u"ﾊﾟｽﾜｰﾄﾞ:");
    AddNumber(kPort, u"ﾎﾟｰﾄ:", 65535).number = 110;
    AddCheck(kSsl, u"SSL");
    AddButton(kSet, u"設定").sameRow = true;
    AddRadio(kLan, u"LAN接続", 1).checked = true;
    AddRadio(kDial, u"ﾀﾞｲﾔﾙｱｯﾌﾟ", 1);
    AddText(kUser, u"ﾕｰｻﾞID:").indent = 1;
    AddNote(u"接続し直します").visible = false;
    for (int id : {kLan, kDial, kUser}) At(id).box = u"接続";
    At(kNote).box = u"接続";
    Field& type = AddDropList(kType, u"種類:", {u"自動", u"TLS 1.0", u"SSL 3.0 (使用不可)", u"STARTTLS"});
    type.choiceGreyed = {false, false, true, false};
    type.index = 1;
    AddEditCombo(kCharset, u"ｷｬﾗｸﾀｾｯﾄ:", {u"ISO-2022-JP", u"UTF-8"});
    Field& rows = AddList(kRows, u"一覧", {u"名前", u"ｱﾄﾞﾚｽ"}, {80, 160});
    rows.rows = {{u"太郎", u"taro@example.jp"}, {u"花子", u"hanako@example.jp"}, {u"次郎", u"jiro@example.jp"}};
    rows.multiSelect = true;
    AddMultiLine(kBody, u"署名:");
    AddValue(kCount, u"ﾒｰﾙ数:").text = u"3 通";
    AddButton(kDone, u"閉じる");
    Follow();
  }
  void Follow() {
    At(kSet).enabled = At(kSsl).checked;
    At(kUser).enabled = At(kDial).checked;
    At(kNote).visible = At(kDial).checked;
  }
  void Changed(int id) override {
    if (id == kSsl) At(kPort).number = At(kSsl).checked ? 995 : 110;
    Follow();
  }
  void Pressed(int id) override {
    if (id == kDone) EndDialog(true);
  }
  void ListCommand(int id, int command) override {
    commands.push_back(command);
    if (id != kRows || command != kListDelete) return;
    Field& list = At(kRows);
    std::vector<int> gone = list.selection;
    std::sort(gone.rbegin(), gone.rend());
    for (int r : gone) list.rows.erase(list.rows.begin() + r);
    list.selection.clear();
    Touch();
  }
  bool Accept() override {
    ++accepts;
    return !At(kName).text.empty();
  }
  void Rejected() override { ++cancels; }

  std::vector<int> commands;
  int accepts = 0;
  int cancels = 0;
};

// A page that counts its applies; it may refuse the first OK.
class CountingPage : public DialogModel {
 public:
  CountingPage(int id, int& applies, bool refuseOnce) : DialogModel(id, u"ﾍﾟｰｼﾞ"), applies_(applies),
                                                          refuse_(refuseOnce) {
    AddText(1002, u"名前:");
    AddCheck(1008, u"APOP");
  }
  bool Accept() override {
    if (refuse_) {
      refuse_ = false;
      return false;
    }
    ++applies_;
    return true;
  }

 private:
  int& applies_;
  bool refuse_;
};

class CountingSheet : public SheetModel {
 public:
  explicit CountingSheet(int refusingPage = -1) : SheetModel(u"ｱｶｳﾝﾄ設定"), refusing_(refusingPage) {}
  int PageCount() const override { return 3; }
  int PageId(int index) const override { return 102 + index; }
  WStr PageCaption(int index) const override { return std::vector<WStr>{u"受信", u"送信", u"作成"}[index]; }
  int applies[6] = {};
  int applied = 0;

 protected:
  std::unique_ptr<DialogModel> Create(int index) override {
    return std::make_unique<CountingPage>(PageId(index), applies[index], index == refusing_);
  }
  void Applied() override { ++applied; }
  void Cancelled() override { ++cancelled; }

 public:
  int cancelled = 0;

 private:
  int refusing_;
};

// A dialog whose button opens another dialog through the runner.
class OuterModel : public DialogModel {
 public:
  explicit OuterModel(DialogRunner& runner) : DialogModel(991, u"外"), runner_(runner) {
    AddButton(1084, u"設定");
    AddValue(1088, u"結果:");
  }
  void Pressed(int) override {
    KitModel inner;
    const bool ok = runner_.Run(inner);
    At(1088).text = ok ? inner.At(KitModel::kName).text : u"ｷｬﾝｾﾙ";
  }

 private:
  DialogRunner& runner_;
};

using test::CloseIfFailed;
using test::Control;

// The control a focus widget belongs to (an editable combo's line edit).
QString ControlName(QWidget* w) {
  for (; w; w = w->parentWidget())
    if (w->objectName().startsWith(QStringLiteral("ctl_"))) return w->objectName();
  return QStringLiteral("(none)");
}

// Japanese text as an input method hands it over.
void Commit(QWidget* w, const QString& text) {
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(w, &event);
}

void Activate(QWidget& w) {
  w.show();
  QApplication::setActiveWindow(&w);
  QVERIFY(QTest::qWaitForWindowActive(&w));
}

QFont OddFont() {
  QFont f(QStringLiteral("Monospace"));
  f.setPointSize(17);
  return f;
}

}  // namespace

class DialogFormTest : public QObject {
  Q_OBJECT
 private slots:
  void namesLabelsAndListFont();
  void layoutKeepsRowsTogetherAndTabsWhole();
  void keyboardIntoEachKind();
  void refusedChangesSnapBack();
  void tabOrderFollowsTheFields();
  void enableChainsAreDrawn();
  void listKeysAndTheModelsOwnChanges();
  void okWaitsForAccept();
  void modelEndsItself();
  void runnerHoldsTheModalScopeAndNests();
  void quitUnderADialogCancelsIt();
  void ownerClosedUnderADialogCancelsIt();
  void ownersAreTheWindowsInUse();
  void sheetBuildsPagesWhenFirstShown();
  void passwordPromptOnTheForm();
  void newMailPositionFromTheCommand();
  void qtButtonsSpeakJapanese();
};

void DialogFormTest::namesLabelsAndListFont() {
  KitModel model;
  DialogWindow w(model, OddFont());
  QCOMPARE(w.objectName(), QStringLiteral("dlg_990"));
  QCOMPARE(w.windowTitle(), QStringLiteral("ｷｯﾄ"));
  struct Case {
    int id;
    const char* type;
    bool buddy;     // a label of its own names the control
    bool listFont;  // an edit-type control
  };
  const Case cases[] = {
      {KitModel::kName, "QLineEdit", true, true},      {KitModel::kPass, "QLineEdit", true, true},
      {KitModel::kPort, "QLineEdit", true, true},      {KitModel::kSsl, "QCheckBox", false, false},
      {KitModel::kSet, "QPushButton", false, false},   {KitModel::kLan, "QRadioButton", false, false},
      {KitModel::kUser, "QLineEdit", true, true},      {KitModel::kType, "QComboBox", true, true},
      {KitModel::kCharset, "QComboBox", true, true},   {KitModel::kRows, "QTreeWidget", true, true},
      {KitModel::kBody, "QPlainTextEdit", true, true}, {KitModel::kCount, "QLabel", true, false},
      {kOkId, "QPushButton", false, false},            {kCancelId, "QPushButton", false, false},
  };
  QList<QLabel*> labels = w.findChildren<QLabel*>();
  for (const Case& c : cases) {
    QWidget* control = Control<QWidget>(w, c.id);
    QVERIFY2(control, qPrintable(QString::number(c.id)));
    QVERIFY2(control->inherits(c.type), qPrintable(QString::number(c.id)));
    const Field* f = model.Find(c.id);
    const QString label = f ? ToQ(f->label) : (c.id == kOkId ? QStringLiteral("OK") : QStringLiteral("ｷｬﾝｾﾙ"));
    QCOMPARE(control->accessibleName(), label);
    const bool buddied = std::any_of(labels.begin(), labels.end(),
                                     [&](QLabel* l) { return l->buddy() == control && l->text() == label; });
    QCOMPARE(buddied, c.buddy);
    QCOMPARE(control->font().pointSize() == 17, c.listFont);
  }
  // Own texts, the echo mode, a stored index and the list's columns.
  QCOMPARE(Control<QCheckBox>(w, KitModel::kSsl)->text(), QStringLiteral("SSL"));
  QCOMPARE(Control<QLineEdit>(w, KitModel::kPass)->echoMode(), QLineEdit::Password);
  QCOMPARE(Control<QLineEdit>(w, KitModel::kPort)->text(), QStringLiteral("110"));
  QCOMPARE(Control<QComboBox>(w, KitModel::kType)->currentIndex(), 1);
  QCOMPARE(Control<QLabel>(w, KitModel::kCount)->text(), QStringLiteral("3 通"));
  QTreeWidget* tree = Control<QTreeWidget>(w, KitModel::kRows);
  QCOMPARE(tree->headerItem()->text(1), QStringLiteral("ｱﾄﾞﾚｽ"));
  QCOMPARE(tree->topLevelItem(1)->text(0), QStringLiteral("花子"));
  // The frame of the dial-up fields carries its title.
  QVERIFY(Control<QWidget>(w, KitModel::kDial)->parentWidget()->inherits("QGroupBox"));
  QCOMPARE(Control<QWidget>(w, KitModel::kDial)->parentWidget()->property("title").toString(), QStringLiteral("接続"));
  // Without a list font the desktop's stays.
  KitModel plain;
  DialogWindow p(plain, std::nullopt);
  QVERIFY(Control<QWidget>(p, KitModel::kName)->font().pointSize() != 17);
}

void DialogFormTest::layoutKeepsRowsTogetherAndTabsWhole() {
  KitModel model;
  DialogWindow w(model, std::nullopt);
  Activate(w);
  // "設定" sits right beside its check box, not at the far edge.
  QWidget* ssl = Control<QWidget>(w, KitModel::kSsl);
  QWidget* set = Control<QWidget>(w, KitModel::kSet);
  const QRect a(ssl->mapTo(&w, QPoint(0, 0)), ssl->size());
  const QRect b(set->mapTo(&w, QPoint(0, 0)), set->size());
  QVERIFY(b.left() >= a.right());
  QVERIFY2(b.left() - a.right() < 30, qPrintable(QStringLiteral("gap %1").arg(b.left() - a.right())));
  QVERIFY(qAbs(a.center().y() - b.center().y()) < a.height());
  // A note of one line stays one line, even as the widest field.
  struct Noted : DialogModel {
    Noted() : DialogModel(994, u"接続") {
      AddCheck(1072, u"切断");
      AddNote(u"接続先の設定はｱｶｳﾝﾄ毎に行ってください");
    }
  } noted;
  DialogWindow nw(noted, std::nullopt);
  Activate(nw);
  QLabel* note = nullptr;
  for (QLabel* l : nw.findChildren<QLabel*>())
    if (l->text().startsWith(QStringLiteral("接続先"))) note = l;
  QVERIFY(note);
  QVERIFY2(note->height() < 2 * note->fontMetrics().lineSpacing(), qPrintable(QString::number(note->height())));
  // An indented field steps in under the one above.
  auto labelOf = [&](int id) {
    for (QLabel* l : w.findChildren<QLabel*>())
      if (l->buddy() == Control<QWidget>(w, id)) return l;
    return static_cast<QLabel*>(nullptr);
  };
  QVERIFY(labelOf(KitModel::kUser)->contentsMargins().left() > 0);

  // A list is wide enough for all its columns.
  struct Wide : DialogModel {
    Wide() : DialogModel(993, u"一覧") {
      AddCheck(1049, u"ﾌｨﾙﾀを使用");
      AddList(1050, u"ﾌｨﾙﾀ", {u"状態", u"動作", u"項目1", u"内容1", u"項目2", u"内容2"}, {50, 100, 100, 100, 100, 100})
          .box = u"一覧";
      AddCheck(1051, u"後").box = u"一覧";
      AddCheck(1052, u"枠の外");
    }
  } wide;
  DialogWindow lw(wide, std::nullopt);
  Activate(lw);
  QTreeWidget* tree = Control<QTreeWidget>(lw, 1050);
  QVERIFY2(tree->header()->length() <= tree->viewport()->width(),
           qPrintable(QStringLiteral("%1 > %2").arg(tree->header()->length()).arg(tree->viewport()->width())));
  // A taller dialog gives the height to the list, even inside a frame.
  const int before = tree->height();
  lw.resize(lw.width(), lw.height() + 200);
  QApplication::processEvents();
  QVERIFY2(tree->height() >= before + 180, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(tree->height())));

  // A sheet of many pages shows every caption without scrolling its tabs.
  struct WideSheet : CountingSheet {
    int PageCount() const override { return 6; }
    WStr PageCaption(int index) const override {
      return std::vector<WStr>{u"受信", u"送信", u"作成", u"ﾁｪｯｸ", u"接続", u"その他の設定"}[index];
    }
  } sheet;
  SheetWindow s(sheet, std::nullopt);
  Activate(s);
  QTabBar* bar = s.tabs()->tabBar();
  for (int i = 0; i < bar->count(); ++i) QVERIFY(bar->rect().contains(bar->tabRect(i)));
}

void DialogFormTest::keyboardIntoEachKind() {
  KitModel model;
  DialogWindow w(model, std::nullopt);
  Activate(w);

  QTest::keyClicks(Control<QLineEdit>(w, KitModel::kName), QStringLiteral("abcdefghijklmn"));
  QCOMPARE(model.At(KitModel::kName).text, WStr(u"abcdefghij"));  // 10 at most
  Commit(Control<QLineEdit>(w, KitModel::kPass), QStringLiteral("秘密"));
  QTest::keyClicks(Control<QLineEdit>(w, KitModel::kPass), QStringLiteral("pw"));
  QCOMPARE(model.At(KitModel::kPass).text, WStr(u"秘密pw"));

  // A number: digits only, kept to its limit; an emptied field is 0 and stays empty.
  auto* port = Control<QLineEdit>(w, KitModel::kPort);
  port->selectAll();
  QTest::keyClicks(port, QStringLiteral("9x9999"));
  QCOMPARE(model.At(KitModel::kPort).number, 65535u);
  QCOMPARE(port->text(), QStringLiteral("65535"));
  port->selectAll();
  QTest::keyClick(port, Qt::Key_Backspace);
  QCOMPARE(model.At(KitModel::kPort).number, 0u);
  QCOMPARE(port->text(), QString());
  QTest::keyClicks(port, QStringLiteral("587"));
  QCOMPARE(model.At(KitModel::kPort).number, 587u);

  // Space ticks the box; the model's answer (the port) is drawn.
  auto* ssl = Control<QCheckBox>(w, KitModel::kSsl);
  ssl->setFocus();
  QTest::keyClick(ssl, Qt::Key_Space);
  QVERIFY(model.At(KitModel::kSsl).checked);
  QCOMPARE(port->text(), QStringLiteral("995"));

  // Arrow keys move the radio tick within its group.
  auto* lan = Control<QRadioButton>(w, KitModel::kLan);
  lan->setFocus();
  QTest::keyClick(lan, Qt::Key_Down);
  QVERIFY(model.At(KitModel::kDial).checked);
  QVERIFY(!model.At(KitModel::kLan).checked);

  // Down skips the greyed entry.
  auto* type = Control<QComboBox>(w, KitModel::kType);
  type->setFocus();
  QTest::keyClick(type, Qt::Key_Down);
  QCOMPARE(model.At(KitModel::kType).index, 3);

  // An edit combo takes any text, and an entry.
  auto* charset = Control<QComboBox>(w, KitModel::kCharset);
  QTest::keyClicks(charset->lineEdit(), QStringLiteral("EUC-JP"));
  QCOMPARE(model.At(KitModel::kCharset).text, WStr(u"EUC-JP"));
  QCOMPARE(model.At(KitModel::kCharset).index, -1);
  charset->setCurrentIndex(1);
  QCOMPARE(model.At(KitModel::kCharset).text, WStr(u"UTF-8"));
  QCOMPARE(model.At(KitModel::kCharset).index, 1);

  // Several lines: CR LF in the model, Enter stays in the text.
  auto* body = Control<QPlainTextEdit>(w, KitModel::kBody);
  body->setFocus();
  Commit(body, QStringLiteral("ｻｲﾝ"));
  QTest::keyClick(body, Qt::Key_Return);
  Commit(body, QStringLiteral("二行目"));
  QCOMPARE(model.At(KitModel::kBody).text, WStr(u"ｻｲﾝ\r\n二行目"));
  QVERIFY(w.isVisible());
  QCOMPARE(model.accepts, 0);
}

void DialogFormTest::refusedChangesSnapBack() {
  KitModel model;
  model.At(KitModel::kRows).multiSelect = false;
  DialogWindow w(model, std::nullopt);
  Activate(w);
  // A greyed entry picked by the mouse, a radio clicked off, a second row
  // in a single-selection list: each control returns to the model's state.
  auto* type = Control<QComboBox>(w, KitModel::kType);
  type->setCurrentIndex(2);
  QCOMPARE(model.At(KitModel::kType).index, 1);
  QCOMPARE(type->currentIndex(), 1);
  auto* lan = Control<QRadioButton>(w, KitModel::kLan);
  QTest::mouseClick(lan, Qt::LeftButton);
  QVERIFY(lan->isChecked());
  QVERIFY(model.At(KitModel::kLan).checked);
  // Past the limit of a text of several lines: cut, the cursor at the cut.
  model.At(KitModel::kBody).maxLength = 6;
  auto* body = Control<QPlainTextEdit>(w, KitModel::kBody);
  body->setFocus();
  Commit(body, QStringLiteral("一二三\n四五六七八"));
  QCOMPARE(model.At(KitModel::kBody).text, WStr(u"一二三\r\n四"));
  QCOMPARE(body->toPlainText(), QStringLiteral("一二三\n四"));
  QCOMPARE(body->textCursor().position(), 5);
  // A field without a limit takes a text past a line edit's own 32767.
  const WStr longPassword(40000, u'p');
  model.Type(KitModel::kPass, longPassword);
  model.Touch();
  auto* pass = Control<QLineEdit>(w, KitModel::kPass);
  QTest::mouseClick(Control<QWidget>(w, KitModel::kSsl), Qt::LeftButton);  // an action re-reads
  QCOMPARE(pass->text().size(), 40000);
  pass->setFocus();
  pass->end(false);
  QTest::keyClick(pass, Qt::Key_Q);
  QCOMPARE(model.At(KitModel::kPass).text.size(), std::size_t{40001});
  // A field greyed by the model takes no typing.
  QVERIFY(!Control<QLineEdit>(w, KitModel::kUser)->isEnabled());
  model.Type(KitModel::kUser, u"x");
  QCOMPARE(model.At(KitModel::kUser).text, WStr());
}

void DialogFormTest::tabOrderFollowsTheFields() {
  KitModel model;
  DialogWindow w(model, std::nullopt);
  Activate(w);
  Control<QLineEdit>(w, KitModel::kName)->setFocus();
  QStringList seen;
  for (int i = 0; i < 12; ++i) {
    seen << ControlName(QApplication::focusWidget());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  // "設定" and the user are greyed; the radio group is one stop; the value
  // label takes no focus; OK and Cancel close the round.
  QCOMPARE(seen, (QStringList{"ctl_1001", "ctl_1006", "ctl_1004", "ctl_1011", "ctl_1070", "ctl_1089", "ctl_1090",
                              "ctl_1050", "ctl_1014", "ctl_1097", "ctl_1", "ctl_2"}));
  QCOMPARE(ControlName(QApplication::focusWidget()), QStringLiteral("ctl_1001"));
}

void DialogFormTest::enableChainsAreDrawn() {
  KitModel model;
  DialogWindow w(model, std::nullopt);
  Activate(w);
  auto userLabel = [&] {
    for (QLabel* l : w.findChildren<QLabel*>())
      if (l->buddy() == Control<QWidget>(w, KitModel::kUser)) return l;
    return static_cast<QLabel*>(nullptr);
  };
  QLabel* note = nullptr;
  for (QLabel* l : w.findChildren<QLabel*>())
    if (l->text() == QStringLiteral("接続し直します")) note = l;
  QVERIFY(note && userLabel());
  struct Step {
    const char* what;
    int click;
    bool set, user, noteShown;
  };
  const Step steps[] = {
      {"at start", 0, false, false, false},
      {"SSL ticked", KitModel::kSsl, true, false, false},
      {"dial-up chosen", KitModel::kDial, true, true, true},
      {"SSL cleared", KitModel::kSsl, false, true, true},
      {"LAN chosen", KitModel::kLan, false, false, false},
  };
  for (const Step& s : steps) {
    if (s.click) QTest::mouseClick(Control<QWidget>(w, s.click), Qt::LeftButton);
    QCOMPARE(Control<QWidget>(w, KitModel::kSet)->isEnabled(), s.set);
    QCOMPARE(Control<QWidget>(w, KitModel::kUser)->isEnabled(), s.user);
    QCOMPARE(userLabel()->isEnabled(), s.user);
    QCOMPARE(note->isVisible(), s.noteShown);
  }
}

void DialogFormTest::listKeysAndTheModelsOwnChanges() {
  KitModel model;
  DialogWindow w(model, std::nullopt);
  Activate(w);
  QTreeWidget* tree = Control<QTreeWidget>(w, KitModel::kRows);
  tree->setFocus();
  // A click selects in the model.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
  QCOMPARE(model.At(KitModel::kRows).selection, std::vector<int>{1});
  struct Key {
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    int command;
  };
  const Key keys[] = {
      {Qt::Key_Return, Qt::NoModifier, kListActivate},
      {Qt::Key_Enter, Qt::KeypadModifier, kListActivate},
      {Qt::Key_A, Qt::ControlModifier, kListSelectAll},
      {Qt::Key_Delete, Qt::NoModifier, kListDelete},
  };
  for (const Key& k : keys) {
    model.commands.clear();
    QTest::keyClick(tree, k.key, k.modifiers);
    QCOMPARE(model.commands, std::vector<int>{k.command});
    if (k.command == kListSelectAll) {
      QCOMPARE(model.At(KitModel::kRows).selection, (std::vector<int>{0, 1, 2}));
      QCOMPARE(tree->selectedItems().size(), 3);
    }
  }
  // Delete removed every selected row in the model; the list redraws.
  QCOMPARE(tree->topLevelItemCount(), 0);
  // Enter in the list never reached OK.
  QVERIFY(w.isVisible());
  QCOMPARE(model.accepts, 0);

  model.At(KitModel::kRows).rows = {{u"三郎", u"saburo@example.jp"}};
  model.Touch();
  QTest::mouseClick(Control<QWidget>(w, KitModel::kSsl), Qt::LeftButton);  // any action re-reads
  QCOMPARE(tree->topLevelItemCount(), 1);
  model.commands.clear();
  // A widget double-click arrives as a press and release, then the double-click.
  const QPoint row = tree->visualItemRect(tree->topLevelItem(0)).center();
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, row);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, row);
  QVERIFY(std::find(model.commands.begin(), model.commands.end(), kListActivate) != model.commands.end());

  // A long text the model puts in shows its start, not its tail.
  const WStr subject = u"Re: ①見積の件（㈱みなと商会）～ご確認のお願い、添付の資料もご覧ください";
  model.At(KitModel::kUser).text = subject;
  model.At(KitModel::kCharset).text = subject;
  model.Touch();
  QTest::mouseClick(Control<QWidget>(w, KitModel::kSsl), Qt::LeftButton);
  QCOMPARE(Control<QLineEdit>(w, KitModel::kUser)->text(), ToQ(subject));
  QCOMPARE(Control<QLineEdit>(w, KitModel::kUser)->cursorPosition(), 0);
  QCOMPARE(Control<QComboBox>(w, KitModel::kCharset)->lineEdit()->cursorPosition(), 0);
}

void DialogFormTest::okWaitsForAccept() {
  struct Case {
    const char* how;
    bool typed;
    std::function<void(DialogWindow&)> end;
    int result, accepts, cancels;
  };
  const Case cases[] = {
      {"OK while the name is empty", false, [](DialogWindow& w) { w.okButton()->click(); }, -1, 1, 0},
      {"OK with a name", true, [](DialogWindow& w) { w.okButton()->click(); }, QDialog::Accepted, 1, 0},
      {"Enter in a line", true,
       [](DialogWindow& w) { QTest::keyClick(Control<QWidget>(w, KitModel::kName), Qt::Key_Return); },
       QDialog::Accepted, 1, 0},
      {"Cancel", true, [](DialogWindow& w) { w.cancelButton()->click(); }, QDialog::Rejected, 0, 1},
      {"Escape", false, [](DialogWindow& w) { QTest::keyClick(&w, Qt::Key_Escape); }, QDialog::Rejected, 0, 1},
      {"the close box", false, [](DialogWindow& w) { w.close(); }, QDialog::Rejected, 0, 1},
  };
  for (const Case& c : cases) {
    KitModel model;
    DialogWindow w(model, std::nullopt);
    int result = -1;
    connect(&w, &QDialog::finished, [&result](int r) { result = r; });
    Activate(w);
    if (c.typed) QTest::keyClicks(Control<QLineEdit>(w, KitModel::kName), QStringLiteral("main"));
    c.end(w);
    QVERIFY2(result == c.result, c.how);
    QVERIFY2(w.isVisible() == (c.result == -1), c.how);
    QVERIFY2(model.accepts == c.accepts, c.how);
    QVERIFY2(model.cancels == c.cancels, c.how);
  }
}

void DialogFormTest::modelEndsItself() {
  KitModel model;
  DialogWindow w(model, std::nullopt);
  int result = -1;
  connect(&w, &QDialog::finished, [&result](int r) { result = r; });
  Activate(w);
  Control<QPushButton>(w, KitModel::kDone)->click();
  QCOMPARE(result, static_cast<int>(QDialog::Accepted));
  QCOMPARE(model.accepts, 0);  // ended by the model, not through Ok
  QCOMPARE(model.cancels, 0);
}

void DialogFormTest::runnerHoldsTheModalScopeAndNests() {
  QtEventLoop loop;
  ModalCounter modal;
  QWidget owner;
  owner.show();
  QtDialogRunner runner(loop, modal, &owner);
  runner.setListFont([] { return std::optional<QFont>(OddFont()); });
  OuterModel outer(runner);
  std::vector<int> scopes;
  QDialog* outerWindow = nullptr;
  QWidget* innerParent = nullptr;
  runner.onShown = [&](QDialog& d) {
    CloseIfFailed guard{d};
    scopes.push_back(modal.count());
    if (d.objectName() == QStringLiteral("dlg_991")) {
      outerWindow = &d;
      QCOMPARE(d.parentWidget(), &owner);
      // The core's timers run under the dialog: the click comes from one.
      loop.setTimer(0, 1, 0, [&loop, &d] {
        loop.killTimer(0, 1);
        Control<QPushButton>(d, 1084)->click();
        d.findChild<QPushButton*>(QStringLiteral("ctl_1"))->click();
      });
    } else {
      innerParent = d.parentWidget();
      QVERIFY(runner.current() == &d);
      QCOMPARE(Control<QWidget>(d, KitModel::kName)->font().pointSize(), 17);
      Commit(Control<QLineEdit>(d, KitModel::kName), QStringLiteral("中"));
      loop.post([&d] { d.findChild<QPushButton*>(QStringLiteral("ctl_1"))->click(); });
    }
  };
  QVERIFY(runner.Run(outer));
  QCOMPARE(scopes, (std::vector<int>{1, 2}));
  QCOMPARE(innerParent, outerWindow);
  QCOMPARE(outer.At(1088).text, WStr(u"中"));
  QCOMPARE(modal.count(), 0);
  QVERIFY(runner.current() == nullptr);
  QVERIFY(owner.findChildren<QDialog*>().isEmpty());  // each window went with its run
}

// A model whose OK asks a question first.
class AskingModel : public DialogModel {
 public:
  explicit AskingModel(MessageBoxService& messages) : DialogModel(992, u"質問"), messages_(messages) {}
  bool Accept() override {
    return messages_.show({u"確認", u"よろしいですか？", MessageIcon::Question, MessageButtons::YesNo,
                           MessageAnswer::No}) == MessageAnswer::Yes;
  }

 private:
  MessageBoxService& messages_;
};

void DialogFormTest::ownersAreTheWindowsInUse() {
  QtEventLoop loop;
  ModalCounter modal;
  QWidget main;  // the main window, hidden while another window is in use
  QWidget view;
  view.setWindowTitle(QStringLiteral("view"));
  Activate(view);
  QtDialogRunner runner(loop, modal, &main);
  QtMessageBoxService messages(loop, &main);
  AskingModel model(messages);
  QWidget* dialogOwner = nullptr;
  QString boxOwner;
  runner.onShown = [&](QDialog& d) {
    CloseIfFailed guard{d};
    dialogOwner = d.parentWidget();
    // The question of its OK belongs to the dialog, which it blocks.
    loop.post([&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      QVERIFY(box);
      boxOwner = box->parentWidget()->objectName();
      box->button(QMessageBox::Yes)->click();
    });
    d.findChild<QPushButton*>(QStringLiteral("ctl_1"))->click();
  };
  QVERIFY(runner.Run(model));
  QCOMPARE(dialogOwner, &view);
  QCOMPARE(boxOwner, QStringLiteral("dlg_992"));
}

void DialogFormTest::quitUnderADialogCancelsIt() {
  QtEventLoop loop;
  ModalCounter modal;
  QtDialogRunner runner(loop, modal);
  KitModel model;
  runner.onShown = [&](QDialog& d) {
    QTest::keyClicks(Control<QLineEdit>(d, KitModel::kName), QStringLiteral("main"));
    loop.post([&loop] { loop.requestQuit(); });
  };
  QVERIFY(!runner.Run(model));
  QCOMPARE(model.cancels, 1);
  QCOMPARE(model.accepts, 0);
  QCOMPARE(modal.count(), 0);
}

void DialogFormTest::ownerClosedUnderADialogCancelsIt() {
  QtEventLoop loop;
  ModalCounter modal;
  auto* owner = new QWidget;  // a view window that goes while its dialog is up
  QtDialogRunner runner(loop, modal, owner);
  KitModel model;
  runner.onShown = [&](QDialog&) { loop.post([owner] { delete owner; }); };
  QVERIFY(!runner.Run(model));
  QCOMPARE(model.cancels, 1);
  QCOMPARE(modal.count(), 0);
  QVERIFY(runner.current() == nullptr);
}

void DialogFormTest::sheetBuildsPagesWhenFirstShown() {
  QtEventLoop loop;
  ModalCounter modal;
  QtDialogRunner runner(loop, modal);
  CountingSheet sheet(2);  // the third page refuses the first OK
  int oks = 0;
  runner.onShown = [&](QDialog& d) {
    CloseIfFailed guard{d};
    auto* sheetWindow = qobject_cast<SheetWindow*>(&d);
    QVERIFY(sheetWindow);
    QCOMPARE(d.objectName(), QStringLiteral("sheet_102"));
    QCOMPARE(d.windowTitle(), QStringLiteral("ｱｶｳﾝﾄ設定"));
    QCOMPARE(modal.count(), 1);
    QTabWidget* tabs = sheetWindow->tabs();
    QCOMPARE(tabs->tabText(1), QStringLiteral("送信"));
    QVERIFY(sheet.Visited(0) && !sheet.Visited(1) && !sheet.Visited(2));
    QVERIFY(d.findChild<QWidget*>(QStringLiteral("dlg_102")));
    QVERIFY(!d.findChild<QWidget*>(QStringLiteral("dlg_104")));
    // Keyboard only: Ctrl+Tab twice goes to the third page, which is built then.
    Activate(d);
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    QTest::keyClick(tabs, Qt::Key_Tab, Qt::ControlModifier);
    QCOMPARE(tabs->currentIndex(), 2);
    QVERIFY(sheet.Visited(1) && sheet.Visited(2));  // passing a page shows it
    QWidget* third = d.findChild<QWidget*>(QStringLiteral("dlg_104"));
    QVERIFY(third && third->isVisible());
    Commit(Control<QLineEdit>(*third, 1002), QStringLiteral("作成"));
    QCOMPARE(sheet.Page(2).At(1002).text, WStr(u"作成"));
    // A page built late still hands Tab on to OK.
    Control<QWidget>(*third, 1008)->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(ControlName(QApplication::focusWidget()), QStringLiteral("ctl_1"));
    // The refusing page comes to the front, and the sheet stays.
    tabs->setCurrentIndex(0);
    sheetWindow->okButton()->click();
    ++oks;
    QVERIFY(d.isVisible());
    QCOMPARE(tabs->currentIndex(), 2);
    loop.post([sheetWindow, &oks] {
      sheetWindow->okButton()->click();
      ++oks;
    });
  };
  QVERIFY(runner.RunSheet(sheet));
  QCOMPARE(oks, 2);
  // Escape cancels a sheet: nothing applies.
  CountingSheet cancelled;
  runner.onShown = [&](QDialog& d) {
    CloseIfFailed guard{d};
    Activate(d);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  };
  QVERIFY(!runner.RunSheet(cancelled));
  QCOMPARE(cancelled.applied + cancelled.applies[0], 0);
  QCOMPARE(cancelled.cancelled, 1);
  QCOMPARE(sheet.applied, 1);
  // The first OK applied page 0 and 1 before page 2 refused; the second all three.
  QCOMPARE(sheet.applies[0], 2);
  QCOMPARE(sheet.applies[2], 1);
  QCOMPARE(modal.count(), 0);
}

void DialogFormTest::passwordPromptOnTheForm() {
  QtEventLoop loop;
  ModalCounter modal;
  QtDialogRunner runner(loop, modal);
  DialogPasswordPrompt prompt(runner, [&runner] { runner.raiseCurrent(); });
  std::optional<PasswordAnswer> second = PasswordAnswer{};
  QString title;
  runner.onShown = [&](QDialog& d) {
    CloseIfFailed guard{d};
    title = d.windowTitle();
    QCOMPARE(d.objectName(), QStringLiteral("dlg_190"));
    auto* field = Control<QLineEdit>(d, PasswordDialog::kPassword);
    QCOMPARE(field->echoMode(), QLineEdit::Password);
    QVERIFY(Control<QCheckBox>(d, PasswordDialog::kRemember)->isChecked());
    Activate(d);
    QCOMPARE(QApplication::focusWidget(), field);  // typing goes straight to the password
    Commit(field, QStringLiteral("秘密"));
    QTest::keyClicks(field, QStringLiteral("pw"));
    QTest::keyClick(Control<QCheckBox>(d, PasswordDialog::kRemember), Qt::Key_Space);
    second = prompt.ask({u"b", u"bob", true});
    QCOMPARE(runner.current(), &d);
    QTest::keyClick(field, Qt::Key_Return);
  };
  std::optional<PasswordAnswer> answer = prompt.ask({u"仕事用", u"taro", true});
  QCOMPARE(title, QStringLiteral("Derur - [仕事用]"));
  QVERIFY(!second.has_value());
  QVERIFY(answer.has_value());
  QCOMPARE(ToQ(answer->password), QStringLiteral("秘密pw"));
  QVERIFY(!answer->remember);
}

void DialogFormTest::newMailPositionFromTheCommand() {
  QtEventLoop loop;
  ModalCounter modal;
  QWidget owner;
  QtDialogRunner runner(loop, modal, &owner);
  MailBoxTable table;
  const int account = table.CreateMailBox();
  table[account].MailCnt = 128;
  table[account].MailSize = 5'482'117;
  table[account].LastNo = 40;
  QtCommandDialogs dialogs(loop, modal, &owner);
  QCOMPARE(dialogs.NewMailPosition(account), 0);  // nothing to run it on yet
  dialogs.UseNewMailPosition(table, runner);
  struct Case {
    const char* what;
    bool fromNumber;
    const char* typed;
    bool ok;
    int result, lastNo;
  };
  const Case cases[] = {
      {"a position", true, "5", true, 1, 5},
      {"position 0 starts from the beginning", true, "0", true, 1, -1},
      {"from the beginning", false, "", true, 1, -1},
      {"cancelled", true, "7", false, 0, 40},
  };
  for (const Case& c : cases) {
    table[account].LastNo = 40;
    runner.onShown = [&](QDialog& d) {
      CloseIfFailed guard{d};
      QCOMPARE(d.windowTitle(), QStringLiteral("初期化"));
      QCOMPARE(Control<QLabel>(d, NewMailPositionDialog::kCount)->text(), QStringLiteral("128 通"));
      QCOMPARE(Control<QLabel>(d, NewMailPositionDialog::kSize)->text(), QStringLiteral("5,353 KB"));
      auto* number = Control<QLineEdit>(d, NewMailPositionDialog::kNumber);
      QVERIFY(!number->isEnabled());
      Activate(d);
      if (c.fromNumber) {
        QTest::keyClick(Control<QWidget>(d, NewMailPositionDialog::kFromStart), Qt::Key_Down);
        QVERIFY(number->isEnabled());
        number->selectAll();
        QTest::keyClicks(number, QString::fromLatin1(c.typed));
      }
      QTest::keyClick(&d, c.ok ? Qt::Key_Return : Qt::Key_Escape);
    };
    QVERIFY2(dialogs.NewMailPosition(account) == c.result, c.what);
    QVERIFY2(table[account].LastNo == c.lastNo, c.what);
    QCOMPARE(modal.count(), 0);
  }
}

void DialogFormTest::qtButtonsSpeakJapanese() {
  // A question's buttons come from Qt, not from the program's texts.
  QVERIFY(InstallJapaneseQtTexts(*QCoreApplication::instance()));
  QMessageBox box(QMessageBox::Question, QStringLiteral("Derur"), QStringLiteral("送信してもよろしいですか？"),
                  QMessageBox::Yes | QMessageBox::No);
  QVERIFY2(box.button(QMessageBox::Yes)->text().contains(QStringLiteral("はい")),
           qPrintable(box.button(QMessageBox::Yes)->text()));
  QVERIFY(box.button(QMessageBox::No)->text().contains(QStringLiteral("いいえ")));
}

QTEST_MAIN(DialogFormTest)
#include "dialog_form_test.moc"

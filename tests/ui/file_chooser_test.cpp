// The file chooser on the real QFileDialog (offscreen, the widget form):
// open and save modes, the proposed name, the filters, the overwrite
// question and the folder kept for the run.
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <platform/qt/qt_event_loop.h>
#include <platform/sim/scripted_ui.h>
#include <ui/qt_file_chooser.h>
#include <ui/qt_text.h>

using namespace derur;

namespace {

// Plays the user on the next chooser that opens: looks at it, then types
// name (when not empty) and presses Enter, or cancels.
void WhenOpen(std::function<void(QFileDialog&)> look, QString name, bool accept = true) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, timer, [=] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;  // not up yet
    timer->stop();
    timer->deleteLater();
    look(*dialog);
    if (!accept) {
      dialog->reject();
      return;
    }
    auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (!name.isEmpty() && edit) {
      edit->selectAll();
      edit->insert(name);  // as typed (keyClicks knows ASCII only)
    }
    // The OK button, as a click would (Return may go to the name completer).
    QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
  });
  timer->start(0);
}

void Touch(const QString& path) {
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("x");
}

}  // namespace

class FileChooserTest : public QObject {
  Q_OBJECT

 private slots:
  void OpenTakesAnExistingFileAndTheFolderIsKept() {
    QTemporaryDir dir;
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const QString sub = dir.path() + QStringLiteral("/sub");
    Touch(sub + QStringLiteral("/資料.txt"));
    QtEventLoop loop;
    ModalCounter modal;
    ScriptedMessageBox messages;
    QtFileChooser chooser(loop, modal, messages, nullptr);
    chooser.setNative(false);

    FileChoice open;
    open.title = u"ﾌｧｲﾙから貼り付け";
    open.folder = FromQ(sub);
    open.filters = {u"ﾃｷｽﾄ ﾌｧｲﾙ (*.txt)", u"すべてのﾌｧｲﾙ (*.*)"};
    bool modalOpen = false;
    WhenOpen(
        [&](QFileDialog& d) {
          modalOpen = modal.open();
          QCOMPARE(d.windowTitle(), QStringLiteral("ﾌｧｲﾙから貼り付け"));
          QCOMPARE(d.nameFilters(), (QStringList{QStringLiteral("ﾃｷｽﾄ ﾌｧｲﾙ (*.txt)"), QStringLiteral("すべてのﾌｧｲﾙ (*)")}));
          QCOMPARE(d.fileMode(), QFileDialog::ExistingFile);
        },
        QStringLiteral("資料.txt"));
    const std::optional<WStr> chosen = chooser.choose(open);
    QVERIFY(modalOpen);
    QVERIFY(!modal.open());
    QVERIFY(chosen);
    QCOMPARE(ToQ(*chosen), sub + QStringLiteral("/資料.txt"));

    // The next chooser without a folder of its own opens where this one ended;
    // a cancel gives nothing.
    FileChoice next;
    QString shownFolder;
    WhenOpen([&](QFileDialog& d) { shownFolder = d.directory().absolutePath(); }, {}, false);
    QVERIFY(!chooser.choose(next));
    QCOMPARE(shownFolder, QDir(sub).absolutePath());
    QVERIFY(messages.requests().empty());
  }

  void SaveProposesANameAndAsksBeforeOverwriting() {
    QTemporaryDir dir;
    Touch(dir.path() + QStringLiteral("/old.txt"));
    QtEventLoop loop;
    ModalCounter modal;
    ScriptedMessageBox messages;
    QtFileChooser chooser(loop, modal, messages, nullptr);
    chooser.setNative(false);

    FileChoice save;
    save.save = true;
    save.folder = FromQ(dir.path());
    save.fileName = u"件名.txt";
    QString proposed;
    WhenOpen(
        [&](QFileDialog& d) {
          QCOMPARE(d.acceptMode(), QFileDialog::AcceptSave);
          proposed = d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        },
        QStringLiteral("old.txt"));
    // No to the question opens the chooser again on the same name, which
    // the user then cancels.
    messages.answerWith([&](const MessageRequest&) {
      WhenOpen([&](QFileDialog& d) { proposed += QStringLiteral("|") + d.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text(); },
               {}, false);
      return MessageAnswer::No;
    });
    QVERIFY(!chooser.choose(save));
    QCOMPARE(proposed, QStringLiteral("件名.txt|old.txt"));
    QCOMPARE(messages.requests().size(), std::size_t{1});
    QCOMPARE(ToQ(messages.requests()[0].text), QStringLiteral("上書きしますか？"));
    QCOMPARE(ToQ(messages.requests()[0].caption), QStringLiteral("ﾌｧｲﾙ選択"));
    QVERIFY(messages.requests()[0].defaultAnswer == MessageAnswer::No);

    // Yes takes the existing file; a new name needs no question.
    messages.answer(MessageAnswer::Yes);
    WhenOpen([](QFileDialog&) {}, QStringLiteral("old.txt"));
    std::optional<WStr> chosen = chooser.choose(save);
    QVERIFY(chosen);
    QCOMPARE(ToQ(*chosen), dir.path() + QStringLiteral("/old.txt"));
    WhenOpen([](QFileDialog&) {}, QStringLiteral("新しい.txt"));
    chosen = chooser.choose(save);
    QVERIFY(chosen);
    QCOMPARE(ToQ(*chosen), dir.path() + QStringLiteral("/新しい.txt"));
    QCOMPARE(messages.requests().size(), std::size_t{2});
  }
};

QTEST_MAIN(FileChooserTest)
#include "file_chooser_test.moc"

#include <ui/qt_file_chooser.h>

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>

#include <ui/qt_text.h>

namespace derur {

std::optional<WStr> QtFileChooser::choose(const FileChoice& choice) {
  ModalCounter::Scope scope(modal_);
  QString folder = choice.folder.empty() ? folder_ : ToQ(choice.folder);
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  QString name = ToQ(choice.fileName);
  for (;;) {
    QPointer<QFileDialog> dialog = new QFileDialog(parent_, ToQ(choice.title), folder);
    dialog->setObjectName(QStringLiteral("dlg_104"));
    dialog->setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    // The question is ours, in our words, and asked through the core.
    QFileDialog::Options options = QFileDialog::DontConfirmOverwrite;
    if (!native_) options |= QFileDialog::DontUseNativeDialog;
    dialog->setOptions(options);
    QStringList filters;
    // "*.*" stands for every file where these texts come from; here it
    // would hide every name without a dot.
    for (const WStr& f : choice.filters) filters << ToQ(f).replace(QStringLiteral("(*.*)"), QStringLiteral("(*)"));
    if (!filters.isEmpty()) dialog->setNameFilters(filters);
    if (!name.isEmpty()) dialog->selectFile(name);
    int result = -1;
    QObject::connect(dialog, &QDialog::finished, dialog, [&result](int r) { result = r; });
    dialog->open();
    const LoopResult lr = loop_.runNestedUntil([&] { return result != -1; });
    QString path;
    if (dialog) {
      if (lr == LoopResult::Done && result == QDialog::Accepted && !dialog->selectedFiles().isEmpty())
        path = dialog->selectedFiles().first();
      // The folder shown last, also after a cancel, as the chooser of the run keeps it.
      folder_ = dialog->directory().absolutePath();
      delete dialog.data();
    }
    if (path.isEmpty()) return std::nullopt;
    const QFileInfo info(path);
    folder_ = info.absolutePath();
    if (choice.save && info.exists()) {
      MessageRequest q;
      q.caption = u"ﾌｧｲﾙ選択";
      q.text = u"上書きしますか？";
      q.icon = MessageIcon::Question;
      q.buttons = MessageButtons::YesNo;
      q.defaultAnswer = MessageAnswer::No;
      if (messages_.show(q) != MessageAnswer::Yes) {
        // No keeps the chooser open on the same name.
        folder = folder_;
        name = info.fileName();
        continue;
      }
    }
    return FromQ(QDir::toNativeSeparators(info.absoluteFilePath()));
  }
}

}  // namespace derur

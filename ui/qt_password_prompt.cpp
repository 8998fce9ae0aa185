/*
 * Asks for an account password in a window-modal dialog and hands the answer back to the caller
 * directly. A nested loop turns until the finished handler writes result. Since other events run
 * meanwhile, open_ turns away a second request until the first returns.
 */
#include <ui/qt_password_prompt.h>

#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPointer>

#include <ui/qt_text.h>

namespace derur {

std::optional<PasswordAnswer> QtPasswordPrompt::ask(const PasswordRequest& request) {
  // One prompt at a time; a second one counts as cancelled.
  if (open_) return std::nullopt;
  open_ = true;
  QPointer<QDialog> dialog = new QDialog(parent_);
  dialog->setWindowTitle(QStringLiteral("Derur - [") + ToQ(request.caption) + QStringLiteral("]"));
  auto* layout = new QFormLayout(dialog);
  auto* field = new QLineEdit(dialog);
  field->setObjectName(QStringLiteral("password"));
  field->setEchoMode(QLineEdit::Password);
  layout->addRow(QStringLiteral("ﾊﾟｽﾜｰﾄﾞ:"), field);
  auto* remember = new QCheckBox(QStringLiteral("終了するまで記憶する"), dialog);
  remember->setObjectName(QStringLiteral("remember"));
  remember->setChecked(request.remember);
  remember->setVisible(request.remember);
  layout->addRow(remember);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  layout->addRow(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  // Qt reports 0 for rejected and 1 for accepted, so -1 can stand for a dialog still open.
  int result = -1;
  QObject::connect(dialog, &QDialog::finished, dialog, [&result](int r) { result = r; });
  dialog->open();
  LoopResult lr = loop_.runNestedUntil([&] { return result != -1; });
  std::optional<PasswordAnswer> answer;
  // The parent may delete the dialog while the loop runs; the QPointer is then null, field is gone
  // too, and the caller gets nullopt as after a cancel.
  if (dialog) {
    if (lr == LoopResult::Done && result == QDialog::Accepted)
      answer = PasswordAnswer{FromQ(field->text()), request.remember && remember->isChecked()};
    field->clear();
    delete dialog.data();
  }
  open_ = false;
  return answer;
}

}  // namespace derur

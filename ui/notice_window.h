// The new-mail notice (window 146): a small window above the others that
// never takes the focus, made hidden once and shown again each time. Its
// buttons and close box go to the notice logic.
#pragma once

#include <functional>

#include <QDialog>
#include <QPointer>

#include <app/new_mail_notice.h>

class QPushButton;

namespace derur {

class NoticeDialog : public QDialog, public NoticeWindow {
  Q_OBJECT
 public:
  explicit NoticeDialog(QWidget* parent = nullptr);

  std::function<void()> onYes;
  std::function<void()> onNo;
  std::function<void()> onClose;

  // NoticeWindow
  void Show(bool front) override;
  void Hide() override;
  void Destroy() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  void reject() override;

 private:
  QPushButton* yes_ = nullptr;
  // The window that was active when the notice was shown.
  QPointer<QWidget> previous_;
};

}  // namespace derur

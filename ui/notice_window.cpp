#include <ui/notice_window.h>

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include <ui/list_icons.h>
#include <ui/qt_text.h>

namespace derur {
namespace {

QPushButton* Button(const char16_t* label, int id, QWidget* parent) {
  auto* b = new QPushButton(ToQ(WView(label)), parent);
  b->setObjectName(QStringLiteral("ctl_%1").arg(id));
  b->setAccessibleName(ToQ(WView(label)).remove(QLatin1Char('&')));
  return b;
}

}  // namespace

NoticeDialog::NoticeDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint) {
  setObjectName(QStringLiteral("dlg_146"));
  setWindowTitle(QStringLiteral("Derur"));
  setAccessibleName(QStringLiteral("Derur"));
  setAttribute(Qt::WA_ShowWithoutActivating);
  setModal(false);

  auto* icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("ctl_icon"));
  icon->setPixmap(TrayIcon(TrayPicture::NewMail).pixmap(32, 32));
  icon->setAccessibleName(QStringLiteral("新着ﾒｰﾙ"));
  auto* text = new QLabel(ToQ(WView(kNoticeText)), this);
  text->setObjectName(QStringLiteral("ctl_text"));
  text->setAccessibleName(text->text());
  yes_ = Button(kNoticeYes, 1, this);
  auto* no = Button(kNoticeNo, 2, this);
  yes_->setDefault(true);

  auto* top = new QHBoxLayout;
  top->addWidget(icon, 0, Qt::AlignTop);
  top->addSpacing(8);
  top->addWidget(text, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(yes_);
  buttons->addWidget(no);
  buttons->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addSpacing(6);
  layout->addLayout(buttons);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(yes_, &QPushButton::clicked, this, [this] {
    if (onYes) onYes();
  });
  connect(no, &QPushButton::clicked, this, [this] {
    if (onNo) onNo();
  });
}

void NoticeDialog::Show(bool front) {
  ensurePolished();
  layout()->activate();
  adjustSize();
  if (!isVisible()) previous_ = QApplication::activeWindow();
  show();
  // Centred with its frame, which is known once it is shown.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    const QRect area = screen->geometry();
    const QSize outer = frameGeometry().size();
    move(area.x() + area.width() / 2 - outer.width() / 2, area.y() + area.height() / 2 - outer.height() / 2);
  }
  if (front) raise();
}

void NoticeDialog::changeEvent(QEvent* event) {
  QDialog::changeEvent(event);
  // A platform that ignores the hints activated it anyway: the activation
  // goes back to where the user was.
  if (event->type() == QEvent::ActivationChange && isActiveWindow() && previous_ && previous_ != this)
    previous_->activateWindow();
}

void NoticeDialog::Hide() {
  yes_->setDefault(true);
  yes_->setFocus();
  hide();
}

void NoticeDialog::Destroy() {
  // Its owner deletes it; from here on nothing reaches the logic.
  onYes = onNo = onClose = nullptr;
  hide();
}

void NoticeDialog::closeEvent(QCloseEvent* event) {
  // The logic hides it; it is kept for the next notice.
  event->ignore();
  if (onClose) onClose();
}

void NoticeDialog::reject() {
  if (onClose) onClose();
}

}  // namespace derur

#include <ui/qt_services.h>

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStatusBar>

#include <app/transfer_progress.h>
#include <ui/main_window.h>
#include <ui/qt_text.h>
#include <ui/sound_player.h>

namespace derur {
namespace {

QMessageBox::StandardButton ToQt(MessageAnswer a) {
  switch (a) {
    case MessageAnswer::Ok: return QMessageBox::Ok;
    case MessageAnswer::Cancel: return QMessageBox::Cancel;
    case MessageAnswer::Yes: return QMessageBox::Yes;
    case MessageAnswer::No: return QMessageBox::No;
  }
  return QMessageBox::Ok;
}

}  // namespace

QWidget* DialogOwner(QWidget* fallback) {
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  if (QWidget* active = QApplication::activeWindow()) return active;
  return fallback;
}

MessageAnswer QtMessageBoxService::show(const MessageRequest& r) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (r.icon) {
    case MessageIcon::None: break;
    case MessageIcon::Error: icon = QMessageBox::Critical; break;
    case MessageIcon::Warning: icon = QMessageBox::Warning; break;
    case MessageIcon::Information: icon = QMessageBox::Information; break;
    case MessageIcon::Question: icon = QMessageBox::Question; break;
  }
  QMessageBox::StandardButtons buttons = QMessageBox::Ok;
  MessageAnswer cancelAnswer = MessageAnswer::Ok;
  switch (r.buttons) {
    case MessageButtons::Ok: buttons = QMessageBox::Ok; cancelAnswer = MessageAnswer::Ok; break;
    case MessageButtons::OkCancel: buttons = QMessageBox::Ok | QMessageBox::Cancel; cancelAnswer = MessageAnswer::Cancel; break;
    case MessageButtons::YesNo: buttons = QMessageBox::Yes | QMessageBox::No; cancelAnswer = MessageAnswer::No; break;
    case MessageButtons::YesNoCancel:
      buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
      cancelAnswer = MessageAnswer::Cancel;
      break;
  }
  QPointer<QMessageBox> box = new QMessageBox(icon, ToQ(r.caption), ToQ(r.text), buttons, DialogOwner(parent_));
  box->setAttribute(Qt::WA_DeleteOnClose, false);
  box->setDefaultButton(ToQt(r.defaultAnswer));
  bool finished = false;
  QObject::connect(box, &QMessageBox::finished, box, [&finished](int) { finished = true; });
  box->open();
  LoopResult lr = loop_.runNestedUntil([&] { return finished; });
  MessageAnswer answer = cancelAnswer;
  if (box) {
    QAbstractButton* clicked = box->clickedButton();
    if (lr == LoopResult::Done && clicked) {
      switch (box->standardButton(clicked)) {
        case QMessageBox::Ok: answer = MessageAnswer::Ok; break;
        case QMessageBox::Yes: answer = MessageAnswer::Yes; break;
        case QMessageBox::No: answer = MessageAnswer::No; break;
        default: answer = MessageAnswer::Cancel; break;
      }
      if (r.buttons == MessageButtons::Ok) answer = MessageAnswer::Ok;
    }
    delete box.data();
  }
  return answer;
}

QtViewNotifier::QtViewNotifier(MainWindow* window) : window_(window) {}

QtViewNotifier::~QtViewNotifier() = default;

void QtViewNotifier::setStatus(int part, const WStr& text) {
  if (window_) window_->setStatusPart(part, ToQ(text));
}

void QtViewNotifier::refreshMenus() {
  if (window_) window_->RefreshMenus();
}

void QtViewNotifier::listRowsChanged(int box, int item) {
  if (window_) window_->boxRowsChanged(box, item);
}

void QtViewNotifier::setTrayPicture(TrayPicture picture) {
  if (window_) window_->setTrayPicture(picture);
}

void QtViewNotifier::showProgress(const TransferProgress& progress) {
  if (window_)
    window_->showProgress(TransferPermille(progress), ToQ(TransferText(progress, false)),
                          ToQ(TransferText(progress, true)));
}

void QtViewNotifier::endProgress() {
  if (window_) window_->endProgress();
}

void QtViewNotifier::setWaitCursor(bool on) {
  if (on) {
    // Calls nest: on, on, off, off sets the cursor at depth 0 and restores it on the second off.
    // An off at depth 0 does nothing, so Qt's override stack stays balanced.
    if (waitDepth_++ == 0) QApplication::setOverrideCursor(Qt::WaitCursor);
  } else if (waitDepth_ > 0 && --waitDepth_ == 0) {
    QApplication::restoreOverrideCursor();
  }
}

void QtViewNotifier::playSound(const WStr& path) {
  if (!sound_) sound_ = std::make_unique<SoundPlayer>();
  sound_->play(ToQ(path));
}

}  // namespace derur

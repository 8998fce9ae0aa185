#include <ui/sound_player.h>

#include <QApplication>
#include <QFileInfo>
#include <QSoundEffect>
#include <QUrl>

namespace derur {

SoundPlayer::SoundPlayer(QObject* parent) : QObject(parent), beep([] { QApplication::beep(); }) {}

SoundPlayer::~SoundPlayer() = default;

void SoundPlayer::play(const QString& path) {
  if (path.isEmpty() || !QFileInfo(path).isFile()) {
    if (beep) beep();
    return;
  }
  if (!effect_) {
    effect_ = new QSoundEffect(this);
    connect(effect_, &QSoundEffect::statusChanged, this, &SoundPlayer::onStatus);
  }
  const QUrl url = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath());
  pending_ = true;
  if (effect_->source() == url && effect_->status() == QSoundEffect::Ready) {
    effect_->play();
    pending_ = false;
    return;
  }
  if (effect_->source() == url && effect_->status() == QSoundEffect::Error) {
    // The same broken file again: no new status comes.
    pending_ = false;
    if (beep) beep();
    return;
  }
  effect_->setSource(url);
  // Starts once loaded; a file that fails to load reports Error instead.
  effect_->play();
  onStatus();
}

void SoundPlayer::onStatus() {
  if (!pending_) return;
  switch (effect_->status()) {
    case QSoundEffect::Ready:
      pending_ = false;
      break;
    case QSoundEffect::Error:
      pending_ = false;
      if (beep) beep();
      break;
    default:
      break;
  }
}

}  // namespace derur

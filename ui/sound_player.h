// Sounds of the program: a WAV file played without waiting, or the
// desktop's beep for the default sound and whenever the file cannot play.
#pragma once

#include <functional>

#include <QObject>
#include <QString>

class QSoundEffect;

namespace derur {

class SoundPlayer : public QObject {
  Q_OBJECT
 public:
  explicit SoundPlayer(QObject* parent = nullptr);
  ~SoundPlayer() override;

  // Empty: the beep.
  void play(const QString& path);
  // What gives the beep (QApplication::beep by default).
  std::function<void()> beep;

 private:
  void onStatus();

  QSoundEffect* effect_ = nullptr;
  // The beep for a failure is given once per play.
  bool pending_ = false;
};

}  // namespace derur

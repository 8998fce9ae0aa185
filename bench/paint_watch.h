// Shared by the benchmarks of the windows on their real widgets: an operation
// is timed until the user sees its result, that is until the viewport that
// shows it has painted.
#pragma once

#include <chrono>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QWidget>

namespace derur::bench {

class PaintWatch : public QObject {
 public:
  PaintWatch() = default;
  explicit PaintWatch(QWidget* viewport) { Watch(viewport); }
  // A window made again brings a viewport of its own.
  void Watch(QWidget* viewport) {
    if (viewport != watched_) viewport->installEventFilter(this);
    watched_ = viewport;
  }
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) painted_ = true;
    return false;
  }
  void Arm() { painted_ = false; }
  // Runs the loop until a paint has been done; bounded by a count of passes.
  bool WaitPainted() {
    for (int pass = 0; pass < 100000 && !painted_; ++pass) QCoreApplication::processEvents();
    return painted_;
  }

 private:
  QWidget* watched_ = nullptr;
  bool painted_ = false;
};

inline double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace derur::bench

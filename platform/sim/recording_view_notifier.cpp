#include <platform/sim/recording_view_notifier.h>

namespace derur {

void RecordingViewNotifier::setStatus(int part, const WStr& text) {
  ViewEvent e;
  e.kind = ViewEvent::Kind::Status;
  e.part = part;
  e.text = text;
  events_.push_back(e);
  // Only the latest text is kept here: after "a" and then "b" for part 0, status(0) gives "b"
  // while statusHistory(0) gives both.
  status_[part] = text;
}

void RecordingViewNotifier::refreshMenus() {
  ViewEvent e;
  e.kind = ViewEvent::Kind::RefreshMenus;
  events_.push_back(e);
}

void RecordingViewNotifier::listRowsChanged(int box, int item) {
  ViewEvent e;
  e.kind = ViewEvent::Kind::ListRows;
  e.box = box;
  e.item = item;
  events_.push_back(e);
}

void RecordingViewNotifier::setTrayPicture(TrayPicture picture) {
  ViewEvent e;
  e.kind = ViewEvent::Kind::TrayPicture;
  e.picture = picture;
  events_.push_back(e);
  picture_ = picture;
}

void RecordingViewNotifier::setWaitCursor(bool on) {
  ViewEvent e;
  e.kind = ViewEvent::Kind::WaitCursor;
  e.on = on;
  events_.push_back(e);
  waitCursor_ = on;
}

void RecordingViewNotifier::playSound(const WStr& path) {
  ViewEvent e;
  e.kind = ViewEvent::Kind::Sound;
  e.text = path;
  events_.push_back(e);
}

void RecordingViewNotifier::showProgress(const TransferProgress& progress) {
  ViewEvent e;
  e.kind = ViewEvent::Kind::Progress;
  e.progress = progress;
  events_.push_back(e);
  progressShowing_ = true;
}

void RecordingViewNotifier::endProgress() {
  ViewEvent e;
  e.kind = ViewEvent::Kind::EndProgress;
  events_.push_back(e);
  progressShowing_ = false;
}

std::vector<TransferProgress> RecordingViewNotifier::progressHistory() const {
  std::vector<TransferProgress> out;
  for (const ViewEvent& e : events_)
    if (e.kind == ViewEvent::Kind::Progress) out.push_back(e.progress);
  return out;
}

int RecordingViewNotifier::count(ViewEvent::Kind kind) const {
  int n = 0;
  // The comparison adds 1 for a match and 0 otherwise.
  for (const ViewEvent& e : events_) n += e.kind == kind;
  return n;
}

WStr RecordingViewNotifier::status(int part) const {
  // find() rather than operator[], which would insert an empty text and is not allowed in a const
  // method.
  auto it = status_.find(part);
  return it == status_.end() ? WStr() : it->second;
}

std::vector<WStr> RecordingViewNotifier::statusHistory(int part) const {
  std::vector<WStr> out;
  for (const ViewEvent& e : events_)
    if (e.kind == ViewEvent::Kind::Status && e.part == part) out.push_back(e.text);
  return out;
}

std::vector<WStr> RecordingViewNotifier::sounds() const {
  std::vector<WStr> out;
  for (const ViewEvent& e : events_)
    if (e.kind == ViewEvent::Kind::Sound) out.push_back(e.text);
  return out;
}

void RecordingViewNotifier::clear() {
  events_.clear();
  status_.clear();
  picture_ = TrayPicture::Normal;
  waitCursor_ = false;
  progressShowing_ = false;
}

}  // namespace derur

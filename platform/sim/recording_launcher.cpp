/*
 * Hands out made-up pids and keeps the set of those still running, so a test controls each
 * process's life without starting one.
 */
#include <platform/sim/recording_launcher.h>

namespace derur {

Process RecordingLauncher::start(const std::vector<std::string>& argv) {
  started_.push_back(argv);
  if (failStarts_ || argv.empty()) return Process{};
  lastPid_ = nextPid_++;
  running_.insert(lastPid_);
  return Process{lastPid_};
}

bool RecordingLauncher::openWithAssociation(const std::string& pathOrUrl) {
  opened_.push_back(pathOrUrl);
  return !failAssociations_;
}

bool RecordingLauncher::running(Process& process) {
  if (process.pid > 0 && running_.count(process.pid) != 0) return true;
  // Zeroing the pid makes the end final for this Process.
  process.pid = 0;
  return false;
}

void RecordingLauncher::clear() {
  started_.clear();
  opened_.clear();
  // nextPid_ is kept, so pids from before the clear are not handed out again.
  running_.clear();
  lastPid_ = 0;
}

}  // namespace derur

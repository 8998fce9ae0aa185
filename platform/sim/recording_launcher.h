// A launcher that starts nothing: it records what would have been started
// and lets the test decide when each fake process ends.
#pragma once

#include <set>
#include <string>
#include <vector>

#include <platform/launcher.h>

namespace derur {

class RecordingLauncher : public Launcher {
 public:
  Process start(const std::vector<std::string>& argv) override;
  bool openWithAssociation(const std::string& pathOrUrl) override;
  bool running(Process& process) override;

  void failStarts(bool fail) { failStarts_ = fail; }
  void failAssociations(bool fail) { failAssociations_ = fail; }
  // The fake process ends; running() turns false.
  void finish(int pid) { running_.erase(pid); }
  void finishAll() { running_.clear(); }

  // Every start request (also the failed ones), in order.
  const std::vector<std::vector<std::string>>& started() const { return started_; }
  const std::vector<std::string>& opened() const { return opened_; }
  // Pid of the last successful start, 0 when none.
  int lastPid() const { return lastPid_; }
  void clear();

 private:
  std::vector<std::vector<std::string>> started_;
  std::vector<std::string> opened_;
  std::set<int> running_;
  int nextPid_ = 1000;
  int lastPid_ = 0;
  bool failStarts_ = false;
  bool failAssociations_ = false;
};

}  // namespace derur

// Starts outside programs. Never runs a shell: arguments go to the program
// as they are.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace derur {

struct Process {
  int pid = 0;  // 0 = no process handle (an association launch)
  bool started() const { return pid > 0; }
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts argv[0] (looked up on PATH) with the arguments; pid 0 on failure.
  virtual Process start(const std::vector<std::string>& argv) = 0;
  // Opens a file or URL with its association (xdg-open); true when started.
  virtual bool openWithAssociation(const std::string& pathOrUrl) = 0;
  // True while the process runs. Once it says false, process no longer
  // refers to anything (pid 0).
  virtual bool running(Process& process) = 0;
};

// posix_spawnp based launcher. Every child is reaped on later calls, also
// one whose Process was dropped (a viewer nobody waits for) and the
// association launches (xdg-open), so none is left a zombie.
class PosixLauncher : public Launcher {
 public:
  Process start(const std::vector<std::string>& argv) override;
  bool openWithAssociation(const std::string& pathOrUrl) override;
  bool running(Process& process) override;

 private:
  void reapChildren();
  std::set<int> children_;  // started and not reaped yet
};

}  // namespace derur

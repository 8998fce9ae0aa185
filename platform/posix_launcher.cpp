#include <platform/launcher.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

extern char** environ;

namespace derur {

namespace {

// Children start with default signal handling and an empty mask: the
// program ignores SIGPIPE, and an ignored signal would survive exec.
int Spawn(const std::vector<std::string>& argv) {
  if (argv.empty() || argv[0].empty()) return 0;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return 0;
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], nullptr, &attr, args.data(), environ);
  posix_spawnattr_destroy(&attr);
  return rc == 0 ? static_cast<int>(pid) : 0;
}

// True when pid has ended (and is reaped now) or is not our child.
bool Reap(int pid) {
  int status = 0;
  pid_t r;
  do {
    r = ::waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  return r != 0;
}

}  // namespace

Process PosixLauncher::start(const std::vector<std::string>& argv) {
  reapChildren();
  int pid = Spawn(argv);
  if (pid > 0) children_.insert(pid);
  return Process{pid};
}

bool PosixLauncher::openWithAssociation(const std::string& pathOrUrl) {
  reapChildren();
  if (pathOrUrl.empty()) return false;
  // A name that starts with "-" would be read as an option.
  std::string arg = pathOrUrl[0] == '-' ? "./" + pathOrUrl : pathOrUrl;
  int pid = Spawn({"xdg-open", arg});
  if (pid <= 0) return false;
  children_.insert(pid);
  return true;
}

bool PosixLauncher::running(Process& process) {
  reapChildren();
  if (process.pid > 0 && children_.count(process.pid) != 0) return true;
  // Reaped: the pid may soon name another process.
  process.pid = 0;
  return false;
}

void PosixLauncher::reapChildren() {
  std::erase_if(children_, [](int pid) { return Reap(pid); });
}

}  // namespace derur

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include <platform/launcher.h>

#include "temp_folder.h"

namespace derur {
namespace {

// Polls until done() holds; the bound only stops a hung child.
template <class Done>
bool PollUntil(Done done) {
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Polls running() until the process has ended.
bool WaitEnded(Launcher& launcher, Process& p) {
  return PollUntil([&] { return !launcher.running(p); });
}

// Lets later calls reap, until no child is left, not even a zombie
// (WNOWAIT looks without reaping).
bool NoChildLeft(Launcher& launcher) {
  return PollUntil([&] {
    Process none;
    launcher.running(none);
    siginfo_t info{};
    return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == -1 && errno == ECHILD;
  });
}

std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> out;
  for (const auto& e : std::filesystem::directory_iterator(folder)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

const char kNasty[] = "a b;$(touch pwned)`touch pwned2`'\"|&*?<>{x,y}~\\ 件名.txt";

// What a shell would expand or split arrives as one argument, unchanged.
TEST(PosixLauncher, ArgumentsArriveUnchanged) {
  TempFolder dir;
  PosixLauncher launcher;
  const std::string name = kNasty;
  Process p = launcher.start({"touch", dir / name});
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(WaitEnded(launcher, p));
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{name});
}

TEST(PosixLauncher, UnknownProgramGivesNoProcess) {
  PosixLauncher launcher;
  EXPECT_FALSE(launcher.start({"derur-no-such-program-here"}).started());
  EXPECT_FALSE(launcher.start({}).started());
  Process none;
  EXPECT_FALSE(launcher.running(none));
}

// running() is true while the process lives and reaps it once it ended.
TEST(PosixLauncher, RunningUntilEndedThenReaped) {
  PosixLauncher launcher;
  Process p = launcher.start({"sleep", "30"});
  ASSERT_TRUE(p.started());
  const int pid = p.pid;
  EXPECT_TRUE(launcher.running(p));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_TRUE(WaitEnded(launcher, p));
  EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD);
  // The pid is no longer ours and may be given to another process.
  EXPECT_FALSE(p.started());
}

// A start whose Process nobody keeps (a viewer, a link opener) is reaped
// all the same.
TEST(PosixLauncher, ADroppedProcessIsReapedToo) {
  PosixLauncher launcher;
  ASSERT_TRUE(launcher.start({"true"}).started());
  EXPECT_TRUE(NoChildLeft(launcher));
}

// The program ignores SIGPIPE; what it starts must not inherit that.
TEST(PosixLauncher, ChildrenStartWithDefaultSignals) {
  TempFolder dir;
  auto old = ::signal(SIGPIPE, SIG_IGN);
  PosixLauncher launcher;
  const std::string out = dir / "status";
  Process p = launcher.start({"sh", "-c", "grep '^SigIgn:' /proc/self/status > \"$0\"", out});
  ::signal(SIGPIPE, old);
  ASSERT_TRUE(p.started());
  ASSERT_TRUE(WaitEnded(launcher, p));
  std::string line = ReadFile(out);
  ASSERT_EQ(line.rfind("SigIgn:", 0), 0u) << line;
  unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
  EXPECT_EQ(mask & (1ull << (SIGPIPE - 1)), 0u);
}

// xdg-open gets the path as its one argument; a leading "-" cannot turn it
// into an option. A stand-in xdg-open on PATH records what it got.
TEST(PosixLauncher, OpenWithAssociationRunsXdgOpen) {
  TempFolder dir;
  const std::string bin = dir / "bin";
  ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
  WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" >> \"$DERUR_TEST_OUT\"\n");
  ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0700), 0);
  const std::string out = dir / "args";
  const char* oldPath = std::getenv("PATH");
  const std::string savedPath = oldPath ? oldPath : "";
  ::setenv("PATH", (bin + ":" + savedPath).c_str(), 1);
  ::setenv("DERUR_TEST_OUT", out.c_str(), 1);

  PosixLauncher launcher;
  auto lines = [&] {
    std::string text = ReadFile(out);
    return std::count(text.begin(), text.end(), '\n');
  };
  auto waitLines = [&](long n) { ASSERT_TRUE(PollUntil([&] { return lines() >= n; })) << n; };
  EXPECT_TRUE(launcher.openWithAssociation(std::string("/tmp/") + kNasty));
  waitLines(2);
  EXPECT_TRUE(launcher.openWithAssociation("-opt"));
  waitLines(4);
  EXPECT_FALSE(launcher.openWithAssociation(""));
  ::setenv("PATH", savedPath.c_str(), 1);
  ::unsetenv("DERUR_TEST_OUT");
  EXPECT_EQ(ReadFile(out), std::string("1\n/tmp/") + kNasty + "\n1\n./-opt\n");

  // Later calls reap the association launches.
  EXPECT_TRUE(NoChildLeft(launcher));
}

}  // namespace
}  // namespace derur

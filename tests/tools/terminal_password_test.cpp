// The terminal prompt, run in a child whose controlling terminal is a
// pseudo-terminal of the test's own.
#include <tools/terminal_password.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <platform/quit_signals.h>
#include <platform/sim/sim_event_loop.h>

namespace derur {
namespace {

struct ChildRun {
  int code = -1;  // -1: it had to be killed
  std::string shown;
};

// Runs body in the child; typed goes to the terminal once the prompt shows.
ChildRun OnATerminal(const std::function<int()>& body, const std::string& typed) {
  ChildRun run;
  int master = -1, slave = -1;
  if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return run;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(master);
    ::setsid();
    ::ioctl(slave, TIOCSCTTY, 0);
    ::_exit(body());
  }
  ::close(slave);
  // The bound only stops a prompt that never ends.
  const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  bool answered = typed.empty(), open = true;
  for (;;) {
    pollfd p{open ? master : -1, POLLIN, 0};
    if (::poll(&p, 1, 100) == 1) {
      char buffer[256];
      ssize_t n = ::read(master, buffer, sizeof buffer);
      if (n > 0) run.shown.append(buffer, static_cast<std::size_t>(n));
      open = n > 0;  // else the child is going
    }
    if (!answered && run.shown.find("Password for") != std::string::npos) {
      answered = ::write(master, typed.data(), typed.size()) == static_cast<ssize_t>(typed.size());
    }
    int status = 0;
    if (::waitpid(pid, &status, WNOHANG) == pid) {
      run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      break;
    }
    if (std::chrono::steady_clock::now() > bound) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
      break;
    }
  }
  ::close(master);
  return run;
}

// 0: cancelled, 1: the answer was "pw", 2: something else.
int Ask(bool signalFirst) {
  SimEventLoop loop;
  QuitSignals quit(loop, [] {});
  if (signalFirst) ::raise(SIGINT);
  std::optional<PasswordAnswer> answer = TerminalPasswordPrompt().ask(PasswordRequest{u"main", u"alice", true});
  if (!answer) return 0;
  return answer->password == u"pw" ? 1 : 2;
}

TEST(TerminalPasswordPrompt, TypedAnswerAndASignalThatCameBeforeTheRead) {
  ChildRun typed = OnATerminal([] { return Ask(false); }, "pw\n");
  EXPECT_EQ(typed.code, 1) << typed.shown;
  EXPECT_EQ(typed.shown.find("pw"), std::string::npos) << "echoed: " << typed.shown;
  // Nothing is typed: only the signal can end the prompt, and it came
  // before the prompt read anything.
  ChildRun signalled = OnATerminal([] { return Ask(true); }, "");
  EXPECT_EQ(signalled.code, 0) << "the prompt still waited for input: " << signalled.shown;
}

}  // namespace
}  // namespace derur

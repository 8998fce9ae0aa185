#include <tools/terminal_password.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include <platform/quit_signals.h>
#include <text/utf8.h>

namespace derur {

namespace {

constexpr std::size_t kMaxPassword = 4096;

void WriteAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

std::optional<PasswordAnswer> TerminalPasswordPrompt::ask(const PasswordRequest& request) {
  if (beforeAsk_) beforeAsk_();
  int tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) return std::nullopt;
  termios saved{};
  bool echoOff = tcgetattr(tty, &saved) == 0;
  if (echoOff) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    echoOff = tcsetattr(tty, TCSAFLUSH, &quiet) == 0;
  }
  if (!echoOff) {
    // Never show a password as it is typed.
    close(tty);
    return std::nullopt;
  }
  std::string prompt = "Password for " + WideToUtf8(request.caption);
  if (!request.user.empty()) prompt += " (" + WideToUtf8(request.user) + ")";
  WriteAll(tty, prompt + ": ");
  std::string typed;
  bool ended = false;
  char c;
  while (typed.size() <= kMaxPassword) {
    // A signal that came before the read would not interrupt it: it is
    // looked for first, and the wait ends on the signal pipe too.
    if (QuitSignals::Arrived()) break;  // cancelled
    pollfd ready[2] = {{tty, POLLIN, 0}, {QuitSignals::ArrivalFd(), POLLIN, 0}};
    int n = poll(ready, 2, -1);
    if (n < 0 && errno != EINTR) break;
    if (n <= 0 || !(ready[0].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    n = static_cast<int>(read(tty, &c, 1));
    if (n <= 0) break;  // end of input: cancelled
    if (c == '\n' || c == '\r') {
      ended = true;
      break;
    }
    typed.push_back(c);
  }
  tcsetattr(tty, TCSAFLUSH, &saved);
  if (!ended) WriteAll(tty, "\n");
  close(tty);
  if (!ended) return std::nullopt;
  // Remembered for this run only, so a re-check after the execution asks no more.
  return PasswordAnswer{Utf8ToWide(typed), true};
}

}  // namespace derur

#include <platform/quit_signals.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace derur {

namespace {

int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_arrived = 0;
constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP, SIGQUIT};

void OnSignal(int) {
  g_arrived = 1;
  char b = 1;
  [[maybe_unused]] ssize_t n = write(g_pipe[1], &b, 1);
}

}  // namespace

QuitSignals::QuitSignals(EventLoop& loop, std::function<void()> onSignal) : loop_(loop) {
  g_arrived = 0;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction sa {};
  sa.sa_handler = OnSignal;
  sigemptyset(&sa.sa_mask);
  for (int s : kSignals) sigaction(s, &sa, nullptr);
  watch_ = loop_.watchReadable(g_pipe[0], [onSignal = std::move(onSignal)] {
    char buf[16];
    // The pipe is non-blocking, so read fails once it is empty. Three waiting bytes give one
    // onSignal call.
    while (read(g_pipe[0], buf, sizeof buf) > 0) {}
    onSignal();
  });
}

QuitSignals::~QuitSignals() {
  // Handlers go before the pipe, since OnSignal writes to it.
  for (int s : kSignals) signal(s, SIG_DFL);
  if (watch_) loop_.unwatch(*watch_);
  for (int& fd : g_pipe) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
}

bool QuitSignals::Arrived() { return g_arrived != 0; }

int QuitSignals::ArrivalFd() { return g_pipe[0]; }

}  // namespace derur

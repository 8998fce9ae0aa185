#include <tests/support/line_server.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include <tests/support/fault_server.h>

namespace derur::test {

namespace {

constexpr int kPollMs = 20;
constexpr auto kIdleLimit = std::chrono::seconds(20);

int Listen(int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // No SO_REUSEADDR, as in the fault server: the kernel's pick is free.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(fd, 8);
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

bool WaitReadable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  return ::poll(&p, 1, ms) > 0;
}

void SendAll(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return;
    done += static_cast<std::size_t>(n);
  }
}

}  // namespace

LineServer::LineServer() {
  listener_ = Listen(port_);
  thread_ = std::thread([this] { Serve(); });
}

LineServer::~LineServer() {
  stop_ = true;
  thread_.join();
  ::close(listener_);
}

int LineServer::ClosedPort() {
  // Held for the whole run, so no other program can start listening there.
  static RefusingPort closed;
  return closed.port();
}

void LineServer::Silence(const std::string& command) {
  std::lock_guard<std::mutex> lock(mutex_);
  silent_.insert(command);
}

std::vector<std::string> LineServer::received() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void LineServer::Serve() {
  while (!stop_) {
    if (!WaitReadable(listener_, kPollMs)) continue;
    int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    Talk(fd);
    ::close(fd);
  }
}

void LineServer::Talk(int fd) {
  bool greeted = false;
  std::string carry;
  auto idleSince = std::chrono::steady_clock::now();
  while (!stop_ && std::chrono::steady_clock::now() - idleSince < kIdleLimit) {
    if (!greeted && greet) {
      SendAll(fd, "+OK hello\r\n");
      greeted = true;
    }
    if (!WaitReadable(fd, kPollMs)) continue;
    char buffer[4096];
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) return;  // the client closed
    idleSince = std::chrono::steady_clock::now();
    carry.append(buffer, static_cast<std::size_t>(n));
    std::size_t end;
    while ((end = carry.find("\r\n")) != std::string::npos) {
      std::string line = carry.substr(0, end);
      carry.erase(0, end + 2);
      std::string command = line.substr(0, line.find(' '));
      bool silent;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.push_back(line);
        silent = silent_.count(command) > 0;
      }
      if (silent) continue;
      SendAll(fd, "+OK\r\n");
      if (command == "QUIT") return;
    }
  }
}

}  // namespace derur::test

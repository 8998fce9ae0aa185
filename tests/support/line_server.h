// A peer on 127.0.0.1 that takes any number of connections, one after the
// other: it greets, answers every line with "+OK", and closes after QUIT.
// Chosen commands can be left unanswered and the greeting held back, so a
// test can catch a session in a given phase. Every wait is bounded.
#pragma once

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace derur::test {

class LineServer {
 public:
  LineServer();
  ~LineServer();
  LineServer(const LineServer&) = delete;
  LineServer& operator=(const LineServer&) = delete;

  int port() const { return port_; }
  // A port nothing listens on.
  static int ClosedPort();

  // Whether new connections are greeted.
  std::atomic<bool> greet{true};
  // Commands (the first word of a line) left without an answer; QUIT among
  // them keeps the connection open.
  void Silence(const std::string& command);

  int connections() const { return connections_; }
  // Every line received, without CR LF, in order, over all connections.
  std::vector<std::string> received() const;

 private:
  void Serve();
  void Talk(int fd);

  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  mutable std::mutex mutex_;
  std::set<std::string> silent_;
  std::vector<std::string> received_;
  std::thread thread_;
};

}  // namespace derur::test

// A dial-up backend for tests: entries and connections the test sets up,
// dial results and progress events on the loop's virtual clock, and a
// record of every call.
#pragma once

#include <string>
#include <vector>

#include <platform/dial_backend.h>
#include <platform/event_loop.h>

namespace derur {

class FakeDialBackend : public DialBackend {
 public:
  explicit FakeDialBackend(EventLoop& loop) : loop_(loop) {}
  ~FakeDialBackend() override;

  std::vector<WStr> entries(std::size_t max) override;
  std::optional<std::vector<DialConnection>> connections() override;
  DialHandle dial(const WStr& entry, const WStr& user, const WStr& password, int& error) override;
  void hangUp(DialHandle handle) override;
  std::optional<WStr> errorText(int code) override;
  void setEventHandler(std::function<void(int state, int error)> handler) override { handler_ = std::move(handler); }

  // Set-up by the test.
  std::vector<WStr> entryNames;
  // A connection made outside the program.
  void addOutsideConnection(const WStr& entry);
  // When false, the connection list cannot be read.
  bool canListConnections = true;
  // dial() refuses with this code when it is not 0.
  int refuseDialWith = 0;
  // How a dial goes on: after connectMs the connection is up, unless
  // failWith is set, then that error arrives instead; with neverAnswer
  // nothing arrives.
  std::int64_t connectMs = 1000;
  int failWith = 0;
  bool neverAnswer = false;
  bool hasErrorTexts = true;
  // A later event for the connection being dialled (e.g. a drop).
  void sendEvent(int state, int error);

  // Every call, in order: "dial ENTRY USER PASS", "hangup ENTRY".
  std::vector<std::string> calls;
  std::vector<DialConnection> live;

 private:
  EventLoop& loop_;
  std::function<void(int, int)> handler_;
  DialHandle next_ = 1;
  int pending_ = 0;
};

}  // namespace derur

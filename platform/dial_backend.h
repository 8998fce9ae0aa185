// The device's dial-up connections: the entries that can be dialled, the
// connections that are up, dialling and hanging up. Dial progress arrives
// later, from the event loop, as (state, error code) events.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include <text/strings.h>

namespace derur {

// 0 stands for no connection.
using DialHandle = std::uint64_t;

// Connection states of the progress events and of the connection list.
constexpr int kDialOpenPort = 0;
constexpr int kDialConnectDevice = 2;
constexpr int kDialAuthenticate = 5;
constexpr int kDialConnected = 0x2000;
constexpr int kDialDisconnected = 0x2001;

struct DialConnection {
  WStr entry;
  DialHandle handle = 0;
  int state = kDialDisconnected;
};

class DialBackend {
 public:
  virtual ~DialBackend() = default;
  // The names of the entries that can be dialled, at most max of them.
  virtual std::vector<WStr> entries(std::size_t max) = 0;
  // The connections there are; nullopt when they cannot be listed.
  virtual std::optional<std::vector<DialConnection>> connections() = 0;
  // Starts dialling the entry; its handle, or 0 with the error code set.
  virtual DialHandle dial(const WStr& entry, const WStr& user, const WStr& password, int& error) = 0;
  virtual void hangUp(DialHandle handle) = 0;
  // The text of an error code; nullopt when the backend has no texts.
  virtual std::optional<WStr> errorText(int code) = 0;
  // Receives the progress of the connection being dialled.
  virtual void setEventHandler(std::function<void(int state, int error)> handler) = 0;
};

}  // namespace derur

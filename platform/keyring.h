// The desktop's keyring: secrets the session's secret store keeps for us
// under keys of our own. Each call blocks until the store has answered.
#pragma once

#include <string>

#include <text/strings.h>

namespace derur {

class Keyring {
 public:
  enum class Status {
    Ok,
    NotFound,     // the store answered: no such key
    Unavailable,  // no store, a locked one, or one that refused
  };
  struct Result {
    Status status = Status::Unavailable;
    WStr secret;        // what read found
    std::string error;  // the store's reason when Unavailable, never a secret
  };

  virtual ~Keyring() = default;
  virtual Result read(const std::string& key) = 0;
  virtual Result write(const std::string& key, const WStr& secret) = 0;
  // A key that is not there counts as removed.
  virtual Result remove(const std::string& key) = 0;
};

}  // namespace derur

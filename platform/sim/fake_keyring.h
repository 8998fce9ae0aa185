// A keyring for tests: a map the test can read and fill, a switch that makes
// it locked (or missing) for reads, writes or both, and a record of calls.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <platform/keyring.h>

namespace derur {

class FakeKeyring : public Keyring {
 public:
  Result read(const std::string& key) override;
  Result write(const std::string& key, const WStr& secret) override;
  Result remove(const std::string& key) override;

  std::map<std::string, WStr> entries;
  bool readsFail = false;
  bool writesFail = false;  // write and remove
  // Every call, in order: "read KEY", "write KEY", "remove KEY" (no secret).
  std::vector<std::string> calls;
};

}  // namespace derur

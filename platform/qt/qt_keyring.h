// The desktop keyring through QtKeychain: the Secret Service (GNOME Keyring
// and friends) or KWallet, whichever the session has. Needs a
// QCoreApplication. Each call waits in a local event loop that takes no user
// input, so the store can ask the user to unlock it meanwhile.
#pragma once

#include <string>

#include <platform/keyring.h>

namespace derur {

class QtKeyring : public Keyring {
 public:
  // service: the name the entries are filed under.
  explicit QtKeyring(std::string service) : service_(std::move(service)) {}

  Result read(const std::string& key) override;
  Result write(const std::string& key, const WStr& secret) override;
  Result remove(const std::string& key) override;

 private:
  std::string service_;
};

}  // namespace derur

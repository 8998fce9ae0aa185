#include <platform/sim/fake_keyring.h>

namespace derur {

namespace {
Keyring::Result Locked() { return {Keyring::Status::Unavailable, {}, "the keyring is locked"}; }
}  // namespace

Keyring::Result FakeKeyring::read(const std::string& key) {
  calls.push_back("read " + key);
  if (readsFail) return Locked();
  auto it = entries.find(key);
  if (it == entries.end()) return {Status::NotFound, {}, {}};
  return {Status::Ok, it->second, {}};
}

Keyring::Result FakeKeyring::write(const std::string& key, const WStr& secret) {
  calls.push_back("write " + key);
  if (writesFail) return Locked();
  entries[key] = secret;
  return {Status::Ok, {}, {}};
}

Keyring::Result FakeKeyring::remove(const std::string& key) {
  calls.push_back("remove " + key);
  if (writesFail) return Locked();
  entries.erase(key);
  return {Status::Ok, {}, {}};
}

}  // namespace derur

// The settings store start-up and exit use: "Dudo.ini" in the program
// directory through the settings catalogue, the desktop program's own
// options beside it, and with a keyring the passwords in it.
#pragma once

#include <string>

#include <app/app_parts.h>
#include <app/keyring_passwords.h>
#include <platform/file_system.h>

namespace derur {

class CatalogueSettingsStore : public SettingsStore {
 public:
  // Without passwords (no keyring in this build) they stay in the file
  // whatever the option says.
  CatalogueSettingsStore(FileSystem& fs, std::string programDir, KeyringPasswords* passwords = nullptr)
      : fs_(fs), programDir_(std::move(programDir)), passwords_(passwords) {}
  bool Load(MailBoxTable& table, AppSettings& settings, bool& firstStart) override;
  bool Save(const MailBoxTable& table, const AppSettings& settings, bool full) override;

 private:
  FileSystem& fs_;
  std::string programDir_;
  KeyringPasswords* passwords_;
};

}  // namespace derur

// Plain first versions of the parts start-up and exit call on, until the
// settings catalogue, the compose window, the account sheet and the session
// driver take their place.
#pragma once

#include <cstdio>
#include <string>

#include <app/app_parts.h>
#include <platform/file_system.h>

namespace derur {

// Does not parse "Dudo.ini" yet: one account, reading "MailBox0.dat", so a
// settings file it cannot read never costs the first account's mail. It
// writes the account files but never "Dudo.ini".
class FirstSettingsStore : public SettingsStore {
 public:
  FirstSettingsStore(FileSystem& fs, std::string programDir) : fs_(fs), programDir_(std::move(programDir)) {}
  bool Load(MailBoxTable& table, AppSettings& settings, bool& firstStart) override;
  bool Save(const MailBoxTable& table, const AppSettings& settings, bool full) override;

 private:
  FileSystem& fs_;
  std::string programDir_;
};

// Reports what a compose window would open, on stderr.
class FirstMessageWindows : public MessageWindows {
 public:
  bool OpenComposeFromText(const WStr& text) override;
  void CloseAll() override {}
};

class FirstAccountSheet : public AccountSheet {
 public:
  bool Edit(MailBoxTable&, int) override { return false; }
};

class FirstSessionControl : public SessionControl {
 public:
  void EndForExit() override {}
  void CheckAll() override {}
  void AutoCheckTick() override {}
};

}  // namespace derur

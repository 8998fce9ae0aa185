// The settings store start-up and exit use: "Dudo.ini" in the program
// directory through the settings catalogue.
#pragma once

#include <string>

#include <app/app_parts.h>
#include <platform/file_system.h>

namespace derur {

class CatalogueSettingsStore : public SettingsStore {
 public:
  CatalogueSettingsStore(FileSystem& fs, std::string programDir) : fs_(fs), programDir_(std::move(programDir)) {}
  bool Load(MailBoxTable& table, AppSettings& settings, bool& firstStart) override;
  bool Save(const MailBoxTable& table, const AppSettings& settings, bool full) override;

 private:
  FileSystem& fs_;
  std::string programDir_;
};

}  // namespace derur

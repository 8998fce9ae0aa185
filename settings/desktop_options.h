// The options of the desktop program that the device's program does not
// know, in "derur.conf" beside "Dudo.ini": that file stays as the device
// reads and writes it, byte for byte.
#pragma once

#include <string>

#include <platform/file_system.h>
#include <settings/app_settings.h>

namespace derur {

inline constexpr char kDesktopOptionsFile[] = "derur.conf";

// What the file holds: the fields of AppSettings of the same names.
struct DesktopOptions {
  int KeyringPasswords = 0;
  int KeyringEntries = 0;
};
inline DesktopOptions DesktopOptionsOf(const AppSettings& s) { return {s.KeyringPasswords, s.KeyringEntries}; }

// Reads the options into settings; a missing file leaves the defaults. False
// when the file is there but cannot be read.
bool LoadDesktopOptions(FileSystem& fs, const std::string& programDir, AppSettings& settings);
// Writes the options, keeping whatever else the file holds. While every
// option has its default and there is no file, it makes none.
bool SaveDesktopOptions(FileSystem& fs, const std::string& programDir, const DesktopOptions& options);

}  // namespace derur

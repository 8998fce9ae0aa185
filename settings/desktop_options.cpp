#include <settings/desktop_options.h>

#include <settings/profile_store.h>

namespace derur {

namespace {
constexpr WView kSection = u"Derur";
constexpr WView kKeyringKey = u"KeyringPasswords";
constexpr WView kEntriesKey = u"KeyringEntries";

std::string PathOf(const std::string& programDir) { return programDir + kDesktopOptionsFile; }
}  // namespace

bool LoadDesktopOptions(FileSystem& fs, const std::string& programDir, AppSettings& settings) {
  ProfileStore p;
  if (!p.Load(fs, PathOf(programDir))) return false;
  settings.KeyringPasswords = p.GetInt(kSection, kKeyringKey, 0) == 1 ? 1 : 0;
  settings.KeyringEntries = p.GetInt(kSection, kEntriesKey, 0) == 1 ? 1 : 0;
  return true;
}

bool SaveDesktopOptions(FileSystem& fs, const std::string& programDir, const DesktopOptions& settings) {
  ProfileStore p;
  // A file that is there but cannot be read is never replaced.
  if (!p.Load(fs, PathOf(programDir))) return false;
  if (!p.HasImage() && settings.KeyringPasswords == 0 && settings.KeyringEntries == 0) return true;
  p.SetInt(kSection, kKeyringKey, settings.KeyringPasswords);
  p.SetInt(kSection, kEntriesKey, settings.KeyringEntries);
  return p.Save(fs, PathOf(programDir));
}

}  // namespace derur

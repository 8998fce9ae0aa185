#include <settings/desktop_options.h>

#include <settings/profile_store.h>

namespace derur {

namespace {
constexpr WView kSection = u"Derur";
constexpr WView kKeyringKey = u"KeyringPasswords";

std::string PathOf(const std::string& programDir) { return programDir + kDesktopOptionsFile; }
}  // namespace

bool LoadDesktopOptions(FileSystem& fs, const std::string& programDir, AppSettings& settings) {
  ProfileStore p;
  if (!p.Load(fs, PathOf(programDir))) return false;
  settings.KeyringPasswords = p.GetInt(kSection, kKeyringKey, AppSettings().KeyringPasswords) == 1 ? 1 : 0;
  return true;
}

bool SaveDesktopOptions(FileSystem& fs, const std::string& programDir, const AppSettings& settings) {
  ProfileStore p;
  // A file that is there but cannot be read is never replaced.
  if (!p.Load(fs, PathOf(programDir))) return false;
  if (!p.HasImage() && settings.KeyringPasswords == AppSettings().KeyringPasswords) return true;
  p.SetInt(kSection, kKeyringKey, settings.KeyringPasswords);
  return p.Save(fs, PathOf(programDir));
}

}  // namespace derur

#include <app/catalogue_settings_store.h>

#include <settings/desktop_options.h>
#include <settings/settings_catalogue.h>

namespace derur {

bool CatalogueSettingsStore::Load(MailBoxTable& table, AppSettings& settings, bool& firstStart) {
  LoadedSettings r = LoadSettings(fs_, programDir_, table, settings);
  firstStart = r.firstStart;
  if (!r.ok || !LoadDesktopOptions(fs_, programDir_, settings)) return false;
  if (passwords_) passwords_->Fill(table, settings);
  return true;
}

bool CatalogueSettingsStore::Save(const MailBoxTable& table, const AppSettings& settings, bool full) {
  PasswordKeptOut keptOut;
  if (passwords_) keptOut = passwords_->Store(table, settings);
  // The option goes on the side where a failure between the two files still
  // finds the passwords: before a file that leaves them to the keyring,
  // after one that holds them.
  DesktopOptions options = DesktopOptionsOf(settings);
  bool ok = true;
  bool optionsWritten = false;
  if (keptOut) {
    optionsWritten = true;
    options.KeyringEntries = 1;
    if (!SaveDesktopOptions(fs_, programDir_, options)) {
      ok = false;
      keptOut = nullptr;
    }
  }
  const bool saved = SaveSettings(fs_, programDir_, table, settings, full, keptOut);
  if (saved && passwords_) passwords_->Tidy(settings);
  if (!optionsWritten) {
    if (passwords_) options.KeyringEntries = passwords_->EntriesMayRemain() ? 1 : 0;
    ok = SaveDesktopOptions(fs_, programDir_, options) && ok;
  }
  return saved && ok;
}

}  // namespace derur

/*
 * Passes loading and saving on to the settings catalogue, adding the file system and program
 * directory it holds; firstStart is set even when loading fails.
 */
#include <app/catalogue_settings_store.h>

#include <settings/settings_catalogue.h>

namespace derur {

bool CatalogueSettingsStore::Load(MailBoxTable& table, AppSettings& settings, bool& firstStart) {
  LoadedSettings r = LoadSettings(fs_, programDir_, table, settings);
  firstStart = r.firstStart;
  return r.ok;
}

bool CatalogueSettingsStore::Save(const MailBoxTable& table, const AppSettings& settings, bool full) {
  return SaveSettings(fs_, programDir_, table, settings, full);
}

}  // namespace derur

#include <app/first_versions.h>

#include <app/program_dir.h>
#include <store/mailbox_file.h>
#include <text/utf8.h>

namespace derur {

bool FirstSettingsStore::Load(MailBoxTable& table, AppSettings& settings, bool& firstStart) {
  firstStart = fs_.fileSize(programDir_ + "Dudo.ini") < 0;
  int index = table.CreateMailBox();
  if (index < 0) return false;
  std::string dataDir = DataDirectory(programDir_, settings.DataFileDir);
  return ReadMailBoxFile(fs_, dataDir + "MailBox0.dat", table[index]);
}

bool FirstSettingsStore::Save(const MailBoxTable& table, const AppSettings& settings, bool full) {
  if (!full) return true;
  std::string dataDir = DataDirectory(programDir_, settings.DataFileDir);
  bool ok = true;
  for (int i = kFirstAccount; i < table.BoxCount(); ++i) {
    std::string name = "MailBox" + std::to_string(i - kFirstAccount) + ".dat";
    ok = WriteMailBoxFile(fs_, dataDir + name, table[i], settings.ListSaveMode) && ok;
  }
  return ok;
}

bool FirstMessageWindows::OpenComposeFromText(const WStr& text) {
  std::fprintf(stderr, "derur: compose: %s\n", WideToUtf8(text).c_str());
  return false;
}

}  // namespace derur

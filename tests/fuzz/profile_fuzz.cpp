// The settings file: any "Dudo.ini" is parsed and written back by the
// profile engine, and loaded and saved whole by the settings catalogue (on
// a file system in memory). What was written reads back to the same file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>

#include <platform/file_system.h>
#include <settings/app_settings.h>
#include <settings/profile_store.h>
#include <settings/settings_catalogue.h>
#include <store/mail_box.h>
#include <text/code_page.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

// Files only, in memory; every path the settings name stays here.
class MemoryFileSystem : public derur::FileSystem {
 public:
  std::map<std::string, std::string> files;

  std::int64_t fileSize(const std::string& path) override {
    auto it = files.find(path);
    return it == files.end() ? -1 : static_cast<std::int64_t>(it->second.size());
  }
  derur::ReadResult readAll(const std::string& path) override {
    auto it = files.find(path);
    if (it == files.end()) return {derur::ReadStatus::Missing, {}};
    return {derur::ReadStatus::Ok, it->second};
  }
  bool writeAtomic(const std::string& path, const std::string& data, unsigned, derur::ExistingMode) override {
    files[path] = data;
    return true;
  }
  bool appendToFile(const std::string& path, const std::string& data, unsigned) override {
    files[path] += data;
    return true;
  }
  bool remove(const std::string& path) override {
    files.erase(path);
    return true;
  }
  bool isFolder(const std::string&) override { return false; }
  bool makeFolder(const std::string&, unsigned) override { return true; }
  bool removeFolder(const std::string&) override { return true; }
  std::vector<std::string> listFiles(const std::string&) override { return {}; }
};

const std::string kProgramDir = "/derur/";
const std::string kIni = kProgramDir + "Dudo.ini";

// A multi-line value: what is escaped unescapes to the text with CR LF line ends.
void CheckEscapes(const derur::WStr& text) {
  derur::WStr lines;
  for (char16_t c : text) {
    if (c == u'\n') lines += u'\r';
    if (c != u'\r') lines += c;
  }
  Require(derur::UnescapeMultiline(derur::EscapeMultiline(text)) == lines, "multi-line escapes");
  derur::UnescapeMultiline(text);
}

void CheckProfile(std::string_view bytes) {
  derur::ProfileStore profile;
  profile.Parse(bytes);
  for (const derur::ProfileSection& section : profile.Sections()) {
    if (!section.Entries) continue;
    for (const derur::ProfileEntry& entry : *section.Entries) {
      if (entry.Comment || entry.Key.empty()) continue;
      Require(profile.GetText(section.Name, entry.Key, u"", 16).size() < 16, "text limit");
      profile.GetInt(section.Name, entry.Key, 0);
    }
  }
  const std::string written = profile.Format();
  derur::ProfileStore again;
  again.Parse(written);
  Require(again.Format() == written, "written profile reads back the same");
}

// Loads the files, saves them in full and returns what the save left.
std::map<std::string, std::string> LoadAndSave(const std::map<std::string, std::string>& files) {
  MemoryFileSystem fs;
  fs.files = files;
  derur::MailBoxTable table;
  derur::AppSettings settings;
  const derur::LoadedSettings loaded = derur::LoadSettings(fs, kProgramDir, table, settings);
  if (!loaded.ok) return {};
  Require(derur::SaveSettings(fs, kProgramDir, table, settings, true), "save after a load");
  return fs.files;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckProfile(bytes);
  CheckEscapes(derur::SystemCodePage::ToWide(bytes));

  // The first load may adjust what it reads (a start that resets the check
  // positions, a first start that makes an account); from the first save
  // on, a load and a save change nothing.
  const auto first = LoadAndSave({{kIni, std::string(bytes)}});
  if (first.empty()) return 0;
  const auto second = LoadAndSave(first);
  Require(!second.empty(), "saved settings load");
  Require(LoadAndSave(second) == second, "saved settings load and save the same");
  return 0;
}

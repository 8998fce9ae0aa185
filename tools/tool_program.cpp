#include <tools/tool_program.h>

#include <app/catalogue_settings_store.h>
#include <app/program_dir.h>
#include <settings/settings_catalogue.h>
#include <store/local_boxes.h>
#ifdef DERUR_TOOL_SESSIONS
#include <tools/tool_keyring.h>
#endif

namespace derur {

bool ToolProgram::Open(const ToolContext& ctx) {
  programDir = ResolveProgramDirectory(ctx.home, fs);
  if (programDir.empty()) return Fail("no program directory could be made") == 0;
  // Two programs never write the same files.
  instance_.emplace(SingleInstance::acquire(programDir, SingleInstance::Holder::Tool));
  if (instance_->role() == SingleInstance::Role::Secondary) {
    if (instance_->heldByTool()) return Fail("derur-tool is already working on " + programDir) == 0;
    return Fail("Derur is running on " + programDir + "; close it first") == 0;
  }
  if (instance_->role() == SingleInstance::Role::Failed) return Fail(instance_->error()) == 0;
#ifdef DERUR_TOOL_SESSIONS
  keyring_ = MakeToolKeyring();
  passwords_ = std::make_unique<KeyringPasswords>(*keyring_, messages_, modal_, programDir);
#endif
  bool firstStart = false;
  if (!CatalogueSettingsStore(fs, programDir, passwords_.get()).Load(table, settings, firstStart)) {
    return Fail("cannot read " + programDir + "Dudo.ini, derur.conf or one of the mailbox files") == 0;
  }
  dataDir = DataDirectory(programDir, settings.DataFileDir);
  if (!LoadLocalBoxes(fs, dataDir, table)) {
    return Fail("cannot read the local boxes or the address book in " + dataDir) == 0;
  }
  return true;
}

bool ToolProgram::Save() {
  bool ok = SaveLocalBoxes(fs, dataDir, table);
  ok = CatalogueSettingsStore(fs, programDir, passwords_.get()).Save(table, settings, true) && ok;
  if (!ok) Fail("saving failed in " + programDir);
  return ok;
}

}  // namespace derur

#include <tools/tool_program.h>

#include <app/program_dir.h>
#include <settings/settings_catalogue.h>
#include <store/local_boxes.h>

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
  if (!LoadSettings(fs, programDir, table, settings).ok) {
    return Fail("cannot read " + programDir + "Dudo.ini or one of its mailbox files") == 0;
  }
  dataDir = DataDirectory(programDir, settings.DataFileDir);
  if (!LoadLocalBoxes(fs, dataDir, table)) {
    return Fail("cannot read the local boxes or the address book in " + dataDir) == 0;
  }
  return true;
}

bool ToolProgram::Save() {
  bool ok = SaveLocalBoxes(fs, dataDir, table);
  ok = SaveSettings(fs, programDir, table, settings, true) && ok;
  if (!ok) Fail("saving failed in " + programDir);
  return ok;
}

}  // namespace derur

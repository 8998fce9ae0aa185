/*
 * Resolves the program directory and loads its general settings into the caller's object, with no
 * single-instance lock taken here; each failure is reported through Fail and returned as false.
 */
#include <tools/tool_settings.h>

#include <app/program_dir.h>
#include <platform/file_system.h>
#include <settings/settings_catalogue.h>

namespace derur {

bool LoadToolSettings(const ToolContext& ctx, AppSettings& settings) {
  PosixFileSystem fs;
  const std::string programDir = ResolveProgramDirectory(ctx.home, fs);
  if (programDir.empty()) {
    Fail("no program directory could be made");
    return false;
  }
  if (!LoadGeneralSettings(fs, programDir, settings)) {
    Fail("cannot read " + programDir + "Dudo.ini");
    return false;
  }
  return true;
}

}  // namespace derur

// The options of the program directory that the commands reading mail follow.
#pragma once

#include <settings/app_settings.h>
#include <settings/date_settings.h>
#include <tools/commands.h>

namespace derur {

// The GENERAL keys of "Dudo.ini" in the program directory (--home,
// DERUR_HOME, ...); the defaults when there is no such file. False, with the
// error on stderr, when no folder can be found or the file cannot be read.
bool LoadToolSettings(const ToolContext& ctx, AppSettings& settings);

}  // namespace derur

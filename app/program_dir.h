// Where the program keeps "Dudo.ini" and "Dudo.log", and where the mail files live.
#pragma once

#include <optional>
#include <string>

#include <platform/file_system.h>
#include <settings/data_directory.h>
#include <text/strings.h>

namespace derur {

struct ProgramDirSources {
  std::optional<std::string> homeOption;   // --home DIR
  std::optional<std::string> homeEnv;      // DERUR_HOME
  std::string executableDir;               // folder of the running executable
  std::optional<std::string> xdgDataHome;  // XDG_DATA_HOME
  std::optional<std::string> home;         // HOME
};

// The first of: --home or DERUR_HOME; the executable's folder when a
// "Dudo.ini" stands there; $XDG_DATA_HOME/derur/ (default ~/.local/share/derur/),
// created with mode 0700. Always ends in "/". Empty when no folder can be made.
std::string ResolveProgramDirectory(const ProgramDirSources& sources, FileSystem& fs);

// The same, taking the sources from the process (argv's --home, the
// environment, /proc/self/exe).
std::string ResolveProgramDirectory(const std::optional<std::string>& homeOption, FileSystem& fs);

// Folder of the running executable, ending in "/".
std::string ExecutableDirectory();

// The folder with one "/" at its end ("" gives "/").
std::string WithSlash(std::string dir);

}  // namespace derur

/*
 * Decides which folder the program works in by trying sources in a fixed order. The first source
 * that applies is final: if its folder cannot be made, the result is an empty string and later
 * sources are not tried. The overload taking only the option collects the sources from the process
 * and passes them to the other one.
 */
#include <app/program_dir.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <text/utf8.h>

namespace derur {

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

namespace {

// Creates every missing folder of path with mode 0700.
bool MakeFolders(FileSystem& fs, const std::string& path) {
  // Starting at 1 steps over the leading slash of an absolute path. "/a/b" is handled as "/a",
  // then "/a/b", so a parent exists before its child is made.
  std::size_t pos = 1;
  while (pos <= path.size()) {
    std::size_t slash = path.find('/', pos);
    if (slash == std::string::npos) slash = path.size();
    std::string part = path.substr(0, slash);
    if (!part.empty() && !fs.isFolder(part) && !fs.makeFolder(part, 0700)) return false;
    pos = slash + 1;
  }
  return true;
}

std::optional<std::string> Env(const char* name) {
  // A variable that is set but empty counts as unset, so the next source gets its turn.
  const char* v = std::getenv(name);
  if (!v || !*v) return std::nullopt;
  return std::string(v);
}

}  // namespace

std::string ResolveProgramDirectory(const ProgramDirSources& s, FileSystem& fs) {
  if (s.homeOption || s.homeEnv) {
    std::string dir = WithSlash(s.homeOption ? *s.homeOption : *s.homeEnv);
    return MakeFolders(fs, dir.substr(0, dir.size() - 1)) ? dir : std::string();
  }
  if (!s.executableDir.empty()) {
    std::string exe = WithSlash(s.executableDir);
    if (fs.fileSize(exe + "Dudo.ini") >= 0) return exe;
  }
  std::string base;
  // A relative XDG_DATA_HOME is passed over in favour of HOME, as it would depend on the current
  // directory.
  if (s.xdgDataHome && !s.xdgDataHome->empty() && s.xdgDataHome->front() == '/') {
    base = WithSlash(*s.xdgDataHome);
  } else if (s.home && !s.home->empty()) {
    base = WithSlash(*s.home) + ".local/share/";
  } else {
    return std::string();
  }
  std::string dir = base + "derur";
  return MakeFolders(fs, dir) ? dir + "/" : std::string();
}

std::string ResolveProgramDirectory(const std::optional<std::string>& homeOption, FileSystem& fs) {
  ProgramDirSources s;
  s.homeOption = homeOption;
  s.homeEnv = Env("DERUR_HOME");
  s.executableDir = ExecutableDirectory();
  s.xdgDataHome = Env("XDG_DATA_HOME");
  s.home = Env("HOME");
  return ResolveProgramDirectory(s, fs);
}

std::string ExecutableDirectory() {
  std::vector<char> buf(4096);
  // readlink does not terminate the text, so the path is built from the returned length.
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return std::string();
  std::string path(buf.data(), static_cast<std::size_t>(n));
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace derur

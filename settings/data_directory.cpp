#include <settings/data_directory.h>

#include <text/utf8.h>

namespace derur {

std::string DataDirectory(const std::string& programDir, const WStr& dataFileDir) {
  if (dataFileDir.empty()) return programDir;
  std::string dir = WideToUtf8(dataFileDir);
  // A relative folder belongs to the program directory, whatever the
  // working directory of this run.
  if (dir.front() != '/') dir = programDir + dir;
  if (dir.back() != '/' && dir.back() != '\\') dir.push_back('/');
  return dir;
}

}  // namespace derur

#include <platform/folder_file_chooser.h>

#include <text/utf8.h>

namespace derur {

FolderFileChooser::FolderFileChooser(std::string folder) : folder_(Utf8ToWide(folder)) {
  if (!folder_.empty() && folder_.back() != u'/') folder_.push_back(u'/');
}

std::optional<WStr> FolderFileChooser::choose(const FileChoice& choice) {
  const WStr& name = choice.fileName;
  if (name.empty() || name == u"." || name == u".." || name.find_first_of(u"/*?") != WStr::npos)
    return std::nullopt;
  return folder_ + name;
}

}  // namespace derur

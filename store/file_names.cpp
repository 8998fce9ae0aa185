/*
 * Tidies a file name in place and deletes a folder's files by wildcard; the two functions are
 * independent.
 */
#include <store/file_names.h>

#include <text/text_utils.h>

namespace derur {

void SafeFileName(WStr& name) {
  static constexpr char16_t kUnsafe[] = u"\"*,/:;<>?\\|";
  std::size_t out = 0;
  bool afterBlank = false;
  for (char16_t c : name) {
    bool blank = c == u' ' || c == u'\t';
    if (blank && afterBlank) continue;
    afterBlank = blank;
    // out never passes the character being read, so writing into the string during the loop is
    // sound: "a  b:c" becomes "a b_c", six characters to five.
    name[out++] = WView(kUnsafe).find(c) != WView::npos ? u'_' : c;
  }
  name.resize(out);
}

bool DeleteFilesMatching(FileSystem& fs, const std::string& folder, const std::string& pattern) {
  // back() below needs at least one character.
  if (folder.empty()) return false;
  std::string prefix = folder.back() == '/' ? folder : folder + "/";
  bool any = false;
  for (const std::string& name : fs.listFiles(folder)) {
    if (!WildMatch(pattern, name)) continue;
    fs.remove(prefix + name);
    any = true;
  }
  return any;
}

}  // namespace derur

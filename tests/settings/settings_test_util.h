// Temporary program directories and raw file access for the settings tests.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <text/code_page.h>
#include <text/utf8.h>

namespace derur::test {

class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/derur-settings-XXXXXX";
    path_ = std::string(mkdtemp(tmpl)) + "/";
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream(path_ + name, std::ios::binary) << bytes;
  }
  // Writes UTF-8 source text as the CP932 file the program reads.
  void WriteCp932(const std::string& name, const std::string& utf8) const {
    Write(name, SystemCodePage::ToNarrow(Utf8ToWide(utf8)));
  }
  std::string Read(const std::string& name) const {
    std::ifstream in(path_ + name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string ReadAsUtf8(const std::string& name) const { return WideToUtf8(SystemCodePage::ToWide(Read(name))); }

 private:
  std::string path_;
};

}  // namespace derur::test

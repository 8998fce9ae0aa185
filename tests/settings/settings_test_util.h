// The settings tests use the store tests' scratch folder, with CP932 access.
#pragma once

#include <string>

#include <tests/store/store_test_util.h>
#include <text/code_page.h>
#include <text/utf8.h>

namespace derur::test {

class TempDir : public ScratchDir {
 public:
  // Writes UTF-8 source text as the CP932 file the program reads.
  void WriteCp932(const std::string& name, const std::string& utf8) const {
    Write(name, SystemCodePage::ToNarrow(Utf8ToWide(utf8)));
  }
  std::string ReadAsUtf8(const std::string& name) const { return WideToUtf8(SystemCodePage::ToWide(Read(name))); }
};

}  // namespace derur::test

// A chooser that asks nobody: each choice is the proposed name in one
// folder. The program uses it when DERUR_TEST_CHOOSER_DIR names a folder, so
// a test of the whole program can save files without a dialog.
#pragma once

#include <optional>
#include <string>

#include <platform/ui_services.h>

namespace derur {

class FolderFileChooser : public FileChooser {
 public:
  // folder: UTF-8, with or without its trailing "/".
  explicit FolderFileChooser(std::string folder);
  // Cancelled when there is no proposed name, or it is a pattern or a path.
  std::optional<WStr> choose(const FileChoice& choice) override;

 private:
  WStr folder_;
};

}  // namespace derur

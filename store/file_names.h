// File-name helpers shared by attachments and clean-up.
#pragma once

#include <string>

#include <platform/file_system.h>
#include <text/strings.h>

namespace derur {

// In place: blanks after a blank go; each of " * , / : ; < > ? \ | becomes "_".
void SafeFileName(WStr& name);
// Removes the plain files of folder whose names match pattern ("*", "?",
// ASCII case folded). False when folder is empty or nothing matched.
bool DeleteFilesMatching(FileSystem& fs, const std::string& folder, const std::string& pattern);

}  // namespace derur

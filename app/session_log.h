// "Dudo.log": an append-only record of a session's progress, in the system
// code page, one entry per text.
#pragma once

#include <string>
#include <string_view>

#include <platform/clock.h>
#include <platform/file_system.h>
#include <text/strings.h>

namespace derur {

class SessionLog {
 public:
  SessionLog(FileSystem& fs, std::string path, const Clock& clock) : fs_(fs), path_(std::move(path)), clock_(clock) {}

  // The text, then CR LF unless it already ends with LF.
  void Write(WView text);
  // The heading of a session: CR LF, 32 "-", the date and time, " (kind)".
  void Marker(std::string_view kind);
  const std::string& path() const { return path_; }

 private:
  FileSystem& fs_;
  std::string path_;
  const Clock& clock_;
};

// "Dudo.log" in the program folder (with or without its closing "/").
std::string SessionLogPath(const std::string& programDir);

// The bytes one entry adds to the file.
std::string LogEntryBytes(WView text);

}  // namespace derur

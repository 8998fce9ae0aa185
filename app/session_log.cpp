/*
 * Turns each text or session heading into complete bytes first and appends them to the log in one
 * file-system call, so no state is kept between entries.
 */
#include <app/session_log.h>

#include <cstdio>

#include <app/program_dir.h>
#include <text/code_page.h>

namespace derur {

std::string LogEntryBytes(WView text) {
  std::string bytes = SystemCodePage::ToNarrow(text);
  // Emptiness is tested first because back() on an empty string is undefined; an empty result
  // becomes a bare CR LF.
  if (bytes.empty() || bytes.back() != '\n') bytes += "\r\n";
  return bytes;
}

std::string SessionLogPath(const std::string& programDir) {
  return WithSlash(programDir) + "Dudo.log";
}

void SessionLog::Write(WView text) { fs_.appendToFile(path_, LogEntryBytes(text)); }

void SessionLog::Marker(std::string_view kind) {
  LocalTime t = clock_.localTime();
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%04d/%02d/%02d %d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  fs_.appendToFile(path_, "\r\n" + std::string(32, '-') + " " + stamp + " (" + std::string(kind) + ")\r\n");
}

}  // namespace derur

// The mailbox file: records of header lines, an empty line, the body and a
// line holding a single ".". CP932 text with CR LF line ends.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <platform/file_system.h>
#include <store/mail_box.h>

namespace derur {

// ListSaveMode values, for account files; local boxes always use Full.
enum SaveMode : int { kSaveNone = 0, kSaveHeaders = 1, kSaveFull = 2 };

// Fills box from the file at path (UTF-8). True also when the file is
// missing or empty. On a read error sets box.LoadFailed and returns false.
bool ReadMailBoxFile(FileSystem& fs, const std::string& path, MailBox& box);
// Mode 0 deletes the file; 1 writes headers only; any other value headers and bodies.
// Writes nothing (and succeeds) for a box whose file failed to load.
bool WriteMailBoxFile(FileSystem& fs, const std::string& path, const MailBox& box, int mode);

// The pieces, for tests and tools.
std::size_t CountRecords(std::string_view image);
// True when a body can be stored as it is: no NUL and no line that is a
// lone "." (which would end the record early).
bool BodyIsClean(std::string_view body);
// The body as stored: NUL bytes dropped, then a lone "." line doubled.
std::string CleanBody(std::string_view body);
ItemPtr ParseStoredHeader(std::string_view record);
std::size_t RecordLength(const MailItem& item, bool withBody);
void FormatRecord(std::string& out, const MailItem& item, bool withBody);
// The whole file image of a box.
std::string FormatMailBox(const MailBox& box, bool withBody);
// Parses a whole file image into box's items.
void ParseMailBox(std::string_view image, MailBox& box);

}  // namespace derur

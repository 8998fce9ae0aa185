// Loading the two local boxes and the address book at start-up, and
// writing them at the exit.
#pragma once

#include <string>

#include <platform/file_system.h>
#include <store/mail_box.h>

namespace derur {

// Names SaveBox and SendBox, reads "SaveBox.dat", "SendBox.dat" and the
// address book from dataDir (UTF-8, ending in "/"): "Address.lst", or the
// older "Address.dat" only when "Address.lst" does not exist. False when
// SaveBox or SendBox cannot be read, or when "Address.dat" is needed and
// cannot be read; the steps after a failure are not done.
bool LoadLocalBoxes(FileSystem& fs, const std::string& dataDir, MailBoxTable& table);
// Writes "Address.lst", "SaveBox.dat" and "SendBox.dat" (bodies included);
// each is tried even when one before it failed.
bool SaveLocalBoxes(FileSystem& fs, const std::string& dataDir, const MailBoxTable& table);
// Writes "SendBox.dat" alone (bodies included), as each sent item is marked.
bool SaveSendBox(FileSystem& fs, const std::string& dataDir, const MailBoxTable& table);

}  // namespace derur

// The address book file "Address.lst": one line per entry, the address, then
// a TAB and the comment when there is one. CP932, CR LF.
#pragma once

#include <string>

#include <platform/file_system.h>
#include <store/mail_box.h>

namespace derur {

// 1 read (or empty), 0 missing (the caller then tries "Address.dat"),
// -1 failed (the book stays empty and is never written back).
int ReadAddressBook(FileSystem& fs, const std::string& path, MailBox& book);
bool WriteAddressBook(FileSystem& fs, const std::string& path, const MailBox& book);

}  // namespace derur

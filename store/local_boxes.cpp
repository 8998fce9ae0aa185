/*
 * Fills the local boxes and the address book from their files and writes them back, leaving the
 * formats to the mailbox and address book functions. Loading stops at the first box that fails,
 * while saving goes through all files and combines the results.
 */
#include <store/local_boxes.h>

#include <store/address_book.h>
#include <store/mailbox_file.h>

namespace derur {

bool LoadLocalBoxes(FileSystem& fs, const std::string& dataDir, MailBoxTable& table) {
  table[kSaveBox].Name = u"[保存箱]";
  if (!ReadMailBoxFile(fs, dataDir + "SaveBox.dat", table[kSaveBox])) return false;
  table[kSendBox].Name = u"[送信箱]";
  if (!ReadMailBoxFile(fs, dataDir + "SendBox.dat", table[kSendBox])) return false;

  MailBox& book = table.AddressBook();
  // This includes -1: an unreadable "Address.lst" does not fall back to the older file, and
  // loading still succeeds with an empty book that will not be saved.
  if (ReadAddressBook(fs, dataDir + "Address.lst", book) != 0) return true;
  if (!ReadMailBoxFile(fs, dataDir + "Address.dat", book)) return false;
  // Entries are items of which only the address and the comment count.
  for (ItemPtr& item : book.Items) {
    auto entry = std::make_shared<MailItem>();
    entry->To = std::move(item->To);
    entry->Subject = std::move(item->Subject);
    item = std::move(entry);
  }
  return true;
}

bool SaveLocalBoxes(FileSystem& fs, const std::string& dataDir, const MailBoxTable& table) {
  bool ok = WriteAddressBook(fs, dataDir + "Address.lst", table.AddressBook());
  // The call stands left of &&, so it runs even when ok is already false.
  ok = WriteMailBoxFile(fs, dataDir + "SaveBox.dat", table[kSaveBox], kSaveFull) && ok;
  ok = SaveSendBox(fs, dataDir, table) && ok;
  return ok;
}

bool SaveSendBox(FileSystem& fs, const std::string& dataDir, const MailBoxTable& table) {
  return WriteMailBoxFile(fs, dataDir + "SendBox.dat", table[kSendBox], kSaveFull);
}

}  // namespace derur

// An account or a local box, the table of all boxes, and the operations
// every other folder uses on them.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <store/mail_item.h>
#include <text/strings.h>

namespace derur {

struct FilterRule {
  int Enable = 0;
  int Action = 0;
  OptW Header1, Content1, Header2, Content2;
};

struct MailBox {
  OptW Name, Server;
  int Port = 0;
  OptW User, Pass, TmpPass;
  int APOP = 0;
  int PopSSL = 0, PopSSLType = 0, PopSSLVerify = 0, PopSSLDepth = 0;
  OptW PopSSLCert, PopSSLPkey, PopSSLPass;
  int NoRETR = 0, NoUIDL = 0;
  std::uint32_t PopAddress = 0;
  int MailCnt = 0, MailSize = 0;
  OptA LastMessageId;
  int LastNo = 0;
  OptW SmtpServer;
  int SmtpPort = 0;
  OptW UserName, MailAddress, Signature, ReplyTo;
  int MyAddr2Bcc = 0;
  OptW BccAddr;
  int PopBeforeSmtp = 0, SmtpAuth = 0, SmtpAuthType = 0, AuthUserPass = 0;
  OptW SmtpUser, SmtpPass, SmtpTmpPass;
  int SmtpSSL = 0, SmtpSSLType = 0, SmtpSSLVerify = 0, SmtpSSLDepth = 0;
  OptW SmtpSSLCert, SmtpSSLPkey, SmtpSSLPass;
  std::uint32_t SmtpAddress = 0;
  int GotNewMail = 0, NewMailUnseen = 0, CyclicFlag = 0;
  int FilterEnable = 0;
  std::vector<std::unique_ptr<FilterRule>> Filters;  // FilterCnt = Filters.size()
  int RasMode = 0;
  OptW RasEntry;
  int RasReCon = 0;

  // The item list. A slot is null only between FreeItems and CompactItems,
  // or after a damaged mailbox file was read; every operation skips nulls.
  std::vector<ItemPtr> Items;
  // Runtime: its file exists but could not be read. Such a file is never
  // written back, so a passing read error cannot wipe it.
  bool LoadFailed = false;
  // Runtime: the ThreadOrder/ThreadNext/Indent of the items match the list.
  // Every list operation clears it; code that changes Items directly must
  // call InvalidateThreadOrder.
  bool ThreadOrderCurrent = false;

  int ItemCnt() const { return static_cast<int>(Items.size()); }
  int FilterCnt() const { return static_cast<int>(Filters.size()); }
};

// Slot 0 SaveBox, slot 1 SendBox, slots 2.. the accounts in settings order.
constexpr int kSaveBox = 0;
constexpr int kSendBox = 1;
constexpr int kFirstAccount = 2;

class MailBoxTable {
 public:
  // InitMailBoxTable: the two local boxes and an empty address book.
  MailBoxTable();

  int BoxCount() const { return static_cast<int>(boxes_.size()); }
  MailBox& operator[](int index) { return *boxes_[static_cast<std::size_t>(index)]; }
  const MailBox& operator[](int index) const { return *boxes_[static_cast<std::size_t>(index)]; }
  MailBox& AddressBook() { return *addressBook_; }
  const MailBox& AddressBook() const { return *addressBook_; }

  // Appends an account with the defaults of a new account; returns its index.
  int CreateMailBox();
  // Removes an account; returns index - 1.
  int DeleteMailBox(int index);
  // Swap an account with its neighbour; false when the rules forbid it.
  bool MoveMailBoxUp(int index);
  bool MoveMailBoxDown(int index);
  // First slot whose Name equals text, case folded for ASCII, Latin-1,
  // Greek, Cyrillic and full-width Latin letters; -1 when none.
  int FindMailBoxByName(const OptW& text) const;
  bool MailBoxHasUnread(int index, bool all) const;
  int NextMailBoxWithUnread(int from, int limit) const;

 private:
  // Records stay at stable addresses: windows and sessions may hold them.
  std::vector<std::unique_ptr<MailBox>> boxes_;
  std::unique_ptr<MailBox> addressBook_;
};

// Item list operations.
void InvalidateThreadOrder(MailBox& box);
bool ItemIsInBox(const MailBox& box, const MailItem* item);
void ReserveItems(MailBox& box, int n);
void AppendItem(MailBox& box, ItemPtr item);
// A copy: Mark = Status, New 0, No 0, Uidl null, no compose window or editor.
ItemPtr CopyItem(const MailItem& source);
ItemPtr AppendItemCopy(MailBox& box, const MailItem& source, const OptW& accountName, bool reset);
// Drops null slots in place; never fails.
void CompactItems(MailBox& box);
// Nulls the slots [first, first + n); items stay alive while someone holds them.
void FreeItems(MailBox& box, int first, int n);
int FindItemByNo(const MailBox& box, int no);
int NextMarkedForDownload(const MailBox& box, int after, int* no = nullptr);
int NextMarkedForDelete(const MailBox& box, int after, int* no = nullptr);
// Whether any item, and how many, carry the mark.
bool HasItemWithMark(const MailBox& box, int mark);
int CountItemsWithMark(const MailBox& box, int mark);
int NextSendItem(const MailBoxTable& table, const MailBox& sendBox, int after, int* account = nullptr);
int NextSendItemOfBox(const MailBoxTable& table, const MailBox& sendBox, int after, int account);
// The last slot before `before` whose MessageId equals text exactly; null
// or empty text matches nothing.
int FindItemByMessageId(const MailBox& box, const OptW& text, int before);
// Thread order: ThreadOrder and Indent of every item, chained through
// ThreadNext from the first item (0 ends the chain). Does nothing while
// ThreadOrderCurrent is set.
void BuildThreadOrder(MailBox& box);
// True when item has a Content-Type beginning with "multipart" or an attachment list.
bool IsMultipartItem(const MailItem& item);

}  // namespace derur

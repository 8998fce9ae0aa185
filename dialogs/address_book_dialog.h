// "ｱﾄﾞﾚｽ帳": the rows of the address book, added to, edited, deleted and
// sorted as a working copy that replaces the book only when OK succeeds.
// As a picker it hands back the addresses of the selected rows.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <dialogs/dialog_model.h>
#include <platform/file_system.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>

namespace derur {

struct AddressBookServices {
  MailBox& book;
  AppSettings& settings;  // AddColSize, AutoSave
  MessageBoxService& messages;
  DialogRunner& runner;  // runs the entry dialog
  FileSystem& fs;
  std::string dataDir;  // "Address.lst" is written here when AutoSave is 1
  // "ﾒｰﾙ" in normal mode: opens a compose window for an address list and
  // returns what opening a compose window returns (0 nothing, 1 shown,
  // 2 waiting for the outside editor). Empty: the button is disabled.
  std::function<int(const WStr&)> composeFromText;
  // Hides the main window once a compose window shows.
  std::function<void()> hideOwner;
};

// The shared error box of the dialogs ("ｴﾗｰ").
void ShowDialogError(MessageBoxService& messages, const WStr& text);
// Writes the book when AutoSave is 1; a failed write is told in the error box.
void SaveAddressBookIfAuto(MailBox& book, AppSettings& settings, MessageBoxService& messages, FileSystem& fs,
                           const std::string& dataDir);
// The selected rows of a list of addresses in list order, their column
// joined with ", " as an address list.
WStr JoinedRows(const Field& list, std::size_t column);

class AddressBookDialog : public DialogModel {
 public:
  enum : int { kList = 1035, kAdd = 1025, kEdit = 1026, kDelete = 4, kMail = 5, kSortAddress = 1101, kSortComment = 1102 };
  // pick: the picker's slot; null for the normal mode.
  AddressBookDialog(AddressBookServices& s, WStr* pick);

  // The rows: column 0 the address, column 1 the comment.
  std::vector<std::vector<WStr>>& Rows() { return At(kList).rows; }
  // After an OK through "ﾒｰﾙ": the joined addresses to write to.
  const WStr& MailTo() const { return mailTo_; }

  void Pressed(int id) override;
  void ListCommand(int id, int command) override;
  bool Accept() override;

  // The selected rows' addresses in list order, joined with ", ".
  WStr JoinedSelection() const;
  // One row changed by the entry dialog: selected alone afterwards.
  void SelectOnly(int row);

 private:
  void Edit();
  void Delete();
  void Sort(int column);

  AddressBookServices& s_;
  WStr* pick_;
  WStr mailTo_;
  int sortColumn_ = -1;
  bool sortAscending_ = true;
};

// "ｱﾄﾞﾚｽ": one row of the address book dialog; row -1 adds one.
class AddressEntryDialog : public DialogModel {
 public:
  enum : int { kAddress = 1003, kComment = 1038 };
  AddressEntryDialog(AddressBookDialog& book, MessageBoxService& messages, int row);
  bool Accept() override;

 private:
  AddressBookDialog& book_;
  MessageBoxService& messages_;
  int row_;
};

// Runs the address book. With pick, OK stores the picked addresses there.
// True on OK. In normal mode "ﾒｰﾙ" ends with OK and then opens the compose
// window.
bool OpenAddressBook(AddressBookServices& s, WStr* pick = nullptr);

}  // namespace derur

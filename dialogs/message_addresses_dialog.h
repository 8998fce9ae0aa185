// "ｱﾄﾞﾚｽ情報": the addresses of a shown message, one row per entry of its
// From, Reply-To, To and Cc, to write to, reply to or keep in the book.
#pragma once

#include <functional>
#include <string>

#include <dialogs/dialog_model.h>
#include <platform/file_system.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>

namespace derur {

struct MessageAddressesServices {
  MailBox& book;
  AppSettings& settings;  // AutoSave
  MessageBoxService& messages;
  DialogRunner& runner;
  FileSystem& fs;
  std::string dataDir;
  // Each returns what opening a compose window returns: 0 nothing opened,
  // 1 it shows, 2 it waits for the outside editor.
  std::function<int(const WStr& addresses)> composeFromText;
  // A reply to the copy of the message (its Reply-To set to the chosen addresses).
  std::function<int(const ItemPtr& copy)> composeReply;
  // Hides the view window once a compose window shows.
  std::function<void()> hideOwner;
};

class MessageAddressesDialog : public DialogModel {
 public:
  enum : int { kList = 1035, kNewMail = 1081, kReply = 1080, kAddToBook = 1079 };
  MessageAddressesDialog(MessageAddressesServices& s, const MailItem& item);

  void Pressed(int id) override;
  void ListCommand(int id, int command) override;

 private:
  WStr JoinedSelection() const;
  void Compose(int result);
  void Reply();
  void AddToBook();

  MessageAddressesServices& s_;
  const MailItem& item_;
};

// True when a compose window was started from it; without an item nothing shows.
bool OpenMessageAddresses(MessageAddressesServices& s, const MailItem* item);

}  // namespace derur

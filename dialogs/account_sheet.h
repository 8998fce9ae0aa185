// "ｱｶｳﾝﾄ設定": the settings of one account in pages for receiving,
// sending, the signature, the receive filters and the dial-up connection.
// Each page holds a working copy; the account changes only when the sheet
// is confirmed, and only through the pages that were opened. The dial-up
// credentials of an entry the user switched away from are the exception:
// they are stored at the switch.
#pragma once

#include <optional>
#include <vector>

#include <dialogs/account_dialogs.h>
#include <dialogs/dialog_model.h>
#include <platform/dial_backend.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>

namespace derur {

// A page of one server: its port follows the "SSL" check, whose "設定"
// button opens the SSL dialog on the page's working copy.
class ServerPage : public DialogModel {
 public:
  enum : int { kPort = 1004, kSsl = 1011, kSslSettings = 1095 };

 protected:
  ServerPage(int id, WStr caption, MailBox& account, DialogRunner& runner, SslChoice ssl);
  void AddSsl(bool on);
  // The port for a change of the check; false when id is not the check.
  bool SslChanged(int id, std::uint32_t securePort, std::uint32_t plainPort);
  // False when id is not the SSL settings button.
  bool SslPressed(int id);

  MailBox& account_;
  DialogRunner& runner_;
  SslChoice ssl_;
};

// "受信"
class ReceivePage : public ServerPage {
 public:
  enum : int {
    kName = 1002,
    kServer = 1001,
    kUser = 1005,
    kPass = 1006,
    kApop = 1008,
    kNoCyclic = 1009,
    kNoRetr = 1010,
  };
  ReceivePage(MailBox& account, DialogRunner& runner);
  void Changed(int id) override;
  void Pressed(int id) override;
  bool Accept() override;
};

// "送信"
class SendPage : public ServerPage {
 public:
  enum : int {
    kUserName = 1002,
    kAddress = 1003,
    kServer = 1001,
    kAuth = 1068,
    kAuthSettings = 1084,
    kPopBeforeSmtp = 1031,
    kCopyToSelf = 1061,
  };
  SendPage(MailBox& account, DialogRunner& runner);
  void Changed(int id) override;
  void Pressed(int id) override;
  bool Accept() override;

 private:
  SmtpAuthChoice auth_;
};

// "作成"
class SignaturePage : public DialogModel {
 public:
  enum : int { kSignature = 1014 };
  explicit SignaturePage(MailBox& account);
  bool Accept() override;

 private:
  MailBox& account_;
};

// "接続"
class DialUpPage : public DialogModel {
 public:
  enum : int {
    kLan = 1070,
    kDialUp = 1071,
    kEntry = 1048,
    kUser = 1005,
    kPass = 1006,
    kRedial = 1072,
  };
  // entries: the device's dial-up entries; nullopt when they cannot be listed.
  DialUpPage(MailBox& account, AppSettings& settings, std::optional<std::vector<WStr>> entries);
  void Changed(int id) override;
  bool Accept() override;

 private:
  void Follow();
  void ShowCredentials();
  void StoreCredentials();
  WStr SelectedEntry() const;

  MailBox& account_;
  AppSettings& settings_;
  bool listed_;
  int shownEntry_ = -1;  // the entry whose credentials the fields show
};

// The entries of the dial-up page, at most 100; nullopt without a backend.
std::optional<std::vector<WStr>> DialEntries(DialBackend* backend);

class AccountSheetModel : public SheetModel {
 public:
  AccountSheetModel(MailBox& account, AppSettings& settings, DialBackend* dial, MessageBoxService& messages,
                    DialogRunner& runner);

  int PageCount() const override;
  int PageId(int index) const override;
  WStr PageCaption(int index) const override;
  // Index of a page by its template number, or -1.
  int PageIndex(int id) const;
  MailBox& account() { return account_; }

 protected:
  std::unique_ptr<DialogModel> Create(int index) override;

 private:
  MailBox& account_;
  AppSettings& settings_;
  DialBackend* dial_;
  MessageBoxService& messages_;
  DialogRunner& runner_;
};

}  // namespace derur

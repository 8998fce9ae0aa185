// "ｴﾝｺｰﾄﾞ": the charsets and transfer encodings of outgoing mail, either the
// global settings or those of one outgoing item.
#pragma once

#include <dialogs/dialog_model.h>
#include <settings/app_settings.h>
#include <store/mail_item.h>

namespace derur {

class EncodingDialog : public DialogModel {
 public:
  enum : int { kHeadCharset = 1096, kHeadEncoding = 1097, kBodyCharset = 1098, kBodyEncoding = 1099 };
  // Without an item the dialog edits the settings; with one, the item's
  // charsets and encodings (a charset equal to the setting is dropped so
  // the item follows the setting).
  EncodingDialog(AppSettings& settings, MailItem* item = nullptr);

  void Changed(int id) override;
  bool Accept() override;

 private:
  AppSettings& settings_;
  MailItem* item_;
  // A stored encoding outside its list shows as entry 0 and is written back
  // only when the user chose an entry.
  bool headKnown_ = true, bodyKnown_ = true;
  bool headChosen_ = false, bodyChosen_ = false;
};

// The charset choices: the body charsets of the registry, or two common
// ones when it has none.
std::vector<WStr> EncodingCharsetChoices();

// Runs the dialog; true when it was closed with OK (and applied).
bool RunEncodingDialog(DialogRunner& runner, AppSettings& settings, MailItem* item = nullptr);

}  // namespace derur

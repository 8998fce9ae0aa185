// "ｵﾌﾟｼｮﾝ": the global settings in six pages. Each page shows the settings
// when it is first opened and stores them when the sheet closes with OK;
// a page never opened changes nothing.
#pragma once

#include <memory>

#include <dialogs/dialog_model.h>
#include <settings/app_settings.h>

namespace derur {

class OptionsSheet : public SheetModel {
 public:
  // Page templates in sheet order.
  enum : int { kReceive = 119, kSend = 138, kCompose = 139, kCheck = 142, kConnect = 177, kOther = 149 };
  // The button of the send page that opens the encoding dialog.
  static constexpr int kEncodingButton = 1097;
  // The box of the last page that keeps the passwords in the desktop keyring.
  static constexpr int kKeyringBox = 1044;

  OptionsSheet(AppSettings& settings, DialogRunner& runner);

  int PageCount() const override;
  int PageId(int index) const override;
  WStr PageCaption(int index) const override;

 protected:
  std::unique_ptr<DialogModel> Create(int index) override;

 private:
  AppSettings& settings_;
  DialogRunner& runner_;
};

// Runs the sheet; true when it was closed with OK. The caller restarts the
// automatic check, sets the tray icon and saves.
bool ShowOptionsSheet(DialogRunner& runner, AppSettings& settings);

}  // namespace derur

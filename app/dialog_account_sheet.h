// The program's account sheet: the sheet model run through the dialog
// runner, the account found again by its record when the sheet closes.
#pragma once

#include <app/app_parts.h>
#include <dialogs/dialog_model.h>
#include <platform/dial_backend.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>

namespace derur {

class DialogAccountSheet : public AccountSheet {
 public:
  // settings and dial may be given later (they are made after the window);
  // a sheet opened without settings has no dial-up credentials to show.
  DialogAccountSheet(DialogRunner& runner, MessageBoxService& messages, MainWindowHost& window);

  void setSettings(AppSettings* settings) { settings_ = settings; }
  void setDialBackend(DialBackend* dial) { dial_ = dial; }

  // Runs the sheet on the account at that index; after OK the account is
  // shown again wherever it now is in the table.
  bool Edit(MailBoxTable& table, int account) override;

 private:
  DialogRunner& runner_;
  MessageBoxService& messages_;
  MainWindowHost& window_;
  AppSettings* settings_ = nullptr;
  DialBackend* dial_ = nullptr;
};

// The index of the record in the table, or -1 when it is no longer there.
int IndexOfBox(const MailBoxTable& table, const MailBox* box);

}  // namespace derur

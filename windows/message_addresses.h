// The view window's "ｱﾄﾞﾚｽ情報" (40087): the address information dialog
// over the shown message, writing and replying through the message windows.
#pragma once

#include <functional>
#include <string>

#include <app/app_parts.h>
#include <dialogs/dialog_model.h>
#include <platform/file_system.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <windows/view_window.h>

namespace derur {

class MessageAddressesForView : public ViewAddressInfo {
 public:
  MessageAddressesForView(MailBoxTable& table, AppSettings& settings, MessageBoxService& messages,
                          DialogRunner& runner, FileSystem& fs, std::string dataDir, MessageWindows& windows)
      : table_(table), settings_(settings), messages_(messages), runner_(runner), fs_(fs),
        dataDir_(std::move(dataDir)), windows_(windows) {}

  // Hides the view window once a compose window shows; may stay empty.
  std::function<void()> hideView;

  void Show(int box, const ItemPtr& item) override;

 private:
  MailBoxTable& table_;
  AppSettings& settings_;
  MessageBoxService& messages_;
  DialogRunner& runner_;
  FileSystem& fs_;
  std::string dataDir_;
  MessageWindows& windows_;
};

}  // namespace derur

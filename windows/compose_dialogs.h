// The compose window's dialogs as the program runs them: the send
// information, the attachments and the encoding of one item, through the
// dialog runner of the program.
#pragma once

#include <string>

#include <dialogs/dialog_model.h>
#include <platform/file_system.h>
#include <platform/ui_services.h>
#include <windows/compose_window.h>
#include <windows/mail_list.h>

namespace derur {

class KitComposeDialogs : public ComposeDialogs {
 public:
  KitComposeDialogs(MailBoxTable& table, AppSettings& settings, MessageBoxService& messages, FileChooser& files,
                    FileSystem& fs, const std::string& dataDir, MailList& list)
      : table_(table), settings_(settings), messages_(messages), files_(files), fs_(fs), dataDir_(dataDir),
        list_(list) {}
  // Until a runner is given every dialog counts as cancelled.
  void UseRunner(DialogRunner* runner) { runner_ = runner; }

  bool SendInformation(MailItem& item) override;
  bool Attachments(MailItem& item) override;
  bool Encoding(MailItem& item) override;

 private:
  MailBoxTable& table_;
  AppSettings& settings_;
  MessageBoxService& messages_;
  FileChooser& files_;
  FileSystem& fs_;
  const std::string& dataDir_;
  MailList& list_;
  DialogRunner* runner_ = nullptr;
};

}  // namespace derur

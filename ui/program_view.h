// The program's view window: the controller with the real attachments,
// the address information dialog and the Qt windows, made once for the run.
#pragma once

#include <string>

#include <app/app_parts.h>
#include <dialogs/dialog_model.h>
#include <platform/event_loop.h>
#include <platform/file_system.h>
#include <platform/launcher.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>
#include <ui/view_window.h>
#include <windows/attachments.h>
#include <windows/mail_list.h>
#include <windows/message_addresses.h>
#include <windows/view_window.h>

namespace derur {

struct ProgramViewServices {
  EventLoop& loop;
  MessageBoxService& messages;
  ModalCounter& modal;
  DialogRunner& dialogs;
  FileChooser& chooser;
  FileSystem& fs;
  Launcher& launcher;
  MessageWindows& windows;
  ViewNotifier* notifier = nullptr;
};

class ProgramView {
 public:
  ProgramView(ProgramViewServices s, MailBoxTable& table, AppSettings& settings, MailList& list,
              const std::string& dataDir);
  ProgramView(const ProgramView&) = delete;
  ProgramView& operator=(const ProgramView&) = delete;

  ViewWindow& controller() { return view_; }
  // The main window, the sessions and the notice fill these in.
  QtViewHooks& hooks() { return hooks_; }

 private:
  Attachments attachments_;
  MessageAddressesForView addresses_;
  QtViewHooks hooks_;
  ViewWindow view_;
};

}  // namespace derur

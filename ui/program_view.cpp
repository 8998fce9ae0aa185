#include <ui/program_view.h>

namespace derur {

ProgramView::ProgramView(ProgramViewServices s, MailBoxTable& table, AppSettings& settings, MailList& list,
                         const std::string& dataDir)
    : attachments_(AttachmentServices{settings, dataDir, s.fs, s.launcher, s.chooser, s.messages, s.dialogs,
                                      s.notifier}),
      addresses_(table, settings, s.messages, s.dialogs, s.fs, dataDir, s.windows),
      hooks_(settings),
      view_(ViewServices{s.loop, s.messages, s.modal, s.dialogs, s.chooser, s.fs, s.launcher, attachments_, addresses_,
                         s.windows, hooks_},
            table, settings, list, dataDir) {
  hooks_.controller = &view_;
  addresses_.hideView = [this] {
    if (ViewHost* host = view_.Host()) host->Hide();
  };
}

}  // namespace derur

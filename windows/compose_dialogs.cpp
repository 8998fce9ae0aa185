#include <windows/compose_dialogs.h>

#include <dialogs/encoding_dialog.h>
#include <dialogs/send_info_dialog.h>

namespace derur {

bool KitComposeDialogs::SendInformation(MailItem& item) {
  if (!runner_) return false;
  SendInfoServices s{table_, settings_, messages_, *runner_, files_, fs_, dataDir_, list_.ShownIndex(),
                     [this](const MailItem& changed) {
                       if (list_.ShownIndex() != kSendBox) return;
                       const int row = list_.RowOf(&changed);
                       if (row >= 0) list_.RedrawRow(list_.ItemOfRow(row));
                     }};
  return RunSendInformation(s, item);
}

bool KitComposeDialogs::Attachments(MailItem& item) {
  if (!runner_) return false;
  SendInfoServices s{table_, settings_, messages_, *runner_, files_, fs_, dataDir_, list_.ShownIndex(), {}};
  return RunAttachments(s, item);
}

bool KitComposeDialogs::Encoding(MailItem& item) {
  if (!runner_) return false;
  return RunEncodingDialog(*runner_, settings_, &item);
}

}  // namespace derur

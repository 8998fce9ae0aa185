// "送信情報": the account, the addresses, the subject and the attachments of
// an item being written, with its three sub-dialogs ("Cc, Bcc", the
// attachments and "その他のﾍｯﾀﾞ"). The sub-dialogs work on a copy of Cc, Bcc,
// Attach and ReplyTo that reaches the item only when the dialog ends with OK.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <dialogs/dialog_model.h>
#include <platform/file_system.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_box.h>

namespace derur {

struct SendInfoServices {
  MailBoxTable& table;  // the accounts, and the address book the pickers show
  AppSettings& settings;
  MessageBoxService& messages;
  DialogRunner& runner;  // runs the sub-dialogs and the address book
  FileChooser& files;
  FileSystem& fs;
  std::string dataDir;  // where "Address.lst" is written after a pick (AutoSave)
  // The box the main window shows; it picks the account when the item names none.
  int shownBox = -1;
  // Called after OK changed the item's attachments, so a SendBox row can
  // follow with its overlay. May be empty.
  std::function<void(const MailItem&)> attachmentsChanged;
};

// The send information dialog on item. The quote box shows while item.Mark
// is 1 (a reply to a message with a body); OK writes its state back into
// Mark. True on OK: MailBoxName, From, To, Subject, Cc, Bcc, ReplyTo,
// Attach and Multipart are then set. Cancel leaves the item as it was.
bool RunSendInformation(SendInfoServices& s, MailItem& item);

// The attachments dialog alone (the compose window's "添付ﾌｧｲﾙ"): true on
// OK, when item.Attach and item.Multipart were replaced.
bool RunAttachments(SendInfoServices& s, MailItem& item);

// The dialogs as models, for a form that shows one without running it (the
// pictures of the dialogs): 123 on item, and 140, 171 or 141 each over its
// own copy of item's fields.
std::unique_ptr<DialogModel> MakeSendInfoDialog(SendInfoServices& s, MailItem& item);
std::unique_ptr<DialogModel> MakeSendInfoPart(SendInfoServices& s, const MailItem& item, int templateId);

// Whether a file path can stand in an attachment list: "|" separates the
// entries and a line break would break the stored header, so a path holding
// either is refused with kAttachPathRefused.
bool AttachPathAllowed(WView path);
inline constexpr char16_t kAttachPathRefused[] =
    u"ﾌｧｲﾙ名に \"|\" または改行が含まれているため添付できません";

}  // namespace derur

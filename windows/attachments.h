// The attachments of the message the view window shows: the entries of its
// "編集" menu, opening and saving one part, and deleting them all.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <dialogs/dialog_model.h>
#include <mime/mime_parts.h>
#include <platform/file_system.h>
#include <platform/launcher.h>
#include <platform/ui_services.h>
#include <settings/app_settings.h>
#include <store/mail_item.h>
#include <text/strings.h>
#include <windows/view_attachments.h>

namespace derur {

// The entries for a message in its mode (kBodyDecoded or kBodySource) with
// the parts BodyText gave it.
std::vector<AttachmentEntry> AttachmentEntries(const MailItem& item, int mode, const std::vector<MimePart>& parts,
                                               int textPart);

// The entry text of an attachment part: its file name, else its type up to
// ";", else "Attach".
WStr AttachmentMenuText(const MimePart& part);

// Longest name, in UTF-8 bytes on disk, a file system takes.
constexpr std::size_t kMaxFileNameBytes = 255;
constexpr char16_t kOpenedAttachmentPrefix[] = u"_attach_";

// A name fit for a file in one folder: the characters SafeFileName changes,
// control characters and dots that would make "." or ".." changed; empty
// becomes "Attach"; then cut so that prefix + name take at most 255 UTF-8
// bytes, the name's extension kept and no character split.
WStr FitAttachmentName(WStr name, WView prefix = u"");

// One part as it is opened or saved.
struct AttachmentFile {
  std::string data;  // decoded bytes
  WStr contentType;  // the part's type without its parameters
  OptW extension;    // by the type table, without its dot
  WStr name;         // fitted (without the "_attach_" prefix)
};
AttachmentFile TakeAttachment(std::string_view body, const MimePart& part);

// "添付削除": the body becomes its text part (as stored), with the part's
// encoding and type, and Attach "_". False, item unchanged, without a text part.
bool DeleteAttachments(MailItem& item);

struct AttachmentServices {
  const AppSettings& settings;  // AttachWarning, AttachDelete, AttachPath
  std::string dataDir;          // ends with "/"
  FileSystem& files;
  Launcher& launcher;
  FileChooser& chooser;
  MessageBoxService& messages;
  DialogRunner& dialogs;
  ViewNotifier* notifier = nullptr;  // the wait cursor, when there is one
};

class Attachments : public ViewAttachments {
 public:
  explicit Attachments(AttachmentServices services) : s_(std::move(services)) {}

  std::vector<AttachmentEntry> Entries(const ShownMessage& shown) override;
  AttachmentOutcome Command(int command, const ShownMessage& shown) override;

  // Where an opened attachment of that name is written.
  std::string OpenedPath(const WStr& fittedName) const;

 private:
  AttachmentOutcome OpenOrSave(int part, const ShownMessage& shown);
  AttachmentOutcome Save(const AttachmentFile& file);
  AttachmentOutcome Open(const AttachmentFile& file);
  AttachmentOutcome Delete(const ShownMessage& shown);

  AttachmentServices s_;
};

}  // namespace derur

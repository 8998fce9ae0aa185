// "添付ﾌｧｲﾙ": who sent an attachment, its type, size and name, and whether
// to open it or save it.
#pragma once

#include <cstdint>

#include <dialogs/dialog_model.h>
#include <text/strings.h>

namespace derur {

struct AttachmentDescription {
  WStr from;
  WStr contentType;
  std::uint64_t size = 0;  // of the decoded data
  WStr fileName;
};

enum AttachmentChoice : int { kAttachmentSave = 0, kAttachmentOpen = 1 };

class AttachmentDialog : public DialogModel {
 public:
  enum : int { kFrom = 1091, kType = 1092, kFileName = 1093, kOpen = 1094, kSave = 1095 };
  // choice is set only by OK; the caller starts it at kAttachmentSave.
  AttachmentDialog(const AttachmentDescription& description, int& choice);

  bool Accept() override;

 private:
  int& choice_;
};

// "image/png, 1023 byte", "image/png, 1 KB": kilobytes from 1024 bytes on,
// the remainder dropped.
WStr AttachmentTypeText(WView contentType, std::uint64_t size);

}  // namespace derur

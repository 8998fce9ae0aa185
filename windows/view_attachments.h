// The attachment entries of the view window's "編集" menu, and what choosing
// one of them does. The view window builds the entries each time it shows a
// message (or shows it in the other mode) and hands every command 400, 401,
// 402 and 500 + n to Command; the answer says how the view goes on.
#pragma once

#include <vector>

#include <mime/mime_parts.h>
#include <store/body_text.h>
#include <store/mail_item.h>
#include <text/strings.h>

namespace derur {

// Commands of the entries.
constexpr int kCmdSourceView = 400;      // "ｿｰｽ表示"
constexpr int kCmdAttachmentView = 401;  // "添付表示"
constexpr int kCmdDeleteAttachments = 402;  // "添付削除"
constexpr int kCmdFirstAttachment = 500;    // 500 + the part's index in the part list
constexpr int kCmdLastAttachment = 600;

// One entry appended after the fixed items of the "編集" menu, in menu order.
struct AttachmentEntry {
  int command = 0;  // 0: a separator
  WStr text;
  bool greyed = false;  // shown but not choosable
};

// The message the view shows, as the entries and the commands see it. Parts
// are offsets into item.Body as it was when they were parsed: the view parses
// again whenever the body changed, so they always belong to that body.
struct ShownMessage {
  int box = -1;  // the box the view follows
  MailItem& item;
  int mode = kBodyDecoded;  // kBodyDecoded or kBodySource
  const std::vector<MimePart>& parts;
  int textPart = -1;  // the part the view shows; -1 when none
};

// How the view goes on after a command.
enum class AttachmentOutcome {
  Done,          // nothing more to do (also after a cancel or a "No")
  ShowSource,    // show the item again in source mode (400)
  ShowDecoded,   // show the item again decoded (401)
  ShowAgain,     // the item changed (402): show it again in decoded mode
  Failed,        // the view shows "保存に失敗しました"
};

class ViewAttachments {
 public:
  virtual ~ViewAttachments() = default;
  // The entries for the message in its mode; empty when it gets none.
  virtual std::vector<AttachmentEntry> Entries(const ShownMessage& shown) = 0;
  // One of the commands 400, 401, 402 or 500 + n, only for an entry that
  // Entries gave and that is not greyed. Questions, the attachment dialog,
  // the chooser and the launcher are the implementation's own.
  virtual AttachmentOutcome Command(int command, const ShownMessage& shown) = 0;
};

// Until the attachments are wired: no entries, nothing done.
class NoViewAttachments : public ViewAttachments {
 public:
  std::vector<AttachmentEntry> Entries(const ShownMessage&) override { return {}; }
  AttachmentOutcome Command(int, const ShownMessage&) override { return AttachmentOutcome::Done; }
};

}  // namespace derur

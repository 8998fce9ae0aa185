// One message, and the list of boxes that hold them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <text/compact_text.h>
#include <text/strings.h>

namespace derur {

// Item states, shared by Status and Mark; list icons are indexed by Mark.
enum ItemState : int {
  kStateHeaderOnly = 0,
  kStateUnopened = 1,
  kStateOpened = 2,
  kMarkDownload = 3,
  kMarkDelete = 4,
  kStateSent = 5,
  kMarkSend = 6,
  kStateSendFailed = 7,
  kMarkRemove = -1,
};

struct MailItem {
  int No = 0;
  int Mark = 0;
  int Status = 0;
  // Runtime thread fields.
  int ThreadOrder = 0;
  int ThreadNext = 0;
  int Indent = 0;
  int New = 0;
  int Download = 0;
  int Multipart = 0;
  // Runtime: the compose window editing the item (it then owns the item),
  // and the outside editor's process id. Never copied.
  const void* EditWnd = nullptr;
  int EditProcess = 0;

  CompactOptW From, To, Cc, Bcc, Date, Size, Subject, ReplyTo, ContentType, Encoding;
  CompactOptW MessageId, Uidl, InReplyTo, References;
  OptA Body;  // transmission form, never holds NUL
  CompactOptW MailBoxName, Attach, HeadCharset;
  int HeadEncoding = 0;
  CompactOptW BodyCharset;
  int BodyEncoding = 0;
};

// Items are shared: a compose window or a session keeps its item alive even
// after the list let go of it, so no holder ever sees a freed item.
using ItemPtr = std::shared_ptr<MailItem>;

}  // namespace derur

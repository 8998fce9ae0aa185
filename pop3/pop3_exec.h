// The POP3 routine that carries out an account's marks: every item marked
// for download is fetched whole and rebuilt, then every item marked for
// deletion is deleted on the server. Before either it proves that the
// server's message with the item's number is still that item. Downloads are
// pipelined when the server's CAPA announces PIPELINING; deletions always go
// one at a time, each verified before its DELE. Where the server has UIDL,
// an item with one is proved by it; otherwise by its Message-Id.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <net/session_link.h>
#include <pop3/pop3_commands.h>
#include <pop3/pop3_login.h>
#include <settings/app_settings.h>
#include <store/list_rows.h>
#include <store/mail_box.h>
#include <store/received_item.h>

namespace derur {

class DateCodec;

class Pop3ExecHandler : public LineHandler {
 public:
  // Protocol steps after the login, named for what they wait for.
  static constexpr int kWaitDeleteUidl = 7;    // "UIDL n" of the message to delete
  static constexpr int kWaitDeleteCheck = 10;  // "TOP n 0" (or "RETR n") of the message to delete
  static constexpr int kWaitMessage = 11;      // "RETR n" (or "TOP n size") of the oldest download asked for
  static constexpr int kWaitDele = 12;         // "DELE n"
  static constexpr std::size_t kPipelineWindow = kPop3PipelineWindow;

  Pop3ExecHandler(const AppSettings& settings, ListRows& rows, DateCodec* dates);

  void Begin() override;
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) override;

 private:
  using Call = Pop3Call;

  // A download asked for: the item, the slot it was found in and the
  // number and size it was asked with.
  struct Download {
    ItemPtr item;
    int slot;
    int no;
    int size;
    bool uidlAsked = false;    // its "UIDL n" reply is still to come
    bool retrSent = true;      // its RETR (or TOP) went out
    bool uidlMatched = false;  // the UIDL proved it is still the item
  };

  int Dispatch(Call& c, int step, std::string_view line);
  int OnCapaLine(Call& c, int step, std::string_view line);
  int SendDownloads(Call& c);
  int FindNextDownload(const MailBox& box) const;
  void StartReply(Call& c, const Download& download);
  static std::string DownloadCommand(const MailBox& box, const Download& download);
  int OnMessageLine(Call& c, std::string_view line);
  int OnDownloadUidl(Call& c, std::string_view line);
  int NextDeletion(Call& c, int after);
  int VerifyBeforeDeleting(Call& c);
  int VerifyByContent(Call& c);
  int OnDeleteUidl(Call& c, std::string_view line);
  int OnDeleteCheckLine(Call& c, std::string_view line);
  int SendDele(Call& c);
  int OnDeleReply(Call& c, std::string_view line);
  int Finish(Call& c);
  // The reply to the QUIT after accepted deletions.
  bool OnQuitReply(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown);
  void ApplyDeletions(SessionLink& link, MailBox& box, bool shown);

  // The slot of the item when it still holds that number (slot is where it
  // was last seen, and is updated); -1 with the error text otherwise.
  int ItemSlot(Call& c, const ItemPtr& item, int& slot, int no);
  bool VerifyIdentity(Call& c, const MailItem& item);
  int Fail(Call& c, WView text);

  const AppSettings& settings_;
  ListRows& rows_;
  DateCodec* dates_;

  Pop3SessionState login_;
  CapaReply capa_;
  ReceiveBuffer buffer_;
  bool statusSeen_ = false;
  // Oldest first: every reply belongs to the front one.
  std::deque<Download> downloads_;
  // Where the last download was found: the next search goes on after it,
  // so the whole run looks at every slot once.
  int searchSlot_ = -1;
  ItemPtr searchItem_;
  int deleNo_ = 0;
  // The item being deleted, and where it was last seen.
  ItemPtr target_;
  int targetSlot_ = -1;
  std::int64_t bytesReceived_ = 0;
  std::int64_t contentLines_ = 0;
  // From the first DELE on, a failure must make the server forget the
  // deletions (RSET), since the local list only learns of them at the end.
  bool rsetOnFailure_ = false;
  // The items the server accepted a DELE for: exactly these leave the list.
  std::unordered_set<ItemPtr> deleted_;
  // What the deletions change in the list, worked out before QUIT. The
  // server deletes only when it confirms QUIT, and so does the list.
  struct DeletionPlan {
    bool pending = false;
    int removed = 0;
    // The server numbers of the deleted items, ascending. At QUIT the
    // server numbers what is left from 1 up in its old order, so an item
    // moves down by the deleted numbers below its own, whatever its slot.
    std::vector<int> goneNumbers;
    int lastNo = 0;           // LastNo after the deletions
    bool lastGone = false;    // the message at LastNo goes: LastNo moves to the newest item left
    bool namedLast = false;   // LastMessageId names the message at LastNo
    bool newestLeft = false;  // a kept item before LastNo
    int newestNo = 0;
    OptA newestId;
  };
  int NumbersBelow(int no) const;
  DeletionPlan plan_;
  // The downloads of the session: the items marked for it after the login.
  TransferProgress transfer_;
};

}  // namespace derur

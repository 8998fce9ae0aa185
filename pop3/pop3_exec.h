// The POP3 routine that carries out an account's marks: every item marked
// for download is fetched whole and rebuilt, then every item marked for
// deletion is deleted on the server. Before either it proves that the
// server's message with the item's number is still that item.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_set>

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
  static constexpr int kWaitMessage = 11;      // "RETR n" (or "TOP n size") of the message to download
  static constexpr int kWaitDele = 12;         // "DELE n"

  Pop3ExecHandler(MailBoxTable& table, const AppSettings& settings, ListRows& rows, DateCodec* dates);

  void Begin() override;
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) override;

 private:
  struct Call {
    SessionLink& link;
    WStr& error;
    MailBox& box;
    bool shown;
  };

  int Dispatch(Call& c, int step, std::string_view line);
  int NextDownload(Call& c);
  int OnMessageLine(Call& c, std::string_view line);
  int NextDeletion(Call& c, int after);
  int VerifyBeforeDeleting(Call& c);
  int VerifyByContent(Call& c);
  int OnDeleteUidl(Call& c, std::string_view line);
  int OnDeleteCheckLine(Call& c, std::string_view line);
  int SendDele(Call& c);
  int OnDeleReply(Call& c, std::string_view line);
  int Finish(Call& c);

  // The slot of the item being handled when it still holds that number;
  // -1 with the error text otherwise.
  int TargetSlot(Call& c, int no);
  bool VerifyIdentity(Call& c, const MailItem& item);
  int Fail(Call& c, WView text);

  [[maybe_unused]] MailBoxTable& table_;
  const AppSettings& settings_;
  ListRows& rows_;
  DateCodec* dates_;

  Pop3SessionState login_;
  ReceiveBuffer buffer_;
  bool statusSeen_ = false;
  int retrNo_ = 0;
  int deleNo_ = 0;
  // The item whose mark is being carried out, and where it was last seen.
  ItemPtr target_;
  int targetSlot_ = -1;
  std::int64_t bytesReceived_ = 0;
  std::int64_t contentLines_ = 0;
  // From the first DELE on, a failure must make the server forget the
  // deletions (RSET), since the local list only learns of them at the end.
  bool rsetOnFailure_ = false;
  // The items the server accepted a DELE for: exactly these leave the list.
  std::unordered_set<ItemPtr> deleted_;
};

}  // namespace derur

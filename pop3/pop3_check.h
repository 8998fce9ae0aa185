// The new-mail check: after the login, STAT, the known messages found by
// UIDL or by the identity of the last one, then the header and first body
// lines (or the whole text) of every newer message as an item.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include <net/session_link.h>
#include <pop3/pop3_commands.h>
#include <pop3/pop3_login.h>
#include <settings/app_settings.h>
#include <store/list_rows.h>
#include <store/mail_box.h>
#include <store/received_item.h>

namespace derur {

class DateCodec;

// Protocol steps of the check after the login, named for what they wait for.
constexpr int kCheckWaitStat = 5;
constexpr int kCheckWaitList = 6;
constexpr int kCheckWaitNewUidl = 7;    // "UIDL n" of the item just added
constexpr int kCheckWaitUidlList = 8;   // "UIDL" of the whole mailbox
constexpr int kCheckWaitLastUidl = 9;   // "UIDL n" of the last known message
constexpr int kCheckWaitTop = 10;
constexpr int kCheckWaitRetr = 11;      // RETR, or TOP in its place

class Pop3CheckHandler : public LineHandler {
 public:
  // dates may be null (dates then stay as the server wrote them).
  Pop3CheckHandler(MailBoxTable& table, const AppSettings& settings, ListRows& rows, DateCodec* dates);

  void Begin() override;
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) override;

  // The session flags, for tests.
  bool FullDownload() const { return session_.fullDownload; }
  bool NoUidl() const { return session_.noUidl; }

  // Reservations follow the server's count only up to here; a lying count
  // must not make us allocate much. Beyond it the lists grow as they fill.
  static constexpr int kReserveCap = 1 << 16;

 private:
  // Everything a step needs besides its line.
  struct Context {
    SessionLink& link;
    WStr& error;
    MailBox& box;
    bool shown;
  };

  int Step(Context& c, int step, std::string_view line);
  int OnStat(Context& c, std::string_view line);
  int OnUidlList(Context& c, std::string_view line);
  int OnLastUidl(Context& c, std::string_view line);
  int OnList(Context& c, std::string_view line);
  int OnMessage(Context& c, int step, std::string_view line);
  int OnNewUidl(Context& c, std::string_view line);

  int AddMessage(Context& c);
  int Same(Context& c);
  int Different(Context& c);
  void Resynchronise(Context& c);
  void ClearList(Context& c);
  // Message n+1 after n: LIST for it, or QUIT when the server has no more.
  int NextMessage(Context& c);
  int ListFrom(Context& c, long long no);
  int SendUidlList(Context& c);
  int VerifyByTop(Context& c);
  int Send(Context& c, std::string_view keyword, int next);
  int Send(Context& c, std::string_view keyword, long long n, int next);
  int Send(Context& c, std::string_view keyword, long long n, long long m, int next);
  int Fail(Context& c, WView text);
  int FailWithReply(Context& c, WView heading, std::string_view reply);
  int Finish(Context& c, int next);
  long long TopLines() const;

  MailBoxTable& table_;
  const AppSettings& settings_;
  ListRows& rows_;
  DateCodec* dates_;

  Pop3SessionState session_;
  int checkNo_ = 0;
  bool restartList_ = false;
  bool statusSeen_ = false;
  bool firstAdded_ = false;
  int listSize_ = -1;
  ItemPtr pendingUidlItem_;
  // The UIDL list: message number -> UIDL, the first line of a number wins.
  std::unordered_map<int, WStr> uidls_;
  int uidlLines_ = 0;
  ReceiveBuffer buffer_;
};

}  // namespace derur

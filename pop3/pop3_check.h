// The new-mail check: after the login, STAT, the known messages found by
// UIDL or by the identity of the last one, then the header and first body
// lines (or the whole text) of every newer message as an item. The sizes of
// the new messages come from one LIST, and their TOP or RETR commands are
// pipelined when the server's CAPA announces PIPELINING.
#pragma once

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>

#include <net/session_link.h>
#include <pop3/pop3_commands.h>
#include <pop3/pop3_login.h>
#include <pop3/receive_filters.h>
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
constexpr int kCheckWaitSizeList = 12;  // "LIST" of the whole mailbox

class Pop3CheckHandler : public LineHandler {
 public:
  // dates may be null (dates then stay as the server wrote them).
  Pop3CheckHandler(MailBoxTable& table, const AppSettings& settings, ListRows& rows, DateCodec* dates);

  void Begin() override;
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) override;

  // The session flags, for tests.
  bool FullDownload() const { return session_.fullDownload; }
  bool NoUidl() const { return session_.noUidl; }
  bool Pipelining() const { return capa_.pipelining(); }

  static constexpr std::size_t kPipelineWindow = kPop3PipelineWindow;

  // Reservations follow the server's count only up to here; a lying count
  // must not make us allocate much. Beyond it the lists grow as they fill.
  static constexpr int kReserveCap = 1 << 16;

 private:
  // Everything a step needs besides its line.
  using Context = Pop3Call;

  // A TOP, RETR or "UIDL n" sent and not yet answered. Replies come in the
  // order the commands went out, so each belongs to the oldest one.
  struct Asked {
    bool uidl;      // "UIDL n" of a new message, else its TOP or RETR
    int no;
    int step;       // what its reply is handled as
    int listSize;   // the size LIST gave, -1 when none
    long long bufferSize;
    bool discard;   // its reply is read and dropped: asked after a refused TOP, or unwanted
  };

  int Step(Context& c, int step, std::string_view line);
  int OnStat(Context& c, std::string_view line);
  int OnUidlList(Context& c, std::string_view line);
  int OnLastUidl(Context& c, std::string_view line);
  int OnList(Context& c, std::string_view line);
  int OnMessage(Context& c, int step, std::string_view line);
  int OnNewUidl(Context& c, std::string_view line);
  int OnCapa(Context& c, int step, std::string_view line);
  int OnSizeList(Context& c, std::string_view line);
  int OnAsked(Context& c, int step, std::string_view line);
  int OnDiscarded(Context& c, std::string_view line);

  int AddMessage(Context& c);
  int Same(Context& c);
  int Different(Context& c);
  void Resynchronise(Context& c);
  void ClearList(Context& c);
  // The new messages from no on: their sizes by one LIST when more than
  // one is left, otherwise by "LIST n".
  int NewMessagesFrom(Context& c, long long no);
  int ListFrom(Context& c, long long no);
  // After a reply: more commands into the window, then the oldest asked
  // one's step; with nothing asked, "LIST n" of the next message or QUIT.
  int Next(Context& c);
  bool Fill(Context& c);
  int Activate();
  bool AskMessage(Context& c, int no, bool listed, int listSize);
  bool AskUidl(Context& c, int no);
  bool WantsUidl(int no) const;
  // A refused TOP: later replies are dropped and the message comes whole.
  int AskWhole(Context& c);
  int SendUidlList(Context& c);
  int VerifyByTop(Context& c);
  int Send(Context& c, std::string_view keyword, int next);
  int Send(Context& c, std::string_view keyword, long long n, int next);
  int Fail(Context& c, WView text);
  int FailWithReply(Context& c, WView heading, std::string_view reply);
  int Finish(Context& c, int next);
  // Frees what one session gathered: the lists, the pending replies, the buffer.
  void ReleaseLists();
  long long TopLines() const;
  void ReportTransfer(Context& c) { c.link.ReportTransfer(transfer_); }

  MailBoxTable& table_;
  const AppSettings& settings_;
  ListRows& rows_;
  DateCodec* dates_;

  Pop3SessionState session_;
  CapaReply capa_;
  int checkNo_ = 0;
  bool restartList_ = false;
  bool statusSeen_ = false;
  bool firstAdded_ = false;
  int listSize_ = -1;
  ItemPtr pendingUidlItem_;
  // The UIDL list: message number -> UIDL, the first line of a number wins.
  std::unordered_map<int, WStr> uidls_;
  int uidlLines_ = 0;
  // The UIDL or LIST reply of the whole mailbox being read.
  ReplyBudget listBudget_ = Pop3ListBudget();
  // A TOP or RETR reply read and dropped.
  ReplyBudget discardBudget_{ReceiveBuffer::kMaxMessage, ReceiveBuffer::kMaxMessage};
  ReceiveBuffer buffer_;
  // The LIST of the whole mailbox: message number -> size (-1 when the line
  // gives none), the first line of a number wins.
  bool sizesListed_ = false;
  std::unordered_map<int, int> sizes_;
  long long nextNo_ = 0;  // the next new message to ask for, with the sizes listed
  std::deque<Asked> asked_;
  // Built at the first copy to SaveBox, so copies do not search it each.
  SaveBoxIndex saveBoxIndex_;
  // The new messages from the first one asked for; the total is known once
  // the check knows where the new messages start.
  TransferProgress transfer_;
};

}  // namespace derur

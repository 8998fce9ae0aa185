// The sending session: greeting, EHLO or HELO (with STARTTLS), SMTP AUTH
// with CRAM-MD5, LOGIN or PLAIN, then per item RSET, MAIL FROM, RCPT TO,
// DATA and the message text; then the account's next marked item on the
// same connection, or QUIT. The outcome is recorded on the item: 5 sent,
// 7 sending failed.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <net/session_link.h>
#include <platform/file_system.h>
#include <smtp/send_message_text.h>
#include <store/list_rows.h>
#include <store/mail_box.h>
#include <text/strings.h>

namespace derur {

// Protocol steps, named for the reply they wait for.
enum SmtpStep : int {
  kSmtpWaitGreeting = 0,
  kSmtpWaitEhlo = 1,
  kSmtpWaitStartTls = 2,
  kSmtpWaitCramChallenge = 3,
  kSmtpWaitLoginUser = 4,      // reply to "AUTH LOGIN"
  kSmtpWaitLoginPassword = 5,  // reply to the user name
  kSmtpWaitHelloOrAuth = 6,    // reply to HELO or to the last AUTH line
  kSmtpWaitRset = 7,
  kSmtpWaitMailFrom = 8,
  kSmtpWaitRcpt = 9,
  kSmtpWaitData = 10,
  kSmtpWaitSentMore = 12,      // end of a text; the account's next item follows
  kSmtpWaitSentLast = 13,      // end of the only text; QUIT follows
  kSmtpQuitSent = -1,
};

// AuthMech: what the EHLO reply announced, best first.
enum SmtpAuthMech : int { kAuthCramMd5 = 0, kAuthLogin = 1, kAuthPlain = 2, kAuthNoneAnnounced = 99 };

// A line that is no reply: its code is not three digits followed by a
// space, a hyphen or the end of the line ("25 x", "2500 x", "250x").
constexpr int kSmtpMalformedReply = -2;
// The reply code of a line: -1 for a continuation line ("250-..."),
// kSmtpMalformedReply, else the number of its three digits, 400 when that
// is not positive.
int SmtpReplyCode(std::string_view line);
// The mechanisms an EHLO reply line "250-AUTH LOGIN PLAIN" or
// "250 AUTH=CRAM-MD5" names, as bits 1 << SmtpAuthMech; 0 for other lines.
unsigned AuthMechsOf(std::string_view line);
// An AUTH line raises mech to the best mechanism it names; other lines
// leave it.
void ReadAuthLine(std::string_view line, int& mech);
// An EHLO reply line announcing STARTTLS.
bool AnnouncesStartTls(std::string_view line);
// An EHLO reply line announcing 8BITMIME (RFC 6152).
bool Announces8BitMime(std::string_view line);
// The CRAM-MD5 answer to a challenge line "334 <base64>", base64-encoded:
// user, a blank and the HMAC-MD5 of the challenge in lowercase hex.
std::string CramMd5Answer(std::string_view challengeLine, std::string_view user, std::string_view password);

// Writes "SendBox.dat" in dataDir (ending in "/") as the exit save does.
std::function<bool()> SendBoxSaver(FileSystem& fs, std::string dataDir, const MailBoxTable& table);

class SmtpHandler : public SendLineHandler {
 public:
  // saveSendBox writes "SendBox.dat" after an item was sent, with AutoSave;
  // it may be empty. The table, rows and the context outlive the handler.
  SmtpHandler(MailBoxTable& table, ListRows& rows, OutgoingContext ctx, std::function<bool()> saveSendBox);

  void Begin() override;
  // Takes the account, the item and the after-send step (12: the account's
  // other marked items follow on the same connection; anything else: this
  // item only). False with the error text when the item has no recipient.
  bool Prepare(MailBox& account, ItemPtr item, int afterSendStep, WStr& error) override;
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) override;

  // The item being sent; null once it was sent or marked as failed here.
  const ItemPtr& SendItem() const { return item_; }

 private:
  // A final reply line: to the step, unless the account went meanwhile.
  int Dispatch(SessionLink& link, int step, int code, std::string_view line, WStr& error, bool shown);
  int Step(SessionLink& link, int step, int code, std::string_view line, WStr& error, bool shown);
  int AnswerGreeting(SessionLink& link, int code, std::string_view line, WStr& error, bool afterStartTls);
  int AnswerEhlo(SessionLink& link, int code, std::string_view line, WStr& error);
  int SendHello(SessionLink& link, bool ehlo, WStr& error);
  int StartAuth(SessionLink& link, WStr& error);
  int SendNextRcpt(SessionLink& link, WStr& error);
  int SendText(SessionLink& link, WStr& error);
  // After sent was accepted: the account's next marked item, or QUIT.
  int NextItem(SessionLink& link, WStr& error, const ItemPtr& sent);
  // The item was accepted: 5, its row, AutoSave; the item is forgotten here
  // and by the driver.
  void MarkSent(SessionLink& link, bool shown);
  void MarkFailed(SessionLink& link, bool shown);
  // The user and password for AUTH; false when there is no password.
  bool Credentials(const SessionLink& link, WStr& user, WStr& password) const;
  bool StartTlsConfigured() const;
  bool AccountStillThere() const;

  MailBoxTable& table_;
  ListRows& rows_;
  OutgoingContext ctx_;
  std::function<bool()> saveSendBox_;

  MailBox* account_ = nullptr;  // SendAccount
  ItemPtr item_;                // SendItem
  int afterSendStep_ = kSmtpWaitSentLast;
  bool authEhlo_ = false;       // the EHLO was sent to authenticate: read its AUTH lines
  int authMech_ = kAuthNoneAnnounced;
  unsigned authAnnounced_ = 0;  // AuthMechsOf the AUTH lines of the EHLO reply
  bool tlsOffered_ = false;
  bool tlsStarted_ = false;
  bool eightBitMime_ = false;   // the EHLO reply announced 8BITMIME
  bool eightBitBody_ = false;   // MAIL FROM of this item said BODY=8BITMIME
  int ehloRefusals_ = 0;        // of the EHLO on the current transport
  std::string domain_;          // of HELO and EHLO
  std::vector<WStr> rcpts_;     // To, Cc, Bcc and the self address, in that order
  std::size_t rcptSent_ = 0;
  int replyLines_ = 0;          // continuation lines of the reply being read
  std::size_t replyBytes_ = 0;
};

}  // namespace derur

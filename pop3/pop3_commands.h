// What the POP3 routines after the login share: sending a reported
// command, reading reply words, and the buffer of one TOP or RETR reply.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include <net/session_link.h>
#include <text/strings.h>

namespace derur {

constexpr int kPop3QuitSent = -1;

// What a routine has at hand for one received line.
struct Pop3Call {
  SessionLink& link;
  WStr& error;
  MailBox& box;
  bool shown;
};

inline constexpr WView kPop3OutOfMemory = u"ﾒﾓﾘ確保に失敗しました";
inline constexpr WView kPop3SendFailed = u"送信に失敗しました";

// Set the error text (the text, or heading + reply) and give kPop3Failed.
int Pop3Fail(WStr& error, WView text);
int Pop3FailWithReply(WStr& error, WView heading, std::string_view reply);
// After the login, the reply to "CAPA" (both routines ask, to learn whether
// commands may be pipelined), then to "UTF8" when CAPA offers it.
constexpr int kPop3WaitCapa = 20;
constexpr int kPop3WaitUtf8 = 21;
// Commands in flight at most when the server takes them pipelined.
constexpr std::size_t kPop3PipelineWindow = 32;

// Reports the command with Progress text, then sends it with CR LF:
// "STAT", "LIST 3", "TOP 3 10". False with "送信に失敗しました" in error.
bool SendPop3Command(SessionLink& link, std::string_view keyword, WStr& error);
bool SendPop3Command(SessionLink& link, std::string_view keyword, long long n, WStr& error);
bool SendPop3Command(SessionLink& link, std::string_view keyword, long long n, long long m, WStr& error);

// The text after the first two runs of non-blanks and the blanks after
// each: for "+OK 3 abc" it is "abc".
std::string_view ThirdWord(std::string_view line);

// A unique-id as RFC 1939 allows it: 1 to 70 characters in 0x21..0x7E,
// in the wide form the items keep. Anything else is no UIDL, so a server
// cannot make us hold long or odd ids, and both routines compare alike.
OptW UniqueId(std::string_view word);

// While QUIT is out: a line beginning like "+OK" or "-ERR" is reported.
void ReportQuitReply(SessionLink& link, std::string_view line);

// A single-line reply: reported only with SocLog. True for a lone ".",
// which is no reply.
bool IgnoredSingleLine(SessionLink& link, std::string_view line);

// A number the server claims (a size, a count), saturated to int.
int ClaimedNumber(std::string_view text);

// Counts the lines and bytes of one multi-line reply, so that a server
// cannot make it endless.
class ReplyBudget {
 public:
  constexpr ReplyBudget(long long maxLines, std::size_t maxBytes) : maxLines_(maxLines), maxBytes_(maxBytes) {}
  void Start() {
    lines_ = 0;
    bytes_ = 0;
  }
  // Counts the line; false once the reply is past a cap.
  bool Take(std::string_view line) {
    ++lines_;
    bytes_ += line.size() + 2;
    return lines_ <= maxLines_ && bytes_ <= maxBytes_;
  }

 private:
  long long maxLines_;
  std::size_t maxBytes_;
  long long lines_ = 0;
  std::size_t bytes_ = 0;
};

// The caps of a UIDL or LIST reply of the whole mailbox: far beyond any real
// mailbox, yet a bound on what an endless reply can make us hold.
inline constexpr long long kPop3MaxListLines = 1LL << 21;
inline constexpr std::size_t kPop3MaxListBytes = std::size_t(128) << 20;
inline ReplyBudget Pop3ListBudget() { return ReplyBudget(kPop3MaxListLines, kPop3MaxListBytes); }

// The reply to "CAPA", then the one to "UTF8". Commands are pipelined only
// when the server announces PIPELINING (RFC 2449); a refused CAPA means it
// does not. UTF8 (RFC 6856) is asked for when offered, since headers are
// read as UTF-8 anyway; a refusal changes nothing.
class CapaReply {
 public:
  // As the replies of SMTP: a capability list past these is no real one.
  static constexpr long long kMaxLines = 1000;
  static constexpr std::size_t kMaxBytes = 64 * 1024;

  void Start() { *this = CapaReply(); }
  // Starts over and sends "CAPA" (reported); false with the error text.
  bool Ask(SessionLink& link, WStr& error);
  // One line of the reply; true once the reply is complete or too long.
  bool Feed(std::string_view line);
  // The same, reporting the status line (the capabilities are not shown).
  bool Feed(SessionLink& link, std::string_view line);
  // A line at step kPop3WaitCapa or kPop3WaitUtf8: the next of those steps,
  // kPop3LoggedIn when the routine's own commands may start, or kPop3Failed
  // with the error text.
  int OnLine(SessionLink& link, int step, std::string_view line, WStr& error);
  bool pipelining() const { return pipelining_; }
  bool utf8() const { return utf8_; }
  bool tooLong() const { return tooLong_; }

 private:
  bool statusSeen_ = false;
  bool statusReported_ = false;
  bool pipelining_ = false;
  bool utf8_ = false;
  bool tooLong_ = false;
  ReplyBudget budget_{kMaxLines, kMaxBytes};
};

// The content of one TOP or RETR reply: every line followed by CR LF,
// exactly as received (a leading ".." stays).
class ReceiveBuffer {
 public:
  // A server that never ends a message must not take all memory.
  static constexpr std::size_t kMaxMessage = std::size_t(256) << 20;
  explicit ReceiveBuffer(std::size_t limit = kMaxMessage) : limit_(limit) {}

  // Room for a message of the claimed size (4096 when it is 0 or less),
  // reserved up to a cap so a lying server cannot make us allocate much;
  // beyond it the buffer grows geometrically. The old content goes.
  void Start(long long claimedSize);
  // Throws std::bad_alloc when memory runs out or the message would pass the limit.
  void Append(std::string_view line);
  std::string_view text() const { return text_; }
  std::size_t size() const { return text_.size(); }
  void Release();

  static constexpr std::size_t kReserveCap = std::size_t(1) << 20;

 private:
  std::size_t limit_;
  std::string text_;
};

}  // namespace derur

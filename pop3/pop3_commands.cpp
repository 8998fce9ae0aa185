#include <pop3/pop3_commands.h>

#include <algorithm>
#include <climits>
#include <new>

#include <net/socket_session.h>
#include <pop3/pop3_login.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {

namespace {

bool SendReported(SessionLink& link, const std::string& command, WStr& error) {
  link.Progress(WStr(command.begin(), command.end()));
  if (link.SendText(command + "\r\n") == 0) return true;
  error = kPop3SendFailed;
  return false;
}

std::size_t SkipWordAndBlanks(std::string_view line, std::size_t i) {
  while (i < line.size() && !IsBlank(line[i])) ++i;
  while (i < line.size() && IsBlank(line[i])) ++i;
  return i;
}

}  // namespace

int Pop3Fail(WStr& error, WView text) {
  SetErrorText(error, text);
  return kPop3Failed;
}

int Pop3FailWithReply(WStr& error, WView heading, std::string_view reply) {
  SetErrorWithReply(error, heading, reply);
  return kPop3Failed;
}

bool SendPop3Command(SessionLink& link, std::string_view keyword, WStr& error) {
  return SendReported(link, std::string(keyword), error);
}

bool SendPop3Command(SessionLink& link, std::string_view keyword, long long n, WStr& error) {
  return SendReported(link, std::string(keyword) + " " + std::to_string(n), error);
}

bool SendPop3Command(SessionLink& link, std::string_view keyword, long long n, long long m, WStr& error) {
  return SendReported(link, std::string(keyword) + " " + std::to_string(n) + " " + std::to_string(m), error);
}

// A line that ends early gives an empty view: for "+OK 3" the index stops at 5, the line's size,
// which substr still accepts.
std::string_view ThirdWord(std::string_view line) {
  std::size_t i = SkipWordAndBlanks(line, 0);
  i = SkipWordAndBlanks(line, i);
  return line.substr(i);
}

OptW UniqueId(std::string_view word) {
  constexpr std::size_t kMaxUniqueId = 70;
  // Blanks a server leaves at the end of the line are not part of the id.
  while (!word.empty() && IsBlank(word.back())) word.remove_suffix(1);
  if (word.empty() || word.size() > kMaxUniqueId) return std::nullopt;
  // A blank inside fails here too, so "abc def" gives no id rather than its first word.
  for (unsigned char c : word)
    if (c < 0x21 || c > 0x7E) return std::nullopt;
  return SystemCodePage::ToWide(word);
}

bool IgnoredSingleLine(SessionLink& link, std::string_view line) {
  if (link.SocLog()) link.ProgressLine(line);
  return line == ".";
}

void ReportQuitReply(SessionLink& link, std::string_view line) {
  if (StrEqualNoCaseN(line, "+OK", 3) || StrEqualNoCaseN(line, "-ERR", 3)) link.ProgressLine(line);
}

// Clamped before the cast, so a claimed 3000000000 becomes 2147483647 instead of a wrapped
// negative size.
int ClaimedNumber(std::string_view text) {
  return static_cast<int>(std::clamp<long long>(ParseInt(text), INT_MIN, INT_MAX));
}

bool CapaReply::Ask(SessionLink& link, WStr& error) {
  Start();
  return SendPop3Command(link, "CAPA", error);
}

bool CapaReply::Feed(SessionLink& link, std::string_view line) {
  if (!statusReported_ && line != ".") {
    link.ProgressLine(line);
    statusReported_ = true;
  }
  return Feed(line);
}

bool CapaReply::Feed(std::string_view line) {
  if (!statusSeen_) {
    if (line == ".") return false;
    if (!IsPositiveReply(line)) return true;
    statusSeen_ = true;
    budget_.Start();
    budget_.Take(line);
    return false;
  }
  if (!budget_.Take(line)) {
    tooLong_ = true;
    return true;
  }
  if (line == ".") return true;
  std::size_t end = 0;
  while (end < line.size() && !IsBlank(line[end])) ++end;
  const std::string_view tag = line.substr(0, end);
  if (StrEqualNoCase(tag, "PIPELINING")) pipelining_ = true;
  if (StrEqualNoCase(tag, "UTF8")) utf8_ = true;
  return false;
}

int CapaReply::OnLine(SessionLink& link, int step, std::string_view line, WStr& error) {
  if (step == kPop3WaitUtf8) return IgnoredSingleLine(link, line) ? kPop3WaitUtf8 : kPop3LoggedIn;
  if (!Feed(link, line)) return kPop3WaitCapa;
  if (tooLong_) return Pop3FailWithReply(error, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n", line);
  if (!utf8_) return kPop3LoggedIn;
  return SendPop3Command(link, "UTF8", error) ? kPop3WaitUtf8 : kPop3Failed;
}

void ReceiveBuffer::Start(long long claimedSize) {
  text_.clear();
  // Tested before the cast, as a negative size would turn into a huge unsigned one.
  std::size_t want = claimedSize <= 0 ? 4096 : static_cast<std::size_t>(claimedSize);
  text_.reserve(std::min(want, kReserveCap));
}

void ReceiveBuffer::Append(std::string_view line) {
  // The 2 is the CR LF. Subtracting the smaller value keeps the unsigned room from wrapping: with
  // a limit of 10 and 6 held, a line of 2 fits and one of 3 throws.
  if (line.size() + 2 > limit_ - std::min(limit_, text_.size())) throw std::bad_alloc();
  text_.append(line);
  text_.append("\r\n");
}

// Swapping with an empty string gives the memory back, which clear() need not do.
void ReceiveBuffer::Release() { std::string().swap(text_); }

}  // namespace derur

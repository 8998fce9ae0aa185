#include <pop3/pop3_check.h>

#include <algorithm>
#include <new>

#include <mime/date_format.h>
#include <net/socket_session.h>
#include <pop3/receive_filters.h>
#include <text/code_page.h>

namespace derur {

namespace {

constexpr WView kOutOfMemory = u"ﾒﾓﾘ確保に失敗しました";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::size_t SkipBlanks(std::string_view line, std::size_t i) {
  while (i < line.size() && IsBlank(line[i])) ++i;
  return i;
}

// A run of digits at i, saturated; false when there is none.
bool ReadNumber(std::string_view line, std::size_t& i, int& out) {
  const std::size_t start = i;
  while (i < line.size() && IsDigit(line[i])) ++i;
  if (i == start) return false;
  out = ClaimedNumber(line.substr(start, i - start));
  return true;
}

// "+OK", blanks, the count, blanks, the size, then nothing or a blank.
bool ParseStatReply(std::string_view line, int& count, int& size) {
  if (!IsPositiveReply(line)) return false;
  std::size_t i = 3;
  std::size_t after = SkipBlanks(line, i);
  if (after == i || !ReadNumber(line, after, count)) return false;
  i = SkipBlanks(line, after);
  if (i == after || !ReadNumber(line, i, size)) return false;
  return i == line.size() || IsBlank(line[i]);
}

// "n uidl": the number, blanks and a UIDL that is not empty.
bool ParseUidlLine(std::string_view line, int& no, std::string_view& uidl) {
  std::size_t i = 0;
  if (!ReadNumber(line, i, no)) return false;
  const std::size_t at = SkipBlanks(line, i);
  if (at == i || at == line.size()) return false;
  uidl = line.substr(at);
  return true;
}

// The size of a positive LIST reply; -1 when it gives none.
int ListedSize(std::string_view line) {
  std::string_view word = ThirdWord(line);
  if (word.empty() || !IsDigit(word[0])) return -1;
  return ClaimedNumber(word);
}

// Single-line replies: reported only with SocLog; a lone "." is no reply.
bool IgnoredSingleLine(SessionLink& link, std::string_view line) {
  if (link.SocLog()) link.ProgressLine(line);
  return line == ".";
}

}  // namespace

Pop3CheckHandler::Pop3CheckHandler(MailBoxTable& table, const AppSettings& settings, ListRows& rows, DateCodec* dates)
    : table_(table), settings_(settings), rows_(rows), dates_(dates) {}

void Pop3CheckHandler::Begin() {
  session_ = Pop3SessionState{};
  checkNo_ = 0;
  restartList_ = statusSeen_ = firstAdded_ = false;
  listSize_ = -1;
  pendingUidlItem_.reset();
  std::unordered_map<int, WStr>().swap(uidls_);
  uidlLines_ = 0;
  buffer_.Release();
}

bool Pop3CheckHandler::OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) {
  int& step = link.ProtoStep();
  if (step == kPop3QuitSent) {
    ReportQuitReply(link, line);
    return true;
  }
  Context c{link, error, box, shown};
  int next;
  try {
    next = Step(c, step, line);
  } catch (const std::bad_alloc&) {
    next = Fail(c, kOutOfMemory);
  }
  step = next;
  return Finish(c, next) != 0;
}

int Pop3CheckHandler::Step(Context& c, int step, std::string_view line) {
  switch (step) {
    case kPop3WaitGreeting:
    case kPop3StlsSent:
    case kPop3UserSent:
    case kPop3PassSent: {
      const int next = Pop3Login(c.link, line, c.error, c.box, session_);
      if (next != kPop3LoggedIn) return next;
      // POP before SMTP: the login was all that was wanted.
      if (c.link.LoginOnly()) return kPop3QuitSent;
      return Send(c, "STAT", kCheckWaitStat);
    }
    case kCheckWaitStat:
      if (dates_) dates_->RefreshLocalZoneOffset();
      return OnStat(c, line);
    case kCheckWaitList: return OnList(c, line);
    case kCheckWaitNewUidl: return OnNewUidl(c, line);
    case kCheckWaitUidlList: return OnUidlList(c, line);
    case kCheckWaitLastUidl: return OnLastUidl(c, line);
    case kCheckWaitTop:
    case kCheckWaitRetr: return OnMessage(c, step, line);
    default: return step;
  }
}

int Pop3CheckHandler::OnStat(Context& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kCheckWaitStat;
  int count = 0, size = 0;
  // A "positive" reply without both numbers says nothing about the mailbox,
  // so it must not empty the list.
  if (!ParseStatReply(line, count, size)) return FailWithReply(c, u"STATに失敗しました\n\n", line);
  MailBox& box = c.box;
  box.MailCnt = count;
  box.MailSize = size;
  if (count == 0 || box.LastNo < 0) ClearList(c);
  c.link.RefreshListCounts();
  if (count == 0) return kPop3QuitSent;

  restartList_ = false;
  firstAdded_ = false;
  session_.fullDownload = settings_.ListDownload != 0;
  uidls_.clear();
  uidls_.reserve(static_cast<std::size_t>(std::min(count, kReserveCap)));
  uidlLines_ = 0;

  if (box.LastNo != 0 && box.LastMessageId) {
    if (box.MailCnt >= box.LastNo) {
      checkNo_ = box.LastNo;
      if (!session_.noUidl) {
        const int i = FindItemByNo(box, checkNo_);
        if (i >= 0 && !IsEmpty(box.Items[static_cast<std::size_t>(i)]->Uidl))
          return Send(c, "UIDL", checkNo_, kCheckWaitLastUidl);
      }
      return VerifyByTop(c);
    }
    // Messages were deleted on the server.
    if (!session_.noUidl) return SendUidlList(c);
    ClearList(c);
    return ListFrom(c, 1);
  }
  if (!session_.noUidl) return SendUidlList(c);
  restartList_ = true;
  return ListFrom(c, box.LastNo == 0 ? 1 : box.LastNo);
}

int Pop3CheckHandler::OnUidlList(Context& c, std::string_view line) {
  MailBox& box = c.box;
  if (!statusSeen_) {
    c.link.ProgressLine(line);
    if (line == ".") return kCheckWaitUidlList;
    if (IsPositiveReply(line)) {
      statusSeen_ = true;
      return kCheckWaitUidlList;
    }
    // No UIDL on this server: start over and verify by content.
    session_.noUidl = true;
    return Send(c, "STAT", kCheckWaitStat);
  }
  if (line != ".") {
    if (++uidlLines_ > box.MailCnt) {
      std::unordered_map<int, WStr>().swap(uidls_);
      return Fail(c, kOutOfMemory);
    }
    int no = 0;
    std::string_view uidl;
    if (ParseUidlLine(line, no, uidl) && no >= 1 && no <= box.MailCnt)
      uidls_.emplace(no, SystemCodePage::ToWide(uidl));
    return kCheckWaitUidlList;
  }
  // A known position, or one the server no longer has: the items follow
  // their UIDLs to their new numbers.
  if ((box.LastNo != 0 && box.LastMessageId) || box.LastNo > box.MailCnt) {
    Resynchronise(c);
    return ListFrom(c, static_cast<long long>(box.LastNo) + 1);
  }
  restartList_ = true;
  return ListFrom(c, box.LastNo == 0 ? 1 : box.LastNo);
}

void Pop3CheckHandler::Resynchronise(Context& c) {
  MailBox& box = c.box;
  if (c.shown) rows_.SuspendDrawing();
  c.link.SetWaitCursor(true);
  // UIDL -> number; of a UIDL listed twice the lower number counts.
  std::unordered_map<WStr, int> numbers;
  numbers.reserve(uidls_.size());
  for (const auto& [no, uidl] : uidls_) {
    auto [it, inserted] = numbers.emplace(uidl, no);
    if (!inserted) it->second = std::min(it->second, no);
  }
  ItemPtr newest;
  for (ItemPtr& slot : box.Items) {
    if (!slot) continue;
    auto found = slot->Uidl ? numbers.find(*slot->Uidl) : numbers.end();
    if (found != numbers.end()) {
      slot->No = found->second;
      if (!newest || slot->No > newest->No) newest = slot;
      continue;
    }
    if (c.shown) rows_.RemoveRow(slot);
    slot.reset();
  }
  CompactItems(box);
  if (c.shown) rows_.ResumeDrawing();
  c.link.SetWaitCursor(false);
  c.link.RefreshListCounts();
  if (newest) {
    box.LastMessageId = newest->MessageId ? OptA(SystemCodePage::ToNarrow(*newest->MessageId)) : std::nullopt;
    box.LastNo = newest->No;
  } else {
    box.LastMessageId.reset();
    box.LastNo = 0;
  }
}

int Pop3CheckHandler::OnLastUidl(Context& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kCheckWaitLastUidl;
  if (!IsPositiveReply(line)) {
    session_.noUidl = true;
    return VerifyByTop(c);
  }
  const WStr uidl = SystemCodePage::ToWide(ThirdWord(line));
  const int i = FindItemByNo(c.box, checkNo_);
  const bool same = i >= 0 && !uidl.empty() && c.box.Items[static_cast<std::size_t>(i)]->Uidl == uidl;
  return same ? Same(c) : Different(c);
}

int Pop3CheckHandler::Same(Context& c) { return ListFrom(c, static_cast<long long>(checkNo_) + 1); }

int Pop3CheckHandler::Different(Context& c) {
  if (!session_.noUidl) return SendUidlList(c);
  // Without UIDL nothing tells where the known messages went: read them all.
  ClearList(c);
  return ListFrom(c, 1);
}

int Pop3CheckHandler::OnList(Context& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kCheckWaitList;
  listSize_ = -1;
  long long size = 0;
  if (IsPositiveReply(line)) {
    listSize_ = ListedSize(line);
    size = listSize_;
    const long long topSize = TopLines() * 80 + 2400;
    if (!session_.fullDownload && (size <= 0 || size >= topSize)) size = topSize;
  }
  statusSeen_ = false;
  buffer_.Start(size);
  if (!session_.fullDownload) return Send(c, "TOP", checkNo_, TopLines(), kCheckWaitTop);
  if (c.box.NoRETR != 0) return Send(c, "TOP", checkNo_, size > 0 ? size : 65535, kCheckWaitRetr);
  return Send(c, "RETR", checkNo_, kCheckWaitRetr);
}

int Pop3CheckHandler::OnMessage(Context& c, int step, std::string_view line) {
  MailBox& box = c.box;
  if (!statusSeen_) {
    c.link.ProgressLine(line);
    if (line == ".") return step;
    if (IsPositiveReply(line)) {
      statusSeen_ = true;
      return step;
    }
    if (session_.fullDownload || box.NoRETR != 0)
      return FailWithReply(c, session_.fullDownload ? u"RETRに失敗しました\n\n" : u"TOPに失敗しました\n\n", line);
    // TOP refused: this message and every later one come whole.
    session_.fullDownload = true;
    return Send(c, "RETR", checkNo_, kCheckWaitRetr);
  }
  if (line != ".") {
    buffer_.Append(line);
    return step;
  }
  if (checkNo_ == box.LastNo && !restartList_) {
    const OptA identity = MessageIdentity(buffer_.text());
    return identity && box.LastMessageId && *identity == *box.LastMessageId ? Same(c) : Different(c);
  }
  return AddMessage(c);
}

int Pop3CheckHandler::AddMessage(Context& c) {
  MailBox& box = c.box;
  // Rebuilding from LastNo without its identity: what was listed is stale.
  if (checkNo_ == box.LastNo) ClearList(c);
  if (!firstAdded_) {
    const int expected = std::min(box.MailCnt, kReserveCap);
    if (c.shown) rows_.ExpectRows(expected);
    ReserveItems(box, expected);
  }
  const ReceiveContext ctx{settings_.ShowHeader == 1 || c.link.KeepWholeHeader(), dates_};
  ReceivedItemResult result = AddReceivedItem(table_, box, buffer_.text(), listSize_, ctx);
  if (result.outcome == ReceiveOutcome::kOutOfMemory) return Fail(c, kOutOfMemory);
  const ItemPtr item = result.outcome == ReceiveOutcome::kAppended ? result.item : nullptr;
  if (item) {
    if (session_.fullDownload && !item->Body) {
      item->Body = std::string();
      item->Status = item->Mark = kStateUnopened;
    }
    // Earlier new mail stops being new unless the user has not been told yet.
    const bool clearNew = !firstAdded_ && !c.link.NewMailShowing();
    if (clearNew)
      for (const ItemPtr& other : box.Items)
        if (other) other->New = 0;
    item->New = 1;
    item->Download = session_.fullDownload ? 1 : 0;
    item->No = checkNo_;
    if (c.shown) {
      rows_.AppendRow(item, clearNew);
      if (!firstAdded_) rows_.ScrollToRow(item);
      if (settings_.RecvScroll == 1) rows_.ScrollDownOneLine();
      c.link.RefreshListCounts();
      c.link.SetResortPending();
    }
    firstAdded_ = true;
    c.link.CountNewMail();
    box.GotNewMail = 1;
  }
  // A message a filter kept out counts as seen, so it is not fetched again.
  box.LastNo = checkNo_;
  box.LastMessageId = MessageIdentity(buffer_.text());
  if (!box.LastMessageId) return Fail(c, u"Message-Idを取得出来ませんでした");
  if (item && !session_.noUidl) {
    auto found = uidls_.find(checkNo_);
    if (found == uidls_.end()) {
      pendingUidlItem_ = item;
      return Send(c, "UIDL", checkNo_, kCheckWaitNewUidl);
    }
    item->Uidl = found->second;
  }
  return NextMessage(c);
}

int Pop3CheckHandler::OnNewUidl(Context& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kCheckWaitNewUidl;
  if (IsPositiveReply(line)) {
    const std::string_view uidl = ThirdWord(line);
    if (!uidl.empty() && pendingUidlItem_) pendingUidlItem_->Uidl = SystemCodePage::ToWide(uidl);
  } else {
    session_.noUidl = true;
  }
  pendingUidlItem_.reset();
  return NextMessage(c);
}

void Pop3CheckHandler::ClearList(Context& c) {
  if (c.shown) rows_.DeleteAllRows();
  std::vector<ItemPtr>().swap(c.box.Items);
  InvalidateThreadOrder(c.box);
  c.box.LastNo = 0;
}

int Pop3CheckHandler::NextMessage(Context& c) { return ListFrom(c, static_cast<long long>(checkNo_) + 1); }

int Pop3CheckHandler::ListFrom(Context& c, long long no) {
  // Past the server's last message there is nothing new to ask for.
  if (no > c.box.MailCnt) return kPop3QuitSent;
  checkNo_ = static_cast<int>(no);
  return Send(c, "LIST", checkNo_, kCheckWaitList);
}

int Pop3CheckHandler::SendUidlList(Context& c) {
  statusSeen_ = false;
  uidls_.clear();
  uidlLines_ = 0;
  return Send(c, "UIDL", kCheckWaitUidlList);
}

int Pop3CheckHandler::VerifyByTop(Context& c) {
  statusSeen_ = false;
  buffer_.Start(4096);
  return Send(c, "TOP", checkNo_, 0, kCheckWaitTop);
}

int Pop3CheckHandler::Send(Context& c, std::string_view keyword, int next) {
  return SendPop3Command(c.link, keyword, c.error) ? next : kPop3Failed;
}

int Pop3CheckHandler::Send(Context& c, std::string_view keyword, long long n, int next) {
  return SendPop3Command(c.link, keyword, n, c.error) ? next : kPop3Failed;
}

int Pop3CheckHandler::Send(Context& c, std::string_view keyword, long long n, long long m, int next) {
  return SendPop3Command(c.link, keyword, n, m, c.error) ? next : kPop3Failed;
}

int Pop3CheckHandler::Fail(Context& c, WView text) {
  SetErrorText(c.error, text);
  return kPop3Failed;
}

int Pop3CheckHandler::FailWithReply(Context& c, WView heading, std::string_view reply) {
  SetErrorWithReply(c.error, heading, reply);
  return kPop3Failed;
}

int Pop3CheckHandler::Finish(Context& c, int next) {
  if (next != kPop3Failed && next != kPop3QuitSent) return 1;
  CompactItems(c.box);
  std::unordered_map<int, WStr>().swap(uidls_);
  pendingUidlItem_.reset();
  buffer_.Release();
  if (next == kPop3Failed) {
    c.link.SendText("QUIT\r\n");
    return 0;
  }
  return SendPop3Command(c.link, "QUIT", c.error) ? 1 : 0;
}

long long Pop3CheckHandler::TopLines() const { return std::max(settings_.ListGetLine, 0); }

}  // namespace derur

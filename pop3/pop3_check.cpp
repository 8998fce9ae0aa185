#include <pop3/pop3_check.h>

#include <algorithm>
#include <climits>
#include <new>

#include <mime/date_format.h>
#include <net/socket_session.h>
#include <pop3/receive_filters.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {

namespace {


// A plain range test also holds for bytes above 0x7F, which are negative where char is signed and
// may not be passed to isdigit.
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// An unchanged index tells the callers that the separator is missing.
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
  // For "+OK 3 1200" the blank at 3 leads to the count at 4, the blank at 5 to the size at 6. "+OK
  // 3 1200 octets" passes as well; "+OK 3 1200x" does not.
  if (!IsPositiveReply(line)) return false;
  std::size_t i = 3;
  std::size_t after = SkipBlanks(line, i);
  if (after == i || !ReadNumber(line, after, count)) return false;
  i = SkipBlanks(line, after);
  if (i == after || !ReadNumber(line, i, size)) return false;
  return i == line.size() || IsBlank(line[i]);
}

// "n uidl": the number, blanks and a unique-id (UniqueId).
bool ParseUidlLine(std::string_view line, int& no, OptW& uidl) {
  std::size_t i = 0;
  if (!ReadNumber(line, i, no)) return false;
  const std::size_t at = SkipBlanks(line, i);
  if (at == i) return false;
  uidl = UniqueId(line.substr(at));
  return uidl.has_value();
}

// A size word of a LIST reply; -1 when it is none.
int SizeWord(std::string_view word) {
  if (word.empty() || !IsDigit(word[0])) return -1;
  return ClaimedNumber(word);
}

// The size of a positive "LIST n" reply; -1 when it gives none.
int ListedSize(std::string_view line) { return SizeWord(ThirdWord(line)); }

// "n size", a line of the whole LIST; false without a number.
bool ParseSizeLine(std::string_view line, int& no, int& size) {
  std::size_t i = 0;
  if (!ReadNumber(line, i, no)) return false;
  const std::size_t at = SkipBlanks(line, i);
  // A line with a number but no usable size still counts: the message exists and its size is -1,
  // unknown.
  size = at == i ? -1 : SizeWord(line.substr(at));
  return true;
}

}  // namespace

Pop3CheckHandler::Pop3CheckHandler(MailBoxTable& table, const AppSettings& settings, ListRows& rows, DateCodec* dates)
    : table_(table), settings_(settings), rows_(rows), dates_(dates) {}

void Pop3CheckHandler::Begin() {
  session_ = Pop3SessionState{};
  capa_.Start();
  checkNo_ = 0;
  restartList_ = statusSeen_ = firstAdded_ = false;
  listSize_ = -1;
  uidlLines_ = 0;
  nextNo_ = 0;
  transfer_ = TransferProgress{};
  ReleaseLists();
}

void Pop3CheckHandler::ReleaseLists() {
  // Swapping with an empty temporary gives the memory back, which clear() need not do.
  std::unordered_map<int, WStr>().swap(uidls_);
  pendingUidlItem_.reset();
  buffer_.Release();
  std::deque<Asked>().swap(asked_);
  std::unordered_map<int, int>().swap(sizes_);
  sizesListed_ = false;
  saveBoxIndex_.Reset();
}

bool Pop3CheckHandler::OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) {
  int& step = link.ProtoStep();
  // The check is already over at this point, so the reply to QUIT is reported but cannot turn it
  // into a failure.
  if (step == kPop3QuitSent) {
    ReportQuitReply(link, line);
    return true;
  }
  Context c{link, error, box, shown};
  int next;
  // Reply data is stored on the way through Step; running out of memory there ends the check like
  // any other failure, and Finish still releases the lists.
  try {
    next = Step(c, step, line);
  } catch (const std::bad_alloc&) {
    next = Fail(c, kPop3OutOfMemory);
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
      return capa_.Ask(c.link, c.error) ? kPop3WaitCapa : kPop3Failed;
    }
    case kPop3WaitCapa:
    case kPop3WaitUtf8: return OnCapa(c, step, line);
    case kCheckWaitStat:
      if (dates_) dates_->RefreshLocalZoneOffset();
      return OnStat(c, line);
    case kCheckWaitList: return OnList(c, line);
    case kCheckWaitSizeList: return OnSizeList(c, line);
    case kCheckWaitUidlList: return OnUidlList(c, line);
    case kCheckWaitLastUidl: return OnLastUidl(c, line);
    case kCheckWaitNewUidl:
    case kCheckWaitTop:
    case kCheckWaitRetr: return OnAsked(c, step, line);
    default: return step;
  }
}

int Pop3CheckHandler::OnCapa(Context& c, int step, std::string_view line) {
  const int next = capa_.OnLine(c.link, step, line, c.error);
  if (next != kPop3LoggedIn) return next;
  return Send(c, "STAT", kCheckWaitStat);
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
  // A negative LastNo asks for a fresh start: ClearList empties the items and sets it to 0, so the
  // code below reads from message 1.
  if (count == 0 || box.LastNo < 0) ClearList(c);
  c.link.RefreshListCounts();
  if (count == 0) return kPop3QuitSent;

  restartList_ = false;
  firstAdded_ = false;
  session_.fullDownload = settings_.ListDownload != 0;
  uidls_.clear();
  // The count is the server's claim, so the memory reserved in advance is capped.
  uidls_.reserve(static_cast<std::size_t>(std::min(count, kReserveCap)));
  uidlLines_ = 0;
  sizesListed_ = false;
  sizes_.clear();

  // With LastNo 5 and 8 messages on the server, message 5 is compared first. With 3 messages it
  // cannot be there any more, so the positions are rebuilt without that test.
  if (box.LastNo != 0 && box.LastMessageId) {
    if (box.MailCnt >= box.LastNo) {
      checkNo_ = box.LastNo;
      if (!session_.noUidl) {
        // "UIDL n" helps only if the stored item has a UIDL to compare with; otherwise the header
        // fetched by TOP decides.
        const int i = FindItemByNo(box, checkNo_);
        if (i >= 0 && !IsEmpty(box.Items[static_cast<std::size_t>(i)]->Uidl))
          return Send(c, "UIDL", checkNo_, kCheckWaitLastUidl);
      }
      return VerifyByTop(c);
    }
    // Messages were deleted on the server.
    if (!session_.noUidl) return SendUidlList(c);
    ClearList(c);
    return NewMessagesFrom(c, 1);
  }
  if (!session_.noUidl) return SendUidlList(c);
  // The position is known but not its identity. The flag makes OnMessage take message LastNo as a
  // new one instead of comparing it, and AddMessage then clears the old list.
  restartList_ = true;
  return NewMessagesFrom(c, box.LastNo == 0 ? 1 : box.LastNo);
}

int Pop3CheckHandler::OnUidlList(Context& c, std::string_view line) {
  MailBox& box = c.box;
  if (!statusSeen_) {
    c.link.ProgressLine(line);
    if (line == ".") return kCheckWaitUidlList;
    if (IsPositiveReply(line)) {
      statusSeen_ = true;
      listBudget_.Start();
      return kCheckWaitUidlList;
    }
    // No UIDL on this server: start over and verify by content.
    session_.noUidl = true;
    return Send(c, "STAT", kCheckWaitStat);
  }
  if (line != ".") {
    if (++uidlLines_ > box.MailCnt || !listBudget_.Take(line)) {
      std::unordered_map<int, WStr>().swap(uidls_);
      return Fail(c, kPop3OutOfMemory);
    }
    int no = 0;
    OptW uidl;
    if (ParseUidlLine(line, no, uidl) && no >= 1 && no <= box.MailCnt) uidls_.emplace(no, std::move(*uidl));
    return kCheckWaitUidlList;
  }
  // A known position, or one the server no longer has: the items follow
  // their UIDLs to their new numbers.
  if ((box.LastNo != 0 && box.LastMessageId) || box.LastNo > box.MailCnt) {
    Resynchronise(c);
    return NewMessagesFrom(c, static_cast<long long>(box.LastNo) + 1);
  }
  restartList_ = true;
  return NewMessagesFrom(c, box.LastNo == 0 ? 1 : box.LastNo);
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
    auto found = slot->Uidl ? numbers.find(WStr(*slot->Uidl)) : numbers.end();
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

// Compares the server's UIDL for checkNo_ with the stored one. A refusal means the server lacks
// UIDL, so the same message is then compared by its header; an unreadable UIDL counts as
// different.
int Pop3CheckHandler::OnLastUidl(Context& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kCheckWaitLastUidl;
  if (!IsPositiveReply(line)) {
    session_.noUidl = true;
    return VerifyByTop(c);
  }
  const OptW uidl = UniqueId(ThirdWord(line));
  const int i = FindItemByNo(c.box, checkNo_);
  const bool same = i >= 0 && uidl && c.box.Items[static_cast<std::size_t>(i)]->Uidl == uidl;
  return same ? Same(c) : Different(c);
}

int Pop3CheckHandler::Same(Context& c) { return NewMessagesFrom(c, static_cast<long long>(checkNo_) + 1); }

int Pop3CheckHandler::Different(Context& c) {
  if (!session_.noUidl) return SendUidlList(c);
  // Without UIDL nothing tells where the known messages went: read them all.
  ClearList(c);
  return NewMessagesFrom(c, 1);
}

int Pop3CheckHandler::OnList(Context& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kCheckWaitList;
  const bool positive = IsPositiveReply(line);
  // A refused LIST does not stop the fetch; the message is asked for with an unknown size.
  if (!AskMessage(c, checkNo_, positive, positive ? ListedSize(line) : -1)) return kPop3Failed;
  return Next(c);
}

int Pop3CheckHandler::OnSizeList(Context& c, std::string_view line) {
  if (!statusSeen_) {
    c.link.ProgressLine(line);
    if (line == ".") return kCheckWaitSizeList;
    if (IsPositiveReply(line)) {
      statusSeen_ = true;
      listBudget_.Start();
      return kCheckWaitSizeList;
    }
    // No list of every size: one "LIST n" per message, as without it.
    return ListFrom(c, checkNo_);
  }
  if (line != ".") {
    if (!listBudget_.Take(line)) {
      std::unordered_map<int, int>().swap(sizes_);
      return Fail(c, kPop3OutOfMemory);
    }
    int no = 0, size = -1;
    // Numbers the server does not have are skipped, so the sizes never
    // outnumber the messages.
    if (ParseSizeLine(line, no, size) && no >= 1 && no <= c.box.MailCnt) sizes_.emplace(no, size);
    return kCheckWaitSizeList;
  }
  statusSeen_ = false;
  sizesListed_ = true;
  nextNo_ = checkNo_;
  if (session_.fullDownload) {
    // Whole messages come: their sizes say how far the check has come.
    // A share of bytes means something only when every size is known.
    long long sized = 0;
    transfer_.totalBytes = 0;
    for (const auto& [no, size] : sizes_) {
      if (no < checkNo_ || size <= 0) continue;
      ++sized;
      transfer_.totalBytes += size;
    }
    if (sized != c.box.MailCnt - checkNo_ + 1) transfer_.totalBytes = 0;
    ReportTransfer(c);
  }
  return Next(c);
}

// The head of asked_ decides how the line is read, as replies come in the order of the requests.
int Pop3CheckHandler::OnAsked(Context& c, int step, std::string_view line) {
  if (asked_.empty()) return step;
  if (asked_.front().discard) return OnDiscarded(c, line);
  if (asked_.front().uidl) return OnNewUidl(c, line);
  return OnMessage(c, step, line);
}

int Pop3CheckHandler::OnDiscarded(Context& c, std::string_view line) {
  const Asked& head = asked_.front();
  if (head.uidl || !statusSeen_) {
    if (line == ".") return head.step;
    if (!head.uidl && IsPositiveReply(line)) {
      statusSeen_ = true;
      discardBudget_.Start();
      return head.step;
    }
  } else if (line != ".") {
    // Not kept, yet not endless either: the cap of a kept message holds.
    if (!discardBudget_.Take(line)) return Fail(c, kPop3OutOfMemory);
    return head.step;
  }
  asked_.pop_front();
  return Next(c);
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
    return AskWhole(c);
  }
  if (line != ".") {
    buffer_.Append(line);
    if (transfer_.total > 0) {
      transfer_.bytes += static_cast<std::int64_t>(line.size()) + 2;
      ReportTransfer(c);
    }
    return step;
  }
  asked_.pop_front();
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
  // Kept out by a filter or not, it was fetched.
  ++transfer_.done;
  ReportTransfer(c);
  const ReceiveContext ctx{settings_.ShowHeader == 1 || c.link.KeepWholeHeader(), dates_};
  ReceivedItemResult result = AddReceivedItem(table_, box, buffer_.text(), listSize_, ctx, &saveBoxIndex_);
  if (result.outcome == ReceiveOutcome::kOutOfMemory) return Fail(c, kPop3OutOfMemory);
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
  const bool uidlAsked =
      !asked_.empty() && asked_.front().uidl && !asked_.front().discard && asked_.front().no == checkNo_;
  if (item && !session_.noUidl) {
    auto found = uidls_.find(checkNo_);
    if (found == uidls_.end()) {
      pendingUidlItem_ = item;
      if (!uidlAsked && !AskUidl(c, checkNo_)) return kPop3Failed;
      return Next(c);
    }
    item->Uidl = found->second;
  }
  // Asked for ahead, not wanted after all (a filter kept the message out).
  if (uidlAsked) asked_.front().discard = true;
  return Next(c);
}

int Pop3CheckHandler::OnNewUidl(Context& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kCheckWaitNewUidl;
  if (IsPositiveReply(line)) {
    OptW uidl = UniqueId(ThirdWord(line));
    if (uidl && pendingUidlItem_) pendingUidlItem_->Uidl = std::move(uidl);
  } else {
    // WantsUidl now says no for later messages. UIDL requests already sent are marked by
    // AddMessage as their messages arrive, and OnDiscarded reads the replies.
    session_.noUidl = true;
  }
  pendingUidlItem_.reset();
  asked_.pop_front();
  return Next(c);
}

// LastNo 0 alone marks the position as unknown, so LastMessageId may keep its old value.
void Pop3CheckHandler::ClearList(Context& c) {
  if (c.shown) rows_.DeleteAllRows();
  std::vector<ItemPtr>().swap(c.box.Items);
  InvalidateThreadOrder(c.box);
  c.box.LastNo = 0;
}

int Pop3CheckHandler::NewMessagesFrom(Context& c, long long no) {
  sizesListed_ = false;
  sizes_.clear();
  // The new messages run from no to the server's last one.
  transfer_ = TransferProgress{};
  transfer_.total = static_cast<int>(std::clamp<long long>(c.box.MailCnt - no + 1, 0, INT_MAX));
  ReportTransfer(c);
  if (no >= c.box.MailCnt) return ListFrom(c, no);
  checkNo_ = static_cast<int>(no);
  statusSeen_ = false;
  sizes_.reserve(static_cast<std::size_t>(std::min<long long>(c.box.MailCnt - no + 1, kReserveCap)));
  return Send(c, "LIST", kCheckWaitSizeList);
}

int Pop3CheckHandler::ListFrom(Context& c, long long no) {
  // Past the server's last message there is nothing new to ask for.
  if (no > c.box.MailCnt) return kPop3QuitSent;
  checkNo_ = static_cast<int>(no);
  return Send(c, "LIST", checkNo_, kCheckWaitList);
}

// Requests still waiting come before the end of the check. With the full size list Fill tops up
// the queue first; without it the messages go one by one, each after its own "LIST n".
int Pop3CheckHandler::Next(Context& c) {
  if (sizesListed_ && !Fill(c)) return kPop3Failed;
  if (!asked_.empty()) return Activate();
  if (sizesListed_) return kPop3QuitSent;  // every message asked and answered
  return ListFrom(c, static_cast<long long>(checkNo_) + 1);
}

bool Pop3CheckHandler::Fill(Context& c) {
  const std::size_t window = capa_.pipelining() ? kPipelineWindow : 1;
  while (nextNo_ <= c.box.MailCnt) {
    const int no = static_cast<int>(nextNo_);
    // A UIDL the table lacks is asked right after the message, so that its
    // reply comes before the next message's, as without pipelining.
    const bool uidl = capa_.pipelining() && WantsUidl(no);
    // A message and its UIDL request go out together or not at all in this round. Without
    // pipelining the window is 1, so the next request waits until the queue is empty.
    if (asked_.size() + (uidl ? 2 : 1) > window) break;
    auto size = sizes_.find(no);
    if (!AskMessage(c, no, size != sizes_.end(), size != sizes_.end() ? size->second : -1)) return false;
    if (uidl && !AskUidl(c, no)) return false;
    ++nextNo_;
  }
  return true;
}

int Pop3CheckHandler::Activate() {
  const Asked& head = asked_.front();
  // Prepares for the reply of the new head. A discarded one leaves checkNo_, listSize_ and buffer_
  // alone, since its text is not kept.
  statusSeen_ = false;
  if (head.discard) return head.step;
  checkNo_ = head.no;
  if (!head.uidl) {
    listSize_ = head.listSize;
    buffer_.Start(head.bufferSize);
  }
  return head.step;
}

bool Pop3CheckHandler::AskMessage(Context& c, int no, bool listed, int listSize) {
  Asked asked{false, no, kCheckWaitRetr, listed ? listSize : -1, 0, false};
  if (listed) {
    asked.bufferSize = listSize;
    const long long topSize = TopLines() * 80 + 2400;
    // With 20 lines to fetch the estimate is 20 * 80 + 2400 = 4000 bytes. A message listed with
    // 1500 bytes keeps 1500, while one of 90000 or of unknown size gets 4000.
    if (!session_.fullDownload && (asked.bufferSize <= 0 || asked.bufferSize >= topSize)) asked.bufferSize = topSize;
  }
  bool sent;
  if (!session_.fullDownload) {
    asked.step = kCheckWaitTop;
    sent = SendPop3Command(c.link, "TOP", no, TopLines(), c.error);
  } else if (c.box.NoRETR != 0) {
    // TOP stands in for RETR here. The size in bytes serves as the line count, because a message
    // cannot have more lines than bytes; 65535 is used when the size is unknown.
    sent = SendPop3Command(c.link, "TOP", no, asked.bufferSize > 0 ? asked.bufferSize : 65535, c.error);
  } else {
    sent = SendPop3Command(c.link, "RETR", no, c.error);
  }
  // Queued after a successful send, so that asked_ matches the replies still to come.
  if (sent) asked_.push_back(asked);
  return sent;
}

bool Pop3CheckHandler::AskUidl(Context& c, int no) {
  if (!SendPop3Command(c.link, "UIDL", no, c.error)) return false;
  asked_.push_back(Asked{true, no, kCheckWaitNewUidl, -1, 0, false});
  return true;
}

bool Pop3CheckHandler::WantsUidl(int no) const { return !session_.noUidl && !uidls_.contains(no); }

int Pop3CheckHandler::AskWhole(Context& c) {
  // A copy, because pop_front destroys the entry.
  const Asked refused = asked_.front();
  asked_.pop_front();
  for (Asked& later : asked_) later.discard = true;
  if (sizesListed_) {
    // Winds the requests back. If TOP 4, 5 and 6 were sent and 4 is refused, the replies to 5 and
    // 6 are read and dropped, and asking starts again at 4 with fullDownload set.
    nextNo_ = refused.no;
    return Next(c);
  }
  if (!AskMessage(c, refused.no, refused.listSize >= 0, refused.listSize)) return kPop3Failed;
  return Next(c);
}

int Pop3CheckHandler::SendUidlList(Context& c) {
  statusSeen_ = false;
  uidls_.clear();
  uidlLines_ = 0;
  return Send(c, "UIDL", kCheckWaitUidlList);
}

int Pop3CheckHandler::VerifyByTop(Context& c) {
  // Zero lines of body: the header is enough for MessageIdentity. The queue is empty at this
  // point, so Activate picks up this very request.
  if (!SendPop3Command(c.link, "TOP", checkNo_, 0, c.error)) return kPop3Failed;
  asked_.push_back(Asked{false, checkNo_, kCheckWaitTop, -1, 4096, false});
  return Activate();
}

int Pop3CheckHandler::Send(Context& c, std::string_view keyword, int next) {
  return SendPop3Command(c.link, keyword, c.error) ? next : kPop3Failed;
}

int Pop3CheckHandler::Send(Context& c, std::string_view keyword, long long n, int next) {
  return SendPop3Command(c.link, keyword, n, c.error) ? next : kPop3Failed;
}

int Pop3CheckHandler::Fail(Context& c, WView text) { return Pop3Fail(c.error, text); }

int Pop3CheckHandler::FailWithReply(Context& c, WView heading, std::string_view reply) {
  return Pop3FailWithReply(c.error, heading, reply);
}

int Pop3CheckHandler::Finish(Context& c, int next) {
  // Called after each line handled by Step, but acts only when the check has ended.
  if (next != kPop3Failed && next != kPop3QuitSent) return 1;
  CompactItems(c.box);
  // Replies still to come are not read any more.
  ReleaseLists();
  if (next == kPop3Failed) {
    // Sent directly, without passing c.error along, so the message that explains the failure stays
    // as it is.
    c.link.SendText("QUIT\r\n");
    return 0;
  }
  return SendPop3Command(c.link, "QUIT", c.error) ? 1 : 0;
}

// A negative setting counts as 0, which fetches headers alone. The wide result keeps the size
// estimate in AskMessage from overflowing an int.
long long Pop3CheckHandler::TopLines() const { return std::max(settings_.ListGetLine, 0); }

}  // namespace derur

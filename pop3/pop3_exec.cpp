#include <pop3/pop3_exec.h>

#include <algorithm>
#include <new>
#include <string>

#include <net/socket_session.h>
#include <text/code_page.h>

namespace derur {

namespace {

constexpr WView kSyncError = u"ﾒｰﾙ番号の同期が取れませんでした\n\n新着ﾁｪｯｸを行いﾒｰﾙ番号を同期させてください";
constexpr WView kNoItem = u"ｱｲﾃﾑ情報を取得できませんでした";
constexpr WView kNoIdentity = u"Message-Idを取得出来ませんでした";

// Status-bar progress is shown at the first content line and then once per
// this many lines, so a long message does not redraw it for every line.
constexpr std::int64_t kLinesPerProgress = 101;

WStr Decimal(std::int64_t n) {
  std::string digits = std::to_string(n);
  return WStr(digits.begin(), digits.end());
}

WStr Ascii(std::string_view text) { return WStr(text.begin(), text.end()); }

}  // namespace

Pop3ExecHandler::Pop3ExecHandler(const AppSettings& settings, ListRows& rows, DateCodec* dates)
    : settings_(settings), rows_(rows), dates_(dates) {}

void Pop3ExecHandler::Begin() {
  login_ = Pop3SessionState{};
  capa_.Start();
  buffer_.Release();
  statusSeen_ = false;
  downloads_.clear();
  searchSlot_ = -1;
  searchItem_.reset();
  deleNo_ = 0;
  target_.reset();
  targetSlot_ = -1;
  bytesReceived_ = contentLines_ = 0;
  rsetOnFailure_ = false;
  deleted_.clear();
  plan_ = DeletionPlan{};
  transfer_ = TransferProgress{};
}

bool Pop3ExecHandler::OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) {
  int& step = link.ProtoStep();
  if (step == kPop3QuitSent) return OnQuitReply(link, line, error, box, shown);
  Call c{link, error, box, shown};
  int next = kPop3Failed;
  try {
    next = Dispatch(c, step, line);
  } catch (const std::bad_alloc&) {
    SetErrorText(error, kPop3OutOfMemory);
    next = kPop3Failed;
  }
  step = next;
  if (next == kPop3Failed) {
    // Replies still on their way are never read.
    buffer_.Release();
    downloads_.clear();
    searchItem_.reset();
    if (rsetOnFailure_) link.SendText("RSET\r\n");
    link.SendText("QUIT\r\n");
    return false;
  }
  if (next == kPop3QuitSent) return SendPop3Command(link, "QUIT", error);
  return true;
}

int Pop3ExecHandler::Dispatch(Call& c, int step, std::string_view line) {
  switch (step) {
    case kPop3WaitGreeting:
    case kPop3StlsSent:
    case kPop3UserSent:
    case kPop3PassSent: {
      const int next = Pop3Login(c.link, line, c.error, c.box, login_);
      if (next != kPop3LoggedIn) return next;
      return capa_.Ask(c.link, c.error) ? kPop3WaitCapa : kPop3Failed;
    }
    case kPop3WaitCapa:
    case kPop3WaitUtf8:
      return OnCapaLine(c, step, line);
    case kWaitDeleteUidl:
      return OnDeleteUidl(c, line);
    case kWaitDeleteCheck:
      return OnDeleteCheckLine(c, line);
    case kWaitMessage:
      return OnMessageLine(c, line);
    case kWaitDele:
      return OnDeleReply(c, line);
    default:
      return step;
  }
}

int Pop3ExecHandler::Fail(Call& c, WView text) { return Pop3Fail(c.error, text); }

int Pop3ExecHandler::ItemSlot(Call& c, const ItemPtr& item, int& slot, int no) {
  const MailBox& box = c.box;
  // The item itself, not just its number: a list with two items of one
  // number must not rebuild or drop the wrong one.
  if (slot < 0 || slot >= box.ItemCnt() || box.Items[static_cast<std::size_t>(slot)] != item) {
    slot = -1;
    for (int i = 0; i < box.ItemCnt(); ++i)
      if (item && box.Items[static_cast<std::size_t>(i)] == item) {
        slot = i;
        break;
      }
  }
  if (slot < 0) {
    Fail(c, kNoItem);
    return -1;
  }
  if (item->No != no) {
    Fail(c, kSyncError);
    return -1;
  }
  return slot;
}

bool Pop3ExecHandler::VerifyIdentity(Call& c, const MailItem& item) {
  OptA identity = MessageIdentity(buffer_.text());
  if (!identity) {
    Fail(c, kNoIdentity);
    return false;
  }
  if (!item.MessageId || SystemCodePage::ToNarrow(*item.MessageId) != *identity) {
    Fail(c, kSyncError);
    return false;
  }
  return true;
}

int Pop3ExecHandler::OnCapaLine(Call& c, int step, std::string_view line) {
  const int next = capa_.OnLine(c.link, step, line, c.error);
  if (next != kPop3LoggedIn) return next;
  transfer_ = TransferProgress{};
  bool sized = true;  // a share of bytes means something only when every size is known
  for (const ItemPtr& item : c.box.Items) {
    if (!item || item->Mark != kMarkDownload) continue;
    ++transfer_.total;
    const int size = item->Size ? ClaimedNumber(SystemCodePage::ToNarrow(*item->Size)) : 0;
    sized = sized && size > 0;
    transfer_.totalBytes += size;
  }
  if (!sized) transfer_.totalBytes = 0;
  c.link.ReportTransfer(transfer_);
  return SendDownloads(c);
}

// Asks for downloads until the window is full or no marked item is left;
// without PIPELINING the window is one, which is the plain dialogue. A
// download of an item with a UIDL asks "UIDL n" first, as a deletion does:
// a server may rewrite a message so that its content no longer proves it.
int Pop3ExecHandler::SendDownloads(Call& c) {
  const bool pipelining = capa_.pipelining();
  std::size_t inFlight = 0;  // commands, a UIDL and its RETR counting two
  for (const Download& d : downloads_) inFlight += d.uidlAsked && d.retrSent ? 2 : 1;
  while (pipelining ? inFlight < kPipelineWindow : downloads_.empty()) {
    const int slot = FindNextDownload(c.box);
    if (slot < 0) break;
    const ItemPtr& item = c.box.Items[static_cast<std::size_t>(slot)];
    const bool uidl = !login_.noUidl && !IsEmpty(item->Uidl);
    if (pipelining && inFlight + (uidl ? 2 : 1) > kPipelineWindow) break;
    inFlight += uidl ? 2 : 1;
    const int size = item->Size ? ClaimedNumber(SystemCodePage::ToNarrow(*item->Size)) : 0;
    Download download{item, slot, item->No, size};
    download.uidlAsked = uidl;
    // Without PIPELINING the RETR waits for the UIDL reply.
    download.retrSent = !uidl || pipelining;
    searchSlot_ = slot;
    searchItem_ = item;
    if (downloads_.empty()) StartReply(c, download);
    downloads_.push_back(std::move(download));
    const Download& sent = downloads_.back();
    if (sent.uidlAsked && c.link.SendText("UIDL " + std::to_string(sent.no) + "\r\n") != 0)
      return Fail(c, kPop3SendFailed);
    if (sent.retrSent && c.link.SendText(DownloadCommand(c.box, sent) + "\r\n") != 0)
      return Fail(c, kPop3SendFailed);
  }
  if (downloads_.empty()) return NextDeletion(c, -1);
  return kWaitMessage;
}

std::string Pop3ExecHandler::DownloadCommand(const MailBox& box, const Download& download) {
  if (box.NoRETR == 0) return "RETR " + std::to_string(download.no);
  return "TOP " + std::to_string(download.no) + " " + std::to_string(download.size > 0 ? download.size : 65535);
}

int Pop3ExecHandler::FindNextDownload(const MailBox& box) const {
  // Every slot before the last one found was looked at already. When the
  // list changed under the session, look again from the start.
  int after = -1;
  if (searchItem_ && searchSlot_ < box.ItemCnt() && box.Items[static_cast<std::size_t>(searchSlot_)] == searchItem_)
    after = searchSlot_;
  int slot = NextMarkedForDownload(box, after);
  auto asked = [this](const ItemPtr& item) {
    return std::any_of(downloads_.begin(), downloads_.end(), [&](const Download& d) { return d.item == item; });
  };
  while (slot >= 0 && asked(box.Items[static_cast<std::size_t>(slot)])) slot = NextMarkedForDownload(box, slot);
  return slot;
}

// A download is reported when its reply is the next to come, not when it is
// sent, so the progress reads as the one-at-a-time dialogue does.
void Pop3ExecHandler::StartReply(Call& c, const Download& download) {
  statusSeen_ = false;
  buffer_.Start(download.size);
  c.link.Progress(download.uidlAsked ? u"UIDL " + Decimal(download.no) : Ascii(DownloadCommand(c.box, download)));
}

int Pop3ExecHandler::OnDownloadUidl(Call& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kWaitMessage;
  Download& download = downloads_.front();
  download.uidlAsked = false;
  if (IsPositiveReply(line)) {
    const OptW uidl = UniqueId(ThirdWord(line));
    // Compared in the form the check stored it in; one that cannot be
    // compared leaves the proof to the content.
    if (uidl && download.item->No == download.no && !IsEmpty(download.item->Uidl)) {
      if (*download.item->Uidl != *uidl) return Fail(c, kSyncError);
      download.uidlMatched = true;
    }
  } else {
    login_.noUidl = true;
  }
  const std::string command = DownloadCommand(c.box, download);
  c.link.Progress(Ascii(command));
  if (!download.retrSent) {
    download.retrSent = true;
    if (c.link.SendText(command + "\r\n") != 0) return Fail(c, kPop3SendFailed);
  }
  return kWaitMessage;
}

int Pop3ExecHandler::OnMessageLine(Call& c, std::string_view line) {
  if (downloads_.empty()) return kWaitMessage;
  if (downloads_.front().uidlAsked) return OnDownloadUidl(c, line);
  if (!statusSeen_) {
    if (line == ".") return kWaitMessage;
    c.link.ProgressLine(line);
    if (!IsPositiveReply(line)) {
      return Pop3FailWithReply(c.error, c.box.NoRETR != 0 ? u"TOPに失敗しました\n\n" : u"RETRに失敗しました\n\n", line);
    }
    statusSeen_ = true;
    bytesReceived_ = 0;
    contentLines_ = 0;
    c.link.Progress(u"受信中...");
    return kWaitMessage;
  }
  if (line != ".") {
    buffer_.Append(line);
    bytesReceived_ += static_cast<std::int64_t>(line.size());
    if (contentLines_ % kLinesPerProgress == 0) c.link.SetStatus(Decimal(bytesReceived_) + u" ﾊﾞｲﾄ" + u"受信");
    ++contentLines_;
    transfer_.bytes += static_cast<std::int64_t>(line.size()) + 2;
    c.link.ReportTransfer(transfer_);
    return kWaitMessage;
  }

  Download download = std::move(downloads_.front());
  downloads_.pop_front();
  if (ItemSlot(c, download.item, download.slot, download.no) < 0) return kPop3Failed;
  const ItemPtr& item = download.item;
  if (!download.uidlMatched && !VerifyIdentity(c, *item)) return kPop3Failed;
  BuildItemFromHeader(*item, buffer_.text(), -1, true,
                      ReceiveContext{settings_.ShowHeader == 1 || c.link.KeepWholeHeader(), dates_});
  // The rebuild stored the body (empty when there is none) and made the item
  // unopened, so its mark is done.
  item->Download = 1;
  buffer_.Release();
  ++transfer_.done;
  c.link.ReportTransfer(transfer_);
  if (c.shown) {
    rows_.RedrawRow(item);
    c.link.RefreshListCounts();
  }
  c.link.RefreshViewWindow();
  if (!downloads_.empty()) StartReply(c, downloads_.front());
  return SendDownloads(c);
}

int Pop3ExecHandler::NextDeletion(Call& c, int after) {
  int slot = NextMarkedForDelete(c.box, after);
  if (slot < 0) return Finish(c);
  target_ = c.box.Items[static_cast<std::size_t>(slot)];
  targetSlot_ = slot;
  deleNo_ = target_->No;
  return VerifyBeforeDeleting(c);
}

int Pop3ExecHandler::VerifyBeforeDeleting(Call& c) {
  if (!login_.noUidl && !IsEmpty(target_->Uidl))
    return SendPop3Command(c.link, "UIDL", deleNo_, c.error) ? kWaitDeleteUidl : kPop3Failed;
  return VerifyByContent(c);
}

int Pop3ExecHandler::VerifyByContent(Call& c) {
  statusSeen_ = false;
  buffer_.Start(4096);
  const bool sent = !login_.fullDownload || c.box.NoRETR != 0 ? SendPop3Command(c.link, "TOP", deleNo_, 0, c.error)
                                                              : SendPop3Command(c.link, "RETR", deleNo_, c.error);
  return sent ? kWaitDeleteCheck : kPop3Failed;
}

int Pop3ExecHandler::OnDeleteUidl(Call& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kWaitDeleteUidl;
  if (!IsPositiveReply(line)) {
    login_.noUidl = true;
    return VerifyByContent(c);
  }
  // Compared in the form the check stored it in.
  const OptW uidl = UniqueId(ThirdWord(line));
  const bool comparable = uidl && target_ && target_->No == deleNo_ && !IsEmpty(target_->Uidl);
  if (!comparable) return VerifyByContent(c);
  if (*target_->Uidl != *uidl) return Fail(c, kSyncError);
  return SendDele(c);
}

int Pop3ExecHandler::OnDeleteCheckLine(Call& c, std::string_view line) {
  if (!statusSeen_) {
    c.link.ProgressLine(line);
    if (line == ".") return kWaitDeleteCheck;
    if (!IsPositiveReply(line)) {
      if (!login_.fullDownload && c.box.NoRETR == 0) {
        login_.fullDownload = true;
        return VerifyByContent(c);
      }
      return Pop3FailWithReply(c.error, c.box.NoRETR != 0 ? u"TOPに失敗しました\n\n" : u"RETRに失敗しました\n\n", line);
    }
    statusSeen_ = true;
    return kWaitDeleteCheck;
  }
  if (line != ".") {
    buffer_.Append(line);
    return kWaitDeleteCheck;
  }
  if (ItemSlot(c, target_, targetSlot_, deleNo_) < 0) return kPop3Failed;
  if (!VerifyIdentity(c, *target_)) return kPop3Failed;
  buffer_.Release();
  return SendDele(c);
}

int Pop3ExecHandler::SendDele(Call& c) {
  rsetOnFailure_ = true;
  return SendPop3Command(c.link, "DELE", deleNo_, c.error) ? kWaitDele : kPop3Failed;
}

int Pop3ExecHandler::OnDeleReply(Call& c, std::string_view line) {
  if (IgnoredSingleLine(c.link, line)) return kWaitDele;
  if (!IsPositiveReply(line)) {
    return Pop3FailWithReply(c.error, u"削除に失敗しました\n\n", line);
  }
  const int slot = ItemSlot(c, target_, targetSlot_, deleNo_);
  if (slot < 0) return kPop3Failed;
  deleted_.insert(target_);
  return NextDeletion(c, slot);
}

int Pop3ExecHandler::NumbersBelow(int no) const {
  const std::vector<int>& gone = plan_.goneNumbers;
  return static_cast<int>(std::lower_bound(gone.begin(), gone.end(), no) - gone.begin());
}

int Pop3ExecHandler::Finish(Call& c) {
  MailBox& box = c.box;
  target_.reset();
  searchItem_.reset();
  plan_ = DeletionPlan{};
  if (deleted_.empty()) return kPop3QuitSent;
  // Worked out here, where running out of memory can still make the server
  // forget the deletions.
  for (const ItemPtr& item : box.Items) {
    if (!item || deleted_.count(item) == 0) continue;
    ++plan_.removed;
    if (item->No > 0) plan_.goneNumbers.push_back(item->No);
  }
  std::sort(plan_.goneNumbers.begin(), plan_.goneNumbers.end());
  // What takes over when the message at LastNo goes: the newest kept one
  // before it, never one after it, which no check has reached yet.
  const MailItem* newest = nullptr;
  for (const ItemPtr& item : box.Items) {
    if (!item || deleted_.count(item) != 0 || item->No <= 0 || item->No >= box.LastNo) continue;
    const int no = item->No - NumbersBelow(item->No);
    if (!newest || no > plan_.newestNo) {
      newest = item.get();
      plan_.newestNo = no;
    }
  }
  plan_.lastNo = box.LastNo;
  if (box.LastNo > 0) {
    plan_.lastGone = std::binary_search(plan_.goneNumbers.begin(), plan_.goneNumbers.end(), box.LastNo);
    plan_.lastNo = std::max(box.LastNo - NumbersBelow(box.LastNo) - (plan_.lastGone ? 1 : 0), 0);
  }
  // A position without its message's id was set by the user: it only
  // moves down with the numbers.
  plan_.namedLast = box.LastMessageId && !box.LastMessageId->empty();
  plan_.newestLeft = newest != nullptr;
  if (newest && newest->MessageId) plan_.newestId = SystemCodePage::ToNarrow(*newest->MessageId);
  plan_.pending = true;
  return kPop3QuitSent;
}

bool Pop3ExecHandler::OnQuitReply(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) {
  ReportQuitReply(link, line);
  if (!plan_.pending || line == ".") return true;
  plan_.pending = false;
  if (IsPositiveReply(line)) {
    try {
      ApplyDeletions(link, box, shown);
    } catch (const std::bad_alloc&) {
      // Items left over part way are gone on the server; the next check drops them.
      deleted_.clear();
      plan_ = DeletionPlan{};
      CompactItems(box);
      SetErrorText(error, kPop3OutOfMemory);
      link.ProtoStep() = kPop3Failed;
      return false;
    }
    return true;
  }
  // The server kept every message: so does the list, marks and all, for
  // the next run.
  deleted_.clear();
  SetErrorWithReply(error, u"削除に失敗しました\n\n", line);
  link.ProtoStep() = kPop3Failed;
  return false;
}

void Pop3ExecHandler::ApplyDeletions(SessionLink& link, MailBox& box, bool shown) {
  if (shown) rows_.SuspendDrawing();
  for (ItemPtr& item : box.Items) {
    if (!item) continue;
    if (deleted_.count(item) != 0) {
      if (shown) rows_.RemoveRow(item);
      item.reset();
    } else if (item->No > 0) {
      item->No -= NumbersBelow(item->No);
    }
  }
  if (shown) rows_.ResumeDrawing();
  deleted_.clear();

  if (box.MailCnt > 0) box.MailCnt = std::max(box.MailCnt - plan_.removed, 0);
  box.LastNo = plan_.lastNo;
  // The newest known message went: the next check continues after the
  // newest one left before it, or from the position alone.
  if (plan_.lastGone && plan_.namedLast && plan_.newestLeft) {
    box.LastMessageId = std::move(plan_.newestId);
    box.LastNo = plan_.newestNo;
  }
  plan_ = DeletionPlan{};
  CompactItems(box);
  link.RefreshListCounts();
}

}  // namespace derur

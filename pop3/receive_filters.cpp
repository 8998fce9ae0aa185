#include <pop3/receive_filters.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

#include <mime/header_codec.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

// The bits an earlier decision rules out for a rule of this bit: the first
// of "do not receive" and "receive" wins, "receive" shields the message from
// every later action, and only the first download or delete mark counts.
int ConflictsOf(int bit) {
  switch (bit) {
    case kFilterDoNotReceive:
    case kFilterReceive:
      return kFilterDoNotReceive | kFilterReceive;
    case kFilterMarkDownload:
    case kFilterMarkDelete:
      return kFilterReceive | kFilterMarkDownload | kFilterMarkDelete;
    default:
      return kFilterReceive;
  }
}

bool RuleMatches(const FilterRule& rule, std::string_view text) {
  if (rule.Enable == 0 || IsEmpty(rule.Header1)) return false;
  if (!MatchCondition(text, *rule.Header1, rule.Content1.value_or(WStr()))) return false;
  if (IsEmpty(rule.Header2)) return true;
  return MatchCondition(text, *rule.Header2, rule.Content2.value_or(WStr()));
}

}  // namespace

int ApplyFilters(const MailBox& account, std::string_view text) {
  if (account.FilterEnable == 0 || account.Filters.empty() || text.empty()) return kFilterReceive;
  int flags = 0;
  for (const std::unique_ptr<FilterRule>& rule : account.Filters) {
    if (!rule) continue;
    // An action read from a damaged settings file would shift past the
    // verdict's bits; such a rule means nothing.
    if (rule->Action < 0 || rule->Action >= kFilterActionCount) continue;
    if (!RuleMatches(*rule, text)) continue;
    const int bit = 1 << rule->Action;
    if ((flags & ConflictsOf(bit)) != 0) continue;
    flags |= bit;
  }
  return flags != 0 ? flags : kFilterReceive;
}

bool MatchCondition(std::string_view text, WView headerName, WView pattern) {
  if (pattern.empty()) return true;
  if (StrEqualNoCaseN(headerName, WView(u"body"), 5)) {
    // The body is matched as the server sent it, in its own charset. A
    // character CP932 lacks would narrow to "?", a wildcard that matches
    // any byte: such a pattern cannot be written as bytes, so it never holds.
    if (!SystemCodePage::CanEncode(pattern)) return false;
    const std::size_t body = FindMessageBody(text);
    const std::string_view bodyText = body == std::string_view::npos ? std::string_view() : text.substr(body);
    return WildMatch(SystemCodePage::ToNarrow(pattern), bodyText);
  }
  OptW value;
  if (!headerName.empty()) value = GetDecodedHeader(text, SystemCodePage::ToNarrow(headerName), true);
  return WildMatch(pattern, value ? WView(*value) : WView());
}

void SaveBoxIndex::Reset() {
  box_ = nullptr;
  std::unordered_map<WStr, std::size_t>().swap(slots_);
  covered_ = 0;
  last_.reset();
}

void SaveBoxIndex::Rebuild(const MailBox& box) {
  slots_.clear();
  covered_ = 0;
  last_.reset();
  box_ = &box;
}

void SaveBoxIndex::Follow(const MailBox& box) {
  const std::vector<ItemPtr>& items = box.Items;
  if (box_ != &box || covered_ > items.size() || (covered_ > 0 && items[covered_ - 1] != last_)) Rebuild(box);
  for (; covered_ < items.size(); ++covered_) {
    const MailItem* item = items[covered_].get();
    if (item != nullptr && !IsEmpty(item->MessageId)) slots_.insert_or_assign(WStr(*item->MessageId), covered_);
  }
  last_ = covered_ > 0 ? items[covered_ - 1] : nullptr;
}

bool SaveBoxIndex::Contains(const MailBox& box, const OptW& id) {
  if (IsEmpty(id)) return false;
  try {
    for (int attempt = 0; attempt < 2; ++attempt) {
      Follow(box);
      auto found = slots_.find(*id);
      if (found == slots_.end()) return false;
      const MailItem* item = box.Items[found->second].get();
      if (item != nullptr && item->MessageId == id) return true;
      // The box changed inside what was indexed: index it again.
      Rebuild(box);
    }
  } catch (const std::bad_alloc&) {
    Reset();
    throw;
  }
  return false;
}

ReceivedItemResult AddReceivedItem(MailBoxTable& table, MailBox& account, std::string_view text,
                                   std::int64_t size, const ReceiveContext& ctx, SaveBoxIndex* saveBoxIndex) {
  int verdict = 0;
  ItemPtr item;
  try {
    verdict = ApplyFilters(account, text);
    if (verdict == kFilterDoNotReceive) return {ReceiveOutcome::kNotKept, nullptr};
    item = std::make_shared<MailItem>();
    BuildItemFromHeader(*item, text, size, false, ctx);
    if ((verdict & kFilterDoNotReceive) == 0) AppendItem(account, item);
  } catch (const std::bad_alloc&) {
    // Nothing was appended: a failed append leaves the list as it was.
    return {ReceiveOutcome::kOutOfMemory, nullptr};
  }

  if ((verdict & kFilterMarkOpened) != 0 && item->Status != kStateHeaderOnly) {
    item->Status = kStateOpened;
    item->Mark = kStateOpened;
  }
  if ((verdict & kFilterMarkDownload) != 0) {
    item->Mark = kMarkDownload;
  } else if ((verdict & kFilterMarkDelete) != 0) {
    item->Mark = kMarkDelete;
  }
  if ((verdict & kFilterCopyToSaveBox) != 0 && item->Status != kStateHeaderOnly) {
    MailBox& saveBox = table[kSaveBox];
    try {
      const bool saved = saveBoxIndex ? saveBoxIndex->Contains(saveBox, item->MessageId)
                                      : FindItemByMessageId(saveBox, item->MessageId, saveBox.ItemCnt()) != -1;
      if (!saved) AppendItemCopy(saveBox, *item, account.Name, false);
    } catch (const std::bad_alloc&) {
      // A missing copy in SaveBox loses nothing: the message stays on the
      // server and, unless filtered out, in the account.
    }
  }

  if ((verdict & kFilterDoNotReceive) != 0) return {ReceiveOutcome::kNotKept, nullptr};
  return {ReceiveOutcome::kAppended, std::move(item)};
}

}  // namespace derur

// Receive filters: what the new-mail check does with each new message, and
// the item it builds for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include <store/mail_box.h>
#include <store/mail_item.h>
#include <store/received_item.h>
#include <text/strings.h>

namespace derur {

// Verdict bits: bit n stands for filter action n (FilterRule::Action).
enum FilterVerdict : int {
  kFilterDoNotReceive = 0x01,  // "受信しない"
  kFilterReceive = 0x02,       // "受信する"
  kFilterMarkDownload = 0x04,  // "受信用にﾏｰｸ"
  kFilterMarkDelete = 0x08,    // "削除用にﾏｰｸ"
  kFilterMarkOpened = 0x10,    // "開封済みにする"
  kFilterCopyToSaveBox = 0x20, // "保存箱へｺﾋﾟｰ"
};
constexpr int kFilterActionCount = 6;

// The OR of the bits of every rule that matches and does not conflict with
// an earlier one; kFilterReceive when filters are off or nothing applies.
// Both routines throw std::bad_alloc when memory runs out.
int ApplyFilters(const MailBox& account, std::string_view text);

// Whether one condition of a rule holds for the received text. headerName
// is a field name with its colon ("Subject:"), matched against every
// occurrence decoded and joined with ",", or "body" for the raw body bytes.
// An empty pattern always holds; a body pattern CP932 cannot represent
// never does.
bool MatchCondition(std::string_view text, WView headerName, WView pattern);

// Which MessageIds SaveBox holds, so that a check copying many messages
// does not search the whole box for each. Built at its first use, it
// follows the box as the program changes it (appends, removals, sorting;
// never a slot replaced in place): items appended since are added, and a
// box that shrank or whose last indexed item moved is indexed again. A hit
// is checked against the slot it names.
class SaveBoxIndex {
 public:
  void Reset();
  // Whether the box holds an item with this MessageId; null or empty never.
  // Throws std::bad_alloc.
  bool Contains(const MailBox& box, const OptW& id);

 private:
  void Follow(const MailBox& box);
  void Rebuild(const MailBox& box);

  const MailBox* box_ = nullptr;
  std::unordered_map<WStr, std::size_t> slots_;  // MessageId -> a slot holding it
  std::size_t covered_ = 0;                      // slots indexed, from the first
  ItemPtr last_;                                 // the item in the last indexed slot
};

enum class ReceiveOutcome {
  kAppended,     // the item is in the account's list
  kNotKept,      // a filter said not to receive it
  kOutOfMemory,  // nothing was appended
};

struct ReceivedItemResult {
  ReceiveOutcome outcome = ReceiveOutcome::kNotKept;
  ItemPtr item;  // set only for kAppended
};

// Builds the item for a new message of the account and carries out the
// filters' verdict: appends it to the account, marks it, copies it into
// SaveBox (table[kSaveBox]) unless SaveBox has it already. size < 0:
// unknown. Running out of memory for the filters, the item or the append
// gives kOutOfMemory; a SaveBox copy that cannot be made is left out.
// saveBoxIndex, when given, answers the search of SaveBox (a check keeps
// one for all its messages); without it SaveBox is searched item by item.
ReceivedItemResult AddReceivedItem(MailBoxTable& table, MailBox& account, std::string_view text,
                                   std::int64_t size, const ReceiveContext& ctx,
                                   SaveBoxIndex* saveBoxIndex = nullptr);

}  // namespace derur

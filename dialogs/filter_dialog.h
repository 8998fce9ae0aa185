// "ﾌｨﾙﾀ設定": one receive filter, edited as a row of the filter page's list.
// The row's texts are the only copy of the filter while the account sheet
// is open; the page turns them into rules when the sheet is confirmed.
#pragma once

#include <vector>

#include <dialogs/dialog_model.h>
#include <platform/ui_services.h>

namespace derur {

// The columns of a filter row, in list order.
enum FilterColumn : int {
  kFilterState,  // "使用" or "未使用"
  kFilterAction,
  kFilterHeader1,
  kFilterContent1,
  kFilterHeader2,
  kFilterContent2,
  kFilterColumnCount,
};

inline constexpr char16_t kFilterInUse[] = u"使用";
inline constexpr char16_t kFilterNotInUse[] = u"未使用";

// The six action names in value order.
const std::vector<WStr>& FilterActionNames();
// A value outside 0..5 shows as the first name ("受信しない").
WStr FilterActionName(int action);
// Exact comparison; a name that is none of the six gives 0.
int FilterActionValue(WView name);
// The header names both combo boxes offer.
const std::vector<WStr>& FilterHeaderNames();

class FilterDialog : public DialogModel {
 public:
  enum : int {
    kEnable = 1057,
    kAction = 1061,
    kHeader1 = 1058,
    kContent1 = 1060,
    kHeader2 = 1059,
    kContent2 = 1039,
  };
  // row -1: a new filter, appended to the list at OK; otherwise that row
  // of the list is edited. The list is touched only by OK.
  FilterDialog(Field& list, int row, MessageBoxService& messages);

  void Changed(int id) override;
  bool Accept() override;

 private:
  void FollowEnable();

  Field& list_;
  int row_;
  MessageBoxService& messages_;
};

}  // namespace derur

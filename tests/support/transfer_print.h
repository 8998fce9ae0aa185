// TransferProgress in test failures as "done/total bytes/totalBytes [account]".
#pragma once

#include <ostream>

#include <platform/ui_services.h>
#include <text/code_page.h>

namespace derur {

inline void PrintTo(const TransferProgress& p, std::ostream* out) {
  *out << p.done << "/" << p.total << " " << p.bytes << "/" << p.totalBytes << " ["
       << SystemCodePage::ToNarrow(p.account) << "]";
}

}  // namespace derur

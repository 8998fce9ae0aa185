// Characters that only the vendor rows of CP932 hold, which ISO-2022-JP
// mail cannot carry.
#pragma once

#include <text/strings.h>

namespace derur {

// UTF-16 index of the first such character, or -1. Looks only when the
// header or the body charset is "ISO-2022-JP".
int FindDependentChar(WView text, WView headCharset, WView bodyCharset);

}  // namespace derur

#include <windows/text_positions.h>

namespace derur {

WStr ToControlText(WView stored) {
  WStr out;
  out.reserve(stored.size());
  for (std::size_t i = 0; i < stored.size(); ++i) {
    if (stored[i] == u'\r' && i + 1 < stored.size() && stored[i + 1] == u'\n') continue;
    out.push_back(stored[i]);
  }
  return out;
}

WStr FromControlText(WView control) {
  WStr out;
  out.reserve(control.size() + control.size() / 16);
  for (std::size_t i = 0; i < control.size(); ++i) {
    if (control[i] == u'\n' && (i == 0 || control[i - 1] != u'\r')) out.push_back(u'\r');
    out.push_back(control[i]);
  }
  return out;
}

}  // namespace derur

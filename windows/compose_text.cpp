#include <windows/compose_text.h>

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

std::size_t ControlPosition(WView stored, std::size_t pos) {
  if (pos > stored.size()) pos = stored.size();
  std::size_t pairs = 0;
  for (std::size_t i = 0; i + 1 < pos; ++i)
    if (stored[i] == u'\r' && stored[i + 1] == u'\n') ++pairs;
  return pos - pairs;
}

std::size_t StoredPosition(WView control, std::size_t pos) {
  if (pos > control.size()) pos = control.size();
  std::size_t added = 0;
  for (std::size_t i = 0; i < pos; ++i)
    if (control[i] == u'\n' && (i == 0 || control[i - 1] != u'\r')) ++added;
  return pos + added;
}

}  // namespace derur

// A text the core keeps with CR LF line ends, and the same text as a text
// control holds it (LF line ends): the control's form, and positions mapped
// both ways so that a character found in the core's form is selected in the
// control and back.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <text/strings.h>

namespace derur {

// The compose window's editable text: CR LF becomes LF, a lone CR or LF stays
// as it is, so that FromControlText gives the stored text back unchanged.
WStr ToControlText(WView stored);
// LF becomes CR LF; a CR LF already there stays one.
WStr FromControlText(WView control);

// Positions across the two forms. Each CR LF is one character in the control,
// every other character one in both.
class TextPositions {
 public:
  TextPositions() = default;
  explicit TextPositions(WView text) {
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
      if (text[i] == u'\r' && text[i + 1] == u'\n') crlf_.push_back(i);
  }
  // Also fills control with the form the view window shows: every line end,
  // a lone CR too, one LF.
  TextPositions(WView text, WStr& control) {
    control.clear();
    control.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char16_t c = text[i];
      if (c == u'\r') {
        if (i + 1 < text.size() && text[i + 1] == u'\n') {
          crlf_.push_back(i);
          continue;  // the LF that follows stands for the pair
        }
        control.push_back(u'\n');
        continue;
      }
      control.push_back(c);
    }
  }

  // A core position; one between CR and LF counts as the line end.
  std::size_t ToControl(std::size_t core) const {
    const auto before = std::lower_bound(crlf_.begin(), crlf_.end(), core) - crlf_.begin();
    return core - static_cast<std::size_t>(before);
  }
  // A control position; a line end maps to its CR.
  std::size_t ToCore(std::size_t control) const {
    // The k-th pair's LF sits at control position crlf_[k] - k.
    std::size_t lo = 0, hi = crlf_.size();
    while (lo < hi) {
      const std::size_t mid = (lo + hi) / 2;
      if (crlf_[mid] - mid < control) lo = mid + 1; else hi = mid;
    }
    return control + lo;
  }

 private:
  std::vector<std::size_t> crlf_;  // core positions of the CR of each CR LF
};

}  // namespace derur

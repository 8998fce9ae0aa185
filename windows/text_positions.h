// Positions in a text the core keeps with CR LF, and in the same text as a
// text control holds it (every line end one LF). A lone CR or LF is one
// character either way.
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

#include <text/strings.h>

namespace derur {

class TextPositions {
 public:
  TextPositions() = default;
  // Fills control with the control's form of text.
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

/*
 * Converts narrow and wide text to and from dot-stuffed form through shared templates, which the
 * public functions at the end instantiate. Stuffing is one pass that rewrites line ends and
 * decides on a prefix at each line's first character. Removal is a separate pass that leaves line
 * ends and any added ">" in place.
 */
#include <mime/transmission_form.h>

namespace derur {
namespace {

template <typename Ch>
bool StartsWithFrom(std::basic_string_view<Ch> text, std::size_t at) {
  static constexpr char kFrom[] = "from";
  // Needs at <= text.size(), or the unsigned subtraction wraps.
  if (text.size() - at < 4) return false;
  for (std::size_t k = 0; k < 4; ++k) {
    Ch c = text[at + k];
    if (c >= 'A' && c <= 'Z') c = static_cast<Ch>(c - 'A' + 'a');
    if (c != static_cast<Ch>(kFrom[k])) return false;
  }
  return true;
}

// keepStuffed: a line already beginning with ".." is taken as stuffed and
// left alone, so running it again changes nothing.
template <typename Str, typename Ch>
void AppendTransmission(Str& out, std::basic_string_view<Ch> text, bool guardFrom, bool keepStuffed) {
  out.reserve(out.size() + text.size() + text.size() / 32 + 8);
  // The text counts as starting a line whatever out already ends with; an unterminated last line
  // gets no CR LF.
  bool lineStart = true;
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const Ch c = text[i];
    if (c == '\r' || c == '\n') {
      // Stepping over the LF keeps CR LF from becoming two line ends.
      if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
      out.push_back('\r');
      out.push_back('\n');
      lineStart = true;
      continue;
    }
    if (lineStart) {
      if (c == '.') {
        // With keepStuffed "." becomes ".." and ".." stays; without it ".." becomes "...".
        if (!keepStuffed || i + 1 == n || text[i + 1] != '.') out.push_back('.');
      } else if (guardFrom && StartsWithFrom(text, i)) {
        out.push_back('>');
      }
      lineStart = false;
    }
    out.push_back(c);
  }
}

template <typename Str, typename Ch>
Str TransmissionImpl(std::basic_string_view<Ch> text, bool guardFrom) {
  Str out;
  AppendTransmission(out, text, guardFrom, false);
  return out;
}

template <typename Str, typename Ch>
Str RemoveDotsImpl(std::basic_string_view<Ch> text) {
  Str out;
  out.reserve(text.size());
  bool lineStart = true;
  for (const Ch c : text) {
    if (!(lineStart && c == '.')) out.push_back(c);
    // A dropped dot also clears the flag, so "..a" gives ".a"; a lone CR starts no line here.
    lineStart = c == '\n';
  }
  return out;
}

}  // namespace

std::string ToTransmissionForm(std::string_view text) { return TransmissionImpl<std::string>(text, false); }
std::string ToTransmissionForm(std::string_view text, bool guardFrom) {
  return TransmissionImpl<std::string>(text, guardFrom);
}
WStr ToTransmissionForm(WView text, bool guardFrom) { return TransmissionImpl<WStr>(text, guardFrom); }

void AppendTransmissionFormOnce(std::string& out, std::string_view text) {
  AppendTransmission(out, text, false, true);
}

std::string RemoveLeadingDots(std::string_view text) { return RemoveDotsImpl<std::string>(text); }
WStr RemoveLeadingDots(WView text) { return RemoveDotsImpl<WStr>(text); }

}  // namespace derur

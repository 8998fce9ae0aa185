// Named MIME character sets. Only the names on the allow-list below reach
// iconv; ISO-2022-JP, UTF-8 and ISO-8859-1 are converted in-house, and
// "Shift_JIS" means CP932 like everywhere else in the program.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <text/strings.h>

namespace derur {

enum class CharsetCodec { SystemCodePage, Iso2022Jp, Utf8, Latin1, Iconv, HzGb2312 };

struct CharsetEntry {
  int CodePage;            // Windows code page number, e.g. 932
  int FamilyCodePage;      // the code page of its family, e.g. 932 for ISO-2022-JP
  const char16_t* HeaderName;  // charset for header words
  const char16_t* BodyName;    // charset for bodies; the options sheet lists these
  CharsetCodec Codec;
  const char* IconvName;   // for CharsetCodec::Iconv; for HzGb2312 the GB2312 converter it wraps
};

class CharsetRegistry {
 public:
  static const CharsetRegistry& Instance();
  // The entry of a MIME name or alias, compared ignoring ASCII case; nullptr when not allowed.
  const CharsetEntry* find(WView name) const;
  // The records in list order.
  const std::vector<CharsetEntry>& entries() const;
};

// Null means: use the system code page instead ("US-ASCII", unknown names,
// failures).
OptA WideToCharset(WView text, WView charset);
OptW CharsetToWide(std::string_view bytes, WView charset);

// The body names, each once, at the position of its last record.
std::vector<WStr> FillCharsetList();
// Fills each slot that is still empty from the first record of that code page or family.
void DefaultCharsetsForCodePage(int codePage, WStr& header, WStr& body);

}  // namespace derur

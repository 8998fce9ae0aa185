// Values that a CP932 file line cannot hold as they are (characters outside
// CP932, line breaks that would end the line, leading blanks the reader
// skips) are stored as RFC 2047 encoded words in UTF-8, and such words are
// decoded on reading. Shared by the mailbox files and the address book.
#pragma once

#include <string>
#include <string_view>

#include <text/strings.h>

namespace derur {

enum class StoredField {
  HeaderValue,   // a mailbox file header line: folds (CR LF + blank) stay
  AddressField,  // an address or comment of "Address.lst": no TAB, CR or LF
};

// True when writing the value as CP932 text would not read back as the same value.
bool NeedsStoredWords(WView value, StoredField field);
// ASCII: "=?UTF-8?B?...?=" words of at most 75 characters joined by single
// spaces; no character is split between words.
std::string EncodeStoredWords(WView value);
// Decodes the UTF-8 B and Q words of a value; blanks between two words go.
// Other words, and runs that are not valid UTF-8, stay as they are.
WStr DecodeStoredWords(WView value);
// The reader's conversion of one stored value: CP932, then words.
WStr StoredValueToWide(std::string_view narrow);
// The writer's conversion: CP932 text when that reads back, else words.
std::string StoredValueToNarrow(WView value, StoredField field);

}  // namespace derur

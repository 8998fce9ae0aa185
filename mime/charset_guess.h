// Which charset 8-bit bytes are in when their label cannot say: raw bytes
// in a header, and bodies labelled with a 7-bit charset (or none) that
// still carry 8-bit bytes. Japanese mail in the wild does both.
#pragma once

#include <string_view>

#include <text/strings.h>

namespace derur {

enum class GuessScope {
  Header,  // raw bytes outside encoded words: UTF-8 or CP932
  Body,    // UTF-8, EUC-JP or CP932
};

// The charset to read bytes in. A label that is missing, US-ASCII or
// ISO-2022-JP (aliases included) cannot describe 8-bit bytes, so when there
// are any the bytes decide: "UTF-8", "EUC-JP" or "Shift_JIS" (CP932).
// Every other label is returned as given, and so is a 7-bit label on 7-bit
// bytes: correctly labelled mail is never second-guessed.
WStr GuessCharset(std::string_view bytes, WView label, GuessScope scope);

// True for the labels GuessCharset may override (the empty label included).
bool IsSevenBitLabel(WView label);

// Text under a 7-bit label: the 7-bit runs as ISO-2022-JP (JIS escapes
// switch as usual), the 8-bit runs in eightBit, the charset GuessCharset
// chose. "Shift_JIS" is exactly the ISO-2022-JP reader, which passes raw
// CP932 through.
WStr DecodeSevenBitLabelled(std::string_view bytes, WView eightBit);

// A body's bytes by their label, with the guess for a 7-bit label.
// Unknown labels read as ISO-2022-JP over CP932.
WStr DecodeBodyBytes(std::string_view bytes, WView label);

}  // namespace derur

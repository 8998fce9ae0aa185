// A received header block: field lookups, encoded words, the parameters of
// Content-Type and Content-Disposition with their RFC 2231 forms, and the
// encoder run over what was decoded (a reply re-encodes the subject).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <mime/header_codec.h>
#include <mime/mime_parts.h>
#include <text/code_page.h>
#include <text/strings.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

// Every line break of an encoded header is a fold: CR LF and a blank.
// Anything else would start a new field of the sender's choosing.
void CheckOnlyFolds(std::string_view out) {
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] == '\n') Check(i > 0 && out[i - 1] == '\r');
    if (out[i] != '\r') continue;
    Check(i + 2 < out.size() && out[i + 1] == '\n' && (out[i + 2] == ' ' || out[i + 2] == '\t'));
  }
}

void CheckNoLineBreak(WView out) {
  for (char16_t c : out) Check(c != u'\r' && c != u'\n');
}

void CheckNoControl(const OptA& name) {
  if (!name) return;
  Check(!name->empty());
  for (char c : *name) Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7f);
}

// One charset and one encoding per input, picked by its length, so that
// each input stays cheap and the corpus still covers every pair.
void Encode(WView text, std::size_t pick) {
  static const char16_t* const kCharsets[] = {u"ISO-2022-JP", u"UTF-8", u"Shift_JIS", u"UTF-7", u"US-ASCII"};
  static const int kTypes[] = {kEncoding7bit, kEncodingBase64, kEncodingQuotedPrintable};
  const char16_t* charset = kCharsets[pick % 5];
  const int type = kTypes[pick / 5 % 3];
  for (bool address : {false, true}) {
    CheckOnlyFolds(EncodeHeaderBytes(text, address, charset, type));
    CheckNoLineBreak(EncodeHeaderOneLine(text, address, charset, type));
  }
  CheckOnlyFolds(SystemCodePage::ToNarrow(EncodeFilenameParam(text, charset)));
  CheckNoLineBreak(QuotedParamText(text));
}

std::string StandardUnfold(std::string text) {
  for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
  return text;
}

bool IsBlankUnit(char16_t c) { return c == u' ' || c == u'\t'; }

// Blanks that end the value after the last encoded word are dropped by the
// reader; nothing else may go.
bool EndsInEncodedWord(std::string_view encoded) {
  while (!encoded.empty() && (IsBlankUnit(encoded.back()) || encoded.back() == '\r' || encoded.back() == '\n')) {
    encoded.remove_suffix(1);
  }
  return encoded.ends_with("?=");
}

// got is want with blanks added (an encoded word needs one beside plain
// text, a fold between two pieces brings one); trailing blanks of want may
// be missing only when the value ends in an encoded word.
bool BlanksOnlyAdded(WView got, WView want, std::string_view encoded) {
  std::size_t j = 0;
  for (char16_t c : got) {
    if (j < want.size() && c == want[j]) {
      ++j;
    } else if (!IsBlankUnit(c)) {
      return false;
    }
  }
  if (j == want.size()) return true;
  if (!EndsInEncodedWord(encoded)) return false;
  for (; j < want.size(); ++j) {
    if (!IsBlankUnit(want[j])) return false;
  }
  return true;
}

// Every reader gets the characters back in UTF-8 words, blanks included. What
// no header carries (line breaks, NUL, ESC, lone surrogates) is left out
// first, and a text that reads as encoded words itself is not tried.
void CheckRoundTrip(WView text, std::size_t pick) {
  WStr carried;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (IsHighSurrogate(c) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      carried += text.substr(i++, 2);
    } else if (!IsHighSurrogate(c) && !IsLowSurrogate(c) && c != u'\r' && c != u'\n' && c != 0 && c != 0x1b) {
      carried.push_back(c);
    }
  }
  if (carried.find(u"=?") != WStr::npos) return;
  const int type = pick % 2 ? kEncodingQuotedPrintable : kEncodingBase64;
  // A field reader skips the blanks after the colon, of any value.
  const WView afterColon = WView(carried).substr(std::min(carried.find_first_not_of(u" \t"), carried.size()));
  for (bool address : {false, true}) {
    const std::string folded = EncodeHeaderBytes(carried, address, u"UTF-8", type);
    Require(BlanksOnlyAdded(DecodeHeader(StandardUnfold(folded)), carried, folded), "folded words read back");
    const OptW ours = GetDecodedHeader("Subject: " + folded + "\r\n\r\n", "Subject:", false);
    Require(ours && BlanksOnlyAdded(*ours, afterColon, folded), "our reader reads the folded words back");
    const std::string line = SystemCodePage::ToNarrow(EncodeHeaderOneLine(carried, address, u"UTF-8", type));
    Require(BlanksOnlyAdded(DecodeHeader(line), carried, line), "one-line words read back");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);

  for (const char* name : {"Subject:", "From:", "To:", "Message-Id:"}) {
    (void)GetHeaderValue(header, name);
    (void)GetHeaderValues(header, name);
    (void)GetDecodedHeader(header, name, true);
  }
  if (const OptW subject = GetDecodedHeader(header, "Subject:", false)) {
    Encode(*subject, size);
    CheckRoundTrip(*subject, size);
  }

  if (const OptA type = GetHeaderValue(header, "Content-Type:")) {
    (void)GetParam(*type, "boundary");
    (void)BodyCharsetToWide(header, *type);
    CheckNoControl(CleanFileName(GetDecodedParam(*type, "name")));
  }
  if (const OptA disposition = GetHeaderValue(header, "Content-Disposition:")) {
    CheckNoControl(CleanFileName(GetRfc2231FileName(*disposition)));
    CheckNoControl(CleanFileName(GetDecodedParam(*disposition, "filename")));
  }

  // The whole input as one value too, so that short inputs reach the decoders.
  (void)DecodeHeader(header);
  (void)GetRfc2231FileName(header);
  (void)DecodeParamValue(header);
  return 0;
}

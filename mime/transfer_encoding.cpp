#include <mime/transfer_encoding.h>

#include <array>
#include <cstdint>

#include <text/code_page.h>

namespace derur {
namespace {

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kUpperHex[] = "0123456789ABCDEF";

constexpr std::int8_t kSkip = -1;
constexpr std::int8_t kPad = -2;

// Sextet values; whitespace and every byte outside the alphabet are skipped
// alike, so stray characters in a damaged body cost nothing but themselves.
constexpr std::array<std::int8_t, 256> MakeBase64Values() {
  std::array<std::int8_t, 256> values{};
  for (auto& v : values) v = kSkip;
  for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
  values['='] = kPad;
  return values;
}
constexpr std::array<std::int8_t, 256> kBase64Values = MakeBase64Values();

bool IsBlank(unsigned char c) { return c == ' ' || c == '\t'; }

// Bytes a quoted-printable line may carry as they are. "?" and "_" are kept
// out so that the same output serves inside encoded header words.
bool IsQpLiteral(unsigned char c) { return c >= 0x21 && c <= 0x7E && c != '=' && c != '?' && c != '_'; }

bool IsAsciiAlnum(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

void AppendEscaped(std::string& out, char lead, unsigned char c) {
  out.push_back(lead);
  out.push_back(kUpperHex[c >> 4]);
  out.push_back(kUpperHex[c & 0x0F]);
}

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

char HexPair(char high, char low) { return static_cast<char>((HexDigitValue(high) * 16 + HexDigitValue(low)) & 0xFF); }

}  // namespace

std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  std::size_t left = bytes.size();
  for (; left >= 3; left -= 3, p += 3) {
    const std::uint32_t group = (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
    out.push_back(kBase64Alphabet[group >> 18]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
    out.push_back(kBase64Alphabet[(group >> 6) & 0x3F]);
    out.push_back(kBase64Alphabet[group & 0x3F]);
  }
  if (left > 0) {
    const std::uint32_t group = (std::uint32_t{p[0]} << 16) | (left == 2 ? std::uint32_t{p[1]} << 8 : 0);
    out.push_back(kBase64Alphabet[group >> 18]);
    out.push_back(kBase64Alphabet[(group >> 12) & 0x3F]);
    out.push_back(left == 2 ? kBase64Alphabet[(group >> 6) & 0x3F] : '=');
    out.push_back('=');
  }
  return out;
}

std::string Base64EncodeUntilNul(std::string_view bytes) {
  const std::size_t nul = bytes.find('\0');
  return Base64Encode(nul == std::string_view::npos ? bytes : bytes.substr(0, nul));
}

WStr Base64EncodeText(WView text) {
  const std::string encoded = Base64EncodeUntilNul(SystemCodePage::ToNarrow(text));
  return WStr(encoded.begin(), encoded.end());
}

std::string Base64Decode(std::string_view text) {
  std::string out;
  out.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t group = 0;
  int held = 0;
  for (unsigned char c : text) {
    const std::int8_t value = kBase64Values[c];
    if (value == kPad) break;
    if (value == kSkip) continue;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++held == 4) {
      out.push_back(static_cast<char>(group >> 16));
      out.push_back(static_cast<char>(group >> 8));
      out.push_back(static_cast<char>(group));
      group = 0;
      held = 0;
    }
  }
  if (held == 2) {
    out.push_back(static_cast<char>(group >> 4));
  } else if (held == 3) {
    out.push_back(static_cast<char>(group >> 10));
    out.push_back(static_cast<char>(group >> 2));
  }
  return out;
}

std::string QpEncode(std::string_view bytes, int lineLimit, bool bodyMode) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 4 + 8);
  const bool limited = lineLimit > 0;
  const long breakAt = static_cast<long>(lineLimit) - 1;
  long lineLength = 0;
  // A run of blanks shares one follower, so it is looked up once per run.
  std::size_t blankRunEnd = 0;
  bool blankRunLiteral = false;

  const auto softBreak = [&out, &lineLength] {
    out.append("=\r\n");
    lineLength = 0;
  };

  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      // No soft break may fall between CR and its LF.
      out.push_back('\r');
      ++lineLength;
      continue;
    }
    if (c == '\n') {
      out.push_back('\n');
      lineLength = 0;
      continue;
    }

    bool literal = IsQpLiteral(c);
    if (IsBlank(c) && bodyMode) {
      if (i >= blankRunEnd) {
        blankRunEnd = i;
        while (blankRunEnd < bytes.size() && IsBlank(static_cast<unsigned char>(bytes[blankRunEnd]))) ++blankRunEnd;
        // A blank that ends a line would be stripped in transit. A body is
        // always followed by a line break, so the end of the text ends a
        // line too.
        blankRunLiteral = blankRunEnd < bytes.size() && bytes[blankRunEnd] != '\r' && bytes[blankRunEnd] != '\n';
      }
      literal = blankRunLiteral;
    }

    if (literal) {
      out.push_back(static_cast<char>(c));
      ++lineLength;
    } else {
      if (limited && lineLength + 3 >= breakAt) softBreak();
      AppendEscaped(out, '=', c);
      lineLength += 3;
    }

    if (limited && lineLength >= breakAt) {
      softBreak();
      // The body is already dot-stuffed at its own line starts; a line begun
      // by a soft break needs the same.
      if (bodyMode && i + 1 < bytes.size() && bytes[i + 1] == '.') {
        out.push_back('.');
        lineLength = 1;
      }
    }
  }
  return out;
}

std::string QpDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c != '=') {
      out.push_back(c);
      continue;
    }
    // "=" ending the text is a soft break whose line end was cut off (a
    // part's bytes stop before the CR LF of its boundary line).
    if (i + 1 == n) break;
    const char next = text[i + 1];
    if (next == '\n') {
      i += 1;
    } else if (next == '\r') {
      i += (i + 2 < n && text[i + 2] == '\n') ? 2 : 1;
    } else if (i + 2 < n && IsHexDigit(next) && IsHexDigit(text[i + 2])) {
      out.push_back(HexPair(next, text[i + 2]));
      i += 2;
    } else {
      // Not an escape: the "=" stays as it is, so a broken escape can never
      // turn into a NUL or any other made-up byte.
      out.push_back('=');
    }
  }
  return out;
}

std::string PercentEncode(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 3);
  for (unsigned char c : bytes) {
    if (IsAsciiAlnum(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      AppendEscaped(out, '%', c);
    }
  }
  return out;
}

std::string PercentDecode(std::string_view text, bool plusIsSpace) {
  std::string out;
  out.reserve(text.size());
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '%' && i + 2 < n && IsHexDigit(text[i + 1]) && IsHexDigit(text[i + 2])) {
      out.push_back(HexPair(text[i + 1], text[i + 2]));
      i += 2;
    } else if (c == '%') {
      // Not an escape: the "%" stays, as in "100%", and no made-up byte
      // (a NUL from "%g0") appears.
      out.push_back('%');
    } else {
      out.push_back(c == '+' && plusIsSpace ? ' ' : c);
    }
  }
  return out;
}

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return 0;
}

}  // namespace derur

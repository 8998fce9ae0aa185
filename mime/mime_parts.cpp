#include <mime/mime_parts.h>

#include <array>

#include <mime/charset_guess.h>
#include <mime/header_codec.h>
#include <mime/transfer_encoding.h>
#include <mime/transmission_form.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

// Bytes that stand together at i inside a quoted value: a CP932 double-byte
// character (its trail byte may be 0x5C), an escape of a quote or a
// backslash, else one byte.
std::size_t QuotedUnit(std::string_view text, std::size_t i) {
  if (i + 1 >= text.size()) return 1;
  const unsigned char c = static_cast<unsigned char>(text[i]);
  const char next = text[i + 1];
  if (SystemCodePage::IsLeadByte(c) && SystemCodePage::IsTrailByte(static_cast<unsigned char>(next))) return 2;
  if (c == '\\' && (next == '"' || next == '\\')) return 2;
  return 1;
}

// The next ";"-separated item from pos, leading blanks skipped; a ";" inside
// double quotes does not end it. False when nothing is left.
bool NextParam(std::string_view value, std::size_t& pos, std::string_view& param) {
  while (pos < value.size() && IsSpace(value[pos])) ++pos;
  if (pos >= value.size()) return false;
  const std::size_t start = pos;
  bool quoted = false;
  while (pos < value.size() && (quoted || value[pos] != ';')) {
    if (quoted) {
      const std::size_t unit = QuotedUnit(value, pos);
      if (unit == 1 && value[pos] == '"') quoted = false;
      pos += unit;
      continue;
    }
    if (value[pos] == '"') quoted = true;
    ++pos;
  }
  param = value.substr(start, pos - start);
  if (pos < value.size()) ++pos;  // the ";"
  return true;
}

// The value after "=": a quoted one up to its closing quote with its escapes
// undone, else the rest of the item without trailing blanks.
std::string ParamValue(std::string_view rest) {
  std::size_t i = 0;
  while (i < rest.size() && IsBlank(rest[i])) ++i;
  if (i >= rest.size() || rest[i] != '"') return std::string(TrimTrailingBlanks(rest.substr(i)));
  std::string out;
  for (++i; i < rest.size();) {
    const std::size_t unit = QuotedUnit(rest, i);
    if (unit == 1 && rest[i] == '"') break;
    if (unit == 2 && rest[i] == '\\') {
      out.push_back(rest[i + 1]);
    } else {
      out.append(rest, i, unit);
    }
    i += unit;
  }
  return out;
}

struct Parser {
  std::string_view body;
  std::vector<MimePart>& parts;
  std::vector<std::string> ancestors;  // boundaries of the open levels

  // The parts between begin and limit, in the multipart whose type is contentType.
  void Level(std::string_view contentType, std::size_t begin, std::size_t limit, int depth) {
    const OptA boundaryParam = GetParam(contentType, "boundary");
    if (!boundaryParam || boundaryParam->empty()) return;
    const std::string boundary = *boundaryParam;
    const std::string_view text = body.substr(0, limit);
    ancestors.push_back(boundary);
    std::size_t pos = FindBoundary(text, boundary, begin);
    while (pos < limit && parts.size() < kMaxMimeParts) {
      const std::size_t after = pos + 2 + boundary.size();
      if (text.substr(after).starts_with("--")) break;  // the closing boundary
      const std::size_t lineEnd = text.find("\r\n", after);
      if (lineEnd == std::string_view::npos) break;  // a boundary line with no part after it
      const std::size_t partStart = lineEnd + 2;
      const std::size_t partEnd = FindBoundary(text, boundary, partStart);
      Part(partStart, partEnd, depth);
      pos = partEnd;
    }
    ancestors.pop_back();
  }

  // One part from its header to the next boundary line (or the limit).
  void Part(std::size_t start, std::size_t end, int depth) {
    const std::string_view part = body.substr(start, end - start);
    const std::size_t dataAt = FindMessageBody(part);
    const std::string_view header = dataAt == std::string_view::npos ? part : part.substr(0, dataAt);
    OptA type = GetHeaderValue(header, "Content-Type:");
    if (type && StartsWithNoCase(*type, "multipart")) {
      const OptA nested = GetParam(*type, "boundary");
      if (!nested || nested->empty()) return;  // adds nothing
      bool repeats = false;
      for (const std::string& b : ancestors) repeats = repeats || StrEqualNoCase(b, *nested);
      // A nest too deep, or one that reuses an open boundary, is kept whole.
      if (!repeats && depth + 1 < kMaxMultipartDepth) {
        if (dataAt != std::string_view::npos) Level(*type, start + dataAt, end, depth + 1);
        return;
      }
    }
    MimePart leaf;
    leaf.ContentType = std::move(type);
    leaf.Encoding = GetHeaderValue(header, "Content-Transfer-Encoding:");
    const OptA disposition = GetHeaderValue(header, "Content-Disposition:");
    if (disposition) {
      leaf.FileName = CleanFileName(GetRfc2231FileName(*disposition));
      if (!leaf.FileName) leaf.FileName = CleanFileName(GetDecodedParam(*disposition, "filename"));
    }
    if (!leaf.FileName && leaf.ContentType) leaf.FileName = CleanFileName(GetDecodedParam(*leaf.ContentType, "name"));
    // A part that is all header holds no data (it was cut off).
    leaf.Start = dataAt == std::string_view::npos ? end : start + dataAt;
    if (end < body.size()) leaf.End = end;
    parts.push_back(std::move(leaf));
  }
};

}  // namespace

void ParseMultipart(std::string_view contentType, std::string_view body, std::vector<MimePart>& parts) {
  Parser parser{body, parts, {}};
  parser.Level(contentType, 0, body.size(), 0);
}

std::vector<MimePart> ParseMultipart(std::string_view contentType, std::string_view body) {
  std::vector<MimePart> parts;
  ParseMultipart(contentType, body, parts);
  return parts;
}

std::size_t FindBoundary(std::string_view text, std::string_view boundary, std::size_t from) {
  std::size_t pos = from;
  while (pos < text.size()) {
    const std::string_view line = text.substr(pos);
    if (line.size() >= boundary.size() + 2 && line.starts_with("--") &&
        StrEqualNoCaseN(line.substr(2), boundary, boundary.size()))
      return pos;
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string_view::npos) break;
    pos = lf + 1;
  }
  return text.size();
}

std::string_view PartBytes(std::string_view body, const MimePart& part) {
  const std::size_t start = std::min(part.Start, body.size());
  std::size_t end = part.End ? std::min(*part.End, body.size()) : body.size();
  if (part.End) {
    // The line end in front of the boundary line belongs to the boundary.
    if (end >= start + 2 && body[end - 2] == '\r' && body[end - 1] == '\n') end -= 2;
  }
  if (end < start) end = start;
  return body.substr(start, end - start);
}

std::string DecodePartData(std::string_view body, const MimePart& part) {
  std::string data = RemoveLeadingDots(PartBytes(body, part));
  if (!part.Encoding) return data;
  std::string_view encoding = *part.Encoding;
  while (!encoding.empty() && IsSpace(encoding.front())) encoding.remove_prefix(1);
  encoding = TrimTrailingBlanks(encoding);
  if (StrEqualNoCase(encoding, "base64")) return Base64Decode(data);
  if (StrEqualNoCase(encoding, "quoted-printable")) return QpDecode(data);
  return data;
}

namespace {

// The name=value form only.
OptA PlainParam(std::string_view value, std::string_view name) {
  std::size_t pos = 0;
  std::string_view param;
  // The type in front ("text/plain") has no "=", so it never matches.
  while (NextParam(value, pos, param)) {
    if (!StartsWithNoCase(param, name)) continue;
    std::string_view rest = param.substr(name.size());
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (!rest.starts_with('=')) continue;  // a longer name, or name*0 of the RFC 2231 form
    return ParamValue(rest.substr(1));
  }
  return std::nullopt;
}

}  // namespace

// A sender that writes both forms means one value; the plain one wins.
OptA GetParam(std::string_view value, std::string_view name) {
  if (OptA plain = PlainParam(value, name)) return plain;
  return GetRfc2231Param(value, name);
}

OptA GetDecodedParam(std::string_view value, std::string_view name) {
  if (OptA raw = PlainParam(value, name)) return SystemCodePage::ToNarrow(DecodeHeader(*raw));
  return GetRfc2231Param(value, name);
}

OptA GetRfc2231FileName(std::string_view disposition) { return GetRfc2231Param(disposition, "filename"); }

OptA GetRfc2231Param(std::string_view value, std::string_view name) {
  constexpr std::size_t kSegments = 100;
  struct Segment {
    bool present = false;
    bool extended = false;
    std::string value;
  };
  std::array<Segment, kSegments> segments;
  bool any = false;
  std::size_t pos = 0;
  std::string_view param;
  while (NextParam(value, pos, param)) {
    if (!StartsWithNoCase(param, name) || !param.substr(name.size()).starts_with('*')) continue;
    std::string_view rest = param.substr(name.size() + 1);
    std::size_t index = 0;
    bool extended = false;
    std::size_t i = 0;
    while (i < rest.size() && IsBlank(rest[i])) ++i;
    if (i < rest.size() && rest[i] == '=') {
      extended = true;  // name*=charset'language'text
    } else {
      i = 0;
      if (rest.empty() || !IsDigit(rest[0])) continue;
      while (i < rest.size() && IsDigit(rest[i])) {
        index = index * 10 + static_cast<std::size_t>(rest[i] - '0');
        if (index >= kSegments) break;
        ++i;
      }
      if (index >= kSegments) continue;  // outside 0..99: ignored
      extended = i < rest.size() && rest[i] == '*';
    }
    while (i < rest.size() && (rest[i] == '*' || IsBlank(rest[i]))) ++i;
    if (i >= rest.size() || rest[i] != '=') continue;
    Segment& s = segments[index];
    s.present = true;
    s.extended = extended;
    s.value = ParamValue(rest.substr(i + 1));
    any = true;
  }
  if (!any) return std::nullopt;
  std::string joined;
  const bool decode = segments[0].present && segments[0].extended;
  for (const Segment& s : segments) {
    if (!s.present) continue;
    if (decode && !s.extended && &s != &segments[0]) {
      // A plain segment among percent-encoded ones means its "%" literally.
      for (char c : s.value) {
        if (c == '%') {
          joined += "%25";
        } else {
          joined += c;
        }
      }
    } else {
      joined += s.value;
    }
  }
  if (decode) return DecodeParamValue(joined);
  return joined;
}

OptA CleanFileName(OptA name) {
  if (!name) return name;
  const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7f; };
  std::string clean;
  clean.reserve(name->size());
  const std::string& raw = *name;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(raw[i]);
    if (control(c)) continue;
    if (SystemCodePage::IsLeadByte(c) && i + 1 < raw.size()) {
      // A lead byte in front of a control is no character: it would join
      // the byte after the control into a different one.
      if (!control(static_cast<unsigned char>(raw[i + 1]))) clean.append(raw, i, 2);
      ++i;
      continue;
    }
    clean.push_back(static_cast<char>(c));
  }
  if (clean.empty()) return std::nullopt;
  return clean;
}

WStr BodyCharsetToWide(std::string_view bytes, std::string_view contentType) {
  const OptA charset = GetParam(contentType, "charset");
  return DecodeBodyBytes(bytes, charset ? SystemCodePage::ToWide(*charset) : WStr());
}

}  // namespace derur

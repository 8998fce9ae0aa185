// Taking a received body apart: the leaf parts of a multipart body, the
// parameters of Content-Type and Content-Disposition values, and a body's
// bytes as wide text by its charset.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <text/strings.h>

namespace derur {

// One leaf part. Start and End are offsets into the body that was parsed, so
// they stay valid while that body is unchanged.
struct MimePart {
  OptA ContentType;  // the part's Content-Type value, unfolded
  OptA FileName;     // the attachment's name, in the system code page
  OptA Encoding;     // the part's Content-Transfer-Encoding value
  std::size_t Start = 0;            // first byte of the part's data
  std::optional<std::size_t> End;   // the next boundary line; none: to the end of the body
};

// Hostile bodies must not cost more than this.
constexpr int kMaxMultipartDepth = 16;
constexpr std::size_t kMaxMimeParts = 1000;

// Appends the leaf parts of a multipart body in order, nested multiparts
// opened. A malformed body gives fewer parts, never an error.
void ParseMultipart(std::string_view contentType, std::string_view body, std::vector<MimePart>& parts);
std::vector<MimePart> ParseMultipart(std::string_view contentType, std::string_view body);

// Offset of the first line at or after from (itself a line start) that
// begins with "--" and the boundary, ASCII case folded; text.size() when none.
std::size_t FindBoundary(std::string_view text, std::string_view boundary, std::size_t from = 0);

// A part's data: from Start up to the line end in front of End, or to the
// end of the body. Never negative in length.
std::string_view PartBytes(std::string_view body, const MimePart& part);

// The part's data as it was sent: out of transmission form first, then out
// of its transfer encoding ("base64" or "quoted-printable", any case), for
// display and for saving. No dot is removed after decoding.
std::string DecodePartData(std::string_view body, const MimePart& part);

// The value of the parameter called name (not the first item, the type);
// the value of a quoted parameter without its quotes. Without a name=value
// form, the RFC 2231 form (GetRfc2231Param) is read.
OptA GetParam(std::string_view value, std::string_view name);
// GetParam, with RFC 2047 words of the plain form decoded, in the system code page.
OptA GetDecodedParam(std::string_view value, std::string_view name);
// The RFC 2231 form name*0*=..., name*1=..., or name*=..., joined and
// decoded into the system code page; null without one.
OptA GetRfc2231Param(std::string_view value, std::string_view name);
OptA GetRfc2231FileName(std::string_view disposition);
// A name fit to be a part's FileName: control characters and DEL dropped,
// so no later path is cut at a NUL or shows another name. Empty: none.
OptA CleanFileName(OptA name);

// The bytes by the charset parameter of the content type; without one, or
// when that charset is not known, as ISO-2022-JP over the system code page
// (so ASCII and raw Shift_JIS come through as well). Under a 7-bit label,
// 8-bit bytes are read in the charset GuessCharset finds.
WStr BodyCharsetToWide(std::string_view bytes, std::string_view contentType);

}  // namespace derur

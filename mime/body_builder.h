// Outgoing bodies: the text part with its Content-Type and transfer
// encoding, the multipart/mixed body that carries attachments, and the
// table of MIME types by file extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <platform/clock.h>
#include <platform/file_system.h>
#include <text/strings.h>

namespace derur {

// The text part's two header values, as they are written to the wire.
struct TextPartHeader {
  std::string contentType;   // text/plain; charset="..."
  std::string encodingName;  // 7bit, 8bit, base64 or quoted-printable
};

struct EncodedText {
  TextPartHeader header;
  std::string body;  // ready to send: transmission form, CR LF line ends
};

// encodingType: 0 7bit, 1 8bit, 2 base64, 3 quoted-printable; anything else
// is named "7bit".
TextPartHeader TextPartHeaders(WView charset, int encodingType);

// A body held in transmission form (the item's Body, in its own charset)
// transfer-encoded for sending. Bare CR and LF become CR LF; base64 carries
// the text without its dot-stuffing, the other forms stay dot-stuffed.
std::string TransferEncodeBody(std::string_view body, int encodingType);

// The wide text of a body held in transmission form, converted to charset
// and transfer-encoded. Text with no non-ASCII character goes as US-ASCII,
// 7bit. Null after writing "ﾒﾓﾘ確保に失敗しました" to error.
std::optional<EncodedText> EncodeBody(WView text, WView charset, int encodingType, WStr& error);

// The settings that shape the attachment parts.
struct AttachmentSettings {
  int encodeType = 0;            // EncodeType: 1 adds a name parameter of encoded words
  WStr headCharset = u"ISO-2022-JP";  // HeadCharset
  int headEncoding = 2;          // HeadEncoding
};

enum class MultipartStatus { NoAttachments = 0, Built = 1, OutOfMemory = -1, FileMissing = -2 };

struct Multipart {
  MultipartStatus status = MultipartStatus::NoAttachments;
  std::string contentType;  // multipart/mixed;\r\n boundary="..."
  std::string message;      // the whole body, closing delimiter included
};

// attachments: paths separated by "|". textType, textEncoding and textBody
// are the text part as EncodeBody or TransferEncodeBody made it. The
// boundary is an HMAC-MD5 of the list keyed by the local time of clock.
Multipart BuildMultipart(WView attachments, std::string_view textType, std::string_view textEncoding,
                         std::string_view textBody, const AttachmentSettings& settings, const Clock& clock,
                         FileSystem& files);

// The type for a file name by its extension; "application/octet-stream"
// when the table has none (and for ".txt").
WStr MimeTypeOf(WView fileName);
// The first extension of the type, with its dot; null when the table has none.
OptW ExtensionOf(WView type);

}  // namespace derur

#include <mime/body_builder.h>

#include <cstdio>
#include <new>
#include <vector>

#include <mime/charset_registry.h>
#include <mime/header_codec.h>
#include <mime/md5.h>
#include <mime/transfer_encoding.h>
#include <mime/transmission_form.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {
namespace {

constexpr char16_t kOutOfMemoryText[] = u"ﾒﾓﾘ確保に失敗しました";
constexpr std::size_t kBase64LineLength = 76;
constexpr int kQpLineLimit = 76;
constexpr char kBoundaryPrefix[] = "-----_MULTIPART_";

struct MimeTypeRow {
  const char16_t* type;
  const char16_t* extension;
};

// Searched in this order: the first row of a type gives its extension.
constexpr MimeTypeRow kMimeTypes[] = {
    {u"application/mac-binhex40", u".hqx"},
    {u"application/postscript", u".eps"},
    {u"application/postscript", u".ps"},
    {u"application/postscript", u".ai"},
    {u"application/rtf", u".rtf"},
    {u"application/x-stuffit", u".sit"},
    {u"application/x-uuencode", u".uue"},
    {u"application/x-uuencode", u".uu"},
    {u"application/x-zip-compressed", u".zip"},
    {u"audio/basic", u".au"},
    {u"audio/basic", u".snd"},
    {u"audio/x-aiff", u".aiff"},
    {u"audio/x-aiff", u".aif"},
    {u"audio/x-pn-realaudio", u".ra"},
    {u"audio/x-pn-realaudio", u".ram"},
    {u"audio/x-wav", u".wav"},
    {u"image/gif", u".gif"},
    {u"image/jpeg", u".jpg"},
    {u"image/jpeg", u".jpeg"},
    {u"image/png", u".png"},
    {u"image/tiff", u".tiff"},
    {u"image/tiff", u".tif"},
    {u"message/rfc822", u".eml"},
    {u"text/html", u".html"},
    {u"text/html", u".htm"},
    {u"text/plain", u".txt"},
    {u"text/x-vcard", u".vcf"},
    {u"video/mpeg", u".mpg"},
    {u"video/mpeg", u".mpeg"},
    {u"video/quicktime", u".qt"},
    {u"video/quicktime", u".mov"},
    {u"video/x-msvideo", u".avi"},
};
constexpr char16_t kDefaultMimeType[] = u"application/octet-stream";

const char* EncodingName(int type) {
  switch (type) {
    case 1: return "8bit";
    case 2: return "base64";
    case 3: return "quoted-printable";
    default: return "7bit";
  }
}

// CR, LF and CR LF all become CR LF; nothing else changes.
template <typename String>
String WithCrLf(std::basic_string_view<typename String::value_type> text) {
  using Char = typename String::value_type;
  String out;
  out.reserve(text.size() + text.size() / 32);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const Char c = text[i];
    if (c == Char('\r') || c == Char('\n')) {
      out += Char('\r');
      out += Char('\n');
      if (c == Char('\r') && i + 1 < text.size() && text[i + 1] == Char('\n')) ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Lines of 76 characters joined by CR LF, none after the last.
void AppendBase64Lines(std::string& out, std::string_view bytes) {
  const std::string encoded = Base64Encode(bytes);
  const std::string_view text = encoded;
  out.reserve(out.size() + text.size() + text.size() / kBase64LineLength * 2 + 2);
  for (std::size_t i = 0; i < text.size(); i += kBase64LineLength) {
    if (i > 0) out += "\r\n";
    out += text.substr(i, kBase64LineLength);
  }
}

// Lists saved on the original device separate folders with "\".
WView FileNameOfPath(WView path) {
  const std::size_t slash = path.find_last_of(u"\\/");
  return slash == WView::npos ? path : path.substr(slash + 1);
}

std::string BoundaryFromDigest(const Md5Digest& digest) {
  static const char digits[] = "0123456789ABCDEF";
  std::string boundary = kBoundaryPrefix;
  for (unsigned char byte : digest) {
    boundary += digits[byte >> 4];
    boundary += digits[byte & 15];
  }
  boundary += '_';
  return boundary;
}

// A text that already holds the boundary (a forwarded source of one of our
// own messages) would end its part early, so the key is varied until the
// boundary is new; the text can hold only finitely many of them.
std::string MakeBoundary(std::string_view list, const LocalTime& now, std::string_view text) {
  char timeText[48];
  std::snprintf(timeText, sizeof timeText, "%04d%02d%02d%02d%02d%02d", now.year, now.month, now.day, now.hour,
                now.minute, now.second);
  std::string key = timeText;
  for (int round = 1;; ++round) {
    std::string boundary = BoundaryFromDigest(HmacMd5(list, key));
    if (text.find(boundary) == std::string_view::npos) return boundary;
    key = std::string(timeText) + "." + std::to_string(round);
  }
}

std::vector<WStr> AttachmentPaths(WView list) {
  std::vector<WStr> paths;
  for (std::size_t pos = 0; pos < list.size();) {
    WStr path;
    pos = CopyUntil(list, pos, u'|', &path);
    // "a||b" has no file between its bars; a stray bar is not a missing file.
    if (!path.empty()) paths.push_back(std::move(path));
  }
  return paths;
}

// One attachment part, or false when the file cannot be read.
bool AppendAttachmentPart(std::string& message, const std::string& boundary, WView path,
                          const AttachmentSettings& settings, FileSystem& files) {
  const std::string diskPath = WideToUtf8(path);
  if (files.fileSize(diskPath) < 0) return false;
  const ReadResult contents = files.readAll(diskPath);
  if (contents.status != ReadStatus::Ok) return false;

  const WView fileName = FileNameOfPath(path);
  const std::string type = SystemCodePage::ToNarrow(MimeTypeOf(fileName));
  message += "--" + boundary + "\r\n";
  message += "Content-Type: " + type;
  if (settings.encodeType == 1) {
    const WStr name = EncodeHeaderOneLine(fileName, false, settings.headCharset, settings.headEncoding);
    message += ";\r\n name=\"" + SystemCodePage::ToNarrow(QuotedParamText(name)) + "\"\r\n";
    message += "Content-Disposition: attachment;" +
               SystemCodePage::ToNarrow(EncodeFilenameParam(name, settings.headCharset)) + "\r\n";
  } else {
    message += "\r\n";
    message += "Content-Disposition: attachment;" +
               SystemCodePage::ToNarrow(EncodeFilenameParam(fileName, settings.headCharset)) + "\r\n";
  }
  message += "Content-Transfer-Encoding: base64\r\n\r\n";
  AppendBase64Lines(message, contents.data);
  message += "\r\n\r\n";
  return true;
}

}  // namespace

TextPartHeader TextPartHeaders(WView charset, int encodingType) {
  // The charset comes from the settings file: a line break or quote in it
  // must not end the header or the parameter.
  TextPartHeader header;
  header.contentType = "text/plain; charset=\"" + SystemCodePage::ToNarrow(QuotedParamText(charset)) + "\"";
  header.encodingName = EncodingName(encodingType);
  return header;
}

std::string TransferEncodeBody(std::string_view body, int encodingType) {
  const std::string text = RemoveLeadingDots(WithCrLf<std::string>(body));
  if (encodingType == 2) {
    std::string out;
    AppendBase64Lines(out, text);
    return out;
  }
  std::string wire = ToTransmissionForm(text);
  if (encodingType == 3) return QpEncode(wire, kQpLineLimit, true);
  return wire;
}

std::optional<EncodedText> EncodeBody(WView text, WView charset, int encodingType, WStr& error) {
  try {
    bool nonAscii = false;
    for (char16_t c : text) {
      if (IsNonAscii(c)) {
        nonAscii = true;
        break;
      }
    }
    EncodedText out;
    if (!nonAscii) {
      out.header = TextPartHeaders(u"US-ASCII", 0);
      out.body = TransferEncodeBody(SystemCodePage::ToNarrow(text), 0);
      return out;
    }
    // Converting after the line ends are CR LF keeps a stateful charset's
    // shifts off the line breaks.
    const WStr lines = WithCrLf<WStr>(text);
    OptA bytes = WideToCharset(lines, charset);
    WView label = charset;
    if (!bytes) {
      // The fallback bytes are CP932; the label says so instead of naming a
      // charset ("US-ASCII", an unknown name) they are not in.
      bytes = SystemCodePage::ToNarrow(lines);
      label = u"Shift_JIS";
    }
    out.header = TextPartHeaders(label, encodingType);
    out.body = TransferEncodeBody(*bytes, encodingType);
    return out;
  } catch (const std::bad_alloc&) {
    error = kOutOfMemoryText;
    return std::nullopt;
  }
}

Multipart BuildMultipart(WView attachments, std::string_view textType, std::string_view textEncoding,
                         std::string_view textBody, const AttachmentSettings& settings, const Clock& clock,
                         FileSystem& files) {
  Multipart result;
  try {
    const std::vector<WStr> paths = AttachmentPaths(attachments);
    if (paths.empty()) return result;

    const std::string text = ToTransmissionForm(RemoveLeadingDots(WithCrLf<std::string>(textBody)));
    const std::string boundary = MakeBoundary(SystemCodePage::ToNarrow(attachments), clock.localTime(), text);
    std::string& message = result.message;
    message.reserve(text.size() + 512);
    message += "--" + boundary + "\r\n";
    message += "Content-Type: ";
    message += textType;
    message += "\r\nContent-Transfer-Encoding: ";
    message += textEncoding;
    message += "\r\n\r\n";
    message += text;
    message += "\r\n\r\n";
    for (const WStr& path : paths) {
      if (!AppendAttachmentPart(message, boundary, path, settings, files)) {
        result = Multipart{};
        result.status = MultipartStatus::FileMissing;
        return result;
      }
    }
    message += "--" + boundary + "--\r\n";
    result.contentType = "multipart/mixed;\r\n boundary=\"" + boundary + "\"";
    result.status = MultipartStatus::Built;
    return result;
  } catch (const std::bad_alloc&) {
    result = Multipart{};
    result.status = MultipartStatus::OutOfMemory;
    return result;
  }
}

WStr MimeTypeOf(WView fileName) {
  const std::size_t dot = fileName.rfind(u'.');
  const WView extension = dot == WView::npos ? fileName : fileName.substr(dot);
  // Plain text goes as bytes: its charset is unknown here.
  if (StrEqualNoCase(extension, u".txt")) return kDefaultMimeType;
  for (const MimeTypeRow& row : kMimeTypes) {
    if (StrEqualNoCase(extension, row.extension)) return row.type;
  }
  return kDefaultMimeType;
}

OptW ExtensionOf(WView type) {
  for (const MimeTypeRow& row : kMimeTypes) {
    if (StrEqualNoCase(type, row.type)) return WStr(row.extension);
  }
  return std::nullopt;
}

}  // namespace derur

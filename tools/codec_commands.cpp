// convert and decode-header: the program's own converters on stdin and arguments.
#include <iostream>
#include <iterator>
#include <string>

#include <mime/charset_registry.h>
#include <mime/header_codec.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>
#include <tools/commands.h>

namespace derur {
namespace {

// This name bypasses the charset converters: the wide form enters and leaves the program as UTF-8.
constexpr std::string_view kWideForm = "UTF-16";

// Reads through the stream buffer, so blanks and line breaks are kept as they are.
std::string ReadAll(std::istream& in) {
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// CmdConvert asks this before it reads any input. Without it a mistyped name would silently be
// taken as the system code page by the two functions below.
bool KnownCharset(const std::string& name) {
  return StrEqualNoCase(name, kWideForm) || CharsetRegistry::Instance().find(SystemCodePage::ToWide(name));
}

// Bytes that CharsetToWide gives no result for are read in the system code page instead, so the
// caller always gets text.
WStr ToWideFrom(const std::string& bytes, const std::string& charset) {
  if (StrEqualNoCase(charset, kWideForm)) return Utf8ToWide(bytes);
  OptW wide = CharsetToWide(bytes, SystemCodePage::ToWide(charset));
  return wide ? std::move(*wide) : SystemCodePage::ToWide(bytes);
}

std::string FromWideTo(WView wide, const std::string& charset) {
  if (StrEqualNoCase(charset, kWideForm)) return WideToUtf8(wide);
  OptA bytes = WideToCharset(wide, SystemCodePage::ToWide(charset));
  return bytes ? std::move(*bytes) : SystemCodePage::ToNarrow(wide);
}

}  // namespace

int CmdConvert(const ToolContext& ctx) {
  std::string from, to;
  for (std::size_t i = 0; i < ctx.args.size(); ++i) {
    const std::string& a = ctx.args[i];
    // The options may come in either order, and a repeated one overrides the earlier value. An
    // option without a value after it ends in the usage message.
    std::string* slot = a == "--from" ? &from : a == "--to" ? &to : nullptr;
    if (!slot || i + 1 >= ctx.args.size()) return Fail("usage: convert --from CHARSET --to CHARSET");
    *slot = ctx.args[++i];
  }
  if (from.empty() || to.empty()) return Fail("usage: convert --from CHARSET --to CHARSET");
  for (const std::string* name : {&from, &to}) {
    if (!KnownCharset(*name)) return Fail("unknown character set: " + *name);
  }
  // Has to come before the first input or output on the standard streams to take effect reliably.
  std::ios::sync_with_stdio(false);
  // UTF-16 is the middle form, so any known pair of names works without a converter of its own.
  const std::string out = FromWideTo(ToWideFrom(ReadAll(std::cin), from), to);
  std::cout.write(out.data(), static_cast<std::streamsize>(out.size()));
  // Flushed before the stream is tested, so that a failed write reaches the exit status.
  std::cout.flush();
  return std::cout ? 0 : Fail("cannot write the output");
}

int CmdDecodeHeader(const ToolContext& ctx) {
  if (ctx.args.size() > 1) return Fail("usage: decode-header TEXT (or - to read it from stdin)");
  std::string value;
  // No argument at all means stdin too, just as "-" does.
  if (ctx.args.empty() || ctx.args[0] == "-") {
    // A folded value is unfolded as a received header is.
    value = CopyHeaderValue(ReadAll(std::cin), 0, 0);
  } else {
    value = ctx.args[0];
  }
  std::cout << WideToUtf8(DecodeHeader(value)) << '\n';
  return std::cout ? 0 : Fail("cannot write the output");
}

}  // namespace derur

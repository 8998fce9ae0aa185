/*
 * Two passes build the arguments: SplitArguments cuts the template at unquoted blanks and drops
 * the quote characters, then Expand fills in each piece. The path enters only after the split, so
 * blanks or quotes in it cannot cut an argument. The quoted flag goes along to the final filter,
 * which uses it to keep an empty argument.
 */
#include <message/command_template.h>

#include <text/utf8.h>

namespace derur {
namespace {

struct RawArgument {
  WStr text;
  bool quoted = false;  // written with quotes: kept even when it comes out empty
};

bool IsBlankOrBreak(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; }

std::vector<RawArgument> SplitArguments(WView templ) {
  std::vector<RawArgument> args;
  RawArgument current;
  bool inArgument = false, inQuotes = false;
  for (const char16_t c : templ) {
    if (c == u'"') {
      inQuotes = !inQuotes;
      // A quote may open inside a word: a"b c"d gives the one argument ab cd.
      current.quoted = inArgument = true;
    } else if (IsBlankOrBreak(c) && !inQuotes) {
      if (inArgument) args.push_back(std::move(current));
      current = RawArgument();
      inArgument = false;
    } else {
      current.text += c;
      inArgument = true;
    }
  }
  if (inArgument) args.push_back(std::move(current));
  return args;
}

std::string Expand(WView arg, std::string_view filePath) {
  std::string out;
  WStr literal;
  for (std::size_t i = 0; i < arg.size(); ++i) {
    if (arg[i] != u'%') {
      literal += arg[i];
      continue;
    }
    if (++i >= arg.size()) break;
    if (arg[i] == u'1') {
      // The text so far goes out first to keep the order; the path is already narrow and must
      // bypass the conversion.
      out += WideToUtf8(literal);
      literal.clear();
      out += filePath;
    } else if (arg[i] == u'%') {
      literal += u'%';
    } else if (IsHighSurrogate(arg[i]) && i + 1 < arg.size() && IsLowSurrogate(arg[i + 1])) {
      ++i;  // the whole pair gives nothing
    }
  }
  out += WideToUtf8(literal);
  return out;
}

}  // namespace

std::vector<std::string> ExpandCommandTemplate(WView templ, std::string_view filePath) {
  std::vector<std::string> out;
  for (const RawArgument& raw : SplitArguments(templ)) {
    std::string arg = Expand(raw.text, filePath);
    if (!arg.empty() || raw.quoted) out.push_back(std::move(arg));
  }
  if (out.empty()) out.emplace_back(filePath);
  return out;
}

}  // namespace derur

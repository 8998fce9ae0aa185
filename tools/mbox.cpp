/*
 * Takes an mbox image apart into messages and formats a message as an entry, line by line in both
 * directions. Both sides share one test for quoted "From " lines, so the ">" added on writing is
 * the one removed on reading. Entries written one after another form an image that can be split
 * again.
 */
#include <tools/mbox.h>

namespace derur {
namespace {

// A line of ">"s followed by "From " (zero or more ">").
bool IsQuotedFrom(std::string_view line) {
  // ">>From x" matches, "> From x" does not. A line of nothing but ">" leaves an empty rest, which
  // is no match.
  std::size_t i = 0;
  while (i < line.size() && line[i] == '>') ++i;
  return line.substr(i).starts_with("From ");
}

}  // namespace

std::vector<std::string> SplitMbox(std::string_view image) {
  std::vector<std::string> messages;
  std::string current;
  bool inMessage = false;
  std::size_t pos = 0;
  while (pos < image.size()) {
    std::size_t eol = image.find('\n', pos);
    std::size_t next = eol == std::string_view::npos ? image.size() : eol + 1;
    std::string_view line = image.substr(pos, (eol == std::string_view::npos ? image.size() : eol) - pos);
    // Accepts LF and CR LF line ends alike, and a last line without any.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos = next;
    // An unquoted "From " line always separates, even with no empty line before it.
    if (line.starts_with("From ")) {
      if (inMessage) messages.push_back(std::move(current));
      // A moved-from string has no specified content, so it is cleared before reuse.
      current.clear();
      inMessage = true;
      continue;
    }
    if (!inMessage) continue;  // text before the first separator is not mail
    // ">>From x" becomes ">From x": one level goes, the others belong to the text.
    if (!line.empty() && line[0] == '>' && IsQuotedFrom(line)) line.remove_prefix(1);
    current.append(line);
    current.append("\r\n");
  }
  // No separator follows the last message, so it is stored here.
  if (inMessage) messages.push_back(std::move(current));
  // The empty line in front of each separator belongs to the mbox, not the message.
  for (std::string& m : messages) {
    // Drops one CR LF only: a body that itself ends in empty lines keeps them.
    if (m.size() >= 4 && m.ends_with("\r\n\r\n")) m.resize(m.size() - 2);
  }
  return messages;
}

std::string FormatMboxEntry(std::string_view message, std::string_view sender, std::string_view asctimeDate) {
  std::string out = "From ";
  // The separator line needs a sender, and an empty one gets the customary name.
  out.append(sender.empty() ? "MAILER-DAEMON" : sender);
  out.push_back(' ');
  out.append(asctimeDate);
  out.push_back('\n');
  std::size_t pos = 0;
  while (pos < message.size()) {
    std::size_t eol = message.find('\n', pos);
    std::size_t end = eol == std::string_view::npos ? message.size() : eol;
    std::string_view line = message.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Lines already quoted gain a ">" as well; otherwise reading would strip one that was in the
    // message.
    if (IsQuotedFrom(line)) out.push_back('>');
    out.append(line);
    out.push_back('\n');
    pos = eol == std::string_view::npos ? message.size() : eol + 1;
  }
  out.push_back('\n');
  return out;
}

}  // namespace derur

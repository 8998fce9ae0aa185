// The standard mbox file (mboxrd quoting: "From " lines and their quoted
// forms gain one ">" when written and lose one when read).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace derur {

// The messages of an mbox image, each with CR LF line ends and its "From "
// separator line removed.
std::vector<std::string> SplitMbox(std::string_view image);

// One mbox entry from a message with CR LF line ends: separator line, the
// message with LF line ends and quoted "From " lines, then an empty line.
std::string FormatMboxEntry(std::string_view message, std::string_view sender, std::string_view asctimeDate);

}  // namespace derur

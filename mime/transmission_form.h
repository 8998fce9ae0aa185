// The transmission form of a body: lines that begin with "." carry a second
// "." (so no line is a lone "."), and every line ends in CR LF.
#pragma once

#include <string>
#include <string_view>

#include <text/strings.h>

namespace derur {

// CR, LF and CR LF all become CR LF; a "." at the start of a line is doubled.
std::string ToTransmissionForm(std::string_view text);
// The same; with guardFrom, a line that begins with "from" (any case) also
// gets a ">" in front, as composed text does.
std::string ToTransmissionForm(std::string_view text, bool guardFrom);
WStr ToTransmissionForm(WView text, bool guardFrom);
// Appends text in transmission form, taking a line that already begins
// with ".." as stuffed: applied twice it changes nothing.
void AppendTransmissionFormOnce(std::string& out, std::string_view text);
// Drops one "." at the start of the text and after every LF.
std::string RemoveLeadingDots(std::string_view text);
WStr RemoveLeadingDots(WView text);

}  // namespace derur

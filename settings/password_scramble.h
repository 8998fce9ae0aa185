// The stored form of passwords in "Dudo.ini". It is scrambling, not
// encryption: it keeps passwords from being read at a glance, which is why
// the file is 0600.
#pragma once

#include <text/strings.h>

namespace derur {

enum class ScrambleDirection { Store = 0, Read = 1 };

// Store: "=" + base64 of the CP932 bytes XORed with the MD5 digest of the
// key (the user name; null counts as ""). Read: that form back, or the
// older form (base64 of the inverted bytes). An empty value stays empty.
WStr ScramblePassword(const OptW& key, WView value, ScrambleDirection direction);

}  // namespace derur

// Where the mailbox files live.
#pragma once

#include <string>

#include <text/strings.h>

namespace derur {

// DataFileDir when set (with "/" appended unless it ends in "/" or "\"; a
// relative one under the program directory), else the program directory.
// UTF-8, as file names on disk are.
std::string DataDirectory(const std::string& programDir, const WStr& dataFileDir);

}  // namespace derur

// The start-up command line: an optional "/a:" account option, then a
// mailto URL or an address list to open in a compose window.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <text/strings.h>

namespace derur {

struct CommandLine {
  bool open = false;   // rest is to be opened as a new message
  WStr rest;           // what is left of the text
  int account = -1;    // the account the "/a:" option chose, or -1
};

// findAccount maps a name to a box index (-1 when unknown).
CommandLine ParseCommandLine(WView text, const std::function<int(const WStr&)>& findAccount);

// Joins program arguments with spaces; an argument holding a space is put
// back in double quotes.
WStr JoinArguments(const std::vector<WStr>& args);

}  // namespace derur

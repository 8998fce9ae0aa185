// Cases made by charset_oracle.py (Python's codecs), one Python process per
// test, and the check that runs them through our converters.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <mime/charset_registry.h>
#include <text/strings.h>

namespace derur::testing {

// Two lowercase digits per byte, so "a\xFF" gives "61ff". The loop reads unsigned char because a
// negative char would widen to int and print as "ffffffff". An empty string becomes "-", which
// keeps its place as a field in whitespace-separated lines.
inline std::string HexBytes(std::string_view bytes) {
  if (bytes.empty()) return "-";
  std::string out;
  char buf[4];
  for (unsigned char c : bytes) {
    std::snprintf(buf, sizeof buf, "%02x", c);
    out += buf;
  }
  return out;
}

// Four digits per UTF-16 unit, so a surrogate pair takes eight: U+1F600 gives "d83dde00".
inline std::string HexText(WView text) {
  if (text.empty()) return "-";
  std::string out;
  char buf[8];
  for (char16_t u : text) {
    std::snprintf(buf, sizeof buf, "%04x", static_cast<unsigned>(u));
    out += buf;
  }
  return out;
}

// Inverse of HexBytes. A leftover odd digit at the end is ignored, and std::stoul throws when a
// pair does not start with a hex digit.
inline std::string BytesOfHex(const std::string& hex) {
  std::string out;
  if (hex == "-") return out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
    out += static_cast<char>(std::stoul(hex.substr(i, 2), nullptr, 16));
  return out;
}

inline WStr TextOfHex(const std::string& hex) {
  WStr out;
  if (hex == "-") return out;
  for (std::size_t i = 0; i + 3 < hex.size(); i += 4)
    out += static_cast<char16_t>(std::stoul(hex.substr(i, 4), nullptr, 16));
  return out;
}

// One line of oracle output. For tag R only the text and charset are compared; the bytes go
// unused.
struct OracleCase {
  char tag;  // B both ways, D decode, E encode, R our round trip
  WStr charset;
  std::string bytes;
  WStr text;
  // Counted from 1 in the oracle's output, to find the case again from a failure message.
  int line;
};

// An empty error means success. After a nonzero exit both members may be filled, so callers look
// at error first.
struct OracleOutput {
  std::vector<std::string> lines;
  std::string error;
};

// Runs the oracle script with the arguments; its output lines.
inline OracleOutput RunOracle(const std::string& args) {
  OracleOutput out;
#ifndef DERUR_PYTHON3
  out.error = "python3 was not found when the build was configured";
  (void)args;
#else
  // The quotes keep paths with spaces whole in the shell. The arguments are appended as they are,
  // so a caller passing a path must quote it itself.
  const std::string command =
      std::string("\"") + DERUR_PYTHON3 + "\" \"" + DERUR_MIME_TEST_DIR + "/charset_oracle.py\" " + args;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) {
    out.error = "cannot run " + command;
    return out;
  }
  std::string all;
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) all.append(buf, n);
  // Reading to the end comes first, so the child is never left blocked on a full pipe; pclose then
  // waits for it and gives its exit status.
  if (pclose(pipe) != 0) out.error = "failed: " + command;
  std::istringstream lines(all);
  for (std::string line; std::getline(lines, line);) out.lines.push_back(line);
#endif
  return out;
}

// Splits each line into tag, charset and two hex fields. The input comes first: text then bytes
// for E and R, bytes then text for the others.
inline std::vector<OracleCase> ParseCases(const std::vector<std::string>& lines) {
  std::vector<OracleCase> cases;
  int number = 0;
  for (const std::string& line : lines) {
    ++number;
    std::istringstream fields(line);
    std::string tag, charset, a, b;
    fields >> tag >> charset >> a >> b;
    OracleCase c{tag[0], WStr(charset.begin(), charset.end()), {}, {}, number};
    if (c.tag == 'E' || c.tag == 'R') {
      c.text = TextOfHex(a);
      c.bytes = BytesOfHex(b);
    } else {
      c.bytes = BytesOfHex(a);
      c.text = TextOfHex(b);
    }
    cases.push_back(std::move(c));
  }
  return cases;
}

// Runs every case through CharsetToWide / WideToCharset; reports the first
// few failures in full and the count of all.
inline void CheckCases(const std::vector<OracleCase>& cases, std::size_t expected) {
  // Stops here on a mismatch, so a shortened run cannot pass by having fewer cases to check.
  ASSERT_EQ(cases.size(), expected) << "the oracle made a different number of cases";
  int failures = 0;
  auto fail = [&failures](const OracleCase& c, const std::string& what) {
    if (++failures <= 10) ADD_FAILURE() << "case " << c.line << " (" << c.tag << "): " << what;
  };
  for (const OracleCase& c : cases) {
    if (c.tag == 'B' || c.tag == 'D') {
      OptW wide = CharsetToWide(c.bytes, c.charset);
      if (!wide) fail(c, "decoding gave null");
      else if (*wide != c.text) fail(c, HexBytes(c.bytes) + " decodes to " + HexText(*wide) + ", Python " + HexText(c.text));
    }
    if (c.tag == 'B' || c.tag == 'E') {
      OptA narrow = WideToCharset(c.text, c.charset);
      if (!narrow) fail(c, "encoding gave null");
      else if (*narrow != c.bytes) fail(c, HexText(c.text) + " encodes to " + HexBytes(*narrow) + ", Python " + HexBytes(c.bytes));
    }
    if (c.tag == 'R') {
      // Only the returned text counts here, since an encoder may have several valid byte forms for
      // it.
      OptA narrow = WideToCharset(c.text, c.charset);
      OptW back = narrow ? CharsetToWide(*narrow, c.charset) : std::nullopt;
      if (!back || *back != c.text) fail(c, HexText(c.text) + " does not come back from " + HexBytes(narrow.value_or("")));
    }
  }
  EXPECT_EQ(failures, 0);
}

// Generates the cases of one mode and checks them.
inline void CheckOracleMode(const std::string& mode, std::size_t expected) {
  OracleOutput out = RunOracle(mode);
  // Without a configured Python the test is skipped; with one, a failed run is a failure. Both
  // macros return, so no cases are checked after an error.
  if (!out.error.empty()) {
#ifndef DERUR_PYTHON3
    GTEST_SKIP() << out.error;
#else
    FAIL() << out.error;
#endif
  }
  CheckCases(ParseCases(out.lines), expected);
}

}  // namespace derur::testing

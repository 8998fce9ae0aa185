// Date texts through the reader, the display formats and the sort key.
// Input: lines "date text", then optionally "time zone setting",
// "date picture", "time picture" and "parse pattern"; a missing line keeps
// the default.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <mime/date_format.h>
#include <platform/sim/sim_clock.h>
#include <text/code_page.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

std::vector<std::string_view> SplitLines(std::string_view input, std::size_t most) {
  std::vector<std::string_view> lines;
  while (lines.size() + 1 < most) {
    std::size_t end = input.find('\n');
    if (end == std::string_view::npos) break;
    lines.push_back(input.substr(0, end));
    input.remove_prefix(end + 1);
  }
  lines.push_back(input);
  return lines;
}

bool IsDigits(std::string_view s) {
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace derur;
  const std::vector<std::string_view> lines =
      SplitLines(std::string_view(reinterpret_cast<const char*>(data), size), 5);
  const std::string_view text = lines[0];

  SimClock clock;
  DateSettings settings;
  if (lines.size() > 1) settings.TimeZone = SystemCodePage::ToWide(lines[1]);
  const bool defaultPictures = lines.size() <= 2;
  if (lines.size() > 2) settings.DateFormat = SystemCodePage::ToWide(lines[2]);
  if (lines.size() > 3) settings.TimeFormat = SystemCodePage::ToWide(lines[3]);
  DateCodec codec(clock, settings);
  codec.RefreshLocalZoneOffset();

  std::string shown;
  const int shownResult = codec.FormatDateForDisplay(text, shown);
  Require(shownResult == 0 || shownResult == -1, "display result");
  // The item's date field is a 256-byte buffer.
  Require(shown.size() <= 255, "display text fits the field");

  std::string key;
  const int keyResult = codec.DateSortKey(shown, key);
  Require(key.size() <= 255, "sort key fits the field");
  if (shownResult == 0 && defaultPictures) {
    // What the default pictures show always reads back.
    Require(keyResult == 0, "sort key of a shown date");
  }
  // Years run to 30827, so the key may have a fifth year digit.
  if (keyResult == 0) Require((key.size() == 12 || key.size() == 13) && IsDigits(key), "sort key is yyyyMMddHHmm");

  if (lines.size() > 4) {
    SystemTime parsed;
    codec.ParseDatePattern(lines[4], text, parsed);
  }
  Require(codec.FormatRfc822Date().size() < 96, "Date line");
  return 0;
}

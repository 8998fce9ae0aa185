// Mail dates: Date header texts read in their common shapes and shown in the
// user's zone and formats, a sort key made back from the shown text, and the
// Date line of outgoing mail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <platform/clock.h>
#include <text/strings.h>

namespace derur {

// The settings the dates follow; DateCodec reads them at every call.
struct DateSettings {
  WStr TimeZone;  // signed hhmm such as "+0900" or "900"; empty: the clock's zone
  WStr DateFormat = u"yyyy/MM/dd";
  WStr TimeFormat = u"HH:mm";
};

struct SystemTime {
  int Year = 0, Month = 0, DayOfWeek = 0, Day = 0;
  int Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

class DateCodec {
 public:
  // Both are kept by reference and must outlive the codec.
  DateCodec(const Clock& clock, const DateSettings& settings);

  // Pattern letters: y year, M month number, m month name, d day, h or H hour,
  // n minute, s second, t zone token, w weekday name (skipped), " " any
  // spaces, "*" anything up to the next pattern character; others literal.
  // The sort key also uses "\x02" (month name, short or full), "\x01" (an
  // AM or PM marker that moves the hour) and "\x03" (the next character is
  // literal). 0 on a match, then shifted to local time; -1 on a mismatch.
  int ParseDatePattern(std::string_view pattern, std::string_view text, SystemTime& out);
  // Shifts time from the zone of the token to local time; a token that is no
  // known zone, or a date that cannot be represented, leaves it unchanged.
  // nullptr only refreshes the cached local offset.
  void ConvertToLocal(SystemTime* time, std::string_view zone);
  // The new-mail check calls this at its start.
  void RefreshLocalZoneOffset();
  // A Date header text in the display formats, as CP932 bytes. -1 with a copy
  // of the text (at most 255 bytes) when it cannot be read or shown.
  int FormatDateForDisplay(std::string_view text, std::string& out);
  // "yyyyMMddHHmm" read back from a display text; -1 with a copy of the text.
  int DateSortKey(std::string_view text, std::string& out);
  // The current time as "Sun, 5 Jan 2004 12:34:56 +0900".
  std::string FormatRfc822Date();

  // The cached local offset in minutes; -1 before it is first computed.
  std::int64_t CachedLocalZoneOffset() const { return LocalZoneOffset; }

 private:
  // ConvertToLocal; false when the shifted date cannot be represented.
  bool ShiftToLocal(SystemTime* time, std::string_view zone);

  const Clock& clock_;
  const DateSettings& settings_;
  std::int64_t LocalZoneOffset = -1;
  // The sort key's parse pattern and the pictures it was made from.
  WStr sortPatternDate_, sortPatternTime_;
  std::string sortPattern_;
};

}  // namespace derur

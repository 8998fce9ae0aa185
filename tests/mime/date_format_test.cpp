#include <mime/date_format.h>

#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <platform/clock.h>
#include <platform/sim/sim_clock.h>
#include <text/code_page.h>

#include "python_oracle.h"

namespace derur {
namespace {

using testing::RunPythonOracle;
using testing::SplitLines;

// Indexed from zero, so callers pass month - 1, while a weekday of 0 means Sunday and indexes
// kDays directly.
const char* const kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
const char* const kDays[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// The member order matters: clock and settings must exist before codec, which is constructed from
// them. Tests edit settings afterwards and expect the codec to notice, so it must go on reading
// this same object.
class DateCodecTest : public ::testing::Test {
 protected:
  // Runs after codec is constructed. That is early enough, because the offset is not worked out
  // until the first conversion.
  DateCodecTest() { settings.TimeZone = u"+0900"; }

  // Returns the output even when -1 is expected, since a refused date still yields text: the input
  // itself, cut if it is too long.
  std::string Display(std::string_view text, int expectedResult = 0) {
    std::string out;
    EXPECT_EQ(codec.FormatDateForDisplay(text, out), expectedResult) << text;
    return out;
  }

  SimClock clock;
  DateSettings settings;
  DateCodec codec{clock, settings};
};

// --- reading Date headers -------------------------------------------------

struct DisplayCase {
  const char* timeZone;
  const char* text;
  // Also picks the expected result code: a null here stands for -1, anything else for 0.
  const char* want;  // nullptr: the text comes back unchanged with -1
};

// Every row goes through the default picture, so seconds are read and checked but do not show.
TEST_F(DateCodecTest, HeaderDatesInEveryShapeShowInTheSetZone) {
  // The zone of the text is taken off and the set one added: 12:34 PST is 20:34 UTC, which at
  // +0900 is 05:34 on the next day. A missing or unknown zone counts as local, so 12:34 stays
  // 12:34. Short years gain 2000 up to 70 and 1900 from 71 on, which also turns 1899 into 3799. At
  // the upper end 14:00 UTC on 31 Dec 30827 still fits as 23:00, while 15:00 would enter the year
  // 30828 and is refused.
  const DisplayCase cases[] = {
      // The five shapes, tried in order.
      {"+0900", "Mon, 5 Jan 2004 12:34:56 +0000", "2004/01/05 21:34"},
      {"+0900", "Mon, 5-Jan-2004 12:34:56 +0000", "2004/01/05 21:34"},
      {"+0900", "Mon, 5 Jan 2004 12:34 +0000", "2004/01/05 21:34"},
      {"+0900", "Mon 5 Jan 2004 12:34:56 +0000", "2004/01/05 21:34"},
      {"+0900", "Mon Jan  5 12:34:56 2004 +0000", "2004/01/05 21:34"},
      {"+0900", "5 Jan 04 12:34:56 GMT", "2004/01/05 21:34"},
      {"+0900", "Mon,5 Jan 2004 12:34:56 +0000 (UTC)", "2004/01/05 21:34"},
      {"+0900", "mon, 5 JAN 2004 12:34:56 gmt", "2004/01/05 21:34"},
      // Two-digit and short years.
      {"+0000", "5 Jan 99 12:34:56 GMT", "1999/01/05 12:34"},
      {"+0000", "5 Jan 70 12:34:56 GMT", "2070/01/05 12:34"},
      {"+0000", "5 Jan 71 12:34:56 GMT", "1971/01/05 12:34"},
      {"+0000", "5 Jan 00 12:34:56 GMT", "2000/01/05 12:34"},
      {"+0000", "5 Jan 1899 12:34:56 GMT", "3799/01/05 12:34"},
      // Zones of the text and of the setting.
      {"+0900", "Tue, 30 Nov 2004 23:30:00 -0500", "2004/12/01 13:30"},
      {"+0900", "Mon, 5 Jan 2004 12:34:56 PST", "2004/01/06 05:34"},
      {"+0900", "Mon, 5 Jan 2004 12:34:56 edt", "2004/01/06 01:34"},
      {"+0900", "Mon, 5 Jan 2004 12:34:56 UT", "2004/01/05 21:34"},
      {"+0900", "Mon, 5 Jan 2004 12:34:56 UTC", "2004/01/05 21:34"},
      {"+0900", "Mon, 5 Jan 2004 12:34:56 Z", "2004/01/05 21:34"},
      {"+0900", "Mon, 5 Jan 2004 12:34:56 JST", "2004/01/05 12:34"},
      {"+0900", "Mon, 5 Jan 2004 12:34:56", "2004/01/05 12:34"},
      {"+0900", "Mon, 5 Jan 2004 12:34:56 +0900", "2004/01/05 12:34"},
      {"+0530", "Mon, 5 Jan 2004 12:34:56 +0000", "2004/01/05 18:04"},
      {"900", "Mon, 5 Jan 2004 12:34:56 +0000", "2004/01/05 21:34"},
      {"-0330", "Mon, 5 Jan 2004 01:00:00 +0000", "2004/01/04 21:30"},
      // Day, month and year roll over, leap years included.
      {"+0900", "Fri, 31 Dec 2004 20:00:00 +0000", "2005/01/01 05:00"},
      {"+0900", "Sat, 28 Feb 2004 20:00 +0000", "2004/02/29 05:00"},
      {"+0900", "Sun, 28 Feb 2100 20:00 +0000", "2100/03/01 05:00"},
      {"+0000", "Mon, 1 Mar 2004 01:00:00 +0200", "2004/02/29 23:00"},
      {"+0900", "31 Dec 30827 14:00:00 +0000", "30827/12/31 23:00"},
      // Unknown shapes and words.
      {"+0900", "yesterday at noon", nullptr},
      {"+0900", "", nullptr},
      {"+0900", "Mon, 5 Janu 2004 12:34:56 +0000", nullptr},
      {"+0900", "Mon, 0 Jan 2004 12:34:56 +0000", nullptr},
      {"+0900", "2004-01-05T12:34:56Z", nullptr},
      // Dates the platform could not hold are shown as written.
      {"+0900", "Fri, 31 Apr 2004 12:00:00 +0000", nullptr},
      {"+0900", "Mon, 29 Feb 2100 12:00:00 +0000", nullptr},
      {"+0900", "Mon, 5 Jan 2004 24:00:00 +0000", nullptr},
      {"+0900", "Mon, 5 Jan 2004 12:60:00 +0000", nullptr},
      {"+0900", "Mon, 5 Jan 2004 12:00:60 +0900", nullptr},
      {"+0900", "31 Dec 30827 15:00:00 +0000", nullptr},
      // Huge numbers saturate and never wrap into a plausible date.
      {"+0900", "Mon, 99999999999999999999 Jan 2004 12:00:00 +0000", nullptr},
      {"+0900", "Mon, 5 Jan 99999999999999999999 12:00:00 +0000", nullptr},
      {"+0900", "Mon, 5 Jan 2004 99999999999999999999:00:00 +0000", nullptr},
      {"+0900", "Mon, 5 Jan 2004 12:00:00 +99999999999999999999", nullptr},
      {"+0900", "Mon, 5 Jan 2004 12:00:00 -99999999999999999999", nullptr},
      {"+99999999999999999999", "Mon, 5 Jan 2004 12:00:00 +0000", nullptr},
  };
  for (const DisplayCase& c : cases) {
    SCOPED_TRACE(std::string(c.timeZone) + " | " + c.text);
    // Widens char by char, which is enough for the ASCII digits and signs used here.
    settings.TimeZone.assign(c.timeZone, c.timeZone + std::char_traits<char>::length(c.timeZone));
    // Without this the codec would keep the offset of an earlier row, since changing the setting
    // does not drop the cached value.
    codec.RefreshLocalZoneOffset();
    EXPECT_EQ(Display(c.text, c.want ? 0 : -1), c.want ? c.want : c.text);
  }
}

// The longest text still read is 255 bytes. Trailing filler after the zone does no harm, so the
// first check succeeds at exactly that length, and one byte more fails although the date in front
// is the same.
TEST_F(DateCodecTest, TextsOf256BytesOrMoreAreCopiedCut) {
  const std::string date = "Mon, 5 Jan 2004 12:34:56 +0000 ";
  EXPECT_EQ(Display(date + std::string(255 - date.size(), 'x')), "2004/01/05 21:34");
  for (std::size_t size : {256u, 300u}) {
    const std::string text = date + std::string(size - date.size(), 'x');
    EXPECT_EQ(Display(text, -1), text.substr(0, 255));
  }
  // The cut never leaves half of a CP932 character.
  const std::string kanji = std::string(254, 'a') + "\x93\xfa\x96\x7b";
  // A plain cut at 255 would keep the 254 letters and the lead byte 0x93 alone, so the copy stops
  // one byte earlier.
  EXPECT_EQ(Display(kanji, -1), std::string(254, 'a'));
}

struct FormatCase {
  const char* header;
  std::u16string dateFormat, timeFormat, want;
};

// Covers the picture letters, quoting and the 12-hour clock. Empty pictures fall back to the
// defaults.
TEST_F(DateCodecTest, PicturesOfTheDateAndTimeFormats) {
  const char* evening = "Mon, 5 Jan 2004 12:34:56 +0000";  // 21:34:56 on a Monday at +0900
  // A doubled quote gives one quote, inside quoted text or outside it, and a quote left open makes
  // the rest literal, so 'mm prints mm. Letters that belong to the other picture are copied: h in
  // a date and d in a time. On the 12-hour clock 15:05 UTC becomes 00:05 local and shows as 12:05
  // AM of the next day, and 03:07 UTC becomes 12:07 PM.
  const FormatCase cases[] = {
      {evening, u"", u"", u"2004/01/05 21:34"},
      {evening, u"dddd, MMMM d, yyyy", u"h:mm:ss tt", u"Monday, January 5, 2004 9:34:56 PM"},
      {evening, u"ddd d MMM yy", u"hh:mm t", u"Mon 5 Jan 04 09:34 P"},
      {evening, u"dd/M/y gg", u"H:m:s", u"05/1/4 A.D. 21:34:56"},
      {evening, u"yyy.MM", u"HH", u"2004.01 21"},
      {evening, u"'Date' yyyy 'dd''s'''", u"HH 'o''clock'", u"Date 2004 dd's' 21 o'clock"},
      {evening, u"''yy''", u"'mm", u"'04' mm"},
      {evening, u"yyyy xhx", u"HH:mm d", u"2004 xhx 21:34 d"},
      {evening, u"yyyy年M月d日(ddd)", u"H時mm分", u"2004年1月5日(Mon) 21時34分"},
      {"Mon, 5 Jan 2004 15:05:00 +0000", u"yyyy/MM/dd", u"hh:mm tt", u"2004/01/06 12:05 AM"},
      {"Mon, 5 Jan 2004 03:07:09 +0000", u"yyyy/MM/dd", u"h:m:s t", u"2004/01/05 12:7:9 P"},
  };
  // The zone stays at the fixture's +0900 throughout, so no refresh is needed between rows.
  for (const FormatCase& c : cases) {
    settings.DateFormat = c.dateFormat;
    settings.TimeFormat = c.timeFormat;
    SCOPED_TRACE(SystemCodePage::ToNarrow(c.dateFormat + u" | " + c.timeFormat));
    // The display is narrow text in the system code page, so the expected UTF-16 must be converted
    // the same way before comparing, or the rows with kanji could not match.
    EXPECT_EQ(Display(c.header), SystemCodePage::ToNarrow(c.want));
  }
}

TEST_F(DateCodecTest, ADisplayTooLongForTheFieldIsNotShown) {
  // Each repeat prints "Monday ", so the added part alone comes to 280 characters. The date itself
  // is valid; only the length of the result makes the call fail.
  for (int i = 0; i < 40; ++i) settings.DateFormat += u"dddd ";
  const std::string text = "Mon, 5 Jan 2004 12:34:56 +0000";
  EXPECT_EQ(Display(text, -1), text);
}

// --- the pattern reader and the local offset ----------------------------

TEST_F(DateCodecTest, PatternReaderFieldsAndLiterals) {
  // In a pattern, n is the minute and m an abbreviated month name, while M is the month number. An
  // asterisk skips a word, or the rest of the text when it comes last.
  struct Case {
    std::string pattern, text;
    int result;
    SystemTime want;
  };
  // Read byte by byte, that second byte would be mistaken for a year field. The row using it shows
  // that two-byte characters are matched whole.
  const std::string saturday = SystemCodePage::ToNarrow(u"土");  // its second byte is "y"
  // Month names match in any case, but m refuses the full "March" that \x02 accepts. \x01 takes
  // the AM or PM mark without touching the hour, so "12:05 AM" leaves Hour at 12. \x03 makes the
  // next letter literal.
  const Case cases[] = {
      {"y/M/d h:n:s", "2004/1/5 9:07:03", 0, {2004, 1, 0, 5, 9, 7, 3, 0}},
      {"d m y", "5 JAN 04", 0, {2004, 1, 0, 5, 0, 0, 0, 0}},
      {"* y", "A.D.   2004", 0, {2004, 0, 0, 0, 0, 0, 0, 0}},
      {"y*", "2004 and the rest", 0, {2004, 0, 0, 0, 0, 0, 0, 0}},
      {"y(" + saturday + ")M", "2004(" + saturday + ")3", 0, {2004, 3, 0, 0, 0, 0, 0, 0}},
      {"y-M", "2004/3", -1, {}},
      {"y-M", "2004-x", -1, {}},
      {"y m", "2004 March", -1, {}},
      {"y \x02", "2004 march", 0, {2004, 3, 0, 0, 0, 0, 0, 0}},
      {"h:n \x01", "12:05 AM", 0, {0, 0, 0, 0, 12, 5, 0, 0}},
      {"\x03y\x03M y", "yM 2004", 0, {2004, 0, 0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern + " | " + c.text);
    SystemTime got;
    // A leftover value that the reader has to clear: the row with only hour and minute expects
    // Year 0, not 77.
    got.Year = 77;
    ASSERT_EQ(codec.ParseDatePattern(c.pattern, c.text, got), c.result);
    // What a failed read leaves in the fields is not checked.
    if (c.result != 0) continue;
    EXPECT_EQ(got.Year, c.want.Year);
    EXPECT_EQ(got.Month, c.want.Month);
    // The reader does not fill the weekday; ConvertToLocal works it out from the converted date.
    EXPECT_EQ(got.DayOfWeek, 0);
    EXPECT_EQ(got.Day, c.want.Day);
    EXPECT_EQ(got.Hour, c.want.Hour);
    EXPECT_EQ(got.Minute, c.want.Minute);
    EXPECT_EQ(got.Second, c.want.Second);
    EXPECT_EQ(got.Milliseconds, 0);
  }
}

TEST_F(DateCodecTest, ConversionSetsTheWeekdayAndLeavesAnUnrepresentableTimeAlone) {
  // 20:00 UTC on Sunday the 4th plus nine hours is 05:00 on Monday the 5th, hence weekday 1.
  SystemTime t{2004, 1, 0, 4, 20, 0, 0, 0};
  codec.ConvertToLocal(&t, "+0000");
  EXPECT_EQ(t.Day, 5);
  EXPECT_EQ(t.Hour, 5);
  EXPECT_EQ(t.DayOfWeek, 1);

  // With month 13 there is no moment to shift, so the fields must come back as they were.
  SystemTime bad{2004, 13, 0, 1, 20, 0, 0, 0};
  codec.ConvertToLocal(&bad, "+0000");
  EXPECT_EQ(bad.Month, 13);
  EXPECT_EQ(bad.Hour, 20);

  // Before 1601 is out of reach.
  settings.TimeZone = u"-0100";
  codec.RefreshLocalZoneOffset();
  // One hour back from 00:30 would fall into 1600, so nothing changes.
  SystemTime first{1601, 1, 0, 1, 0, 30, 0, 0};
  codec.ConvertToLocal(&first, "GMT");
  EXPECT_EQ(first.Year, 1601);
  EXPECT_EQ(first.Hour, 0);
  EXPECT_EQ(first.Minute, 30);
  // An hour later the same shift lands on 00:30 of the first day, which is still representable and
  // is therefore applied.
  SystemTime second{1601, 1, 0, 1, 1, 30, 0, 0};
  codec.ConvertToLocal(&second, "GMT");
  EXPECT_EQ(second.Hour, 0);
  EXPECT_EQ(second.Minute, 30);
}

TEST_F(DateCodecTest, TheSetZoneIsCachedUntilTheNextRefresh) {
  // -1 is what the cache holds before the first conversion has filled it.
  EXPECT_EQ(codec.CachedLocalZoneOffset(), -1);
  const char* text = "Mon, 5 Jan 2004 12:34:56 +0000";
  EXPECT_EQ(Display(text), "2004/01/05 21:34");
  // The cache is in minutes: +0900 is 9 * 60 = 540.
  EXPECT_EQ(codec.CachedLocalZoneOffset(), 540);
  settings.TimeZone = u"+0100";
  // Still the old zone, because the changed setting has no effect on display until the refresh
  // below.
  EXPECT_EQ(Display(text), "2004/01/05 21:34");
  codec.RefreshLocalZoneOffset();
  EXPECT_EQ(codec.CachedLocalZoneOffset(), 60);
  EXPECT_EQ(Display(text), "2004/01/05 13:34");

  settings.TimeZone.clear();
  clock.setUtcOffsetMinutes(-300);
  // With a null time there is nothing to convert, yet the call recomputes the cached offset. The
  // set zone is now empty, so the value comes from the clock: -300 instead of 60.
  codec.ConvertToLocal(nullptr, "+0900");
  EXPECT_EQ(codec.CachedLocalZoneOffset(), -300);
  EXPECT_EQ(Display(text), "2004/01/05 07:34");
}

// New York's rules of 2004 without any time zone data: daylight time from
// 4 Apr 07:00 UTC to 31 Oct 06:00 UTC.
class NewYork2004Clock : public Clock {
 public:
  // Fixed in winter, so the offset of "now" is -300 and differs from that of the summer dates in
  // the test below.
  std::int64_t unixTime() const override { return 1074000000; }  // January 2004
  LocalTime localTime() const override { return CivilFromUnixMs((unixTime() + utcOffsetMinutes() * 60) * 1000); }
  int utcOffsetMinutes() const override { return utcOffsetMinutesAt(unixTime()); }
  // The start is inside daylight time and the end is outside it, so the offset changes exactly at
  // each of the two seconds.
  int utcOffsetMinutesAt(std::int64_t t) const override {
    const std::int64_t start = DaysFromCivil(2004, 4, 4) * 86400 + 7 * 3600;
    const std::int64_t end = DaysFromCivil(2004, 10, 31) * 86400 + 6 * 3600;
    return t >= start && t < end ? -240 : -300;
  }
  std::int64_t monotonicMs() const override { return 0; }
};

// With no zone set, the offset has to be looked up for the moment of each date. Noon UTC on 1 July
// must show as 08:00; using the current winter offset would give 07:00. In spring 01:59 is
// followed by 03:00, and in autumn 01:59 by a second 01:00. JST is not a known name and counts as
// local, so 08:00 stays 08:00.
TEST(DateCodecOwnZone, EachDateTakesTheOffsetOfItsOwnDay) {
  NewYork2004Clock clock;
  DateSettings settings;
  DateCodec codec(clock, settings);
  const std::pair<const char*, const char*> cases[] = {
      {"Thu, 1 Jul 2004 12:00:00 +0000", "2004/07/01 08:00"},
      {"Thu, 1 Jan 2004 12:00:00 +0000", "2004/01/01 07:00"},
      {"Sun, 4 Apr 2004 06:59:00 +0000", "2004/04/04 01:59"},
      {"Sun, 4 Apr 2004 07:00:00 +0000", "2004/04/04 03:00"},
      {"Sun, 31 Oct 2004 05:59:00 +0000", "2004/10/31 01:59"},
      {"Sun, 31 Oct 2004 06:00:00 +0000", "2004/10/31 01:00"},
      {"Sat, 3 Jul 2004 08:00:00 -0400", "2004/07/03 08:00"},
      {"Sat, 3 Jul 2004 08:00:00 JST", "2004/07/03 08:00"},
  };
  for (const auto& [text, want] : cases) {
    std::string out;
    EXPECT_EQ(codec.FormatDateForDisplay(text, out), 0) << text;
    EXPECT_EQ(out, want) << text;
  }
  // The cached value is the offset of the present, which is why it cannot serve the July rows.
  EXPECT_EQ(codec.CachedLocalZoneOffset(), -300);
}

// --- sort keys ------------------------------------------------------------

TEST_F(DateCodecTest, SortKeyOfTheDefaultFormatsAndItsFallbacks) {
  // DateSortKey reads the text back by the current pictures and writes year, month, day, hour and
  // minute as twelve digits, so keys sort as text in time order. On failure it returns -1 and
  // copies the text, cut to 255 bytes.
  std::string out;
  EXPECT_EQ(codec.DateSortKey("2004/01/05 21:34", out), 0);
  EXPECT_EQ(out, "200401052134");
  EXPECT_EQ(codec.DateSortKey("Mon, 5 Jan 2004 12:34:56 +0000", out), -1);
  EXPECT_EQ(out, "Mon, 5 Jan 2004 12:34:56 +0000");
  // Fits the picture, but 30 February is not a date, so it fails like a text of the wrong shape.
  EXPECT_EQ(codec.DateSortKey("2004/02/30 21:34", out), -1);
  EXPECT_EQ(out, "2004/02/30 21:34");
  const std::string longText = "2004/01/05 21:34" + std::string(300, ' ');
  EXPECT_EQ(codec.DateSortKey(longText, out), -1);
  EXPECT_EQ(out, longText.substr(0, 255));
  // Display replaces an empty picture with its default, but the sort key does not: either picture
  // being empty is enough to make it fail.
  settings.TimeFormat.clear();
  EXPECT_EQ(codec.DateSortKey("2004/01/05 21:34", out), -1);
  EXPECT_EQ(out, "2004/01/05 21:34");
  settings.TimeFormat = u"HH:mm";
  settings.DateFormat.clear();
  EXPECT_EQ(codec.DateSortKey("2004/01/05 21:34", out), -1);
}

// Keys compare as text, so every key has twelve digits and later dates never
// sort first: a five-digit year takes the last key of 9999.
TEST_F(DateCodecTest, SortKeysOfFiveDigitYearsKeepTheOrder) {
  const std::pair<const char*, const char*> inOrder[] = {
      {"1900/01/01 00:00", "190001010000"},
      {"2004/01/05 21:34", "200401052134"},
      {"9999/12/31 23:58", "999912312358"},
      {"10000/01/01 00:00", "999912312359"},
      {"30827/12/31 23:59", "999912312359"},
  };
  std::string previous;
  for (const auto& [display, want] : inOrder) {
    std::string key;
    ASSERT_EQ(codec.DateSortKey(display, key), 0) << display;
    EXPECT_EQ(key, want) << display;
    EXPECT_LE(previous, key) << display;
    previous = key;
  }
  // Shown from a header, the year keeps its five digits; only the key is clamped.
  std::string key;
  const std::string shown = Display("Sat, 1 Jan 10000 00:00:00 +0900");
  EXPECT_EQ(shown, "10000/01/01 00:00");
  ASSERT_EQ(codec.DateSortKey(shown, key), 0);
  EXPECT_EQ(key, "999912312359");
  // Past the last year a date can have, the text is its own key, as before.
  EXPECT_EQ(codec.DateSortKey("30828/01/01 00:00", key), -1);
  EXPECT_EQ(key, "30828/01/01 00:00");
}

// Writes the moment in UTC with a matching weekday, giving the codec a well-formed header to start
// from.
std::string Rfc822Of(std::int64_t unixTime) {
  const LocalTime t = CivilFromUnixMs(unixTime * 1000);
  char text[64];
  std::snprintf(text, sizeof text, "%s, %d %s %d %02d:%02d:%02d +0000", kDays[t.weekday], t.day, kMonths[t.month - 1],
                t.year, t.hour, t.minute, t.second);
  return text;
}

// Expects a moment already shifted to local time, because it formats without applying any zone.
// Seconds are dropped, as in the codec's key.
std::string KeyOf(std::int64_t unixTime) {
  const LocalTime t = CivilFromUnixMs(unixTime * 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute);
  return text;
}

// Each moment goes from header to display to sort key, and the key must equal one computed
// straight from the moment. A picture that is written one way and read another shows up here.
TEST_F(DateCodecTest, SortKeysReadBackWhatTheDisplayWrote) {
  // Chosen to be awkward to read back: two-digit and one-digit years, unpadded numbers, month and
  // day names, the AM/PM mark before the hour, and quoted literals containing picture letters.
  const std::pair<std::u16string, std::u16string> formats[] = {
      {u"yyyy/MM/dd", u"HH:mm"},
      {u"yy/M/d", u"H:mm:ss"},
      {u"dddd, MMMM d, yyyy", u"h:mm tt"},
      {u"ddd d MMM yyyy", u"hh:mm t"},
      {u"gg yyyy.MM.dd (ddd)", u"tt h:mm"},
      {u"yyyy'年'M'月'd'日'(ddd)", u"H'時'mm'分'"},
      {u"'y:'yyyy 'M:'MM 'd:'dd", u"'h:'HH 'm:'mm"},
      {u"d.M.y", u"HH'h'mm"},
  };
  std::mt19937 rng(7);
  // Fixed moments at the edges of the 12-hour clock, where 12 AM has to become hour 00 and 12 PM
  // has to stay 12.
  std::vector<std::int64_t> instants = {
      DaysFromCivil(2004, 1, 5) * 86400 + 12 * 3600 + 34 * 60,  // 21:34 local
      DaysFromCivil(2004, 1, 5) * 86400 - 9 * 3600,             // midnight
      DaysFromCivil(2004, 1, 5) * 86400 + 3 * 3600,             // noon
      DaysFromCivil(2004, 1, 5) * 86400 + 4 * 3600 - 60,        // 12:59
  };
  // Within the years a two-digit year brings back.
  const std::int64_t from = DaysFromCivil(1971, 1, 2) * 86400, to = DaysFromCivil(2070, 12, 30) * 86400;
  // The span is about 3.16 billion seconds, so one 32-bit draw can reach all of it.
  for (int i = 0; i < 400; ++i) instants.push_back(from + static_cast<std::int64_t>(rng() % (to - from)));
  for (const auto& [dateFormat, timeFormat] : formats) {
    settings.DateFormat = dateFormat;
    settings.TimeFormat = timeFormat;
    SCOPED_TRACE(SystemCodePage::ToNarrow(dateFormat + u" " + timeFormat));
    for (std::int64_t instant : instants) {
      const std::string display = Display(Rfc822Of(instant));
      std::string key;
      ASSERT_EQ(codec.DateSortKey(display, key), 0) << display;
      // The expected key adds the fixture's nine hours by hand, independently of the codec's own
      // zone handling.
      ASSERT_EQ(key, KeyOf(instant + 9 * 3600)) << display;
    }
  }
}

// --- outgoing Date lines --------------------------------------------------

TEST_F(DateCodecTest, OutgoingDateLineFromTheClock) {
  struct Case {
    int clockOffset;
    std::u16string timeZone;
    const char* want;
  };
  // All rows share the moment 03:34:56 UTC, and a set zone wins over the clock's offset. In the
  // last row the number is capped at 9999 and read as 99 hours 99 minutes, or 6039 minutes, which
  // moves the date to 08:13:56 on 9 January.
  const Case cases[] = {
      {540, u"", "Mon, 5 Jan 2004 12:34:56 +0900"},
      {0, u"", "Mon, 5 Jan 2004 03:34:56 +0000"},
      {-210, u"", "Mon, 5 Jan 2004 00:04:56 -0330"},
      {-600, u"", "Sun, 4 Jan 2004 17:34:56 -1000"},
      {540, u"900", "Mon, 5 Jan 2004 12:34:56 +0900"},
      {540, u"+0530", "Mon, 5 Jan 2004 09:04:56 +0530"},
      {0, u"-0800", "Sun, 4 Jan 2004 19:34:56 -0800"},
      {540, u"+0000", "Mon, 5 Jan 2004 03:34:56 +0000"},
      {540, u"-0000", "Mon, 5 Jan 2004 03:34:56 +0000"},
      {540, u"+123456", "Fri, 9 Jan 2004 08:13:56 +9999"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    clock.setUnixTime(DaysFromCivil(2004, 1, 5) * 86400 + 3 * 3600 + 34 * 60 + 56);
    clock.setUtcOffsetMinutes(c.clockOffset);
    // No refresh follows, unlike in the display tests: an outgoing line must use the setting as it
    // is now.
    settings.TimeZone = c.timeZone;
    EXPECT_EQ(codec.FormatRfc822Date(), c.want);
  }
}

// Each generated line is parsed by Python, which has to return the very second and offset the
// clock was set to.
TEST_F(DateCodecTest, OutgoingDateLinesReadBackByPython) {
  std::mt19937 rng(1601);
  std::vector<std::pair<std::int64_t, int>> expected;
  std::string input;
  // Leaves the clock as the source of the offset.
  settings.TimeZone.clear();
  for (int i = 0; i < 2000; ++i) {
    const std::int64_t instant = static_cast<std::int64_t>(rng() % 4102444800u);  // 1970 to 2100
    // The cast comes before the subtraction so that the arithmetic is signed and can go negative.
    // 112 steps of 15 minutes less 720 give the upper end, 960.
    int offset = static_cast<int>(rng() % 113) * 15 - 720;                         // -12:00 to +16:00
    // Every fifth offset moves by up to seven minutes either way, so that minutes off the quarter
    // hour are written too.
    if (i % 5 == 0) offset += static_cast<int>(rng() % 15) - 7;
    clock.setUnixTime(instant);
    clock.setUtcOffsetMinutes(offset);
    input += "R " + codec.FormatRfc822Date() + "\n";
    expected.emplace_back(instant, offset);
  }
  const testing::OracleRun run = RunPythonOracle("date_oracle.py", {"UTC"}, input);
  DERUR_REQUIRE_ORACLE(run);
  const std::vector<std::string> lines = SplitLines(run.output);
  const std::vector<std::string> inputs = SplitLines(input);
  // Must hold before the loop, which uses one index for the answers, the inputs and the expected
  // pairs.
  ASSERT_EQ(lines.size(), expected.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    long long unixTime = 0;
    int offset = 0;
    ASSERT_EQ(std::sscanf(lines[i].c_str(), "%lld %d", &unixTime, &offset), 2) << inputs[i] << " -> " << lines[i];
    EXPECT_EQ(unixTime, expected[i].first) << inputs[i];
    EXPECT_EQ(offset, expected[i].second) << inputs[i];
  }
}

// --- against Python and the real time zone data ---------------------------

// Date header texts in the five shapes, from a fixed seed, with numeric and
// named zones, two-digit years on which both readers agree, some impossible
// fields, and many dates near daylight-saving changes.
std::vector<std::string> GeneratedHeaderDates(std::size_t count) {
  // The fixed seed makes a failure repeatable.
  std::mt19937 rng(20040105);
  auto pick = [&](unsigned n) { return static_cast<int>(rng() % n); };
  const char* const names[] = {"GMT", "UT", "EST", "EDT", "CST", "CDT", "MST", "MDT",
                               "PST", "PDT", "gmt", "Est", "pdt", "JST"};
  std::vector<std::string> out;
  while (out.size() < count) {
    std::string year;
    // The day is drawn without looking at the month, so dates such as 31 April turn up and both
    // readers have to refuse them.
    int month = pick(12) + 1, day = pick(31) + 1, hour = pick(24);
    switch (pick(6)) {
      case 0: {
        // Draws 0 to 97 and moves everything from 69 up by two, so 68 stays 68, 69 becomes 71 and
        // 97 becomes 99.
        int twoDigits = pick(98);  // not 69 or 70, which the readers take differently
        if (twoDigits >= 69) twoDigits += 2;
        char text[8];
        std::snprintf(text, sizeof text, "%02d", twoDigits);
        year = text;
        break;
      }
      case 1:
        year = std::to_string(1900 + pick(201));
        break;
      case 2:  // Tokyo kept summer time in these years
        year = std::to_string(1948 + pick(4));
        month = 5 + pick(5);
        break;
      case 3:
      case 4: {  // around the changes of New York's rules, old and new
        year = std::to_string(1970 + pick(70));
        const int months[] = {3, 4, 10, 11};
        month = months[pick(4)];
        // Early hours only, since New York's clocks change at 2 a.m. local time, which is 06:00 or
        // 07:00 UTC.
        hour = pick(10);
        break;
      }
      default:
        // Ends at 9990, short of 9999, the last year Python's datetime can hold.
        year = std::to_string(2101 + pick(7890));
    }
    const int minute = pick(60), second = pick(60);
    if (pick(60) == 0) hour = 24;
    // These put 60 in the field, a value just past the valid range.
    const bool badMinute = pick(80) == 0, badSecond = pick(80) == 0;

    std::string zone;
    switch (pick(4)) {
      case 0:
      case 1: {
        const int hh = pick(15);
        // Mostly quarter hours as in real zones, with a fifth choice of any minute.
        const int mms[] = {0, 15, 30, 45, pick(60)};
        const int mm = mms[pick(5)];
        char sign = pick(2) ? '+' : '-';
        if (hh == 0 && mm == 0) sign = '+';  // "-0000" means an unknown zone to Python
        char text[8];
        std::snprintf(text, sizeof text, "%c%02d%02d", sign, hh, mm);
        zone = text;
        break;
      }
      case 2:
        zone = names[pick(std::size(names))];
        break;
      default:
        break;
    }
    std::string monthName = kMonths[month - 1];
    if (pick(5) == 0) monthName[0] = static_cast<char>(monthName[0] - 'A' + 'a');
    if (pick(7) == 0) monthName = pick(2) ? "JAN" : "jan";
    // Drawn independently of the date, so it is usually wrong. Agreement with the oracle therefore
    // means the weekday name does not influence the result.
    const std::string weekday = kDays[pick(7)];
    auto sp = [&]() { return pick(6) == 0 ? std::string("  ") : std::string(" "); };
    char dayText[8], clockText[16], shortClock[16];
    std::snprintf(dayText, sizeof dayText, pick(2) ? "%d" : "%02d", day);
    std::snprintf(clockText, sizeof clockText, pick(4) ? "%02d:%02d:%02d" : "%d:%02d:%02d", hour,
                  badMinute ? 60 : minute, badSecond ? 60 : second);
    std::snprintf(shortClock, sizeof shortClock, "%02d:%02d", hour, badMinute ? 60 : minute);
    // Built before the shape is chosen and empty when there is no zone, so no stray blank ends the
    // text.
    const std::string tail = zone.empty() ? std::string() : sp() + zone;
    std::string text;
    switch (pick(5)) {
      case 0:
        text = weekday + "," + (pick(8) ? sp() : "") + dayText + sp() + monthName + sp() + year + sp() + clockText + tail;
        break;
      case 1:
        // The tail is already built by now, so this shape appends the zone itself instead of using
        // it.
        if (zone.empty()) zone = "+0000";  // Python needs a zone in this shape
        text = weekday + ", " + dayText + "-" + monthName + "-" + year + sp() + clockText + sp() + zone;
        break;
      case 2:
        text = weekday + ", " + dayText + sp() + monthName + sp() + year + sp() + shortClock + tail;
        break;
      case 3:
        text = (pick(2) ? weekday + sp() : "") + dayText + sp() + monthName + sp() + year + sp() + clockText + tail;
        break;
      default:
        text = weekday + sp() + monthName + sp() + dayText + sp() + clockText + sp() + year + tail;
    }
    out.push_back(text);
  }
  return out;
}

// Switches the time zone of the whole process for one scope. The destructor puts the earlier state
// back, also when the test leaves early.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The returned pointer may stop being valid once setenv changes the variable, so the value is
    // copied before that call.
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ and an empty one mean different things, hence the separate flag rather than a
    // test for an empty string.
    if (had_) ::setenv("TZ", old_.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

TEST(DateCodecAgainstPython, HeaderDatesShowAsZoneinfoSeesThem) {
  const std::vector<std::string> dates = GeneratedHeaderDates(4000);
  std::string input;
  // The leading letter tells the script what to do with the line: D for a header date to show, R
  // for an outgoing line to read back.
  for (const std::string& d : dates) input += "D " + d + "\n";
  struct Zone {
    const char* name;
    int julyOffset;  // a check that the zone's data is installed
  };
  for (const Zone& zone : {Zone{"Asia/Tokyo", 540}, Zone{"UTC", 0}, Zone{"America/New_York", -240}}) {
    SCOPED_TRACE(zone.name);
    // Must come before the clock is asked for any offset, and lasts for one pass of the loop.
    ScopedTimeZone scoped(zone.name);
    const Clock& clock = SystemClock();
    if (clock.utcOffsetMinutesAt(1688169600) != zone.julyOffset) {  // 2023-07-01
      // Leaves the whole test, so the zones after this one are not tried either.
      GTEST_SKIP() << "no time zone data for " << zone.name;
    }
    DateSettings settings;
    // A new codec for each zone, so no cached offset carries over from the previous pass.
    DateCodec codec(clock, settings);
    // The real clock keeps running, so the outgoing line can only be pinned between two readings,
    // taken just before and just after it.
    const std::int64_t before = clock.unixTime();
    const std::string outgoing = codec.FormatRfc822Date();
    const std::int64_t after = clock.unixTime();

    // The outgoing line goes last, so its answer is the final line and the others keep the index
    // of their date.
    const testing::OracleRun run = RunPythonOracle("date_oracle.py", {zone.name}, input + "R " + outgoing + "\n");
    DERUR_REQUIRE_ORACLE(run);
    const std::vector<std::string> lines = SplitLines(run.output);
    ASSERT_EQ(lines.size(), dates.size() + 1);
    std::size_t shown = 0, invalid = 0;
    for (std::size_t i = 0; i < dates.size(); ++i) {
      // The oracle gave no reading to compare with, so the date counts neither as shown nor as
      // invalid.
      if (lines[i] == "NONE") continue;
      std::string out;
      const int result = codec.FormatDateForDisplay(dates[i], out);
      if (lines[i] == "INVALID") {
        ++invalid;
        EXPECT_EQ(result, -1) << dates[i];
        EXPECT_EQ(out, dates[i]);
      } else {
        ++shown;
        EXPECT_EQ(result, 0) << dates[i];
        EXPECT_EQ("OK " + out, lines[i]) << dates[i];
      }
    }
    // Keeps the comparison from passing on skipped lines: more than 3200 of the 4000 dates must
    // really have been shown.
    EXPECT_GT(shown, dates.size() * 8 / 10);
    EXPECT_GT(invalid, 0u);

    long long unixTime = 0;
    int offset = 0;
    ASSERT_EQ(std::sscanf(lines.back().c_str(), "%lld %d", &unixTime, &offset), 2) << outgoing;
    EXPECT_GE(unixTime, before) << outgoing;
    EXPECT_LE(unixTime, after) << outgoing;
    // Asks for the offset at the moment that was written, not at the time of this check, so a
    // clock change in between does no harm.
    EXPECT_EQ(offset, clock.utcOffsetMinutesAt(unixTime)) << outgoing;
  }
}

}  // namespace
}  // namespace derur

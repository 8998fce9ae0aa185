#include <mime/date_format.h>

#include <algorithm>
#include <climits>
#include <cstdio>

#include <platform/civil_time.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {

namespace {

// The item fields that hold dates are 256-byte buffers.
constexpr std::size_t kMaxText = 255;
// Minutes; far past any span between representable dates, so a clamped
// offset still fails the conversion the way the exact one would.
constexpr std::int64_t kOffsetLimit = std::int64_t{1} << 40;
// The span of years a date may hold (that of a Windows SYSTEMTIME).
constexpr std::int64_t kMinYear = 1601, kMaxYear = 30827;

constexpr const char* kMonthShort[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr const char* kMonthLong[12] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kDayShort[7] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kDayLong[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

constexpr std::string_view kHeaderShapes[] = {
    "w, d m y h:n:s t", "w, d-m-y h:n:s t", "w, d m y h:n t", "w d m y h:n:s t", "w m d h:n:s y t",
};

// --- calendar -------------------------------------------------------------

bool IsLeapYear(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}


// The dates the conversions accept.
bool Representable(const SystemTime& t) {
  if (t.Year < kMinYear || t.Year > kMaxYear || t.Month < 1 || t.Month > 12) return false;
  if (t.Day < 1 || t.Day > DaysInMonth(t.Year, t.Month)) return false;
  return t.Hour >= 0 && t.Hour <= 23 && t.Minute >= 0 && t.Minute <= 59 && t.Second >= 0 && t.Second <= 59 &&
         t.Milliseconds >= 0 && t.Milliseconds <= 999;
}

// Seconds since the epoch of the fields read as UTC; only for Representable times.
std::int64_t SecondsOf(const SystemTime& t) {
  return DaysFromCivil(t.Year, t.Month, t.Day) * 86400 + t.Hour * 3600 + t.Minute * 60 + t.Second;
}

// --- zones ----------------------------------------------------------------

// A signed hhmm number as minutes, kept within kOffsetLimit.
std::int64_t HhmmToMinutes(long long value) {
  std::int64_t minutes = static_cast<std::int64_t>(value / 100) * 60 + value % 100;
  return std::clamp(minutes, -kOffsetLimit, kOffsetLimit);
}

std::int64_t SettingMinutes(const WStr& timeZone) { return HhmmToMinutes(ParseInt(SystemCodePage::ToNarrow(timeZone))); }

bool ZoneOffsetOfToken(std::string_view token, std::int64_t& minutes) {
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    minutes = HhmmToMinutes(ParseInt(token));
    return true;
  }
  struct Named {
    const char* name;
    int hours;
  };
  // "UTC" and "Z" are in real mail too; left out, they showed the time unshifted.
  static constexpr Named kNames[] = {{"GMT", 0},  {"UT", 0},   {"UTC", 0},  {"Z", 0},   {"EDT", -4}, {"EST", -5},
                                     {"CDT", -5}, {"CST", -6}, {"MDT", -6}, {"MST", -7}, {"PDT", -7}, {"PST", -8}};
  for (const Named& n : kNames) {
    if (StrEqualNoCase(token, n.name)) {
      minutes = n.hours * 60;
      return true;
    }
  }
  return false;
}

// --- reading --------------------------------------------------------------

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsZoneChar(char c) { return IsDigit(c) || IsLetter(c) || c == '+' || c == '-'; }

// Bytes of the CP932 character at i, so that a literal is never matched
// against half of a double-byte character.
std::size_t CharLength(std::string_view s, std::size_t i) {
  return i + 1 < s.size() && SystemCodePage::IsLeadByte(static_cast<unsigned char>(s[i])) ? 2 : 1;
}

template <typename Pred>
std::string_view ReadWhile(std::string_view text, std::size_t& pos, Pred pred) {
  std::size_t start = pos;
  while (pos < text.size() && pred(text[pos])) ++pos;
  return text.substr(start, pos - start);
}

int ReadNumber(std::string_view text, std::size_t& pos) {
  long long value = ParseInt(ReadWhile(text, pos, IsDigit));
  return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

int MonthOfName(std::string_view word, bool fullNames) {
  for (int m = 0; m < 12; ++m) {
    if (StrEqualNoCase(word, kMonthShort[m]) || (fullNames && StrEqualNoCase(word, kMonthLong[m]))) return m + 1;
  }
  return 0;
}

enum class Meridiem { None, Am, Pm };

struct ParsedDate {
  SystemTime time;
  std::string zone;
  Meridiem meridiem = Meridiem::None;
};

bool ParseFields(std::string_view pattern, std::string_view text, ParsedDate& out) {
  out = ParsedDate{};
  SystemTime& t = out.time;
  std::size_t pos = 0;
  // Where the literal at p starts: past its escape, if any.
  auto literalStart = [&](std::size_t p) { return pattern[p] == '\x03' && p + 1 < pattern.size() ? p + 1 : p; };
  for (std::size_t p = 0; p < pattern.size();) {
    const char c = pattern[p];
    switch (c) {
      case 'y': {
        int year = ReadNumber(text, pos);
        if (year < 1900) year += year <= 70 ? 2000 : 1900;
        t.Year = year;
        break;
      }
      case 'M':
        if ((t.Month = ReadNumber(text, pos)) == 0) return false;
        break;
      case 'm':
      case '\x02':
        if ((t.Month = MonthOfName(ReadWhile(text, pos, IsLetter), c == '\x02')) == 0) return false;
        break;
      case 'd':
        if ((t.Day = ReadNumber(text, pos)) == 0) return false;
        break;
      case 'h':
      case 'H':
        t.Hour = ReadNumber(text, pos);
        break;
      case 'n':
        t.Minute = ReadNumber(text, pos);
        break;
      case 's':
        t.Second = ReadNumber(text, pos);
        break;
      case 't':
        out.zone = ReadWhile(text, pos, IsZoneChar);
        break;
      case 'w':
        ReadWhile(text, pos, IsLetter);
        break;
      case ' ':
        ReadWhile(text, pos, [](char x) { return x == ' '; });
        break;
      case '\x01': {
        std::string_view marker = ReadWhile(text, pos, IsLetter);
        if (StrEqualNoCase(marker, "AM") || StrEqualNoCase(marker, "A")) out.meridiem = Meridiem::Am;
        if (StrEqualNoCase(marker, "PM") || StrEqualNoCase(marker, "P")) out.meridiem = Meridiem::Pm;
        break;
      }
      case '*': {
        if (p + 1 >= pattern.size()) {
          pos = text.size();
          break;
        }
        const std::size_t at = literalStart(p + 1);
        std::string_view next = pattern.substr(at, CharLength(pattern, at));
        while (pos < text.size() && text.compare(pos, next.size(), next) != 0) pos += CharLength(text, pos);
        break;
      }
      default: {
        const std::size_t at = literalStart(p);
        std::string_view literal = pattern.substr(at, CharLength(pattern, at));
        if (text.compare(pos, literal.size(), literal) != 0) return false;
        pos += literal.size();
        p = at + literal.size();
        continue;
      }
    }
    ++p;
  }
  return true;
}

// --- writing --------------------------------------------------------------

void AppendAscii(WStr& out, std::string_view ascii) { out.append(ascii.begin(), ascii.end()); }

void AppendNumber(WStr& out, long long value, int width) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%0*lld", width, value);
  AppendAscii(out, buffer);
}

// Text in single quotes from the quote at i, with '' as one quote inside and
// outside; returns the position after it.
std::size_t ReadQuoted(WView picture, std::size_t i, WStr& out) {
  if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
    out += u'\'';
    return i + 2;
  }
  for (++i; i < picture.size(); ++i) {
    if (picture[i] != u'\'') {
      out += picture[i];
    } else if (i + 1 < picture.size() && picture[i + 1] == u'\'') {
      out += u'\'';
      ++i;
    } else {
      return i + 1;
    }
  }
  return i;
}

std::size_t RunLength(WView picture, std::size_t i) {
  std::size_t run = 1;
  while (i + run < picture.size() && picture[i + run] == picture[i]) ++run;
  return run;
}

// The picture syntax of the settings: d M y g for dates, H h m s t for times;
// text in single quotes is copied. Other characters are copied as they stand.
WStr FormatPicture(WView picture, const SystemTime& t, bool datePart) {
  WStr out;
  const int weekday = WeekdayOfDays(DaysFromCivil(t.Year, t.Month, t.Day));
  const int hour12 = t.Hour % 12 == 0 ? 12 : t.Hour % 12;
  for (std::size_t i = 0; i < picture.size();) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      i = ReadQuoted(picture, i, out);
      continue;
    }
    const std::size_t run = RunLength(picture, i);
    const int width = run >= 2 ? 2 : 1;
    bool known = true;
    if (datePart) {
      switch (c) {
        case u'd':
          if (run <= 2) AppendNumber(out, t.Day, width);
          else AppendAscii(out, run == 3 ? kDayShort[weekday] : kDayLong[weekday]);
          break;
        case u'M':
          if (run <= 2) AppendNumber(out, t.Month, width);
          else AppendAscii(out, run == 3 ? kMonthShort[t.Month - 1] : kMonthLong[t.Month - 1]);
          break;
        case u'y':
          if (run <= 2) AppendNumber(out, t.Year % 100, width);
          else AppendNumber(out, t.Year, 4);
          break;
        case u'g':
          AppendAscii(out, "A.D.");
          break;
        default:
          known = false;
      }
    } else {
      switch (c) {
        case u'H':
          AppendNumber(out, t.Hour, width);
          break;
        case u'h':
          AppendNumber(out, hour12, width);
          break;
        case u'm':
          AppendNumber(out, t.Minute, width);
          break;
        case u's':
          AppendNumber(out, t.Second, width);
          break;
        case u't':
          AppendAscii(out, t.Hour < 12 ? (run == 1 ? "A" : "AM") : (run == 1 ? "P" : "PM"));
          break;
        default:
          known = false;
      }
    }
    if (!known) out.append(picture.substr(i, run));
    i += run;
  }
  return out;
}

// The date and time pictures, joined by separator, as CP932 bytes that fit
// the 256-byte field; false for a date the formatter cannot show.
bool FormatFields(const SystemTime& t, WView datePicture, WView timePicture, std::u16string_view separator,
                  std::string& out) {
  if (!Representable(t)) return false;
  WStr wide = FormatPicture(datePicture, t, true);
  wide += separator;
  wide += FormatPicture(timePicture, t, false);
  std::string narrow = SystemCodePage::ToNarrow(wide);
  if (narrow.size() > kMaxText) return false;
  out = std::move(narrow);
  return true;
}

// Literal text for the parse pattern: each code point behind an escape, so
// that no letter of it is read as a field.
void AppendLiteral(WStr& pattern, WView text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    pattern += u'\x03';
    pattern += text[i];
    if (text[i] >= 0xD800 && text[i] <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      pattern += text[++i];
    }
  }
}

void AppendPatternOf(WStr& pattern, WView picture, bool datePart) {
  for (std::size_t i = 0; i < picture.size();) {
    const char16_t c = picture[i];
    if (c == u'\'') {
      WStr quoted;
      i = ReadQuoted(picture, i, quoted);
      AppendLiteral(pattern, quoted);
      continue;
    }
    const std::size_t run = RunLength(picture, i);
    if (c == u' ') {
      pattern += u' ';
    } else if (datePart) {
      switch (c) {
        // Month names are written in English, in short or full form.
        case u'M': pattern += run >= 3 ? u'\x02' : u'M'; break;
        case u'd': pattern += run <= 2 ? u'd' : u'*'; break;
        case u'g': pattern += u'*'; break;
        case u'y': pattern += u'y'; break;
        default: AppendLiteral(pattern, picture.substr(i, run));
      }
    } else {
      switch (c) {
        case u'H':
        case u'h': pattern += c; break;
        case u'm': pattern += u'n'; break;
        case u's': pattern += u's'; break;
        // The marker decides the hour of a 12-hour clock.
        case u't': pattern += u'\x01'; break;
        default: AppendLiteral(pattern, picture.substr(i, run));
      }
    }
    i += run;
  }
}

// The parse pattern that reads back what the two pictures write.
std::string SortKeyPattern(WView datePicture, WView timePicture) {
  WStr pattern;
  AppendPatternOf(pattern, datePicture, true);
  pattern += u' ';
  AppendPatternOf(pattern, timePicture, false);
  return SystemCodePage::ToNarrow(pattern);
}

// The text cut to the field's size, never between the two bytes of a
// CP932 character.
int CopyText(std::string_view text, std::string& out) {
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t step = SystemCodePage::IsLeadByte(static_cast<unsigned char>(text[end])) ? 2 : 1;
    if (end + step > kMaxText) break;
    end += step;
  }
  out.assign(text.substr(0, std::min(end, text.size())));
  return -1;
}

}  // namespace

DateCodec::DateCodec(const Clock& clock, const DateSettings& settings) : clock_(clock), settings_(settings) {}

int DateCodec::ParseDatePattern(std::string_view pattern, std::string_view text, SystemTime& out) {
  ParsedDate parsed;
  const bool matched = ParseFields(pattern, text, parsed);
  out = parsed.time;
  if (!matched) return -1;
  ConvertToLocal(&out, parsed.zone);
  return 0;
}

void DateCodec::RefreshLocalZoneOffset() { ConvertToLocal(nullptr, {}); }

void DateCodec::ConvertToLocal(SystemTime* time, std::string_view zone) { ShiftToLocal(time, zone); }

bool DateCodec::ShiftToLocal(SystemTime* time, std::string_view zone) {
  if (!time || LocalZoneOffset == -1) {
    LocalZoneOffset = settings_.TimeZone.empty() ? clock_.utcOffsetMinutes() : SettingMinutes(settings_.TimeZone);
  }
  if (!time) return true;
  std::int64_t zoneMinutes = 0;
  if (!ZoneOffsetOfToken(zone, zoneMinutes)) return true;
  if (!Representable(*time)) return false;
  const std::int64_t written = SecondsOf(*time);
  // With no zone set, each date takes the offset its own instant had, so a
  // summer date keeps its summer time when viewed in winter.
  const std::int64_t localMinutes =
      settings_.TimeZone.empty() ? clock_.utcOffsetMinutesAt(written - zoneMinutes * 60) : LocalZoneOffset;
  const std::int64_t shift = localMinutes - zoneMinutes;
  if (shift == 0) return true;
  const CivilTime c = CivilFromSeconds(written + shift * 60);
  if (c.year < kMinYear || c.year > kMaxYear) return false;
  time->Year = static_cast<int>(c.year);
  time->Month = c.month;
  time->Day = c.day;
  time->DayOfWeek = c.weekday;
  time->Hour = c.hour;
  time->Minute = c.minute;
  time->Second = c.second;
  return true;
}

int DateCodec::FormatDateForDisplay(std::string_view text, std::string& out) {
  if (text.size() > kMaxText) return CopyText(text, out);
  for (std::string_view shape : kHeaderShapes) {
    ParsedDate parsed;
    if (!ParseFields(shape, text, parsed)) continue;
    // A date that could not be moved into the local zone is not shown as if it were.
    if (!ShiftToLocal(&parsed.time, parsed.zone)) break;
    const SystemTime& t = parsed.time;
    const WView datePicture = settings_.DateFormat.empty() ? WView(u"yyyy/MM/dd") : WView(settings_.DateFormat);
    const WView timePicture = settings_.TimeFormat.empty() ? WView(u"HH:mm") : WView(settings_.TimeFormat);
    if (FormatFields(t, datePicture, timePicture, u" ", out)) return 0;
    break;
  }
  return CopyText(text, out);
}

int DateCodec::DateSortKey(std::string_view text, std::string& out) {
  if (settings_.DateFormat.empty() || settings_.TimeFormat.empty() || text.size() > kMaxText) {
    return CopyText(text, out);
  }
  // A list asks once per row: the pattern is made again only when the
  // pictures changed.
  if (sortPatternDate_ != settings_.DateFormat || sortPatternTime_ != settings_.TimeFormat || sortPattern_.empty()) {
    sortPatternDate_ = settings_.DateFormat;
    sortPatternTime_ = settings_.TimeFormat;
    sortPattern_ = SortKeyPattern(settings_.DateFormat, settings_.TimeFormat);
  }
  ParsedDate parsed;
  if (!ParseFields(sortPattern_, text, parsed)) {
    return CopyText(text, out);
  }
  SystemTime& t = parsed.time;
  if (parsed.meridiem == Meridiem::Pm && t.Hour < 12) t.Hour += 12;
  if (parsed.meridiem == Meridiem::Am && t.Hour == 12) t.Hour = 0;
  ConvertToLocal(&t, {});
  if (!Representable(t)) return CopyText(text, out);
  // Keys compare as text: a five-digit year would sort before the year 2000.
  // Every later date takes the last key of 9999, after every earlier one.
  if (t.Year > 9999) {
    out = "999912312359";
    return 0;
  }
  // "yyyyMMddHHmm" of a representable time: four digits of year, two of
  // the rest.
  char key[12];
  const int fields[] = {t.Year / 100, t.Year % 100, t.Month, t.Day, t.Hour, t.Minute};
  for (int i = 0; i < 6; ++i) {
    key[2 * i] = static_cast<char>('0' + fields[i] / 10);
    key[2 * i + 1] = static_cast<char>('0' + fields[i] % 10);
  }
  out.assign(key, sizeof key);
  return 0;
}

std::string DateCodec::FormatRfc822Date() {
  const std::int64_t now = clock_.unixTime();
  std::int64_t offsetMinutes;
  long long zoneDigits;
  if (!settings_.TimeZone.empty()) {
    // Four digits at most, so the line stays a valid zone; the time shown is
    // then the same instant seen in that zone.
    zoneDigits = std::clamp(ParseInt(SystemCodePage::ToNarrow(settings_.TimeZone)), -9999LL, 9999LL);
    offsetMinutes = HhmmToMinutes(zoneDigits);
  } else {
    offsetMinutes = std::clamp<std::int64_t>(clock_.utcOffsetMinutesAt(now), -(99 * 60 + 59), 99 * 60 + 59);
    const std::int64_t magnitude = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
    zoneDigits = magnitude / 60 * 100 + magnitude % 60;
    if (offsetMinutes < 0) zoneDigits = -zoneDigits;
  }
  const CivilTime c = CivilFromSeconds(now + offsetMinutes * 60);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s, %d %s %lld %02d:%02d:%02d %c%04lld", kDayShort[c.weekday], c.day,
                kMonthShort[c.month - 1], static_cast<long long>(c.year), c.hour, c.minute, c.second,
                zoneDigits < 0 ? '-' : '+', zoneDigits < 0 ? -zoneDigits : zoneDigits);
  return buffer;
}

}  // namespace derur

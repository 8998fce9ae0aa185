#include <store/mailbox_file.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>

#include <store/stored_words.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {

namespace {

struct TextLine {
  std::string_view name;
  CompactOptW MailItem::*field;
};

// The text lines of a record, in the order they are written.
constexpr std::array<TextLine, 16> kTextLines{{
    {"From:", &MailItem::From},
    {"To:", &MailItem::To},
    {"Cc:", &MailItem::Cc},
    {"Bcc:", &MailItem::Bcc},
    {"Date:", &MailItem::Date},
    {"Subject:", &MailItem::Subject},
    {"Content-Length:", &MailItem::Size},
    {"Reply-To:", &MailItem::ReplyTo},
    {"Content-Type:", &MailItem::ContentType},
    {"Content-Transfer-Encoding:", &MailItem::Encoding},
    {"Message-Id:", &MailItem::MessageId},
    {"In-Reply-To:", &MailItem::InReplyTo},
    {"References:", &MailItem::References},
    {"X-UIDL:", &MailItem::Uidl},
    {"X-MailBox:", &MailItem::MailBoxName},
    {"X-File:", &MailItem::Attach},
}};

// Every line the reader looks at; the first occurrence of each counts.
enum Line : int {
  // Numbers below this one are indexes into kTextLines, so one integer can name any line and also
  // index the offset table of ParseHeaderBlock.
  kHeaderCharset = kTextLines.size(),
  kHeaderEncoding,
  kBodyCharset,
  kBodyEncoding,
  kNo,
  kStatus,
  kMark,
  kDownload,
  kOldNo,
  kOldStatus,
  kOldDownload,
  kOldAttach,
  kLineCount,
};

// The order must follow the enum from kHeaderCharset on, because LineName subtracts the size of
// kTextLines to get the index. The spelling is part of the file format and is repeated in
// EmitRecord; changing one place alone would make the reader miss the line.
constexpr std::array<std::string_view, kLineCount - kTextLines.size()> kOtherNames{
    "X-Header-Charset:", "X-Header-Encodeing:", "X-Body-Charset:", "X-Body-Encodeing:",
    "X-No:",             "X-Status:",           "X-Mark:",         "X-Download:",
    "X-MailNo:",         "X-MailStatus:",       "X-MailDownload:", "X-Attach:",
};

std::string_view LineName(int line) {
  return line < static_cast<int>(kTextLines.size()) ? kTextLines[static_cast<std::size_t>(line)].name
                                                     : kOtherNames[static_cast<std::size_t>(line) - kTextLines.size()];
}

constexpr std::size_t kLongestName = 27;  // "Content-Transfer-Encoding:"

// The line whose name (with its colon) starts the logical line at pos, or -1.
int MatchLine(std::string_view header, std::size_t pos) {
  std::size_t limit = std::min(header.size(), pos + kLongestName);
  std::size_t colon = pos;
  while (colon < limit && header[colon] != ':') ++colon;
  if (colon >= limit) return -1;
  std::string_view name = header.substr(pos, colon + 1 - pos);
  for (int line = 0; line < kLineCount; ++line)
    if (LineName(line).size() == name.size() && StrEqualNoCase(LineName(line), name)) return line;
  return -1;
}

// Numbers are read the way the device's wide atol read them: every leading
// white space goes, a value on a continuation line included.
int ToInt(std::string_view value) {
  std::size_t start = 0;
  while (start < value.size() && (value[start] == ' ' || (value[start] >= '\t' && value[start] <= '\r'))) ++start;
  long long v = ParseInt(value.substr(start));
  // Clamping keeps an oversized number at the end of the int range: a parsed 99999999999 becomes
  // 2147483647.
  return static_cast<int>(std::clamp<long long>(v, INT_MIN, INT_MAX));
}

// The value at pos with its folds kept. Most values are one physical line
// and are looked at in place; the rest are copied.
std::string_view ValueAt(std::string_view header, std::size_t pos, std::string& scratch) {
  std::size_t end = header.find("\r\n", pos);
  // A line break followed by a blank or tab is a fold, so the value goes on; a break that ends the
  // header also ends the value.
  if (end != std::string_view::npos && (end + 2 >= header.size() || (header[end + 2] != ' ' && header[end + 2] != '\t'))) {
    std::string_view value = header.substr(pos, end - pos);
    if (std::memchr(value.data(), '\0', value.size()) == nullptr) return value;
  }
  // The returned view points into scratch here, so it lasts only until that string is reused;
  // ParseHeaderBlock converts each value before asking for the next.
  scratch = CopyHeaderValue(header, pos, 1);
  scratch.erase(std::remove(scratch.begin(), scratch.end(), '\0'), scratch.end());
  return scratch;
}

// Walks one record's lines; the sink receives the bytes, so measuring and
// writing can never disagree.
template <typename Sink>
void EmitRecord(const MailItem& item, bool withBody, Sink& sink) {
  auto textLine = [&](std::string_view name, const CompactOptW& value) {
    if (!value) return;
    sink.text(name);
    sink.text(" ");
    sink.value(*value);
    sink.text("\r\n");
  };
  auto numberLine = [&](std::string_view name, int value) {
    sink.text(name);
    sink.text(" ");
    sink.text(std::to_string(value));
    sink.text("\r\n");
  };
  for (const TextLine& line : kTextLines) textLine(line.name, item.*line.field);
  if (item.HeadCharset) {
    textLine("X-Header-Charset:", item.HeadCharset);
    numberLine("X-Header-Encodeing:", item.HeadEncoding);
  }
  if (item.BodyCharset) {
    textLine("X-Body-Charset:", item.BodyCharset);
    numberLine("X-Body-Encodeing:", item.BodyEncoding);
  }
  numberLine("X-No:", item.No);
  numberLine("X-Status:", item.Status);
  if (item.Mark != item.Status) numberLine("X-Mark:", item.Mark);
  numberLine("X-Download:", item.Download);
  sink.text("\r\n");
  if (withBody && item.Body && !item.Body->empty()) sink.body(*item.Body);
  sink.text("\r\n.\r\n");
}

struct LengthSink {
  std::size_t total = 0;
  void text(std::string_view s) { total += s.size(); }
  void value(WView v) {
    total += NeedsStoredWords(v, StoredField::HeaderValue) ? EncodeStoredWords(v).size()
                                                          : SystemCodePage::NarrowLength(v);
  }
  void body(std::string_view b) { total += BodyIsClean(b) ? b.size() : CleanBody(b).size(); }
};

struct AppendSink {
  std::string& out;
  void text(std::string_view s) { out.append(s); }
  void value(WView v) { out += StoredValueToNarrow(v, StoredField::HeaderValue); }
  void body(std::string_view b) {
    if (BodyIsClean(b))
      out.append(b);
    else
      out += CleanBody(b);
  }
};

ItemPtr ParseHeaderBlock(std::string_view header, bool* anyLine) {
  std::array<std::size_t, kLineCount> at;
  at.fill(std::string_view::npos);
  int found = 0;
  for (std::size_t pos = 0; pos < header.size() && found < kLineCount;) {
    // Like FindHeader: the first line is looked at even when empty.
    if (pos > 0 && header.substr(pos).starts_with("\r\n")) break;
    int line = MatchLine(header, pos);
    if (line >= 0 && at[static_cast<std::size_t>(line)] == std::string_view::npos) {
      std::size_t v = pos + LineName(line).size();
      while (v < header.size() && (header[v] == ' ' || header[v] == '\t')) ++v;
      at[static_cast<std::size_t>(line)] = v;
      ++found;
    }
    std::size_t next = NextHeaderLine(header, pos);
    if (next <= pos) break;
    pos = next;
  }
  if (anyLine != nullptr) *anyLine = found > 0;

  auto item = std::make_shared<MailItem>();
  auto has = [&](int line) { return at[static_cast<std::size_t>(line)] != std::string_view::npos; };
  std::string scratch;
  auto text = [&](int line) -> OptW {
    if (!has(line)) return std::nullopt;
    return StoredValueToWide(ValueAt(header, at[static_cast<std::size_t>(line)], scratch));
  };
  auto number = [&](int line, int otherwise) {
    return has(line) ? ToInt(ValueAt(header, at[static_cast<std::size_t>(line)], scratch)) : otherwise;
  };
  for (std::size_t i = 0; i < kTextLines.size(); ++i) (*item).*kTextLines[i].field = text(static_cast<int>(i));
  if (!item->Attach && has(kOldAttach)) {
    OptW attach = text(kOldAttach);
    std::replace(attach->begin(), attach->end(), u',', u'|');
    item->Attach = attach;
  }
  item->HeadCharset = text(kHeaderCharset);
  item->HeadEncoding = number(kHeaderEncoding, 0);
  item->BodyCharset = text(kBodyCharset);
  item->BodyEncoding = number(kBodyEncoding, 0);
  item->No = number(kNo, number(kOldNo, 0));
  item->Status = number(kStatus, number(kOldStatus, 0));
  item->Mark = number(kMark, item->Status);
  item->Download = number(kDownload, number(kOldDownload, 0));
  item->Multipart = IsMultipartItem(*item) ? 1 : 0;
  return item;
}

// An item read without a body: complete messages get an empty body, the
// rest fall back to "header only" while their marks survive.
void SettleItemWithoutBody(MailItem& item) {
  if (item.Body || item.Status >= kStateSent) return;
  if (item.Download == 1) {
    item.Body = std::string();
    return;
  }
  item.Status = kStateHeaderOnly;
  // Status 2 with Mark 2 and Download 0 ends as Status 0 and Mark 0, while a Mark of 3 stays, so
  // the item is still marked for download.
  if (item.Mark != kMarkDownload && item.Mark != kMarkDelete && item.Mark != kMarkSend) item.Mark = 0;
  item.Download = 0;
}

bool IsRecordGap(char c) { return c == '\r' || c == '\n' || c == '\0'; }

}  // namespace

static bool IsLoneDotLine(std::string_view body, std::size_t start, std::size_t end) {
  return end == start + 1 && body[start] == '.';
}

bool BodyIsClean(std::string_view body) {
  if (std::memchr(body.data(), '\0', body.size()) != nullptr) return false;
  // The line breaks around a body count too. The empty line before it would turn a leading "."
  // line into a terminator, and the break that starts the real terminator would do the same for a
  // "." at the very end.
  if (body == "." || body.starts_with(".\r\n") || body.ends_with("\r\n.")) return false;
  return body.find("\r\n.\r\n") == std::string_view::npos;
}

std::string CleanBody(std::string_view body) {
  std::string bytes;
  bytes.reserve(body.size() + 8);
  // NUL bytes go first: a dot followed by a NUL is no lone dot until the NUL is gone, and the line
  // check below would miss it.
  for (char c : body)
    if (c != '\0') bytes += c;
  std::string out;
  out.reserve(bytes.size() + 8);
  std::size_t start = 0;
  for (;;) {
    std::size_t end = bytes.find("\r\n", start);
    std::size_t lineEnd = end == std::string::npos ? bytes.size() : end;
    // The lines "a", ".", "b" are stored as "a", "..", "b". ParseMailBox does not take the extra
    // dot away again.
    if (IsLoneDotLine(bytes, start, lineEnd)) out += '.';
    out.append(bytes, start, lineEnd - start);
    if (end == std::string::npos) break;
    out += "\r\n";
    start = end + 2;
  }
  return out;
}

// Counts by terminators alone, without looking at headers. A NUL at the start of a record ends the
// count, and a last record without a terminator still counts, so two complete records and a cut
// one give 3.
std::size_t CountRecords(std::string_view image) {
  std::size_t count = 0;
  std::size_t pos = 0;
  while (pos < image.size() && image[pos] != '\0') {
    ++count;
    // A dot line right at the start of a record has no line break before it within that record, so
    // the search below would run on into the next one.
    if (image.substr(pos).starts_with(".\r\n")) {
      pos += 3;
      continue;
    }
    std::size_t dot = image.find("\r\n.\r\n", pos);
    if (dot == std::string_view::npos) break;
    pos = dot + 5;
  }
  return count;
}

ItemPtr ParseStoredHeader(std::string_view record) {
  std::size_t body = FindBody(record);
  return ParseHeaderBlock(body == std::string_view::npos ? record : record.substr(0, body), nullptr);
}

std::size_t RecordLength(const MailItem& item, bool withBody) {
  LengthSink sink;
  EmitRecord(item, withBody, sink);
  return sink.total;
}

void FormatRecord(std::string& out, const MailItem& item, bool withBody) {
  AppendSink sink{out};
  EmitRecord(item, withBody, sink);
}

std::string FormatMailBox(const MailBox& box, bool withBody) {
  std::size_t total = 0;
  for (const ItemPtr& item : box.Items)
    if (item) total += RecordLength(*item, withBody);
  std::string out;
  out.reserve(total);
  for (const ItemPtr& item : box.Items)
    if (item) FormatRecord(out, *item, withBody);
  return out;
}

void ParseMailBox(std::string_view image, MailBox& box) {
  std::vector<ItemPtr> items;
  std::size_t pos = 0;
  // NUL bytes between records are skipped like blank lines: a file padded
  // with zeros after a crash still yields every record it holds.
  while (pos < image.size() && IsRecordGap(image[pos])) ++pos;
  while (pos < image.size()) {
    std::string_view rest = image.substr(pos);
    std::size_t bodyStart = FindBody(rest);
    if (bodyStart == std::string_view::npos) {
      // A record cut short in its header: keep what it names, then stop.
      bool anyLine = false;
      ItemPtr item = ParseHeaderBlock(rest, &anyLine);
      if (anyLine) {
        SettleItemWithoutBody(*item);
        items.push_back(std::move(item));
      }
      break;
    }
    ItemPtr item = ParseHeaderBlock(rest.substr(0, bodyStart), nullptr);
    // Starting two bytes early takes in the break of the empty line. A record whose empty line is
    // directly followed by the dot line then ends there, with bodyEnd before bodyStart and so no
    // body.
    std::size_t terminator = rest.find("\r\n.\r\n", bodyStart - 2);
    std::size_t bodyEnd;
    std::size_t next;
    if (terminator != std::string_view::npos) {
      bodyEnd = terminator;
      next = terminator + 5;
    } else {
      // No terminator: the body ends at the start of the last line.
      std::size_t lastBreak = rest.rfind("\r\n");
      // An unfinished last line is dropped: "abc", a break and "de" at the end of the file give
      // "abc" and its break, and a single unfinished line gives no body.
      bodyEnd = lastBreak != std::string_view::npos && lastBreak >= bodyStart ? lastBreak + 2 : bodyStart;
      next = rest.size();
    }
    if (bodyEnd > bodyStart) {
      std::string_view raw = rest.substr(bodyStart, bodyEnd - bodyStart);
      // Only dropping NUL bytes can leave a lone "." line: double it as the writer would.
      std::string body = std::memchr(raw.data(), '\0', raw.size()) == nullptr ? std::string(raw) : CleanBody(raw);
      if (!body.empty()) item->Body = std::move(body);
    }
    SettleItemWithoutBody(*item);
    items.push_back(std::move(item));
    pos += next;
    while (pos < image.size() && IsRecordGap(image[pos])) ++pos;
  }
  box.Items = std::move(items);
  InvalidateThreadOrder(box);
}

// A missing or empty file counts as success and leaves box.Items as they were, so a caller that
// expects an empty box has to pass one.
bool ReadMailBoxFile(FileSystem& fs, const std::string& path, MailBox& box) {
  ReadResult file = fs.readAll(path);
  if (file.status == ReadStatus::Missing) {
    box.LoadFailed = false;
    return true;
  }
  if (file.status != ReadStatus::Ok) {
    box.LoadFailed = true;
    return false;
  }
  box.LoadFailed = false;
  if (!file.data.empty()) ParseMailBox(file.data, box);
  return true;
}

bool WriteMailBoxFile(FileSystem& fs, const std::string& path, const MailBox& box, int mode) {
  // The file on disk holds mail this run never saw: leave it alone.
  if (box.LoadFailed) return true;
  if (mode == kSaveNone) {
    fs.remove(path);
    return true;
  }
  return fs.writeAtomic(path, FormatMailBox(box, mode != kSaveHeaders), 0600, ExistingMode::Private);
}

}  // namespace derur

// mailbox, export-mbox and import-mbox.
#include <ctime>
#include <iostream>

#include <platform/clock.h>
#include <platform/file_system.h>
#include <store/mailbox_file.h>
#include <text/utf8.h>
#include <tools/commands.h>
#include <tools/mbox.h>
#include <tools/mbox_items.h>
#include <tools/tool_settings.h>

namespace derur {
namespace {

bool IsControl(char16_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// One row per item, TAB between fields: a line break with the blanks after
// it prints as one space, and so does a TAB or any other control character,
// which would split the row or reach the terminal raw.
std::string OneLine(const OptW& value) {
  if (!value) return std::string();
  WStr line;
  line.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    const char16_t c = (*value)[i];
    if (c == u'\r' || c == u'\n') {
      while (i + 1 < value->size() && ((*value)[i + 1] == u'\r' || (*value)[i + 1] == u'\n' ||
                                       (*value)[i + 1] == u' ' || (*value)[i + 1] == u'\t'))
        ++i;
    }
    line.push_back(IsControl(c) ? u' ' : c);
  }
  return WideToUtf8(line);
}

// Reports the failure itself, so callers return 1 without a second message.
bool LoadBox(FileSystem& fs, const std::string& path, MailBox& box) {
  if (!ReadMailBoxFile(fs, path, box)) {
    Fail("cannot read " + path);
    return false;
  }
  return true;
}

// The time is UTC, and %e pads the day with a blank: "Thu Jan  1 00:00:00 1970".
std::string AsctimeNow() {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y", &tm);
  return buf;
}

// The bare address of a From value, for the mbox separator line.
std::string SenderOf(const OptW& from) {
  if (!from) return std::string();
  std::string s = WideToUtf8(*from);
  // The search for ">" starts at "<", so an earlier ">" in the display name does not count. "A
  // <b>" gives "b"; a value without such a pair is kept whole.
  std::size_t lt = s.find('<'), gt = s.find('>', lt == std::string::npos ? 0 : lt);
  if (lt != std::string::npos && gt != std::string::npos) s = s.substr(lt + 1, gt - lt - 1);
  // The sender is one blank-delimited field of the separator line, so a blank or line break inside
  // it would split the field or the line.
  for (char& c : s) if (c == ' ' || c == '\t' || c == '\r' || c == '\n') c = '_';
  return s;
}

}  // namespace

int CmdMailbox(const ToolContext& ctx) {
  if (ctx.args.size() != 1) return Fail("usage: derur-tool mailbox FILE");
  PosixFileSystem fs;
  MailBox box;
  if (!LoadBox(fs, ctx.args[0], box)) return 1;
  for (const ItemPtr& item : box.Items) {
    // Items can hold null pointers; the export skips them too.
    if (!item) continue;
    std::cout << item->No << '\t' << item->Status << '\t' << item->Mark << '\t' << item->Download << '\t'
              << OneLine(item->Date) << '\t' << OneLine(item->From) << '\t' << OneLine(item->Subject) << '\n';
  }
  // The flush brings a write error to light while it can still change the exit status.
  return std::cout.flush() ? 0 : 1;
}

int CmdExportMbox(const ToolContext& ctx) {
  if (ctx.args.size() != 2) return Fail("usage: derur-tool export-mbox FILE OUT");
  PosixFileSystem fs;
  MailBox box;
  if (!LoadBox(fs, ctx.args[0], box)) return 1;
  std::string out;
  // Every separator line carries the time of the export, not the date of its message.
  std::string date = AsctimeNow();
  for (const ItemPtr& item : box.Items) {
    if (item) out += FormatMboxEntry(MessageFromItem(*item), SenderOf(item->From), date);
  }
  // The entries are collected in memory first, so a mailbox that cannot be read leaves OUT
  // untouched.
  if (!fs.writeAtomic(ctx.args[1], out)) return Fail("cannot write " + ctx.args[1]);
  return 0;
}

// The mbox, the mailbox and the settings are all loaded before the first item is added, and FILE
// is written once at the end. An earlier failure therefore leaves it as it was.
int CmdImportMbox(const ToolContext& ctx) {
  if (ctx.args.size() != 2) return Fail("usage: derur-tool import-mbox MBOX FILE");
  PosixFileSystem fs;
  ReadResult mbox = fs.readAll(ctx.args[0]);
  if (mbox.status != ReadStatus::Ok) return Fail("cannot read " + ctx.args[0]);
  MailBox box;
  if (!LoadBox(fs, ctx.args[1], box)) return 1;
  AppSettings settings;
  if (!LoadToolSettings(ctx, settings)) return 1;
  const DateSettings dateSettings = DateSettingsOf(settings);
  DateCodec dates(SystemClock(), dateSettings);
  int count = 0;
  for (const std::string& message : SplitMbox(mbox.data)) {
    // Goes into the loaded box in mbox order, beside the items it already holds.
    AppendItem(box, ItemFromMessage(message, dates));
    ++count;
  }
  if (!WriteMailBoxFile(fs, ctx.args[1], box, kSaveFull)) return Fail("cannot write " + ctx.args[1]);
  // The count goes to stderr, so stdout stays empty.
  std::cerr << "derur-tool: " << count << " messages imported\n";
  return 0;
}

}  // namespace derur

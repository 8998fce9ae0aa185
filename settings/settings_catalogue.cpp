#include <settings/settings_catalogue.h>

#include <algorithm>
#include <climits>
#include <new>
#include <string_view>

#include <mime/charset_registry.h>
#include <settings/data_directory.h>
#include <settings/password_scramble.h>
#include <settings/profile_store.h>
#include <store/mailbox_file.h>
#include <text/code_page.h>
#include <text/text_utils.h>

namespace derur {
namespace {

constexpr WView kGeneral = u"GENERAL";
constexpr WView kRasInfo = u"RASINFO";

// The kind picks the branch in the reading and writing loops. Their switches pass over a kind they
// do not handle, so a new one does nothing until it has a case in both directions.
enum class Kind {
  Int,
  Text,       // quotes removed when the value begins with one
  Limited,    // read into a buffer of `limit` units
  Lines,      // escaped line breaks, read into a buffer of `limit` units
  Scrambled,  // a password keyed by another field
  Raw,        // kept exactly as stored
  MessageId,  // LastMessageId: narrow, exit save only, deleted when absent
  LastNo,     // exit save only
  FilterCount,
  Filters,  // the FILTER-%d_* keys of every slot
};

// One key of a section and the field it fills. The accessors take the record
// by reference for loading; saving only reads through them.
template <class R>
struct Row {
  // The loops call an accessor without testing it for null, so the kind and the accessor a row
  // sets must match. Text uses textRef in the general table but optRef in the account table, where
  // a field can be absent.
  WView key;
  Kind kind;
  int intDefault = 0;
  WView textDefault;
  // Counts the end of the buffer too: GetText returns at most limit - 1 units, so a limit of 256
  // lets 255 through.
  std::size_t limit = 0;
  int& (*intRef)(R&) = nullptr;
  WStr& (*textRef)(R&) = nullptr;
  OptW& (*optRef)(R&) = nullptr;
  const OptW& (*scrambleKey)(const R&) = nullptr;
};

using G = AppSettings;
using M = MailBox;
// The lambdas capture nothing, so they convert to the plain function pointers of Row. The default
// D matters for account rows; ReadGeneral takes its defaults from a fresh AppSettings instead and
// ignores the zeros given here.
#define DERUR_INT(T, K, F, D) Row<T>{K, Kind::Int, D, {}, 0, [](T& r) -> int& { return r.F; }}
#define DERUR_TEXT(K, F) Row<G>{K, Kind::Text, 0, {}, 0, nullptr, [](G& r) -> WStr& { return r.F; }}
// The limit applies to the escaped text, before it is unescaped, so a line break or a TAB uses two
// of the 1022 units.
#define DERUR_LINES(K, F) Row<G>{K, Kind::Lines, 0, {}, 1023, nullptr, [](G& r) -> WStr& { return r.F; }}

// GENERAL, in the order the keys are read and written. RasInfoCnt and
// MailBoxCnt follow the credential table. Its defaults are the field
// initialisers of AppSettings.
const Row<G> kGeneralRows[] = {
    Row<G>{u"DataFileDir", Kind::Limited, 0, {}, 256, nullptr, [](G& r) -> WStr& { return r.DataFileDir; }},
    DERUR_INT(G, u"SocLog", SocLog, 0),
    DERUR_TEXT(u"FontName", FontName),
    DERUR_INT(G, u"FontSize", FontSize, 0),
    DERUR_INT(G, u"FontWeight", FontWeight, 0),
    DERUR_INT(G, u"FontItalic", FontItalic, 0),
    DERUR_INT(G, u"FontCharset", FontCharset, 0),
    DERUR_TEXT(u"LvFontName", LvFontName),
    DERUR_INT(G, u"LvFontSize", LvFontSize, 0),
    DERUR_INT(G, u"LvFontWeight", LvFontWeight, 0),
    DERUR_INT(G, u"LvFontItalic", LvFontItalic, 0),
    DERUR_INT(G, u"LvFontCharset", LvFontCharset, 0),
    DERUR_TEXT(u"HeadCharset", HeadCharset),
    DERUR_INT(G, u"HeadEncoding", HeadEncoding, 0),
    DERUR_TEXT(u"BodyCharset", BodyCharset),
    DERUR_INT(G, u"BodyEncoding", BodyEncoding, 0),
    DERUR_TEXT(u"TimeZone", TimeZone),
    DERUR_TEXT(u"DateFormat", DateFormat),
    DERUR_TEXT(u"TimeFormat", TimeFormat),
    DERUR_INT(G, u"ShowTrayIcon", ShowTrayIcon, 0),
    DERUR_INT(G, u"StartHide", StartHide, 0),
    DERUR_INT(G, u"MinsizeHide", MinsizeHide, 0),
    DERUR_INT(G, u"CloseHide", CloseHide, 0),
    DERUR_INT(G, u"TrayIconToggle", TrayIconToggle, 0),
    DERUR_INT(G, u"StartInit", StartInit, 0),
    DERUR_INT(G, u"LvDefSelectPos", LvDefSelectPos, 0),
    DERUR_INT(G, u"LvAutoSort", LvAutoSort, 0),
    DERUR_INT(G, u"LvSortItem", LvSortItem, 0),
    DERUR_INT(G, u"LvThreadView", LvThreadView, 0),
    DERUR_INT(G, u"LvStyle", LvStyle, 0),
    DERUR_INT(G, u"LvStyleEx", LvStyleEx, 0),
    DERUR_INT(G, u"RecvScroll", RecvScroll, 0),
    DERUR_INT(G, u"SaveMsg", SaveMsg, 0),
    DERUR_INT(G, u"AutoSave", AutoSave, 0),
    DERUR_INT(G, u"StertPass", StertPass, 0),
    DERUR_INT(G, u"ShowPass", ShowPass, 0),
    Row<G>{u"pw", Kind::Raw, 0, {}, 0, nullptr, nullptr, [](G& r) -> OptW& { return r.pw; }},
    DERUR_INT(G, u"LvColSize-0", LvColSize[0], 0),
    DERUR_INT(G, u"LvColSize-1", LvColSize[1], 0),
    DERUR_INT(G, u"LvColSize-2", LvColSize[2], 0),
    DERUR_INT(G, u"LvColSize-3", LvColSize[3], 0),
    DERUR_INT(G, u"AddColSize-0", AddColSize[0], 0),
    DERUR_INT(G, u"AddColSize-1", AddColSize[1], 0),
    DERUR_INT(G, u"ShowHeader", ShowHeader, 0),
    DERUR_INT(G, u"ListGetLine", ListGetLine, 0),
    DERUR_INT(G, u"ListDownload", ListDownload, 0),
    DERUR_INT(G, u"ListSaveMode", ListSaveMode, 0),
    DERUR_INT(G, u"WordBreakFlag", WordBreakFlag, 0),
    DERUR_INT(G, u"EditWordBreakFlag", EditWordBreakFlag, 0),
    DERUR_INT(G, u"ViewShowDate", ViewShowDate, 0),
    DERUR_INT(G, u"MstchCase", MstchCase, 0),
    DERUR_INT(G, u"AllFind", AllFind, 0),
    DERUR_INT(G, u"SubjectFind", SubjectFind, 0),
    DERUR_INT(G, u"ESMTP", ESMTP, 0),
    DERUR_TEXT(u"SendHelo", SendHelo),
    DERUR_INT(G, u"SendMessageId", SendMessageId, 0),
    DERUR_INT(G, u"SendDate", SendDate, 0),
    DERUR_INT(G, u"SelectSendBox", SelectSendBox, 0),
    DERUR_INT(G, u"PopBeforeSmtpIsLoginOnly", PopBeforeSmtpIsLoginOnly, 0),
    DERUR_INT(G, u"PopBeforeSmtpWait", PopBeforeSmtpWait, 0),
    DERUR_INT(G, u"AutoQuotation", AutoQuotation, 0),
    DERUR_TEXT(u"QuotationChar", QuotationChar),
    DERUR_INT(G, u"WordBreakSize", WordBreakSize, 0),
    DERUR_INT(G, u"QuotationBreak", QuotationBreak, 0),
    DERUR_TEXT(u"ReSubject", ReSubject),
    DERUR_LINES(u"ReHeader", ReHeader),
    DERUR_TEXT(u"Bura", Bura),
    DERUR_TEXT(u"Oida", Oida),
    DERUR_TEXT(u"sBura", sBura),
    DERUR_TEXT(u"sOida", sOida),
    DERUR_TEXT(u"CAFile", CAFile),
    DERUR_INT(G, u"IPCache", IPCache, 0),
    DERUR_INT(G, u"EncodeType", EncodeType, 0),
    DERUR_INT(G, u"ShowNewMailMessgae", ShowNewMailMessgae, 0),
    DERUR_INT(G, u"ShowNoMailMessage", ShowNoMailMessage, 0),
    DERUR_INT(G, u"ActiveNewMailMessgae", ActiveNewMailMessgae, 0),
    DERUR_INT(G, u"NewMailSound", NewMailSound, 0),
    DERUR_TEXT(u"NewMailSoundFile", NewMailSoundFile),
    DERUR_INT(G, u"ExecEndSound", ExecEndSound, 0),
    DERUR_TEXT(u"ExecEndSoundFile", ExecEndSoundFile),
    DERUR_INT(G, u"AutoCheck", AutoCheck, 0),
    DERUR_INT(G, u"AutoCheckTime", AutoCheckTime, 0),
    DERUR_INT(G, u"StartCheck", StartCheck, 0),
    DERUR_INT(G, u"CheckAfterUpdate", CheckAfterUpdate, 0),
    DERUR_INT(G, u"SocIgnoreError", SocIgnoreError, 0),
    DERUR_INT(G, u"SendIgnoreError", SendIgnoreError, 0),
    DERUR_INT(G, u"CheckEndExec", CheckEndExec, 0),
    DERUR_INT(G, u"CheckEndExecNoDelMsg", CheckEndExecNoDelMsg, 0),
    DERUR_INT(G, u"TimeoutInterval", TimeoutInterval, 0),
    DERUR_INT(G, u"ViewClose", ViewClose, 0),
    DERUR_TEXT(u"ViewApp", ViewApp),
    DERUR_TEXT(u"ViewAppCmdLine", ViewAppCmdLine),
    DERUR_TEXT(u"ViewFileSuffix", ViewFileSuffix),
    DERUR_LINES(u"ViewFileHeader", ViewFileHeader),
    DERUR_INT(G, u"ViewAppClose", ViewAppClose, 0),
    DERUR_INT(G, u"DefViewApp", DefViewApp, 0),
    DERUR_TEXT(u"EditApp", EditApp),
    DERUR_TEXT(u"EditAppCmdLine", EditAppCmdLine),
    DERUR_TEXT(u"EditFileSuffix", EditFileSuffix),
    DERUR_INT(G, u"DefEditApp", DefEditApp, 0),
    DERUR_TEXT(u"AttachPath", AttachPath),
    DERUR_INT(G, u"AttachWarning", AttachWarning, 0),
    DERUR_INT(G, u"AttachDelete", AttachDelete, 0),
    DERUR_TEXT(u"URLApp", URLApp),
    DERUR_INT(G, u"EnableLAN", EnableLAN, 0),
    DERUR_INT(G, u"RasCon", RasCon, 0),
    DERUR_INT(G, u"RasCheckEndDisCon", RasCheckEndDisCon, 0),
    DERUR_INT(G, u"RasEndDisCon", RasEndDisCon, 0),
    DERUR_INT(G, u"RasNoCheck", RasNoCheck, 0),
    DERUR_INT(G, u"RasWaitSec", RasWaitSec, 0),
};
#undef DERUR_TEXT
#undef DERUR_LINES

// MAILBOX-%d, in the order the keys are written.
#define DERUR_OPT(K, F) Row<M>{K, Kind::Text, 0, u"", 0, nullptr, nullptr, [](M& m) -> OptW& { return m.F; }}
// F holds the password unscrambled in memory. Scrambling happens on the way to and from the file,
// with the field KEY as its key.
#define DERUR_PASS(K, F, KEY)                                                                 \
  Row<M> {                                                                                    \
    K, Kind::Scrambled, 0, u"", 0, nullptr, nullptr, [](M& m) -> OptW& { return m.F; },       \
        [](const M& m) -> const OptW& { return m.KEY; }                                       \
  }
// The order matters for loading as well. User stands before Pass and SmtpUser before SmtpPass,
// because ReadAccount fills the box row by row and unscrambles a password with the user field as
// it is at that moment. FilterCnt stands before FILTER, because ReadFilters fills the slots which
// the count has made.
const Row<M> kAccountRows[] = {
    DERUR_OPT(u"Name", Name),
    DERUR_OPT(u"Server", Server),
    DERUR_INT(M, u"Port", Port, 110),
    DERUR_OPT(u"User", User),
    DERUR_PASS(u"Pass", Pass, User),
    DERUR_INT(M, u"APOP", APOP, 0),
    DERUR_INT(M, u"PopSSL", PopSSL, 0),
    DERUR_INT(M, u"PopSSLType", PopSSLType, 0),
    DERUR_INT(M, u"PopSSLVerify", PopSSLVerify, 1),
    DERUR_INT(M, u"PopSSLDepth", PopSSLDepth, -1),
    DERUR_OPT(u"PopSSLCert", PopSSLCert),
    DERUR_OPT(u"PopSSLPkey", PopSSLPkey),
    DERUR_OPT(u"PopSSLPass", PopSSLPass),
    DERUR_INT(M, u"NoRETR", NoRETR, 0),
    DERUR_INT(M, u"NoUIDL", NoUIDL, 0),
    DERUR_INT(M, u"MailCnt", MailCnt, 0),
    DERUR_INT(M, u"MailSize", MailSize, 0),
    Row<M>{u"LastMessageId", Kind::MessageId, 0, {}},
    Row<M>{u"LastNo", Kind::LastNo, 0, {}, 0, [](M& m) -> int& { return m.LastNo; }},
    DERUR_INT(M, u"CyclicFlag", CyclicFlag, 0),
    DERUR_OPT(u"SmtpServer", SmtpServer),
    DERUR_INT(M, u"SmtpPort", SmtpPort, 25),
    DERUR_OPT(u"UserName", UserName),
    DERUR_OPT(u"MailAddress", MailAddress),
    Row<M>{u"Signature", Kind::Lines, 0, u"", 32767, nullptr, nullptr, [](M& m) -> OptW& { return m.Signature; }},
    DERUR_OPT(u"ReplyTo", ReplyTo),
    DERUR_INT(M, u"MyAddr2Bcc", MyAddr2Bcc, 0),
    DERUR_OPT(u"BccAddr", BccAddr),
    DERUR_INT(M, u"PopBeforeSmtp", PopBeforeSmtp, 0),
    DERUR_INT(M, u"SmtpAuth", SmtpAuth, 0),
    DERUR_INT(M, u"SmtpAuthType", SmtpAuthType, 0),
    DERUR_INT(M, u"AuthUserPass", AuthUserPass, 0),
    DERUR_OPT(u"SmtpUser", SmtpUser),
    DERUR_PASS(u"SmtpPass", SmtpPass, SmtpUser),
    DERUR_INT(M, u"SmtpSSL", SmtpSSL, 0),
    DERUR_INT(M, u"SmtpSSLType", SmtpSSLType, 0),
    DERUR_INT(M, u"SmtpSSLVerify", SmtpSSLVerify, 1),
    DERUR_INT(M, u"SmtpSSLDepth", SmtpSSLDepth, -1),
    DERUR_OPT(u"SmtpSSLCert", SmtpSSLCert),
    DERUR_OPT(u"SmtpSSLPkey", SmtpSSLPkey),
    DERUR_OPT(u"SmtpSSLPass", SmtpSSLPass),
    DERUR_INT(M, u"FilterEnable", FilterEnable, 0),
    Row<M>{u"FilterCnt", Kind::FilterCount, 0, {}},
    Row<M>{u"FILTER", Kind::Filters, 0, {}},
    DERUR_INT(M, u"RasMode", RasMode, 0),
    DERUR_OPT(u"RasEntry", RasEntry),
    DERUR_INT(M, u"RasReCon", RasReCon, 0),
};
#undef DERUR_INT
#undef DERUR_OPT
#undef DERUR_PASS

WStr Numbered(WView prefix, std::size_t n, WView suffix) {
  // The prefix "RASINFO-", 2 and "_RasUser" give "RASINFO-2_RasUser". The digits are ASCII, so
  // they can be widened one by one.
  std::string digits = std::to_string(n);
  WStr s(prefix);
  s.append(digits.begin(), digits.end());
  s += suffix;
  return s;
}

WStr AccountSection(std::size_t i) { return Numbered(u"MAILBOX-", i, u""); }

// A damaged count must not make the start allocate, or the next save write,
// without bound, nor cut what the file holds. So every count is bounded by
// the evidence of what it counts: the highest index that has keys, a section
// or a file. An index named in the file counts only within reach of the
// lines it stands among, so that a key with a huge number makes nothing.
constexpr std::size_t kFloor = 10;

std::size_t Bounded(int count, std::size_t limit) {
  // A negative count must be caught before the cast, which would turn it into a huge one. With a
  // limit of 3, a count of 500 gives 3 and a count of 2 stays 2: the evidence lowers a count but
  // does not raise it.
  if (count <= 0) return 0;
  return std::min(static_cast<std::size_t>(count), limit);
}

// The number written right after head (ASCII case folded), or npos. Past
// INT_MAX it reads as INT_MAX: no count reaches further.
template <class C>
std::size_t NumberAfter(std::basic_string_view<C> name, std::basic_string_view<C> head) {
  // A name that ends at head has no number. One that goes on without a digit reads as 0, so
  // callers build the name again from the number and compare. That turns away "FILTER-x" as well
  // as leading zeros, such as "MailBox01.dat".
  if (!StartsWithNoCase(name, head) || name.size() == head.size()) return std::string::npos;
  std::size_t n = 0;
  for (std::size_t i = head.size(); i < name.size() && name[i] >= C('0') && name[i] <= C('9'); ++i) {
    n = std::min<std::size_t>(n * 10 + static_cast<std::size_t>(name[i] - C('0')), INT_MAX);
  }
  return n;
}

// 1 + the highest n of the keys "<head><n>_..." in a section.
std::size_t KeysPresent(const ProfileStore& p, WView section, WView head) {
  const int s = p.FindSection(section);
  if (s < 0) return 0;
  const auto& entries = p.Sections()[static_cast<std::size_t>(s)].Entries;
  if (!entries) return 0;
  std::size_t present = 0;
  for (const ProfileEntry& e : *entries) {
    // Skips deleted entries, whose key is empty, and comments, whose key is the whole line.
    if (e.Comment || e.Key.empty()) continue;
    const std::size_t n = NumberAfter(WView(e.Key), head);
    if (n != std::string::npos && StartsWithNoCase(e.Key, Numbered(head, n, u"_"))) present = std::max(present, n + 1);
  }
  // Leaves room for gaps but not for a stray index: among 12 entries, a key "FILTER-5000_Enable"
  // gives 12 + 10 = 22 and not 5001.
  return std::min(present, entries->size() + kFloor);
}

std::string MailBoxFileName(std::size_t i) { return "MailBox" + std::to_string(i) + ".dat"; }

// 1 + the highest account index that has a section or a mailbox file, at
// least the floor, for a hand-written file that leaves accounts to the
// defaults. A file is mail on disk, so its index counts wherever it lies.
std::size_t AccountsPresent(const ProfileStore& p, FileSystem& fs, const std::string& dataDir) {
  std::size_t sections = 0;
  for (const ProfileSection& s : p.Sections()) {
    const std::size_t i = NumberAfter(WView(s.Name), WView(u"MAILBOX-"));
    if (i != std::string::npos && StrEqualNoCase(s.Name, AccountSection(i))) sections = std::max(sections, i + 1);
  }
  // With three sections in the image, one of them "MAILBOX-40", the sections claim 41, the reach
  // allows 3 + 10 = 13, and present starts at 13. A file "MailBox20.dat" then raises it to 21.
  std::size_t present = std::max(kFloor, std::min(sections, p.Sections().size() + kFloor));
  for (const std::string& name : fs.listFiles(dataDir)) {
    // The rebuilt file name is compared with its case, unlike the section names above, because the
    // mailbox is opened under exactly that spelling.
    const std::size_t i = NumberAfter(std::string_view(name), std::string_view("MailBox"));
    if (i != std::string::npos && name == MailBoxFileName(i)) present = std::max(present, i + 1);
  }
  return present;
}

WStr Unscrambled(const ProfileStore& p, WView section, WView key, const OptW& user) {
  // npos lifts the length limit, since a value cut short would lose the end of the password. A
  // missing key gives an empty text, which ScramblePassword returns as an empty password.
  return ScramblePassword(user, p.GetText(section, key, u"", WStr::npos), ScrambleDirection::Read);
}

void SetScrambled(ProfileStore& p, WView section, WView key, const OptW& user, const OptW& pass) {
  // A null password is stored as an empty value, because ScramblePassword leaves empty text as it
  // is; the next load therefore gives "" and not null.
  p.SetText(section, key, ScramblePassword(user, pass ? WView(*pass) : WView(), ScrambleDirection::Store));
}

void ReadGeneral(const ProfileStore& p, AppSettings& s) {
  AppSettings d;  // a missing key keeps the field's default
  for (const Row<AppSettings>& row : kGeneralRows) {
    switch (row.kind) {
      case Kind::Int: row.intRef(s) = p.GetInt(kGeneral, row.key, row.intRef(d)); break;
      case Kind::Text: row.textRef(s) = p.GetTextAlloc(kGeneral, row.key, row.textRef(d)); break;
      case Kind::Limited: row.textRef(s) = p.GetText(kGeneral, row.key, row.textRef(d), row.limit); break;
      case Kind::Lines:
        // The default is escaped first because GetText returns either it or the stored text, and
        // the result is unescaped in both cases. A plain default would lose its backslashes there.
        row.textRef(s) = UnescapeMultiline(p.GetText(kGeneral, row.key, EscapeMultiline(row.textRef(d)), row.limit));
        break;
      case Kind::Raw: {
        const WStr* raw = p.GetRaw(kGeneral, row.key);
        // Keeps a missing key apart from an empty one, and leaves quotes and blanks in the value,
        // which the other getters would strip.
        row.optRef(s) = raw ? OptW(*raw) : std::nullopt;
        break;
      }
      default: break;
    }
  }
  WStr& dir = s.DataFileDir;
  // Puts the separator into the field itself, so the next save stores the folder with it. An empty
  // folder stays empty, which DataDirectory takes as the program directory.
  if (!dir.empty() && dir.back() != u'/' && dir.back() != u'\\') dir += u'/';
  // One missing name resets both charsets and both encodings, so the four come from the same code
  // page; a name that was set alone is replaced too.
  if (s.HeadCharset.empty() || s.BodyCharset.empty()) SetDefaultCharsets(s);
  if (s.TimeoutInterval < 1) s.TimeoutInterval = 1;
}

void WriteGeneral(ProfileStore& p, const AppSettings& settings) {
  // The accessors take a mutable record because loading assigns through them. The cast lets the
  // same rows serve the save, so no branch below may assign through the reference it gets.
  AppSettings& s = const_cast<AppSettings&>(settings);  // read only
  for (const Row<AppSettings>& row : kGeneralRows) {
    switch (row.kind) {
      case Kind::Int: p.SetInt(kGeneral, row.key, row.intRef(s)); break;
      case Kind::Text:
      case Kind::Limited: p.SetText(kGeneral, row.key, &row.textRef(s)); break;
      case Kind::Lines: p.SetText(kGeneral, row.key, EscapeMultiline(row.textRef(s))); break;
      case Kind::Raw: {
        const OptW& raw = row.optRef(s);
        WStr key(row.key);
        // SetRaw puts the value back as GetRaw found it, where SetText would add another pair of
        // quotes. An absent value is written as an empty one, so the key then exists at the next
        // load.
        if (raw) p.SetRaw(kGeneral, &key, &*raw); else p.SetText(kGeneral, row.key, u"");
        break;
      }
      default: break;
    }
  }
}

void ReadRasInfos(const ProfileStore& p, AppSettings& s) {
  // Both the stored count and the keys present must allow an entry: with RasInfoCnt at 4 and keys
  // up to "RASINFO-1_", two are read.
  std::size_t n = Bounded(p.GetInt(kGeneral, u"RasInfoCnt", 0), KeysPresent(p, kRasInfo, u"RASINFO-"));
  s.RasInfos.assign(n, RasEntryInfo{});
  for (std::size_t i = 0; i < n; ++i) {
    RasEntryInfo& r = s.RasInfos[i];
    r.RasEntry = p.GetTextAlloc(kRasInfo, Numbered(u"RASINFO-", i, u"_RasEntry"), u"");
    r.RasUser = p.GetTextAlloc(kRasInfo, Numbered(u"RASINFO-", i, u"_RasUser"), u"");
    // RasUser has to be filled by now, since it is the key that unscrambles the password.
    r.RasPass = Unscrambled(p, kRasInfo, Numbered(u"RASINFO-", i, u"_RasPass"), r.RasUser);
  }
}

int WriteRasInfos(ProfileStore& p, const AppSettings& s) {
  std::size_t n = 0;
  for (const RasEntryInfo& r : s.RasInfos) {
    if (r.RasEntry.empty()) continue;  // dropped, the rest renumbered
    p.SetText(kRasInfo, Numbered(u"RASINFO-", n, u"_RasEntry"), r.RasEntry);
    p.SetText(kRasInfo, Numbered(u"RASINFO-", n, u"_RasUser"), r.RasUser);
    SetScrambled(p, kRasInfo, Numbered(u"RASINFO-", n, u"_RasPass"), r.RasUser, r.RasPass);
    // Counts what was written, not what was looked at. With the entries A, an unnamed one and C, C
    // becomes "RASINFO-1" and the result is 2, the number SaveSettings stores as RasInfoCnt.
    ++n;
  }
  return static_cast<int>(n);
}

// ReadFilters and WriteFilters pick these by position, so the order is fixed: 0 and 1 hold
// numbers, 2 to 5 hold texts.
const WView kFilterKeys[] = {u"_Enable", u"_Action", u"_Header1", u"_Content1", u"_Header2", u"_Content2"};

void ReadFilters(const ProfileStore& p, WView section, MailBox& box) {
  // -1 means that the section has no FilterFlag. Any other value, 0 included, takes the place of
  // the separate actions below.
  const int flag = p.GetInt(section, u"FilterFlag", -1);
  // The FilterCnt row has already sized the vector, so this only fills slots. Every slot gets a
  // rule, with 0 and empty texts where its keys are missing.
  for (std::size_t i = 0; i < box.Filters.size(); ++i) {
    auto rule = std::make_unique<FilterRule>();
    rule->Enable = p.GetInt(section, Numbered(u"FILTER-", i, kFilterKeys[0]), 0);
    // The older files hold one action for all filters.
    rule->Action = flag != -1 ? flag : p.GetInt(section, Numbered(u"FILTER-", i, kFilterKeys[1]), 0);
    rule->Header1 = p.GetTextAlloc(section, Numbered(u"FILTER-", i, kFilterKeys[2]), u"");
    rule->Content1 = p.GetTextAlloc(section, Numbered(u"FILTER-", i, kFilterKeys[3]), u"");
    rule->Header2 = p.GetTextAlloc(section, Numbered(u"FILTER-", i, kFilterKeys[4]), u"");
    rule->Content2 = p.GetTextAlloc(section, Numbered(u"FILTER-", i, kFilterKeys[5]), u"");
    box.Filters[i] = std::move(rule);
  }
}

void WriteFilters(ProfileStore& p, WView section, const MailBox& box) {
  for (std::size_t i = 0; i < box.Filters.size(); ++i) {
    const FilterRule* rule = box.Filters[i].get();
    // An empty slot leaves its keys as they stand. The numbers are not closed up as they are for
    // the RAS entries: slot i stays "FILTER-i".
    if (!rule) continue;
    p.SetInt(section, Numbered(u"FILTER-", i, kFilterKeys[0]), rule->Enable);
    p.SetInt(section, Numbered(u"FILTER-", i, kFilterKeys[1]), rule->Action);
    // A null text goes out as an empty value, so the next load gives "" in its place.
    p.SetText(section, Numbered(u"FILTER-", i, kFilterKeys[2]), rule->Header1 ? &*rule->Header1 : nullptr);
    p.SetText(section, Numbered(u"FILTER-", i, kFilterKeys[3]), rule->Content1 ? &*rule->Content1 : nullptr);
    p.SetText(section, Numbered(u"FILTER-", i, kFilterKeys[4]), rule->Header2 ? &*rule->Header2 : nullptr);
    p.SetText(section, Numbered(u"FILTER-", i, kFilterKeys[5]), rule->Content2 ? &*rule->Content2 : nullptr);
  }
}

void ReadAccount(const ProfileStore& p, WView section, bool startInit, MailBox& box) {
  for (const Row<MailBox>& row : kAccountRows) {
    switch (row.kind) {
      // The default comes from the row here, not from a fresh record as in ReadGeneral: a missing
      // Port gives 110, a missing SmtpPort 25.
      case Kind::Int: row.intRef(box) = p.GetInt(section, row.key, row.intDefault); break;
      case Kind::Text: row.optRef(box) = p.GetTextAlloc(section, row.key, row.textDefault); break;
      case Kind::Scrambled: row.optRef(box) = Unscrambled(p, section, row.key, row.scrambleKey(box)); break;
      case Kind::Lines:
        // A missing key stays absent, so a save writes back what was there.
        if (p.GetRaw(section, row.key)) {
          row.optRef(box) = UnescapeMultiline(p.GetText(section, row.key, u"", row.limit));
        } else {
          row.optRef(box).reset();
        }
        break;
      case Kind::MessageId:
        // Reset before the test, so that with startInit the id is gone even though the file holds
        // one. LastNo becomes -1 in the same case, so both parts of the position start over
        // together.
        box.LastMessageId.reset();
        if (!startInit && p.GetRaw(section, row.key)) {
          box.LastMessageId = SystemCodePage::ToNarrow(p.GetText(section, row.key, u"", WStr::npos));
        }
        break;
      case Kind::LastNo:
        // -1 (read the list again) is the lowest position the check knows.
        box.LastNo = startInit ? -1 : std::max(-1, p.GetInt(section, row.key, 0));
        break;
      case Kind::FilterCount:
        // Clearing first leaves the resized slots null, so no rule of an earlier load remains; the
        // FILTER row that follows fills them.
        box.Filters.clear();
        // A slot without keys holds nothing a save must keep.
        box.Filters.resize(Bounded(p.GetInt(section, row.key, 0), KeysPresent(p, section, u"FILTER-")));
        break;
      case Kind::Filters: ReadFilters(p, section, box); break;
      default: break;
    }
  }
}

void WriteAccount(ProfileStore& p, WView section, const MailBox& account, bool full,
                  const std::function<bool(AccountPassword)>& keptOut) {
  MailBox& box = const_cast<MailBox&>(account);  // read only
  for (const Row<MailBox>& row : kAccountRows) {
    switch (row.kind) {
      case Kind::Int: p.SetInt(section, row.key, row.intRef(box)); break;
      case Kind::Text: {
        const OptW& v = row.optRef(box);
        p.SetText(section, row.key, v ? &*v : nullptr);
        break;
      }
      case Kind::Scrambled:
        if (keptOut(row.key == u"Pass" ? AccountPassword::Pop : AccountPassword::Smtp)) {
          p.SetText(section, row.key, u"");
        } else {
          SetScrambled(p, section, row.key, row.scrambleKey(box), row.optRef(box));
        }
        break;
      case Kind::Lines:
        // An absent signature must not leave the line of the account that
        // had this section before.
        if (const OptW& v = row.optRef(box)) p.SetText(section, row.key, EscapeMultiline(*v));
        else p.DeleteKey(section, row.key);
        break;
      case Kind::MessageId:
        if (!full) break;
        if (box.LastMessageId) {
          p.SetText(section, row.key, SystemCodePage::ToWide(*box.LastMessageId));
        } else {
          p.DeleteKey(section, row.key);  // a reset position must not come back at the next start
        }
        break;
      case Kind::LastNo:
        if (full) p.SetInt(section, row.key, box.LastNo);
        break;
      case Kind::FilterCount: p.SetInt(section, row.key, box.FilterCnt()); break;
      case Kind::Filters: WriteFilters(p, section, box); break;
      default: break;
    }
  }
}

bool LoadAll(ProfileStore& p, FileSystem& fs, const std::string& programDir, MailBoxTable& table,
             AppSettings& settings, LoadedSettings& result) {
  // The file name is appended as it is, so programDir must end in a separator. A missing file
  // passes here and leads to the first start below.
  if (!p.Load(fs, programDir + "Dudo.ini")) return false;
  // Must come before the rest: DataFileDir decides where the mailbox files are looked for, and
  // StartInit how the accounts are read.
  ReadGeneral(p, settings);
  ReadRasInfos(p, settings);
  const std::string dataDir = DataDirectory(programDir, settings.DataFileDir);
  // A missing MailBoxCnt reads as 0 and takes the first-start path, whatever sections the file
  // has.
  const std::size_t accounts = Bounded(p.GetInt(kGeneral, u"MailBoxCnt", 0), AccountsPresent(p, fs, dataDir));
  if (accounts == 0) {
    // A lost settings file must not cost the first account its mail.
    int index = table.CreateMailBox();
    // Set before the mailbox file is read, so the caller learns of the first start even if that
    // read fails.
    result.firstStart = true;
    return ReadMailBoxFile(fs, dataDir + MailBoxFileName(0), table[index]);
  }
  for (std::size_t i = 0; i < accounts; ++i) {
    // The section and the file are named by i, while the box is reached by the index the table
    // returns. SaveSettings gets the number back as index - kFirstAccount, so the first account
    // loaded has to land at kFirstAccount.
    int index = table.CreateMailBox();
    ReadAccount(p, AccountSection(i), settings.StartInit == 1, table[index]);
    if (!ReadMailBoxFile(fs, dataDir + MailBoxFileName(i), table[index])) return false;
  }
  return true;
}

}  // namespace

LoadedSettings LoadSettings(FileSystem& fs, const std::string& programDir, MailBoxTable& table,
                            AppSettings& settings) {
  LoadedSettings result;
  ProfileStore profile;
  try {
    // After a failure the table and the settings may be partly filled, as LoadAll stops at the
    // first mailbox file it cannot read. Callers must look at ok before they use or save them.
    result.ok = LoadAll(profile, fs, programDir, table, settings, result);
  } catch (const std::bad_alloc&) {
    // Never go on with a shortened table: its save would cut the file.
    result.ok = false;
  }
  return result;
}

// Reads the GENERAL options alone, without credentials, accounts or mailbox files. A missing file
// counts as success and gives the defaults.
bool LoadGeneralSettings(FileSystem& fs, const std::string& programDir, AppSettings& settings) {
  ProfileStore profile;
  if (!profile.Load(fs, programDir + "Dudo.ini")) return false;
  ReadGeneral(profile, settings);
  return true;
}

bool SaveSettings(FileSystem& fs, const std::string& programDir, const MailBoxTable& table,
                  const AppSettings& settings, bool full, const PasswordKeptOut& keptOut) {
  const std::string path = programDir + "Dudo.ini";
  // The mailbox files go first. An account whose file could not be written
  // keeps the positions of its last check that the file on disk has: a
  // newer LastNo would make the next check skip the lost items.
  bool ok = true;
  std::vector<bool> fileWritten(static_cast<std::size_t>(table.BoxCount()), true);
  if (full) {
    const std::string dataDir = DataDirectory(programDir, settings.DataFileDir);
    for (int s = kFirstAccount; s < table.BoxCount(); ++s) {
      fileWritten[static_cast<std::size_t>(s)] = WriteMailBoxFile(
          fs, dataDir + MailBoxFileName(static_cast<std::size_t>(s - kFirstAccount)), table[s], settings.ListSaveMode);
      ok = fileWritten[static_cast<std::size_t>(s)] && ok;
    }
  }
  ProfileStore p;
  // A file that is there but cannot be read is never replaced by a fresh one.
  if (!p.Load(fs, path)) return false;
  WriteGeneral(p, settings);
  p.SetInt(kGeneral, u"RasInfoCnt", WriteRasInfos(p, settings));
  p.SetInt(kGeneral, u"MailBoxCnt", table.BoxCount() - kFirstAccount);
  for (int s = kFirstAccount; s < table.BoxCount(); ++s) {
    WriteAccount(p, AccountSection(static_cast<std::size_t>(s - kFirstAccount)), table[s],
                 full && fileWritten[static_cast<std::size_t>(s)],
                 [&](AccountPassword which) { return keptOut && keptOut(s, which); });
  }
  return p.Save(fs, path) && ok;
}

void SetDefaultCharsets(AppSettings& s, int codePage) {
  // Emptied first, so that a name which DefaultCharsetsForCodePage does not fill in is seen as
  // empty below and gets the fallback, not the old value.
  s.HeadCharset.clear();
  s.BodyCharset.clear();
  if (codePage == 932) {
    s.HeadCharset = s.BodyCharset = u"ISO-2022-JP";
    s.HeadEncoding = 2;
    s.BodyEncoding = 0;
    return;
  }
  DefaultCharsetsForCodePage(codePage, s.HeadCharset, s.BodyCharset);
  if (s.HeadCharset.empty()) s.HeadCharset = u"ISO-8859-1";
  if (s.BodyCharset.empty()) s.BodyCharset = u"ISO-8859-1";
  // Code page 1252 gives 3 for both encodings, 1253 gives 2 for both. Only 932, handled above,
  // sets the two apart.
  const bool latin = codePage == 1250 || codePage == 1251 || codePage == 1252 || codePage == 1257;
  s.HeadEncoding = s.BodyEncoding = latin ? 3 : 2;
}

int FindRasEntryInfo(const AppSettings& s, WView entry) {
  // An empty name matches nothing, not even an unnamed entry. Other names must match exactly, case
  // included, unlike keys in the ini file, and the first match wins.
  if (entry.empty()) return -1;
  for (std::size_t i = 0; i < s.RasInfos.size(); ++i) {
    if (s.RasInfos[i].RasEntry == entry) return static_cast<int>(i);
  }
  return -1;
}

void SetRasEntryInfo(AppSettings& s, WView entry, WView user, WView pass) {
  if (entry.empty()) return;
  // A known name is updated in place, so it keeps its position and does not appear twice. An empty
  // one was turned away above, since FindRasEntryInfo would not find it and WriteRasInfos would
  // drop it.
  int i = FindRasEntryInfo(s, entry);
  if (i >= 0) {
    s.RasInfos[static_cast<std::size_t>(i)].RasUser = WStr(user);
    s.RasInfos[static_cast<std::size_t>(i)].RasPass = WStr(pass);
    return;
  }
  s.RasInfos.push_back({WStr(entry), WStr(user), WStr(pass)});
}

}  // namespace derur

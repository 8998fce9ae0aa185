// The POP3 check or execute routine, fed a server's reply stream after a
// login the target plays itself.
// Input: six bytes of account, then the stream, cut into lines at CR LF
// as the session does.
//   [0] bit 0 execute (else check), 1 NoUIDL, 2 NoRETR, 3 ListDownload,
//       4 the list is shown, 5 SocLog, 6 LastMessageId known, 7 dates decoded
//   [1] bits 0-2 items (numbers 1..n), 3-5 LastNo, 6-7 the CAPA reply:
//       0 from the stream, 1 plain, 2 with PIPELINING, 3 refused
//   [2..3] two bits per item: 0 none, 1 marked for download, 2 marked for
//       deletion, 3 marked for deletion and without UIDL
//   [4] bits 0-2 ListGetLine, 3-5 the action of a filter on "Subject: f"
//       (values 6 and 7: none), bit 6 whole headers kept, 7 new mail is showing
//   [5] bits 0-6 sends fail from this command on (0: never), 7 the items'
//       numbers run backwards through the slots (a server that reordered
//       its messages leaves a list so)
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <mime/date_format.h>
#include <net/line_assembler.h>
#include <platform/sim/sim_clock.h>
#include <pop3/pop3_check.h>
#include <pop3/pop3_exec.h>
#include <text/code_page.h>

#include <tests/support/recording_link.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

using namespace derur;

constexpr std::string_view kPassword = "s3cret-pw";

// A reply's lines with every fold and the blanks after it taken out, as a
// header value is read.
std::string Unfolded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n' && i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) {
      while (i + 1 < text.size() && (text[i + 1] == ' ' || text[i + 1] == '\t')) ++i;
      continue;
    }
    out += text[i];
  }
  return out;
}

std::string Id(int no) { return "<m" + std::to_string(no) + "@x>"; }

// The dialogue as RFC 1939 frames it, kept beside the routine: which
// command each line answers, what every UIDL and TOP or RETR reply said,
// and how many commands are out. A line the framing cannot place (a "."
// in place of a status, a line nobody asked for) ends the bookkeeping,
// since the routine may read such a line more leniently.
class Dialogue {
 public:
  void Sent(std::string_view command) {
    if (on_) pending_.push_back({std::string(command), false, {}});
  }
  void Line(std::string_view line) {
    if (!on_) return;
    if (pending_.empty() || (!pending_.front().statusSeen && line == ".")) {
      on_ = false;
      return;
    }
    Pending& p = pending_.front();
    if (!p.statusSeen) {
      const bool positive = line.size() >= 3 && line[0] == '+' && (line[1] | 0x20) == 'o' && (line[2] | 0x20) == 'k';
      if (positive && MultiLine(p.command)) {
        p.statusSeen = true;
        return;
      }
      if (positive && p.command.starts_with("UIDL ")) Uid(std::atoi(p.command.c_str() + 5), ThirdOf(line));
      pending_.pop_front();
      return;
    }
    if (line != ".") {
      p.body.append(line).append("\n");
      return;
    }
    Complete(p);
    pending_.pop_front();
  }

  bool on() const { return on_; }
  bool pipelining() const { return pipelining_; }
  std::size_t outstanding() const { return pending_.size(); }
  // The replies to TOP n or RETR n, whole.
  const std::vector<std::string>& Messages(int no) { return messages_[no]; }
  // Every unique-id the server gave for n; false when one was not plain.
  bool Uids(int no, std::set<std::string>*& out) {
    out = &uids_[no];
    return !unclear_.contains(no);
  }

 private:
  struct Pending {
    std::string command;
    bool statusSeen;
    std::string body;
  };
  static bool MultiLine(const std::string& c) {
    return c == "CAPA" || c == "UIDL" || c == "LIST" || c.starts_with("TOP ") || c.starts_with("RETR ");
  }
  static bool PlainUid(std::string_view uid) {
    if (uid.empty() || uid.size() > 70) return false;
    for (unsigned char ch : uid)
      if (ch < 0x21 || ch > 0x7E) return false;
    return true;
  }
  // "+OK n uid" with single blanks; empty otherwise.
  static std::string_view ThirdOf(std::string_view line) {
    const std::size_t a = line.find(' ');
    const std::size_t b = a == std::string_view::npos ? a : line.find(' ', a + 1);
    return b == std::string_view::npos || b == a + 1 ? std::string_view() : line.substr(b + 1);
  }
  void Uid(int no, std::string_view uid) {
    if (PlainUid(uid)) uids_[no].emplace(uid);
    else unclear_.insert(no);
  }
  void Complete(const Pending& p) {
    std::string_view body = p.body;
    if (p.command == "CAPA") {
      for (std::size_t at = 0; at < body.size();) {
        const std::size_t end = body.find('\n', at);
        std::string word(body.substr(at, std::min(body.find_first_of(" \t\n", at), end) - at));
        for (char& ch : word) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        pipelining_ = pipelining_ || word == "PIPELINING";
        at = end + 1;
      }
    } else if (p.command == "UIDL") {
      for (std::size_t at = 0; at < body.size();) {
        const std::size_t end = body.find('\n', at);
        const std::string_view line = body.substr(at, end - at);
        std::size_t digits = 0;
        while (digits < line.size() && digits < 9 && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
        if (digits > 0) {
          const int no = std::atoi(std::string(line.substr(0, digits)).c_str());
          if (digits < line.size() && line[digits] == ' ') Uid(no, line.substr(digits + 1));
          else unclear_.insert(no);
        }
        at = end + 1;
      }
    } else if (p.command.starts_with("TOP ") || p.command.starts_with("RETR ")) {
      messages_[std::atoi(p.command.c_str() + p.command.find(' ') + 1)].push_back(p.body);
    }
  }

  bool on_ = true;
  bool pipelining_ = false;
  std::deque<Pending> pending_{{"greeting", false, {}}};
  std::map<int, std::vector<std::string>> messages_;
  std::map<int, std::set<std::string>> uids_;
  std::set<int> unclear_;
};

// A link that checks what the routine sends and reports as it goes.
class CheckingLink : public RecordingLink {
 public:
  int SendText(std::string_view text) override {
    ++sends;
    if (failFrom != 0 && sends >= failFrom) return -1;
    // One command a send: a server's words must never split or end it.
    Require(text.size() >= 2 && text.ends_with("\r\n"), "a command ends in CR LF");
    for (char ch : text.substr(0, text.size() - 2))
      Require(ch != '\r' && ch != '\n' && ch != '\0', "a command is one line");
    const std::string_view command = text.substr(0, text.size() - 2);
    if (command.starts_with("DELE ")) {
      // Deleted only after the reply just read proved the message is the item's.
      const std::string no(command.substr(5));
      const std::string id = Id(std::atoi(no.c_str()));
      // The identity is read as a header reader unfolds it.
      Require(reply.find("u" + no) != std::string::npos || reply.find(id) != std::string::npos ||
                  Unfolded(reply).find(id) != std::string::npos,
              "a DELE follows a matching UIDL or header");
    }
    reply.clear();
    dialogue.Sent(command);
    return RecordingLink::SendText(text);
  }
  void Progress(const WStr& text) override {
    Require(SystemCodePage::ToNarrow(text).find(kPassword) == std::string::npos, "the password is never shown");
    RecordingLink::Progress(text);
  }
  bool Sent(const std::string& command) const {
    for (const std::string& s : sent)
      if (s == command + "\r\n") return true;
    return false;
  }

  int sends = 0;
  int failFrom = 0;
  // The server's lines since the last command.
  std::string reply;
  Dialogue dialogue;
};

struct Start {
  ItemPtr item;
  int no, mark;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 6) return 0;
  const std::uint8_t flags = data[0], shape = data[1], limits = data[4];
  const unsigned marks = data[2] | (unsigned{data[3]} << 8);
  const bool execute = flags & 1;
  const std::string_view stream(reinterpret_cast<const char*>(data) + 6, size - 6);

  AppSettings settings;
  settings.ListDownload = (flags >> 3) & 1;
  settings.ListGetLine = limits & 7;
  MailBoxTable table;
  const int index = table.CreateMailBox();
  MailBox& box = table[index];
  box.Name = u"main";
  box.User = u"alice";
  box.Pass = SystemCodePage::ToWide(kPassword);
  box.NoUIDL = (flags >> 1) & 1;
  box.NoRETR = (flags >> 2) & 1;
  const int filterAction = (limits >> 3) & 7;
  if (filterAction < kFilterActionCount) {
    box.FilterEnable = 1;
    auto rule = std::make_unique<FilterRule>();
    rule->Enable = 1;
    rule->Action = filterAction;
    rule->Header1 = u"Subject:";
    rule->Content1 = u"f";
    box.Filters.push_back(std::move(rule));
  }
  std::vector<Start> start;
  const int items = shape & 7;
  for (int i = 0; i < items; ++i) {
    const int no = (data[5] & 0x80) ? items - i : i + 1, mark = (marks >> (2 * i)) & 3;
    auto item = std::make_shared<MailItem>();
    item->No = no;
    item->MessageId = SystemCodePage::ToWide(Id(no));
    if (mark != 3) item->Uidl = SystemCodePage::ToWide("u" + std::to_string(no));
    item->Subject = u"s";
    item->Size = u"100";
    item->Mark = mark == 1 ? kMarkDownload : mark >= 2 ? kMarkDelete : kStateHeaderOnly;
    box.Items.push_back(item);
    start.push_back({item, no, item->Mark});
  }
  box.LastNo = (shape >> 3) & 7;
  if (flags & 0x40) box.LastMessageId = Id(box.LastNo);

  SimClock clock;
  DateSettings dateSettings;
  DateCodec dates(clock, dateSettings);
  DateCodec* datesOrNull = (flags & 0x80) ? &dates : nullptr;
  RecordingRows rows;
  CheckingLink link;
  link.socLog = (flags >> 5) & 1;
  link.keepHeader = (limits >> 6) & 1;
  link.newMailShowing = (limits >> 7) & 1;
  link.failFrom = data[5] & 0x7F;
  const bool shown = (flags >> 4) & 1;
  Pop3CheckHandler check(table, settings, rows, datesOrNull);
  Pop3ExecHandler exec(settings, rows, datesOrNull);
  LineHandler& handler = execute ? static_cast<LineHandler&>(exec) : check;
  handler.Begin();

  bool going = true;
  auto deliver = [&](std::string_view line) {
    if (!going) return false;
    const int sendsBefore = link.sends;
    const std::size_t sentBefore = link.sent.size();
    link.reply.append(line).append("\n");
    link.dialogue.Line(line);
    WStr error;
    going = handler.OnLine(link, line, error, box, shown);
    if (going && link.dialogue.on()) {
      // One command at a time unless the server takes them pipelined, and
      // never more than the window.
      Require(link.dialogue.outstanding() <= (link.dialogue.pipelining() ? kPop3PipelineWindow : 1),
              "commands in flight");
      // A session that goes on waits for the reply to something.
      Require(link.step == kPop3QuitSent || link.dialogue.outstanding() >= 1, "waiting for nothing");
    }
    // The check reads and never deletes, and asks only for messages the
    // server said it has.
    for (std::size_t i = sentBefore; !execute && i < link.sent.size(); ++i) {
      const std::string& command = link.sent[i];
      Require(!command.starts_with("DELE"), "a check deletes nothing");
      const std::size_t blank = command.find(' ');
      if (blank == std::string::npos || command.starts_with("USER") || command.starts_with("PASS")) continue;
      const long long no = std::atoll(command.c_str() + blank + 1);
      Require(no >= 1 && no <= box.MailCnt, "a message number of the server");
    }
    // A window of commands and its UIDLs at most, plus RSET and QUIT.
    Require(link.sends - sendsBefore <= static_cast<int>(2 * kPop3PipelineWindow) + 4, "commands per line");
    return going;
  };
  std::vector<std::string_view> script{"+OK ready <1.2@x>", "+OK", "+OK"};
  switch (shape >> 6) {
    case 1: script.insert(script.end(), {"+OK", "TOP", "UIDL", "."}); break;
    case 2: script.insert(script.end(), {"+OK", "UIDL", "PIPELINING", "."}); break;
    case 3: script.push_back("-ERR"); break;
    default: break;
  }
  for (std::string_view line : script) deliver(line);
  LineAssembler lines;
  lines.Feed(stream, deliver);

  for (const ItemPtr& item : box.Items) {
    Require(item != nullptr, "no empty slot");
    if (!item->New) continue;
    Require(item->No >= 1 && item->No <= box.MailCnt, "a new item has a number of the server");
    if (!link.dialogue.on()) continue;
    // Built from a reply for its own number, with a unique-id given for it.
    const std::vector<std::string>& replies = link.dialogue.Messages(item->No);
    Require(!replies.empty(), "a new item answers a TOP or RETR of its number");
    // Plain ids in angle brackets only: a digest, or a decoded, unfolded
    // or unconvertible ("?") value, differs from the bytes it came from.
    const std::string id = item->MessageId ? SystemCodePage::ToNarrow(*item->MessageId) : "";
    bool plain = id.size() > 2 && id.front() == '<' && id.back() == '>' && id.find('?') == std::string::npos;
    for (unsigned char ch : id) plain = plain && ch > 0x20 && ch < 0x7F;
    if (plain) {
      bool found = false;
      for (const std::string& r : replies)
        found = found || r.find(id) != std::string::npos || Unfolded(r).find(id) != std::string::npos;
      Require(found, "a new item's Message-Id comes from a reply for its number");
    }
    std::set<std::string>* uids = nullptr;
    if (item->Uidl && link.dialogue.Uids(item->No, uids))
      Require(uids->contains(SystemCodePage::ToNarrow(*item->Uidl)), "a new item's UIDL was given for its number");
  }
  if (execute) {
    // Only items marked for deletion leave, after the server took their DELE.
    std::vector<int> gone;
    for (const Start& s : start) {
      bool kept = false;
      for (const ItemPtr& item : box.Items) kept = kept || item == s.item;
      if (!kept) {
        Require(s.mark == kMarkDelete, "only an item marked for deletion leaves");
        Require(link.Sent("DELE " + std::to_string(s.no)) && link.Sent("QUIT"), "a deleted item was deleted");
        gone.push_back(s.no);
      }
    }
    // The server numbers what is left from 1 up, in the old order.
    for (const Start& s : start) {
      int below = 0;
      for (int no : gone) below += no < s.no ? 1 : 0;
      if (std::find(gone.begin(), gone.end(), s.no) == gone.end())
        Require(s.item->No == s.no - below, "the number after the deletions");
    }
    // The newest known message stays known: under its new number, or when
    // it went, as the newest item left.
    const int startLastNo = (shape >> 3) & 7;
    if (!gone.empty() && startLastNo == items && (flags & 0x40)) {
      const ItemPtr* newest = nullptr;
      for (const ItemPtr& item : box.Items)
        if (!newest || item->No > (*newest)->No) newest = &item;
      const bool lastGone = std::find(gone.begin(), gone.end(), startLastNo) != gone.end();
      if (lastGone && newest) {
        Require(box.LastNo == (*newest)->No && box.LastMessageId == SystemCodePage::ToNarrow(*(*newest)->MessageId),
                "the newest item left is the last known");
      } else {
        Require(box.LastNo == startLastNo - static_cast<int>(gone.size()) && box.LastMessageId == Id(startLastNo),
                "the last known message keeps its place");
      }
    }
    for (const Start& s : start) {
      if (!s.item->Download) continue;
      Require(s.mark == kMarkDownload && (link.Sent("RETR " + std::to_string(s.no)) || box.NoRETR != 0),
              "a downloaded item was asked for");
      if (link.dialogue.on()) Require(!link.dialogue.Messages(s.no).empty(), "a downloaded item was received");
    }
  }
  return 0;
}

// The new-mail check against a small in-memory maildrop that answers as
// RFC 1939 and RFC 2449 say: each case is the dialogue a check causes and
// the account it leaves behind, and the same with PIPELINING.
#include <pop3/pop3_check.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <deque>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <mime/date_format.h>
#include <text/code_page.h>

#include <tests/support/recording_link.h>
#include <tests/support/transfer_print.h>

#include "filter_test_util.h"

namespace derur {
namespace {

// Plays whole POP3 sessions in memory between the check handler and a scripted server.
// World::Check hands the handler one server line at a time, then turns each newly sent command
// into reply lines that join the end of the queue. Tables of cases give a set-up, the commands
// expected and the account left behind; the same cases run again with PIPELINING and must end in
// the same state. The account, settings and handler persist between calls of Check while the
// records of the link and rows are cleared, so a set-up can run earlier checks and the test sees
// just the last one.
std::string Mail(int n, const std::string& subject = "") {
  const std::string id = std::to_string(n);
  return "Message-Id: <" + id + "@test>\r\nSubject: " + (subject.empty() ? "mail " + id : subject) +
         "\r\n\r\nline one\r\nline two\r\n";
}

// Splits at CR LF and drops the pairs. The last line must end in CR LF too, as in the texts Mail
// builds, because the search position is moved past the pair that was found. Empty text gives no
// lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find("\r\n", at);
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Message number n is messages[n - 1], so erasing from the front renumbers the rest as a server
// does between sessions. The uidl, top and retr switches turn a command into an error reply. The
// pipelining switch changes nothing but the CAPA list.
struct FakeMaildrop {
  struct Message {
    std::string uidl, text;
  };
  std::vector<Message> messages;
  bool uidl = true, top = true, retr = true, pipelining = false;
  // Replies that replace the normal answer to a command.
  std::map<std::string, std::vector<std::string>> replies;

  void Add(int n, const std::string& subject = "") { messages.push_back({"u" + std::to_string(n), Mail(n, subject)}); }

  // Depends on the command and the fields alone: no login or session state is kept, so tests may
  // also call it to build expected replies.
  std::vector<std::string> Answer(const std::string& command) const {
    // The key is the whole command, so a reply for "UIDL" leaves "UIDL 2" alone, and "TOP 1 100"
    // can be refused while "TOP 2 100" works.
    if (auto it = replies.find(command); it != replies.end()) return it->second;
    std::istringstream in(command);
    std::string keyword;
    // The defaults remain when an argument is absent: n 0 tells LIST and UIDL without a number
    // from those with one.
    long long n = 0, m = -1;
    in >> keyword >> n >> m;
    const bool exists = n >= 1 && n <= static_cast<long long>(messages.size());
    const Message* msg = exists ? &messages[static_cast<std::size_t>(n - 1)] : nullptr;
    const std::vector<std::string> noSuch{"-ERR no such message"};
    if (keyword == "USER" || keyword == "PASS") return {"+OK"};
    if (keyword == "QUIT") return {"+OK bye"};
    if (keyword == "CAPA") {
      std::vector<std::string> out{"+OK Capability list follows", "TOP", "UIDL"};
      if (pipelining) out.push_back("PIPELINING");
      out.push_back(".");
      return out;
    }
    if (keyword == "STAT") {
      std::size_t total = 0;
      for (const Message& one : messages) total += one.text.size();
      return {"+OK " + std::to_string(messages.size()) + " " + std::to_string(total)};
    }
    if (keyword == "LIST" && n == 0) {
      std::vector<std::string> out{"+OK"};
      for (std::size_t i = 0; i < messages.size(); ++i)
        out.push_back(std::to_string(i + 1) + " " + std::to_string(messages[i].text.size()));
      out.push_back(".");
      return out;
    }
    if (keyword == "LIST") return msg ? std::vector<std::string>{"+OK " + std::to_string(n) + " " + std::to_string(msg->text.size())} : noSuch;
    if (keyword == "UIDL" && !uidl) return {"-ERR command not supported"};
    if (keyword == "UIDL" && n == 0) {
      std::vector<std::string> out{"+OK"};
      for (std::size_t i = 0; i < messages.size(); ++i) out.push_back(std::to_string(i + 1) + " " + messages[i].uidl);
      out.push_back(".");
      return out;
    }
    if (keyword == "UIDL") return msg ? std::vector<std::string>{"+OK " + std::to_string(n) + " " + msg->uidl} : noSuch;
    if ((keyword == "TOP" && !top) || (keyword == "RETR" && !retr)) return {"-ERR not allowed"};
    if (keyword == "TOP" || keyword == "RETR") {
      if (!msg) return noSuch;
      std::vector<std::string> out{"+OK"};
      bool inBody = false;
      long long bodyLines = 0;
      for (const std::string& line : Lines(msg->text)) {
        // Counts body lines only: inBody is set after the empty line was put out. "TOP 2 0"
        // therefore gives the headers and the empty line, while "TOP 2 100" also gives both body
        // lines. RETR never stops here.
        if (inBody && keyword == "TOP" && bodyLines++ >= m) break;
        // Lines go out as they are, with no dot doubling, so a message text must not hold a line
        // that begins with a dot.
        out.push_back(line);
        inBody = inBody || line.empty();
      }
      out.push_back(".");
      return out;
    }
    return {"-ERR unknown command"};
  }
};

struct World {
  World() {
    index = table.CreateMailBox();
    box().Name = u"main";
    box().User = u"alice";
    box().Pass = u"secret";
  }
  MailBox& box() { return table[index]; }

  // One session: the greeting, then the maildrop's answer to every command,
  // until the routine stops or nothing is left to read.
  bool Check() {
    link.sent.clear();
    link.progress.clear();
    link.step = 0;
    link.failSends = false;
    link.newMail = link.countRefreshes = 0;
    link.resortPending = false;
    link.transfers.clear();
    rows.calls.clear();
    handler.Begin();
    transcript.clear();
    std::deque<std::string> pending{"+OK ready"};
    std::size_t answered = 0;
    for (int round = 0; round < 100000 && !pending.empty(); ++round) {
      const std::string line = pending.front();
      pending.pop_front();
      error.clear();
      transcript.push_back("S: " + line);
      if (!handler.OnLine(link, line, error, box(), shown)) return false;
      for (; answered < link.sent.size(); ++answered) {
        const std::string command = link.sent[answered].substr(0, link.sent[answered].size() - 2);
        transcript.push_back("C: " + command);
        if (command == failAfter) link.failSends = true;
        for (const std::string& reply : server.Answer(command)) pending.push_back(reply);
      }
    }
    return true;
  }
  // What was sent after the login, without CR LF.
  std::vector<std::string> Commands() const {
    std::vector<std::string> out;
    for (std::size_t i = 2; i < link.sent.size(); ++i) out.push_back(link.sent[i].substr(0, link.sent[i].size() - 2));
    return out;
  }
  // "No:Uidl" of every item, in list order.
  std::string Items() {
    std::string out;
    for (const ItemPtr& item : box().Items) {
      if (!out.empty()) out += ' ';
      out += std::to_string(item->No) + ":" + (item->Uidl ? SystemCodePage::ToNarrow(*item->Uidl) : "");
    }
    return out;
  }
  // Everything a check leaves behind that the user or the next check sees.
  std::string State() {
    std::ostringstream out;
    MailBox& b = box();
    out << "MailCnt " << b.MailCnt << " MailSize " << b.MailSize << " LastNo " << b.LastNo << " LastMessageId "
        << b.LastMessageId.value_or("-") << " GotNewMail " << b.GotNewMail << " new " << link.newMail << " refreshes "
        << link.countRefreshes << " resort " << link.resortPending << " error " << SystemCodePage::ToNarrow(error)
        << "\n";
    auto wide = [](const OptW& text) { return text ? SystemCodePage::ToNarrow(*text) : std::string("-"); };
    for (const ItemPtr& item : b.Items)
      out << item->No << " " << wide(item->Uidl) << " " << wide(item->MessageId) << " " << wide(item->Subject) << " "
          << wide(item->Size) << " New " << item->New << " Download " << item->Download << " Status " << item->Status
          << " Mark " << item->Mark << " Body " << (item->Body ? *item->Body : std::string("-")) << "\n";
    for (const std::string& call : rows.calls) out << call << "\n";
    return out.str();
  }
  bool Progressed(const WStr& text) const {
    for (const WStr& p : link.progress)
      if (p == text) return true;
    return false;
  }

  MailBoxTable table;
  int index = 0;
  AppSettings settings;
  RecordingLink link;
  RecordingRows rows;
  // Built from table, settings and rows, so those members have to be declared above it.
  Pop3CheckHandler handler{table, settings, rows, nullptr};
  FakeMaildrop server;
  bool shown = false;
  std::string failAfter;  // sends fail once this command was answered
  WStr error;
  // "S: line" for every line the routine was given, "C: command" for every
  // command it sent, in order.
  std::vector<std::string> transcript;
};

using Commands = std::vector<std::string>;

// The commands are those of the last check, after the login. setUp may itself run checks to give
// the account a history, and more runs after the common expectations.
struct WalkCase {
  const char* name;
  std::function<void(World&)> setUp;
  Commands commands;
  std::string items;
  int lastNo;
  std::string lastMessageId;  // empty: none
  std::function<void(World&)> more = nullptr;
  // Commands sent besides these when pipelined: asked ahead, then not wanted.
  Commands pipelinedExtra = {};
};

std::vector<WalkCase> MainPathCases() {
  // Mail(1) has 61 octets, and so has the mail of each other one-digit number with the default
  // subject.
  const std::string size1 = std::to_string(Mail(1).size());
  return {
      {"first check with UIDL", [](World& w) { w.server.Add(1), w.server.Add(2); },
       {"CAPA", "STAT", "UIDL", "LIST", "TOP 1 100", "TOP 2 100", "QUIT"}, "1:u1 2:u2", 2, "<2@test>",
       [](World& w) {
         for (const ItemPtr& item : w.box().Items) {
           EXPECT_EQ(item->New, 1);
           EXPECT_EQ(item->Download, 0);
           // Holds for both items because Mail(1) and Mail(2) are equally long.
           EXPECT_EQ(item->Size, SystemCodePage::ToWide(std::to_string(Mail(1).size())));
         }
         EXPECT_EQ(w.box().MailCnt, 2);
         EXPECT_EQ(w.link.newMail, 2);
         EXPECT_EQ(w.box().GotNewMail, 1);
       }},
      {"second check finds nothing new",
       [](World& w) { w.server.Add(1), w.server.Add(2), w.Check(); },
       {"CAPA", "STAT", "UIDL 2", "QUIT"}, "1:u1 2:u2", 2, "<2@test>", [](World& w) { EXPECT_EQ(w.link.newMail, 0); }},
      {"second check with one new message", [](World& w) { w.server.Add(1), w.server.Add(2), w.Check(), w.server.Add(3); },
       {"CAPA", "STAT", "UIDL 2", "LIST 3", "TOP 3 100", "UIDL 3", "QUIT"}, "1:u1 2:u2 3:u3", 3, "<3@test>"},
      {"second check with three new messages: each UIDL after its message",
       [](World& w) {
         // The next check starts from LastNo 1. "UIDL 1" confirms that message, so the UIDL list
         // is not fetched, and each new message needs its own "UIDL n".
         w.server.Add(1), w.Check();
         for (int n = 2; n <= 4; ++n) w.server.Add(n);
       },
       {"CAPA", "STAT", "UIDL 1", "LIST", "TOP 2 100", "UIDL 2", "TOP 3 100", "UIDL 3", "TOP 4 100", "UIDL 4", "QUIT"},
       "1:u1 2:u2 3:u3 4:u4", 4, "<4@test>"},
      {"a refused UIDL n: the later new messages go without",
       [](World& w) {
         w.server.Add(1), w.Check();
         for (int n = 2; n <= 4; ++n) w.server.Add(n);
         // One refusal is enough: UIDL 3 and UIDL 4 are no longer wanted, and messages 2 to 4 are
         // listed without a UIDL.
         w.server.replies["UIDL 2"] = {"-ERR no"};
       },
       {"CAPA", "STAT", "UIDL 1", "LIST", "TOP 2 100", "UIDL 2", "TOP 3 100", "TOP 4 100", "QUIT"}, "1:u1 2: 3: 4:", 4,
       "<4@test>", [](World& w) { EXPECT_TRUE(w.handler.NoUidl()); }, {"UIDL 3", "UIDL 4"}},
      {"server without UIDL starts over with STAT", [](World& w) { w.server.uidl = false, w.server.Add(1), w.server.Add(2); },
       {"CAPA", "STAT", "UIDL", "STAT", "LIST", "TOP 1 100", "TOP 2 100", "QUIT"}, "1: 2:", 2, "<2@test>"},
      {"without UIDL the last known message is verified by TOP n 0",
       [](World& w) { w.server.uidl = false, w.server.Add(1), w.server.Add(2), w.Check(), w.server.Add(3); },
       {"CAPA", "STAT", "TOP 2 0", "LIST 3", "TOP 3 100", "UIDL 3", "QUIT"}, "1: 2: 3:", 3, "<3@test>",
       [](World& w) { EXPECT_TRUE(w.handler.NoUidl()); }},
      {"TOP refused: RETR for this and every later message", [](World& w) { w.server.top = false, w.server.Add(1), w.server.Add(2); },
       {"CAPA", "STAT", "UIDL", "LIST", "TOP 1 100", "RETR 1", "RETR 2", "QUIT"}, "1:u1 2:u2", 2, "<2@test>",
       [](World& w) {
         // RETR brings the whole message, so both items count as downloaded and hold the last body
         // line.
         for (const ItemPtr& item : w.box().Items) {
           EXPECT_EQ(item->Download, 1);
           EXPECT_EQ(item->Status, 1);
           ASSERT_TRUE(item->Body);
           EXPECT_NE(item->Body->find("line two"), std::string::npos);
         }
       },
       {"TOP 2 100"}},
      // Pipelined, the later TOPs were answered in full before the RETRs.
      {"only the first TOP refused: the rest comes whole as well",
       [](World& w) {
         for (int n = 1; n <= 3; ++n) w.server.Add(n);
         // The refusal is for message 1 alone, yet the handler then takes RETR for 2 and 3 as
         // well, without trying TOP on them again.
         w.server.replies["TOP 1 100"] = {"-ERR busy"};
       },
       {"CAPA", "STAT", "UIDL", "LIST", "TOP 1 100", "RETR 1", "RETR 2", "RETR 3", "QUIT"}, "1:u1 2:u2 3:u3", 3, "<3@test>",
       [](World& w) {
         for (const ItemPtr& item : w.box().Items) EXPECT_EQ(item->Download, 1);
       },
       {"TOP 2 100", "TOP 3 100"}},
      {"NoRETR and full download ask TOP n size, 65535 without a size",
       [](World& w) {
         w.settings.ListDownload = 1, w.box().NoRETR = 1, w.server.Add(1), w.server.Add(2);
         // Message 1 is asked for with its octet count as the number of lines, "TOP 1 61", which
         // is more lines than 61 octets can hold. The line for message 2 has no size, hence "TOP 2
         // 65535".
         w.server.replies["LIST"] = {"+OK", "1 " + std::to_string(Mail(1).size()), "2", "."};
       },
       {"CAPA", "STAT", "UIDL", "LIST", "TOP 1 " + size1, "TOP 2 65535", "QUIT"}, "1:u1 2:u2", 2, "<2@test>",
       [](World& w) {
         EXPECT_EQ(w.box().Items[0]->Download, 1);
         EXPECT_FALSE(w.box().Items[1]->Size);
         EXPECT_EQ(w.box().Items[1]->Status, 1);
       }},
      {"three known, two deleted, one new: the UIDL list renumbers",
       [](World& w) {
         w.server.Add(1), w.server.Add(2), w.server.Add(3), w.Check();
         // Messages 3 and 4 become 1 and 2. LastNo 3 is now above the count, so "UIDL 3" cannot
         // confirm anything and the list is fetched at once. u3 keeps its item under the new
         // number 1, and a single new message needs just "LIST 2".
         w.server.messages.erase(w.server.messages.begin(), w.server.messages.begin() + 2);
         w.server.Add(4);
       },
       {"CAPA", "STAT", "UIDL", "LIST 2", "TOP 2 100", "QUIT"}, "1:u3 2:u4", 2, "<4@test>",
       [](World& w) { EXPECT_EQ(w.box().Items[0]->MessageId, u"<3@test>"); }},
      {"the last known message's UIDL differs: the UIDL list places the items",
       [](World& w) {
         w.server.Add(1), w.server.Add(2), w.Check();
         // The server now holds u2, u3 and u4. LastNo 2 is still within the count, but "UIDL 2"
         // answers u3 where the item has u2, and that mismatch leads to the UIDL list.
         w.server.messages.erase(w.server.messages.begin());
         w.server.Add(3), w.server.Add(4);
       },
       {"CAPA", "STAT", "UIDL 2", "UIDL", "LIST", "TOP 2 100", "TOP 3 100", "QUIT"}, "1:u2 2:u3 3:u4", 3, "<4@test>",
       [](World& w) { EXPECT_EQ(w.box().Items[0]->MessageId, u"<2@test>"); }},
      {"a refused UIDL n for the last known message: verified by TOP n 0",
       [](World& w) {
         w.server.Add(1), w.server.Add(2), w.Check(), w.server.Add(3);
         // The item's UIDL cannot be confirmed, so its Message-Id is compared through "TOP 2 0".
         // UIDL then counts as unsupported for the session, and message 3 is listed without one.
         w.server.replies["UIDL 2"] = {"-ERR busy"};
       },
       {"CAPA", "STAT", "UIDL 2", "TOP 2 0", "LIST 3", "TOP 3 100", "QUIT"}, "1:u1 2:u2 3:", 3, "<3@test>",
       [](World& w) { EXPECT_TRUE(w.handler.NoUidl()); }},
      {"LastNo without its identity, no UIDL: rebuilt from LastNo, cleared at the first add",
       [](World& w) {
         w.box().NoUIDL = 1, w.server.Add(1), w.server.Add(2), w.Check();
         // With neither an identity nor a UIDL, nothing shows that message 2 is still the same
         // one. Reading begins at LastNo itself, not after it, and the old list goes: item 1 is
         // missing from the result.
         w.box().LastMessageId.reset();
         w.server.Add(3);
       },
       {"CAPA", "STAT", "LIST", "TOP 2 100", "TOP 3 100", "QUIT"}, "2: 3:", 3, "<3@test>"},
      {"LastNo without its identity: after the UIDL list, rebuilt from LastNo",
       [](World& w) {
         w.server.Add(1), w.server.Add(2), w.Check();
         // Here the server has UIDL, so the list is fetched first and the items read again from
         // number 2 on get their UIDLs from it.
         w.box().LastMessageId.reset();
         w.server.Add(3);
       },
       {"CAPA", "STAT", "UIDL", "LIST", "TOP 2 100", "TOP 3 100", "QUIT"}, "2:u2 3:u3", 3, "<3@test>"},
      {"the message at LastNo replaced, no UIDL: cleared and read again",
       [](World& w) {
         w.box().NoUIDL = 1, w.server.Add(1), w.server.Add(2), w.Check();
         // The count is still 2, so only the Message-Id that "TOP 2 0" returns, <9@test> in place
         // of <2@test>, shows the change. Reading then starts again at message 1.
         w.server.messages[1] = {"u9", Mail(9)};
       },
       {"CAPA", "STAT", "TOP 2 0", "LIST", "TOP 1 100", "TOP 2 100", "QUIT"}, "1: 2:", 2, "<9@test>"},
      {"a filter's 受信しない still advances LastNo",
       [](World& w) {
         // Message 2 matches and gets no item, but LastNo and LastMessageId must still move to it,
         // or every later check would fetch it again.
         test::SetRules(w.box(), {{test::act::kDoNotReceive, u"Subject:", u"*spam*"}});
         w.server.Add(1), w.server.Add(2, "spam offer");
       },
       {"CAPA", "STAT", "UIDL", "LIST", "TOP 1 100", "TOP 2 100", "QUIT"}, "1:u1", 2, "<2@test>",
       [](World& w) {
         EXPECT_EQ(w.link.newMail, 1);
         ASSERT_TRUE(w.Check());
         // No item has number 2, so there is no UIDL to compare. The next check confirms the
         // message by its Message-Id with "TOP 2 0", though the server has UIDL.
         EXPECT_EQ(w.Commands(), (Commands{"CAPA", "STAT", "TOP 2 0", "QUIT"}));
       }},
      {"a message a filter keeps out needs no UIDL",
       [](World& w) {
         test::SetRules(w.box(), {{test::act::kDoNotReceive, u"Subject:", u"*spam*"}});
         w.server.Add(1), w.Check();
         // The filter's verdict on message 2 comes with its TOP reply. Pipelined, "UIDL 2" went
         // out before that, which is why it stands among the extra commands.
         w.server.Add(2, "spam offer"), w.server.Add(3);
       },
       {"CAPA", "STAT", "UIDL 1", "LIST", "TOP 2 100", "TOP 3 100", "UIDL 3", "QUIT"}, "1:u1 3:u3", 3, "<3@test>",
       nullptr, {"UIDL 2"}},
      {"a refused LIST: one LIST n per message",
       [](World& w) { w.server.Add(1), w.server.Add(2), w.server.replies["LIST"] = {"-ERR no listing"}; },
       {"CAPA", "STAT", "UIDL", "LIST", "LIST 1", "TOP 1 100", "LIST 2", "TOP 2 100", "QUIT"}, "1:u1 2:u2", 2, "<2@test>",
       [](World& w) { EXPECT_EQ(w.box().Items[1]->Size, SystemCodePage::ToWide(std::to_string(Mail(2).size()))); }},
      {"ListGetLine 0", [](World& w) { w.settings.ListGetLine = 0, w.server.Add(1), w.server.replies["LIST 1"] = {"+OK 1"}; },
       {"CAPA", "STAT", "UIDL", "LIST 1", "TOP 1 0", "QUIT"}, "1:u1", 1, "<1@test>",
       [](World& w) {
         // "TOP 1 0" returns headers only, so the item is added without a body and with Status 0.
         EXPECT_FALSE(w.box().Items[0]->Body);
         EXPECT_EQ(w.box().Items[0]->Status, 0);
       }},
      {"MailCnt 0 empties the list and quits", [](World& w) { w.server.Add(1), w.Check(), w.server.messages.clear(); },
       {"CAPA", "STAT", "QUIT"}, "", 0, "<1@test>"},
      {"LastNo -1 (StartInit) empties the list and reads it again", [](World& w) { w.server.Add(1), w.Check(), w.box().LastNo = -1; },
       {"CAPA", "STAT", "UIDL", "LIST 1", "TOP 1 100", "QUIT"}, "1:u1", 1, "<1@test>"},
      {"login only (POP before SMTP)", [](World& w) { w.link.loginOnly = true, w.server.Add(1); }, {"QUIT"}, "", 0, ""},
      // A start position above the server's count: nothing to ask for.
      {"LastNo above the count without identity or UIDL",
       [](World& w) { w.box().NoUIDL = 1, w.server.Add(1), w.server.Add(2), w.box().LastNo = 5; }, {"CAPA", "STAT", "QUIT"},
       "", 5, ""},
      {"LastNo above the count without identity: the UIDL list places the items",
       [](World& w) {
         for (int n = 1; n <= 5; ++n) w.server.Add(n);
         w.Check();
         w.box().LastMessageId.reset();
         // u4 and u5 become messages 1 and 2. Both are known from the list, so LastNo drops from 5
         // to 2 and nothing is fetched.
         w.server.messages.erase(w.server.messages.begin(), w.server.messages.begin() + 3);
       },
       {"CAPA", "STAT", "UIDL", "QUIT"}, "1:u4 2:u5", 2, "<5@test>"},
      {"UIDL lines without a number or out of range are skipped",
       [](World& w) {
         for (int n = 1; n <= 4; ++n) w.server.Add(n);
         // "junk" has no number and 9 is above the count of 4. Messages 2 and 4 are left without a
         // UIDL, and each is asked for its own after its TOP.
         w.server.replies["UIDL"] = {"+OK", "1 u1", "junk", "9 u9", "3 u3", "."};
       },
       {"CAPA", "STAT", "UIDL", "LIST", "TOP 1 100", "TOP 2 100", "UIDL 2", "TOP 3 100", "TOP 4 100", "UIDL 4", "QUIT"},
       "1:u1 2:u2 3:u3 4:u4", 4, "<4@test>"},
      {"a UIDL line past the count never places a known item",
       [](World& w) {
         w.server.Add(1), w.server.Add(2), w.server.Add(3), w.Check();
         w.server.messages.erase(w.server.messages.begin(), w.server.messages.begin() + 2);
         w.server.Add(4);
         // The server holds two messages, so the line for 5 must be ignored even though u1 is a
         // known item's UIDL. Message 2 has no line and is asked with "UIDL 2".
         w.server.replies["UIDL"] = {"+OK", "1 u3", "5 u1", "."};
       },
       {"CAPA", "STAT", "UIDL", "LIST 2", "TOP 2 100", "UIDL 2", "QUIT"}, "1:u3 2:u4", 2, "<4@test>"},
      {"huge claimed numbers saturate",
       [](World& w) {
         w.settings.ListDownload = 1, w.box().NoRETR = 1, w.server.Add(1);
         // Both numbers are too big for an int. They are held at 2147483647 instead of wrapping or
         // being refused, and the same value becomes the line count of the TOP command.
         w.server.replies["STAT"] = {"+OK 1 99999999999999999999"};
         w.server.replies["LIST 1"] = {"+OK 1 99999999999999999999"};
       },
       {"CAPA", "STAT", "UIDL", "LIST 1", "TOP 1 2147483647", "QUIT"}, "1:u1", 1, "<1@test>",
       [](World& w) {
         EXPECT_EQ(w.box().MailSize, INT_MAX);
         EXPECT_EQ(w.box().Items[0]->Size, u"2147483647");
       }},
      {"a refused CAPA: no pipelining, the check goes on",
       [](World& w) { w.server.Add(1), w.server.Add(2), w.server.replies["CAPA"] = {"-ERR unknown command"}; },
       {"CAPA", "STAT", "UIDL", "LIST", "TOP 1 100", "TOP 2 100", "QUIT"}, "1:u1 2:u2", 2, "<2@test>",
       [](World& w) { EXPECT_FALSE(w.handler.Pipelining()); }},
  };
}

TEST(Pop3Check, MainPaths) {
  for (const WalkCase& c : MainPathCases()) {
    SCOPED_TRACE(c.name);
    // A new world for each case, so no account or server setting carries over to the next one.
    World w;
    c.setUp(w);
    ASSERT_TRUE(w.Check()) << SystemCodePage::ToNarrow(w.error);
    EXPECT_EQ(w.Commands(), c.commands);
    EXPECT_EQ(w.link.step, kPop3QuitSent);
    EXPECT_TRUE(w.Progressed(u"QUIT"));
    EXPECT_EQ(w.Items(), c.items);
    EXPECT_EQ(w.box().LastNo, c.lastNo);
    EXPECT_EQ(w.box().LastMessageId.value_or(""), c.lastMessageId);
    // Comes last because a case may run a further check here, which replaces the recorded
    // commands.
    if (c.more) c.more(w);
  }
}

template <typename T>
std::vector<T> Sorted(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// The same maildrop with PIPELINING: the same account, rows and progress;
// only the order of the dialogue differs, and what was asked ahead.
TEST(Pop3Check, PipeliningChangesNothingButTheOrder) {
  for (const WalkCase& c : MainPathCases()) {
    SCOPED_TRACE(c.name);
    World one, many;
    // Set before setUp, so that the earlier checks of a case are pipelined as well.
    many.server.pipelining = true;
    for (World* w : {&one, &many}) {
      // With the list shown, the row calls are recorded too and become part of the compared state.
      w->shown = true;
      c.setUp(*w);
      ASSERT_TRUE(w->Check()) << SystemCodePage::ToNarrow(w->error);
    }
    EXPECT_FALSE(one.handler.Pipelining());
    // These two kinds of case leave pipelining off: a login-only session does not ask for CAPA,
    // and a refused CAPA offers nothing.
    if (!many.link.loginOnly && !many.server.replies.contains("CAPA")) {
      EXPECT_TRUE(many.handler.Pipelining());
    }
    EXPECT_EQ(many.State(), one.State());
    Commands expected = one.Commands();
    std::vector<WStr> progress = one.link.progress;
    // An extra command counts twice: it was sent, and it was reported as progress.
    for (const std::string& extra : c.pipelinedExtra) {
      expected.push_back(extra);
      progress.push_back(SystemCodePage::ToWide(extra));
    }
    // Sorted, because the pipelined order differs on purpose; a missing or repeated command still
    // shows.
    EXPECT_EQ(Sorted(many.Commands()), Sorted(expected));
    EXPECT_EQ(Sorted(many.link.progress), Sorted(progress));
    EXPECT_EQ(many.Commands().back(), "QUIT");
    if (c.more) c.more(many);
  }
}

// Any failure must leave the items and LastNo of the messages already added, so that the next
// check can go on from there.
TEST(Pop3Check, FailuresSendQuitUnreportedAndKeepWhatWasAdded) {
  struct Case {
    const char* name;
    std::function<void(World&)> setUp;
    WStr error;
    Commands commands;  // the last ones sent; QUIT only when it went out
    std::string items;
    int lastNo;
  };
  const Case cases[] = {
      {"STAT refused", [](World& w) { w.server.replies["STAT"] = {"-ERR locked"}; }, u"STATに失敗しました\n\n-ERR locked",
       {"STAT", "QUIT"}, "", 0},
      {"TOP refused, RETR not allowed", [](World& w) { w.box().NoRETR = 1, w.server.top = false, w.server.Add(1); },
       u"TOPに失敗しました\n\n-ERR not allowed", {"LIST 1", "TOP 1 100", "QUIT"}, "", 0},
      {"RETR refused after one message", [](World& w) {
         // Message 1 arrives by RETR and stays with LastNo 1; only message 2 is lost to the error.
         w.server.top = false, w.server.Add(1), w.server.Add(2), w.server.replies["RETR 2"] = {"-ERR gone"};
       },
       u"RETRに失敗しました\n\n-ERR gone", {"RETR 1", "RETR 2", "QUIT"}, "1:u1", 1},
      // Pipelined, TOP 4 was asked and answered; nothing of it is applied.
      {"TOP refused midway, RETR not allowed", [](World& w) {
         w.box().NoRETR = 1;
         for (int n = 1; n <= 4; ++n) w.server.Add(n);
         // Messages 1 and 2 are in the list when "TOP 3 100" is refused. With NoRETR set there is
         // no other way to get message 3, so the check fails.
         w.server.replies["TOP 3 100"] = {"-ERR no"};
       },
       u"TOPに失敗しました\n\n-ERR no", {"TOP 2 100", "TOP 3 100", "QUIT"}, "1:u1 2:u2", 2},
      {"TOP in place of RETR refused", [](World& w) {
         // The commands sent are TOP, but they stand in for a full download, and the error text
         // names RETR.
         w.settings.ListDownload = 1, w.box().NoRETR = 1, w.server.top = false, w.server.Add(1);
       },
       u"RETRに失敗しました\n\n-ERR not allowed", {"LIST 1", "TOP 1 " + std::to_string(Mail(1).size()), "QUIT"}, "", 0},
      {"more UIDL lines than messages", [](World& w) {
         // Two list lines for a STAT count of 1 end the check before any message is fetched.
         w.server.Add(1), w.server.replies["UIDL"] = {"+OK", "1 u1", "2 u2", "."};
       },
       u"ﾒﾓﾘ確保に失敗しました", {"STAT", "UIDL", "QUIT"}, "", 0},
      {"a lying count ends at the first missing message", [](World& w) {
         // The claimed count is far above the one message there is. "TOP 2 100" is refused, the
         // fallback "RETR 2" is refused too, and that second refusal ends the check.
         w.server.Add(1), w.server.replies["STAT"] = {"+OK 99999999999 5"};
       },
       u"RETRに失敗しました\n\n-ERR no such message", {"TOP 1 100", "TOP 2 100", "RETR 2", "QUIT"}, "1:u1", 1},
      {"a command cannot be sent", [](World& w) { w.server.Add(1), w.failAfter = "STAT"; }, u"送信に失敗しました",
       {"STAT"}, "", 0},
      {"QUIT cannot be sent", [](World& w) { w.server.Add(1), w.Check(), w.failAfter = "UIDL 1"; }, u"送信に失敗しました",
       {"STAT", "UIDL 1"}, "1:u1", 1},
      {"login refused", [](World& w) { w.server.replies["PASS secret"] = {"-ERR denied"}; },
       u"ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています\n\n-ERR denied", {}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.setUp(w);
    EXPECT_FALSE(w.Check());
    EXPECT_EQ(w.error, c.error);
    std::vector<std::string> sent;
    for (const std::string& s : w.link.sent) sent.push_back(s.substr(0, s.size() - 2));
    // Guards the iterator arithmetic below, which would step before the beginning if fewer
    // commands had been sent.
    ASSERT_GE(sent.size(), c.commands.size());
    // Only the tail is compared. An empty list checks nothing, which is why the refused login gets
    // its own check at the end of the test.
    EXPECT_EQ(Commands(sent.end() - static_cast<long>(c.commands.size()), sent.end()), c.commands);
    // The excepted case fails at the QUIT that normally ends a check. The rule that QUIT is not
    // reported is for the one sent because of a failure.
    if (c.name != std::string("QUIT cannot be sent")) {
      EXPECT_FALSE(w.Progressed(u"QUIT"));
    }
    EXPECT_EQ(w.Items(), c.items);
    EXPECT_EQ(w.box().LastNo, c.lastNo);

    // Pipelined, the replies still outstanding at the failure are ignored.
    World many;
    many.server.pipelining = true;
    c.setUp(many);
    EXPECT_FALSE(many.Check());
    // Includes the error text, the items and the counters, so replies to commands asked ahead must
    // leave no trace.
    EXPECT_EQ(many.State(), w.State());
    EXPECT_EQ(many.link.sent.back(), w.link.sent.back());
  }
  // The login failure still says goodbye.
  World w;
  w.server.replies["PASS secret"] = {"-ERR denied"};
  // The outcome of the check is not looked at here; the table above has covered it.
  w.Check();
  EXPECT_EQ(w.link.sent.back(), "QUIT\r\n");
}

// RFC 1939: a unique-id is 1 to 70 characters in 0x21..0x7E. Anything else
// is no UIDL: its list line is skipped, a "UIDL n" reply gives none.
TEST(Pop3Check, OnlyUniqueIdsOfTheRfcFormCount) {
  struct Case {
    std::string uidl;
    bool valid;
  } cases[] = {
      {std::string(70, 'x'), true}, {"!~", true},        {std::string(71, 'x'), false}, {"a b", false},
      {"tab\there", false},         {"del\x7f", false}, {"\x82\xa0", false},             {std::string("nu\0l", 4), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uidl);
    World w;
    w.server.Add(1);
    w.server.messages[0].uidl = c.uidl;
    ASSERT_TRUE(w.Check()) << SystemCodePage::ToNarrow(w.error);
    Commands expected{"CAPA", "STAT", "UIDL", "LIST 1", "TOP 1 100", "UIDL 1", "QUIT"};
    // Index 5 is "UIDL 1". A valid id came with the UIDL list and needs no second question, while
    // a bad line leaves the message without one and it is asked again.
    if (c.valid) expected.erase(expected.begin() + 5);
    EXPECT_EQ(w.Commands(), expected);
    ASSERT_EQ(w.box().ItemCnt(), 1);
    // For a bad id the reply to "UIDL 1" is no better than the list line, so the item ends up with
    // no UIDL.
    EXPECT_EQ(w.box().Items[0]->Uidl, c.valid ? OptW(SystemCodePage::ToWide(c.uidl)) : std::nullopt);

    // An item that holds such a UIDL (from an older list) is not the
    // message its reply names: the UIDL list places the items again.
    w.box().Items[0]->Uidl = SystemCodePage::ToWide(c.uidl);
    w.server.Add(2);
    ASSERT_TRUE(w.Check());
    if (c.valid) {
      // The reply to "UIDL 1" matches the item, so only message 2 is fetched.
      EXPECT_EQ(w.Commands(), (Commands{"CAPA", "STAT", "UIDL 1", "LIST 2", "TOP 2 100", "UIDL 2", "QUIT"}));
    } else {
      EXPECT_EQ(w.Commands(),
                (Commands{"CAPA", "STAT", "UIDL 1", "UIDL", "LIST", "TOP 1 100", "UIDL 1", "TOP 2 100", "QUIT"}));
      // Message 1 could not be placed and was read again, still without a UIDL. Message 2 has its
      // UIDL from the list, so there is no "UIDL 2" above.
      EXPECT_EQ(w.Items(), "1: 2:u2");
    }
  }
}

TEST(Pop3Check, OnlyAStatReplyWithBothNumbersCounts) {
  // Both numbers must be whole words of digits after the status: "320x", "-1" and "+OK2" fail.
  // Tabs, repeated spaces, lower case and text after the second number are accepted.
  struct Case {
    const char* reply;
    bool accepted;
  } cases[] = {
      {"+OK 2 320", true},        {"+ok\t2  320", true},   {"+OK 2 320 messages", true},
      {"+OK", false},             {"+OK 2", false},        {"+OK two 320", false},
      {"+OK -1 320", false},      {"+OK 2 320x", false},   {"+OK2 320", false},
      {"+OK 2 -320", false},      {"-ERR locked", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    World w;
    w.server.Add(1), w.server.Add(2);
    // A normal check first, so that there are two items which a bad STAT reply could wrongly
    // remove.
    ASSERT_TRUE(w.Check());
    // The next check would empty the list at a good STAT; a bad one leaves it.
    w.box().LastNo = -1;
    w.server.replies["STAT"] = {c.reply};
    EXPECT_EQ(w.Check(), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(w.box().MailCnt, 2);
      // This is the number in the reply; the two messages really add up to 122 octets.
      EXPECT_EQ(w.box().MailSize, 320);
      EXPECT_EQ(w.Items(), "1:u1 2:u2");
    } else {
      EXPECT_EQ(w.error, u"STATに失敗しました\n\n" + SystemCodePage::ToWide(c.reply));
      EXPECT_EQ(w.Items(), "1:u1 2:u2");
      // The request to start over is still pending, so a later check with a good STAT reply can
      // carry it out.
      EXPECT_EQ(w.box().LastNo, -1);
      EXPECT_EQ(w.box().MailCnt, 2);
    }
  }
}

TEST(Pop3Check, ListRepliesGiveTheSizeOrNone) {
  struct Case {
    const char* reply;
    OptW size;
  } cases[] = {
      {"+OK 1 120", u"120"},
      {"+OK 1", std::nullopt},
      {"+OK 1 junk", std::nullopt},
      {"+OK 1 -5", std::nullopt},
      {"-ERR busy", std::nullopt},
      {"+OK 1 99999999999999", u"2147483647"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    World w;
    w.server.Add(1);
    w.server.replies["LIST 1"] = {c.reply};
    ASSERT_TRUE(w.Check());
    // The same dialogue for every reply: a missing, bad or refused size does not stop the check,
    // it only leaves the item without one.
    EXPECT_EQ(w.Commands(), (Commands{"CAPA", "STAT", "UIDL", "LIST 1", "TOP 1 100", "QUIT"}));
    ASSERT_EQ(w.box().ItemCnt(), 1);
    EXPECT_EQ(w.box().Items[0]->Size, c.size);
  }
}

TEST(Pop3Check, TheWholeListGivesTheSizes) {
  struct Case {
    std::vector<std::string> reply;
    std::string sizes;  // Size of items 1 to 3, "-" for none
  } cases[] = {
      {{"+OK", "1 120", "2 130", "3 140", "."}, "120 130 140"},
      {{"+OK 3 messages", "1\t120", "2  130 octets", "3 99999999999", "."}, "120 130 2147483647"},
      // A number the list lacks is a message without a size.
      {{"+OK", "3 140", "1 120", "."}, "120 - 140"},
      // Outside 1..3 or without a number: skipped; the first line of a number counts.
      {{"+OK", "junk", "0 5", "4 99", "-1 7", "1 77", "1 88", "2", "2 66", "."}, "77 - -"},
      {{".", "+OK", "1 1", "2 2", "3 3", "."}, "1 2 3"},
  };
  // Each reply is read under both modes, as the list must give the same sizes when the TOPs go out
  // together.
  for (bool pipelining : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.reply[1] + (pipelining ? " pipelined" : ""));
      World w;
      w.server.pipelining = pipelining;
      for (int n = 1; n <= 3; ++n) w.server.Add(n);
      w.server.replies["LIST"] = c.reply;
      ASSERT_TRUE(w.Check());
      // Sorted so that one expectation serves both modes. The UIDL list covers all three messages,
      // so pipelining adds no extra command.
      EXPECT_EQ(Sorted(w.Commands()), Sorted(Commands{"CAPA", "STAT", "UIDL", "LIST", "TOP 1 100", "TOP 2 100",
                                                      "TOP 3 100", "QUIT"}));
      std::string sizes;
      for (const ItemPtr& item : w.box().Items)
        sizes += (sizes.empty() ? "" : " ") + (item->Size ? SystemCodePage::ToNarrow(*item->Size) : "-");
      // In the fourth reply message 1 keeps 77, the first of its two lines. The bare "2" counts as
      // that message's first line, so "2 66" is ignored, and message 3 has no line at all.
      EXPECT_EQ(sizes, c.sizes);
      // The status line of the list is shown, its lines are not.
      EXPECT_TRUE(w.Progressed(SystemCodePage::ToWide(c.reply[0] == "." ? c.reply[1] : c.reply[0])));
      // Picks the first line after the status line; the last reply has a stray "." in front, which
      // moves both by one.
      EXPECT_FALSE(w.Progressed(SystemCodePage::ToWide(c.reply[c.reply[0] == "." ? 2 : 1])));
    }
  }
}

// One reply of the maildrop as the routine is given it.
std::vector<std::string> Given(const std::vector<std::string>& reply) {
  std::vector<std::string> out;
  for (const std::string& line : reply) out.push_back("S: " + line);
  return out;
}

std::vector<std::string> TranscriptFrom(const World& w, const std::string& first) {
  // If the event never happened the result is empty, and the comparison fails instead of reading
  // past the end.
  auto at = std::find(w.transcript.begin(), w.transcript.end(), first);
  return std::vector<std::string>(at, w.transcript.end());
}

TEST(Pop3Check, PipelinedCommandsGoOutBeforeTheReplies) {
  World w;
  w.server.pipelining = true;
  for (int n = 1; n <= 3; ++n) w.server.Add(n);
  ASSERT_TRUE(w.Check());
  std::vector<std::string> expected{"C: LIST"};
  for (const std::string& line : Given(w.server.Answer("LIST"))) expected.push_back(line);
  // The three commands leave together once the LIST reply is complete, before any of their own
  // replies is read.
  for (const char* command : {"C: TOP 1 100", "C: TOP 2 100", "C: TOP 3 100"}) expected.push_back(command);
  for (int n = 1; n <= 3; ++n)
    for (const std::string& line : Given(w.server.Answer("TOP " + std::to_string(n) + " 100"))) expected.push_back(line);
  // QUIT is not asked ahead: it goes out after the last message reply.
  expected.push_back("C: QUIT");
  expected.push_back("S: +OK bye");
  EXPECT_EQ(TranscriptFrom(w, "C: LIST"), expected);

  // Without the UIDL list, each message's UIDL is asked right after it.
  for (int n = 4; n <= 5; ++n) w.server.Add(n);
  // Check clears the transcript, so the first "C: LIST" found below belongs to this second
  // session.
  ASSERT_TRUE(w.Check());
  expected = {"C: LIST"};
  for (const std::string& line : Given(w.server.Answer("LIST"))) expected.push_back(line);
  for (const char* command : {"C: TOP 4 100", "C: UIDL 4", "C: TOP 5 100", "C: UIDL 5"}) expected.push_back(command);
  // The replies come in the order the commands were sent, so each UIDL reply must be matched to
  // the message just before it.
  for (const char* command : {"TOP 4 100", "UIDL 4", "TOP 5 100", "UIDL 5"})
    for (const std::string& line : Given(w.server.Answer(command))) expected.push_back(line);
  expected.push_back("C: QUIT");
  expected.push_back("S: +OK bye");
  EXPECT_EQ(TranscriptFrom(w, "C: LIST"), expected);
  EXPECT_EQ(w.Items(), "1:u1 2:u2 3:u3 4:u4 5:u5");
}

TEST(Pop3Check, AtMostThirtyTwoCommandsAreAskedAhead) {
  World w;
  w.server.pipelining = true;
  // More messages than the window holds, so that the limit can be reached and then has to be
  // refilled as replies come in.
  for (int n = 1; n <= 40; ++n) w.server.Add(n);
  ASSERT_TRUE(w.Check());
  // Every message reply ends with the only "." its lines hold.
  const std::vector<std::string> rest = TranscriptFrom(w, "C: TOP 1 100");
  std::size_t inFlight = 0, most = 0, asked = 0;
  for (const std::string& event : rest) {
    // Counts a command as in flight from its sending; most keeps the highest number seen. The
    // transcript starts at the first TOP, so the dots that end the CAPA, UIDL and LIST replies
    // cannot lower the count.
    if (event.starts_with("C: TOP")) ++asked, most = std::max(most, ++inFlight);
    if (event == "S: .") --inFlight;
    if (event == "C: QUIT") {
      // Everything asked must be answered before the session is closed.
      EXPECT_EQ(inFlight, 0u);
    }
  }
  // Equality, not an upper limit: a handler that never filled the window would fail as well.
  EXPECT_EQ(most, Pop3CheckHandler::kPipelineWindow);
  EXPECT_EQ(asked, 40u);
  EXPECT_EQ(w.box().ItemCnt(), 40);
  EXPECT_EQ(w.box().LastNo, 40);
}

TEST(Pop3Check, ShownListGetsItsRows) {
  struct Case {
    const char* name;
    bool newMailShowing;
    int recvScroll;
    std::vector<std::string> calls;
    // The New mark expected on the item of the first check: it is cleared in the first case and
    // kept in the second.
    int oldNew;
  } cases[] = {
      {"earlier mail stops being new", false, 1,
       {"expect 3", "append 2 select", "scroll to 2", "scroll down", "append 3", "scroll down"}, 0},
      {"the user has not seen the last new mail yet", true, 0, {"expect 3", "append 2", "scroll to 2", "append 3"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.server.Add(1);
    ASSERT_TRUE(w.Check());
    // Rows are touched only when the account is the one shown, although the item was added.
    EXPECT_TRUE(w.rows.calls.empty());  // not shown
    w.server.Add(2), w.server.Add(3);
    w.shown = true;
    w.link.newMailShowing = c.newMailShowing;
    w.settings.RecvScroll = c.recvScroll;
    ASSERT_TRUE(w.Check());
    // "expect 3" is the total, one old item and two new ones; only numbers 2 and 3 are appended as
    // rows.
    EXPECT_EQ(w.rows.calls, c.calls);
    EXPECT_EQ(w.box().Items[0]->New, c.oldNew);
    EXPECT_EQ(w.box().Items[1]->New, 1);
    EXPECT_EQ(w.box().Items[2]->New, 1);
    EXPECT_EQ(w.link.newMail, 2);
    EXPECT_TRUE(w.link.resortPending);
    EXPECT_GE(w.link.countRefreshes, 3);
  }
}

TEST(Pop3Check, ResyncAndClearChangeTheShownRows) {
  World w;
  for (int n = 1; n <= 3; ++n) w.server.Add(n);
  ASSERT_TRUE(w.Check());
  // Set after the first check, so the recorded calls are those of the checks below.
  w.shown = true;
  w.server.messages.erase(w.server.messages.begin(), w.server.messages.begin() + 2);
  w.server.Add(4);
  ASSERT_TRUE(w.Check());
  // The removals stand between suspend and resume, and come before the new total is announced: one
  // item kept and one added make "expect 2".
  EXPECT_EQ(w.rows.calls, (std::vector<std::string>{"suspend", "remove 1", "remove 2", "resume", "expect 2",
                                                    "append 2 select", "scroll to 2", "scroll down"}));
  EXPECT_FALSE(w.link.waitCursor);

  w.server.messages.clear();
  ASSERT_TRUE(w.Check());
  // An empty maildrop clears the rows in one call, not one by one.
  EXPECT_EQ(w.rows.calls, (std::vector<std::string>{"delete all"}));
  EXPECT_EQ(w.box().ItemCnt(), 0);
}

TEST(Pop3Check, WhatIsReportedAsProgress) {
  for (bool socLog : {false, true}) {
    SCOPED_TRACE(socLog);
    World w;
    w.link.socLog = socLog;
    w.server.pipelining = true;
    // A single message makes the check ask "LIST 1", whose reply "+OK 1 61" is the single-line
    // reply looked for below.
    w.server.Add(1);
    ASSERT_TRUE(w.Check());
    // CAPA's status line, not what it lists.
    EXPECT_TRUE(w.Progressed(u"+OK Capability list follows"));
    EXPECT_FALSE(w.Progressed(u"PIPELINING"));
    // Status lines of the multi-line replies always, single-line replies
    // with SocLog only, content never.
    EXPECT_EQ(w.Progressed(u"+OK 1 " + SystemCodePage::ToWide(std::to_string(Mail(1).size()))), socLog);
    EXPECT_TRUE(w.Progressed(u"+OK"));
    EXPECT_FALSE(w.Progressed(u"line one"));
    // A line of the UIDL list, which is content like the message text above.
    EXPECT_FALSE(w.Progressed(u"1 u1"));
    EXPECT_TRUE(w.Progressed(u"TOP 1 100"));
    EXPECT_TRUE(w.Progressed(u"+OK bye"));
  }
}

long long Sizes(std::initializer_list<int> numbers, int replaced = 0) {
  long long sum = 0;
  for (int n : numbers) sum += static_cast<long long>(Mail(n == replaced ? 9 : n).size());
  return sum;
}

// Every one of total messages done.
TransferProgress All(int total, long long bytes, long long totalBytes) {
  TransferProgress p;
  p.done = p.total = total;
  p.bytes = bytes;
  p.totalBytes = totalBytes;
  return p;
}

// What a check reports for the progress bar: the new messages from the
// first one asked for, each counted when its reply is complete, with the
// bytes of their replies; the byte total only when whole messages come and
// the server gave every size. Pipelined or not, the same.
TEST(Pop3Check, TheTransferCountsTheNewMessagesFetched) {
  struct Case {
    const char* name;
    std::function<void(World&)> setUp;
    TransferProgress last;  // the final report; total 0: nothing to show
  };
  const Case cases[] = {
      {"a first check: every message", [](World& w) { w.server.Add(1), w.server.Add(2), w.server.Add(3); },
       All(3, Sizes({1, 2, 3}), 0)},
      {"a second check: the new ones only",
       [](World& w) { w.server.Add(1), w.server.Add(2), w.Check(), w.server.Add(3), w.server.Add(4); },
       All(2, Sizes({3, 4}), 0)},
      {"a single new message", [](World& w) { w.server.Add(1), w.Check(), w.server.Add(2); }, All(1, Sizes({2}), 0)},
      {"whole messages: the listed sizes are the byte total",
       [](World& w) { w.settings.ListDownload = 1, w.server.Add(1), w.server.Add(2); },
       All(2, Sizes({1, 2}), Sizes({1, 2}))},
      {"a size missing from the list: no byte total",
       [](World& w) {
         w.settings.ListDownload = 1, w.server.Add(1), w.server.Add(2);
         w.server.replies["LIST"] = {"+OK", "1 " + std::to_string(Mail(1).size()), "2", "."};
       },
       All(2, Sizes({1, 2}), 0)},
      {"a message a filter keeps out was fetched all the same",
       [](World& w) {
         test::SetRules(w.box(), {{test::act::kDoNotReceive, u"Subject:", u"*spam*"}});
         w.server.Add(1), w.server.Add(2, "spam offer");
       },
       All(2, Sizes({1}) + static_cast<long long>(Mail(2, "spam offer").size()), 0)},
      {"the known message replaced, no UIDL: the new count starts over",
       [](World& w) {
         w.box().NoUIDL = 1, w.server.Add(1), w.server.Add(2), w.Check();
         w.server.messages[1] = {"u9", Mail(9)};
       },
       All(2, Sizes({1, 2}, 2), 0)},
      {"nothing new: nothing to show", [](World& w) { w.server.Add(1), w.Check(); }, TransferProgress{}},
      {"an empty maildrop: nothing to show", [](World&) {}, TransferProgress{}},
  };
  for (const Case& c : cases) {
    for (bool pipelining : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (pipelining ? ", pipelined" : ""));
      World w;
      w.server.pipelining = pipelining;
      c.setUp(w);
      ASSERT_TRUE(w.Check()) << SystemCodePage::ToNarrow(w.error);
      std::vector<TransferProgress> shown;
      for (const TransferProgress& p : w.link.transfers)
        if (p.total > 0) shown.push_back(p);
      if (c.last.total == 0) {
        EXPECT_TRUE(shown.empty());
        continue;
      }
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.front().done, 0);
      EXPECT_EQ(shown.front().bytes, 0);
      EXPECT_EQ(shown.back(), c.last);
      for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_EQ(shown[i].total, c.last.total);
        EXPECT_TRUE(shown[i].done == shown[i - 1].done || shown[i].done == shown[i - 1].done + 1) << i;
        EXPECT_GE(shown[i].bytes, shown[i - 1].bytes) << i;
      }
    }
  }
}

// The fixed values agree with each other: 946684800 is 2000-01-01 00:00 UTC, and 540 minutes later
// it is 09:00 local time.
class FixedClock : public Clock {
 public:
  std::int64_t unixTime() const override { return 946684800; }
  LocalTime localTime() const override { return LocalTime{2000, 1, 1, 9, 0, 0, 6, 0}; }
  int utcOffsetMinutes() const override { return 540; }
  std::int64_t monotonicMs() const override { return 0; }
};

TEST(Pop3Check, StatRefreshesTheLocalZoneOffset) {
  FixedClock clock;
  DateSettings dateSettings;
  DateCodec dates(clock, dateSettings);
  World w;
  // A handler of its own, because the one in World is built with a null pointer where this one
  // gets the date codec.
  Pop3CheckHandler handler(w.table, w.settings, w.rows, &dates);
  w.server.Add(1);
  // -1 shows that the offset has not been worked out yet, so the later 540 can only come from the
  // STAT reply.
  EXPECT_EQ(dates.CachedLocalZoneOffset(), -1);
  WStr error;
  // Puts the session straight at the wait for the STAT reply, so one line is enough and no login
  // has to be played.
  w.link.step = kCheckWaitStat;
  handler.Begin();
  ASSERT_TRUE(handler.OnLine(w.link, "+OK 0 0", error, w.box(), false));
  EXPECT_EQ(dates.CachedLocalZoneOffset(), 540);
}

}  // namespace
}  // namespace derur

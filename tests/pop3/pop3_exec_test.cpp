#include <pop3/pop3_exec.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <text/code_page.h>

#include <tests/pop3/failing_allocator.h>
#include <tests/support/recording_link.h>
#include <tests/support/transfer_print.h>

namespace derur {
namespace {

using Lines = std::vector<std::string>;
using Commands = std::vector<std::string>;

// The error expected when the message found at a number is not the one the item stands for.
const WStr kSyncText = u"ﾒｰﾙ番号の同期が取れませんでした\n\n新着ﾁｪｯｸを行いﾒｰﾙ番号を同期させてください";
const Lines kPlainCapa{"+OK", "TOP", "UIDL", "USER", "."};
const Lines kPipeliningCapa{"+OK", "TOP", "UIDL", "PIPELINING", "."};

// A message as the server sends it after "+OK": header, empty line, body.
Lines Message(const std::string& id, const Lines& body = {"line of x"}) {
  Lines lines{"Message-Id: <" + id + ">", "Subject: s-" + id, ""};
  lines.insert(lines.end(), body.begin(), body.end());
  return lines;
}

Lines Reply(const Lines& content) {
  Lines lines{"+OK"};
  lines.insert(lines.end(), content.begin(), content.end());
  lines.push_back(".");
  return lines;
}

// A link that fails the sends beginning with failPrefix only.
class PickyLink : public RecordingLink {
 public:
  int SendText(std::string_view text) override {
    // A refused send returns before the recording base class sees it, so the failed command is
    // missing from Sent(). The test for an empty prefix is needed because substr(0, 0) would equal
    // it and every send would fail.
    if (!failPrefix.empty() && text.substr(0, failPrefix.size()) == failPrefix) return -1;
    return RecordingLink::SendText(text);
  }
  std::string failPrefix;
};

// A well-behaved server holding the messages id[n] with uidl[n]; a reply in
// `replies` stands in for the usual answer to that command.
struct FakeServer {
  Lines Answer(const std::string& command) const {
    // The whole command is the key, so a case can replace the reply to "TOP 1 0" and leave "TOP 2
    // 0" with its usual answer.
    if (auto it = replies.find(command); it != replies.end()) return it->second;
    const std::string verb = command.substr(0, command.find(' '));
    // atoi skips the blank after the verb and stops at the next one: "TOP 3 0" gives 3. A command
    // without a number gives 0, which does no harm as the verbs looked up by number carry one.
    const int n = std::atoi(command.c_str() + verb.size());
    // at() throws for a number that no item was given, so a command for an unknown message fails
    // the test instead of getting a made-up reply.
    if (verb == "RETR" || verb == "TOP") return Reply(Message(ids.at(n), {"line of " + ids.at(n)}));
    if (verb == "UIDL") return {"+OK " + std::to_string(n) + " " + uidls.at(n)};
    return {"+OK"};
  }
  // Both are keyed by message number and filled by Item(). Clearing box.Items does not empty them;
  // a later case overwrites the numbers it uses again.
  std::map<int, std::string> ids, uidls;
  std::map<std::string, Lines> replies;
};

// The user name and password set here are the ones LogIn expects in USER and PASS. Begin runs once
// in the constructor, so a test with a single session can go straight to LogIn or Run; a test with
// several sessions has to call it again.
class Pop3ExecTest : public ::testing::Test {
 protected:
  Pop3ExecTest() {
    box.User = u"alice";
    box.Pass = u"secret";
    handler.Begin();
  }

  // An item of message n known as <id> (and with UIDL uidl when given).
  ItemPtr Item(int n, int mark, const std::string& id, const std::string& uidl = "") {
    auto item = std::make_shared<MailItem>();
    item->No = n;
    item->Mark = mark;
    // The angle brackets are part of the stored identity, just as in the Message-Id header that
    // Message() builds. Without them the content check would find a different message.
    item->MessageId = SystemCodePage::ToWide("<" + id + ">");
    if (!uidl.empty()) item->Uidl = SystemCodePage::ToWide(uidl);
    box.Items.push_back(item);
    server.ids[n] = id;
    // An item without a UIDL still gets a one-word id on the server, so its "UIDL n" reply stays
    // well formed and differs from that of an item given one.
    server.uidls[n] = uidl.empty() ? "none" : uidl;
    return item;
  }

  // Feeds lines as the driver does; false once the routine stops.
  bool Feed(const Lines& lines) {
    for (const std::string& line : lines) {
      // Cleared before every line, so after a stop the error is the one reported for the last line
      // fed. Lines behind that one are not fed at all.
      error.clear();
      if (!handler.OnLine(link, line, error, box, shown)) return false;
    }
    return true;
  }
  // The login, then CAPA answered with capa; what was sent so far is dropped.
  bool LogIn() {
    // Three replies: the greeting, the answer to USER and the answer to PASS. The last of them is
    // what makes the handler send CAPA.
    bool go = Feed({"+OK ready", "+OK", "+OK"});
    EXPECT_EQ(Sent(), (Commands{"USER alice", "PASS secret", "CAPA"}));
    go = go && Feed(capa);
    // Only the three login commands go. What the handler sent at the end of the CAPA reply stays
    // for the caller to check. The min keeps the erase inside the list when a failed login sent
    // fewer.
    link.sent.erase(link.sent.begin(), link.sent.begin() + std::min<std::ptrdiff_t>(3, std::ssize(link.sent)));
    return go;
  }
  // The whole session against the fake server, which answers every command
  // in the order sent, QUIT too; true when it ended in QUIT.
  bool Run() {
    bool go = LogIn();
    answered = 0;
    // Each round answers one command, and feeding its reply may append to link.sent. When answered
    // catches up, nothing is outstanding: that is the proper end after QUIT and a failure anywhere
    // else. The bound of 1000 rounds keeps a handler that sends without end from hanging the test.
    for (int round = 0; go && round < 1000; ++round) {
      if (answered == link.sent.size()) {
        if (link.step == kPop3QuitSent) break;
        ADD_FAILURE() << "the routine waits for a reply to nothing";
        return false;
      }
      // Measured before the reply is fed, so the command about to be answered counts as well. A
      // session that sends one at a time therefore reaches 1, not 0.
      maxInFlight = std::max(maxInFlight, link.sent.size() - answered);
      go = Feed(server.Answer(Sent()[answered++]));
    }
    return go && link.step == kPop3QuitSent;
  }
  // The commands sent, without CR LF.
  Commands Sent() const {
    Commands out;
    for (const std::string& s : link.sent) out.push_back(s.substr(0, s.size() - 2));
    return out;
  }
  // The numbers come in slot order, which need not be ascending.
  std::vector<int> Numbers() const {
    std::vector<int> out;
    for (const ItemPtr& item : box.Items) out.push_back(item->No);
    return out;
  }

  // Members are built in the order declared: table has to exist before box takes its reference
  // into it, and settings and rows before handler is given them.
  MailBoxTable table;
  AppSettings settings;
  RecordingRows rows;
  PickyLink link;
  Pop3ExecHandler handler{settings, rows, nullptr};
  MailBox& box = table[table.CreateMailBox()];
  FakeServer server;
  WStr error;
  bool shown = true;
  Lines capa = kPlainCapa;
  std::size_t answered = 0;     // commands Run answered
  std::size_t maxInFlight = 0;  // commands sent and not yet answered, during Run
};

TEST_F(Pop3ExecTest, DownloadsFirstThenVerifiedDeletionThenQuit) {
  struct Case {
    bool noUidl;
    // The command that must confirm message 3 before its DELE. With NoUIDL set the handler uses
    // "TOP 3 0", where 0 asks for no body lines, and compares the Message-Id instead.
    std::string verify;
  } cases[] = {{false, "UIDL 3"}, {true, "TOP 3 0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.verify);
    rows.calls.clear();
    link = PickyLink{};
    box.Items.clear();
    handler.Begin();
    box.NoUIDL = c.noUidl ? 1 : 0;
    box.MailCnt = box.LastNo = 3;
    ItemPtr a = Item(1, kMarkDownload, "a");
    ItemPtr b = Item(2, kMarkDownload, "b");
    b->Size = u"50";
    Item(3, kMarkDelete, "c", "u3");
    // A farewell of its own lets the last check tell the reply to QUIT from the plain "+OK" of the
    // other commands.
    server.replies["QUIT"] = {"+OK bye"};

    ASSERT_TRUE(Run()) << SystemCodePage::ToNarrow(error);
    EXPECT_EQ(Sent(), (Commands{"RETR 1", "RETR 2", c.verify, "DELE 3", "QUIT"}));
    ASSERT_EQ(box.ItemCnt(), 2);
    for (const ItemPtr& item : {a, b}) {
      const std::string id = item == a ? "a" : "b";
      EXPECT_EQ(item->Status, kStateUnopened);
      EXPECT_EQ(item->Mark, kStateUnopened);
      EXPECT_EQ(item->Download, 1);
      EXPECT_EQ(item->Body, "line of " + id + "\r\n");
      EXPECT_EQ(item->Subject, SystemCodePage::ToWide("s-" + id));
    }
    EXPECT_EQ(b->Size, u"50");  // the size stays
    // The downloads redraw their rows as they finish. The removal comes last, between suspend and
    // resume, because the list is changed only after the reply to QUIT.
    EXPECT_EQ(rows.calls, (Commands{"redraw 1", "redraw 2", "suspend", "remove 3", "resume"}));
    EXPECT_EQ(link.viewRefreshes, 2);
    EXPECT_GE(link.countRefreshes, 3);
    EXPECT_EQ(box.MailCnt, 2);
    // After QUIT the server's farewell is reported.
    EXPECT_EQ(link.progress.back(), u"+OK bye");
  }
}

TEST_F(Pop3ExecTest, ByteCountAtTheFirstLineAndEvery101LinesAfter) {
  Item(1, kMarkDownload, "a");
  ASSERT_TRUE(LogIn());
  Lines content{"Message-Id: <a>", ""};  // 15 bytes, 0 bytes
  for (int i = 0; i < 101; ++i) content.push_back("abcd");
  ASSERT_TRUE(Feed(Reply(content)));
  // The count leaves out CR LF. The first content line gives 15; the next report comes 101 lines
  // later, after the empty line and 100 lines of 4 bytes: 15 + 0 + 400 = 415. The last "abcd"
  // makes 419, which is not reported.
  EXPECT_EQ(link.status, (std::vector<WStr>{u"15 ﾊﾞｲﾄ受信", u"415 ﾊﾞｲﾄ受信"}));
  EXPECT_NE(std::find(link.progress.begin(), link.progress.end(), u"受信中..."), link.progress.end());
}

// What an execution reports for the progress bar: the items marked for
// download when it logged in, each counted once its message is rebuilt,
// and the bytes of their replies; the byte total is their stored sizes
// when every one has a size. Deletions are not part of it.
TEST_F(Pop3ExecTest, TheTransferCountsTheDownloads) {
  // "Message-Id: <x>", "Subject: s-x", "", "line of x", each with CR LF.
  const std::int64_t reply = 17 + 14 + 2 + 11;
  struct Case {
    const char* name;
    OptW sizeA, sizeB;
    int marks;  // the mark of the two items
    TransferProgress last;  // total 0: nothing to show
  } cases[] = {
      {"every size known", u"40", u"2000", kMarkDownload, {2, 2, 2 * reply, 2040, u""}},
      {"a size unknown: no byte total", u"40", std::nullopt, kMarkDownload, {2, 2, 2 * reply, 0, u""}},
      {"deletions only: nothing to show", u"40", u"50", kMarkDelete, {0, 0, 0, 0, u""}},
  };
  for (const Case& c : cases) {
    for (const Lines& capaLines : {kPlainCapa, kPipeliningCapa}) {
      SCOPED_TRACE(std::string(c.name) + (capaLines == kPipeliningCapa ? ", pipelined" : ""));
      link = PickyLink{};
      box.Items.clear();
      handler.Begin();
      capa = capaLines;
      box.MailCnt = box.LastNo = 3;
      Item(1, c.marks, "a", "u1")->Size = c.sizeA;
      Item(2, kStateOpened, "b", "u2")->Size = u"70";
      Item(3, c.marks, "c")->Size = c.sizeB;
      server.replies["QUIT"] = {"+OK bye"};
      ASSERT_TRUE(Run()) << SystemCodePage::ToNarrow(error);
      std::vector<TransferProgress> shown;
      for (const TransferProgress& p : link.transfers)
        if (p.total > 0) shown.push_back(p);
      if (c.last.total == 0) {
        EXPECT_TRUE(shown.empty());
        continue;
      }
      ASSERT_FALSE(shown.empty());
      EXPECT_EQ(shown.front(), (TransferProgress{0, 2, 0, c.last.totalBytes, u""}));
      EXPECT_EQ(shown.back(), c.last);
      for (std::size_t i = 1; i < shown.size(); ++i) {
        EXPECT_TRUE(shown[i].done == shown[i - 1].done || shown[i].done == shown[i - 1].done + 1) << i;
        EXPECT_GE(shown[i].bytes, shown[i - 1].bytes) << i;
      }
      // The first message is counted done before the second one's lines.
      auto half = std::find_if(shown.begin(), shown.end(), [](const TransferProgress& p) { return p.done == 1; });
      ASSERT_NE(half, shown.end());
      EXPECT_EQ(half->bytes, reply);
    }
  }
}

TEST_F(Pop3ExecTest, DownloadCommandFollowsNoRetrAndTheStoredSize) {
  // With NoRETR the download goes out as TOP, whose second number is a count of body lines. The
  // stored size serves as that count, and a missing size or a 0 becomes 65535 so that the body is
  // still asked for. Without NoRETR the size plays no part in the command.
  struct Case {
    int noRetr;
    OptW size;
    std::string command;
  } cases[] = {
      {1, u"2048", "TOP 1 2048"},
      {1, std::nullopt, "TOP 1 65535"},
      {1, u"0", "TOP 1 65535"},
      {1, u"99999999999", "TOP 1 2147483647"},  // saturated, and nothing of that size reserved
      {0, u"2048", "RETR 1"},
  };
  for (const Case& c : cases) {
    link = PickyLink{};
    box.Items.clear();
    handler.Begin();
    box.NoRETR = c.noRetr;
    Item(1, kMarkDownload, "a")->Size = c.size;
    ASSERT_TRUE(LogIn());
    EXPECT_EQ(Sent(), Commands{c.command});
  }
}

TEST_F(Pop3ExecTest, ARefusedDownloadNamesItsCommand) {
  for (int noRetr : {0, 1}) {
    link = PickyLink{};
    box.Items.clear();
    handler.Begin();
    box.NoRETR = noRetr;
    ItemPtr a = Item(1, kMarkDownload, "a");
    ASSERT_TRUE(LogIn());
    EXPECT_FALSE(Feed({"-ERR no such message"}));
    EXPECT_EQ(error, noRetr ? u"TOPに失敗しました\n\n-ERR no such message" : u"RETRに失敗しました\n\n-ERR no such message");
    // The handler sends QUIT itself before it stops, although Feed returns false. The item keeps
    // its download mark, so it does not pass for a downloaded one.
    EXPECT_EQ(Sent().back(), "QUIT");
    EXPECT_EQ(a->Mark, kMarkDownload);
  }
}

TEST_F(Pop3ExecTest, AnotherMessageAtTheNumberChangesNothing) {
  struct Case {
    const char* name;
    int mark;
    int noUidl;
    bool dropMessageId;
    std::map<std::string, Lines> replies;
  } cases[] = {
      {"UIDL differs", kMarkDelete, 0, false, {{"UIDL 1", {"+OK 1 other"}}}},
      {"identity differs", kMarkDelete, 1, false, {{"TOP 1 0", Reply(Message("z"))}}},
      {"item without an identity", kMarkDelete, 1, true, {}},
      {"UIDL of a download differs", kMarkDownload, 0, false, {{"UIDL 1", {"+OK 1 other"}}}},
      {"downloaded text differs", kMarkDownload, 1, false, {{"RETR 1", Reply(Message("z"))}}},
      {"downloaded text differs, UIDL refused", kMarkDownload, 0, false,
       {{"UIDL 1", {"-ERR no UIDL"}}, {"RETR 1", Reply(Message("z"))}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link = PickyLink{};
    rows.calls.clear();
    box.Items.clear();
    handler.Begin();
    box.NoUIDL = c.noUidl;
    box.MailCnt = box.LastNo = 2;
    ItemPtr item = Item(1, c.mark, "a", "u1");
    Item(2, kStateUnopened, "b");
    if (c.dropMessageId) item->MessageId.reset();
    server.replies = c.replies;
    EXPECT_FALSE(Run());
    EXPECT_EQ(error, kSyncText);
    EXPECT_EQ(Sent().back(), "QUIT");
    for (const std::string& command : Sent()) {
      EXPECT_NE(command.substr(0, 4), "DELE");
      EXPECT_NE(command, "RSET");
    }
    EXPECT_EQ(box.ItemCnt(), 2);
    EXPECT_EQ(item->Mark, c.mark);
    EXPECT_FALSE(item->Body.has_value());
    EXPECT_EQ(box.MailCnt, 2);
    EXPECT_TRUE(rows.calls.empty());
  }
}

TEST_F(Pop3ExecTest, ContentCheckFallsBackFromUidlAndFromTop) {
  // A refused UIDL is remembered for the session: item 2 starts with TOP. A positive reply without
  // an id falls back for that item alone, so "UIDL 2" is still sent. A refused TOP is remembered
  // as well and item 2 goes straight to RETR. With NoRETR set, RETR is no way out and the refusal
  // of TOP ends the session before any DELE.
  struct Case {
    const char* name;
    int noRetr;
    std::map<std::string, Lines> replies;
    Commands sent;
    WStr error;  // empty: the session ends in QUIT
  } cases[] = {
      {"UIDL refused: content from then on", 0, {{"UIDL 1", {"-ERR no UIDL"}}},
       {"UIDL 1", "TOP 1 0", "DELE 1", "TOP 2 0", "DELE 2", "QUIT"}, u""},
      {"UIDL without a third word", 0, {{"UIDL 1", {"+OK"}}},
       {"UIDL 1", "TOP 1 0", "DELE 1", "UIDL 2", "DELE 2", "QUIT"}, u""},
      {"TOP refused: RETR", 0, {{"UIDL 1", {"-ERR"}}, {"TOP 1 0", {"-ERR no TOP"}}},
       {"UIDL 1", "TOP 1 0", "RETR 1", "DELE 1", "RETR 2", "DELE 2", "QUIT"}, u""},
      {"TOP refused with NoRETR", 1, {{"UIDL 1", {"-ERR"}}, {"TOP 1 0", {"-ERR no TOP"}}},
       {"UIDL 1", "TOP 1 0", "QUIT"}, u"TOPに失敗しました\n\n-ERR no TOP"},
      {"RETR refused too", 0, {{"UIDL 1", {"-ERR"}}, {"TOP 1 0", {"-ERR no TOP"}}, {"RETR 1", {"-ERR gone"}}},
       {"UIDL 1", "TOP 1 0", "RETR 1", "QUIT"}, u"RETRに失敗しました\n\n-ERR gone"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link = PickyLink{};
    box.Items.clear();
    handler.Begin();
    box.NoRETR = c.noRetr;
    Item(1, kMarkDelete, "a", "u1");
    Item(2, kMarkDelete, "b", "u2");
    server.replies = c.replies;
    EXPECT_EQ(Run(), c.error.empty());
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Sent(), c.sent);
  }
}

TEST_F(Pop3ExecTest, FinishRenumbersAndMovesTheLastKnownMessage) {
  // LastNo falls by the number of deletions at or below it: 5 with {2, 4} deleted gives 3, while 1
  // with {2, 3} deleted stays 1. LastMessageId changes only when the message at LastNo itself went
  // and another is left to take over: deleting {4, 5} moves it to <n3>, deleting {3} leaves <n5>,
  // which is now number 4.
  struct Case {
    std::vector<int> deleted;
    int mailCnt, lastNo;
    std::vector<int> numbers;
    int mailCntAfter, lastNoAfter;
    std::string lastIdAfter;
  } cases[] = {
      {{3}, 5, 5, {1, 2, 3, 4}, 4, 4, "<n5>"},
      {{5}, 5, 5, {1, 2, 3, 4}, 4, 4, "<n4>"},        // the newest went
      {{4, 5}, 5, 5, {1, 2, 3}, 3, 3, "<n3>"},
      {{2, 4}, 5, 5, {1, 2, 3}, 3, 3, "<n5>"},
      {{1, 2, 3, 4, 5}, 5, 5, {}, 0, 0, "<n5>"},      // nothing left: as the counts say
      {{3}, 5, 0, {1, 2, 3, 4}, 4, 0, "<n5>"},        // LastNo 0 stays 0
      {{3}, 5, -1, {1, 2, 3, 4}, 4, -1, "<n5>"},
      {{2, 3}, 1, 1, {1, 2, 3}, 0, 1, "<n5>"},        // never below 0; the deletions after LastNo leave it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.deleted));
    link = PickyLink{};
    rows.calls.clear();
    box.Items.clear();
    handler.Begin();
    box.MailCnt = c.mailCnt;
    box.LastNo = c.lastNo;
    box.LastMessageId = "<n5>";
    Commands removed{"suspend"};
    for (int n = 1; n <= 5; ++n) {
      bool del = std::find(c.deleted.begin(), c.deleted.end(), n) != c.deleted.end();
      Item(n, del ? kMarkDelete : kStateOpened, "n" + std::to_string(n), "u" + std::to_string(n));
      // The expected row calls carry the numbers from before the renumbering: deleting {4, 5}
      // gives "remove 4" and then "remove 5".
      if (del) removed.push_back("remove " + std::to_string(n));
    }
    removed.push_back("resume");
    ASSERT_TRUE(Run()) << SystemCodePage::ToNarrow(error);
    EXPECT_EQ(Numbers(), c.numbers);
    EXPECT_EQ(box.MailCnt, c.mailCntAfter);
    EXPECT_EQ(box.LastNo, c.lastNoAfter);
    EXPECT_EQ(box.LastMessageId, c.lastIdAfter);
    EXPECT_EQ(rows.calls, removed);
  }
}

// A server that reordered its messages leaves the slots out of number
// order after a check; the server's renumbering at QUIT still goes by the
// numbers. So does LastNo, which may also name a message no item holds (a
// filter kept it out).
TEST_F(Pop3ExecTest, DeletionsRenumberByTheNumbersNotTheSlots) {
  // In the first case message 1 goes, so 3 and 2 become 2 and 1 in their old slots. In the third,
  // message 4 has no item but still counts: LastNo drops to 3 and its id stays, as that message
  // was not deleted. In the fourth, message 3 was the last known one, so <n2> takes over, although
  // the later messages 4 and 5 are still there as 3 and 4.
  struct Case {
    const char* name;
    std::vector<int> slots;  // the number in each slot
    std::vector<int> deleted;
    int lastNo;
    std::string lastId;
    std::vector<int> numbers;
    int lastNoAfter;
    std::string lastIdAfter;
  } cases[] = {
      {"the lowest in the last slot", {3, 2, 1}, {1}, 3, "<n3>", {2, 1}, 2, "<n3>"},
      {"the newest in the first slot", {3, 1, 2}, {3}, 3, "<n3>", {1, 2}, 2, "<n2>"},
      {"the message at LastNo has no item", {1, 2, 3}, {3}, 4, "<n4>", {1, 2}, 3, "<n4>"},
      {"the newest before LastNo takes over, not one after it", {1, 2, 3, 4, 5}, {3}, 3, "<n3>", {1, 2, 3, 4}, 2,
       "<n2>"},
      {"a position set without an id only moves down", {1, 2, 3, 4, 5}, {2}, 2, "", {1, 2, 3, 4}, 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link = PickyLink{};
    box.Items.clear();
    handler.Begin();
    box.MailCnt = box.LastNo = c.lastNo;
    box.LastMessageId = c.lastId;
    for (int n : c.slots) {
      bool del = std::find(c.deleted.begin(), c.deleted.end(), n) != c.deleted.end();
      Item(n, del ? kMarkDelete : kStateOpened, "n" + std::to_string(n), "u" + std::to_string(n));
    }
    ASSERT_TRUE(Run()) << SystemCodePage::ToNarrow(error);
    EXPECT_EQ(Numbers(), c.numbers);
    // MailCnt is reduced by the deletions and not counted from the items: the fourth case starts
    // at 3 with five items and ends at 2.
    EXPECT_EQ(box.MailCnt, c.lastNo - static_cast<int>(c.deleted.size()));
    EXPECT_EQ(box.LastNo, c.lastNoAfter);
    EXPECT_EQ(box.LastMessageId, c.lastIdAfter);
  }
}

// RFC 1939: the server deletes in the UPDATE state, which only a positive
// reply to QUIT confirms.
TEST_F(Pop3ExecTest, TheListChangesOnlyWhenTheServerConfirmsQuit) {
  struct Case {
    const char* name;
    Lines reply;
    bool goesOn;
    WStr error;
    bool applied;
  } cases[] = {
      {"confirmed", {"+OK bye"}, true, u"", true},
      {"a stray dot first", {".", "+OK"}, true, u"", true},
      {"refused", {"-ERR some deleted messages not removed"}, false,
       u"削除に失敗しました\n\n-ERR some deleted messages not removed", false},
      {"no reply (the server closes)", {}, true, u"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link = PickyLink{};
    rows.calls.clear();
    box.Items.clear();
    handler.Begin();
    box.MailCnt = box.LastNo = 3;
    box.LastMessageId = "<c>";
    ItemPtr a = Item(1, kMarkDelete, "a", "u1");
    ItemPtr b = Item(2, kStateOpened, "b", "u2");
    ItemPtr last = Item(3, kMarkDelete, "c", "u3");
    ASSERT_TRUE(LogIn());
    // These lines answer UIDL 1, DELE 1, UIDL 3 and DELE 3. The last acceptance triggers QUIT, and
    // at that point all three items must still be in the list.
    ASSERT_TRUE(Feed({"+OK 1 u1", "+OK", "+OK 3 u3", "+OK"}));
    EXPECT_EQ(Sent(), (Commands{"UIDL 1", "DELE 1", "UIDL 3", "DELE 3", "QUIT"}));
    EXPECT_EQ(box.ItemCnt(), 3);
    EXPECT_TRUE(rows.calls.empty());

    EXPECT_EQ(Feed(c.reply), c.goesOn);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(Sent().back(), "QUIT");  // nothing more is sent
    if (c.applied) {
      EXPECT_EQ(box.Items, std::vector<ItemPtr>{b});
      // One deletion lies below message 2, so it becomes 1. LastNo had two deletions at or below
      // it, 3 - 2 = 1, and since message 3 itself went, the id moves to <b>.
      EXPECT_EQ(b->No, 1);
      EXPECT_EQ(box.MailCnt, 1);
      EXPECT_EQ(box.LastNo, 1);
      EXPECT_EQ(box.LastMessageId, "<b>");
      EXPECT_EQ(rows.calls, (Commands{"suspend", "remove 1", "remove 3", "resume"}));
    } else {
      EXPECT_EQ(box.Items, (std::vector<ItemPtr>{a, b, last}));
      EXPECT_EQ(Numbers(), (std::vector<int>{1, 2, 3}));
      EXPECT_EQ(a->Mark, kMarkDelete);
      EXPECT_EQ(last->Mark, kMarkDelete);
      EXPECT_EQ(box.MailCnt, 3);
      EXPECT_EQ(box.LastNo, 3);
      EXPECT_EQ(box.LastMessageId, "<c>");
      EXPECT_TRUE(rows.calls.empty());
    }
    if (c.applied) {
      // A later line changes nothing more.
      EXPECT_TRUE(Feed({"+OK"}));
      EXPECT_EQ(box.ItemCnt(), 1);
    }
  }
}

TEST_F(Pop3ExecTest, OnlyTheItemsWhoseDeleWasAcceptedLeave) {
  ItemPtr earlier = Item(1, kStateOpened, "a", "u1");
  ItemPtr target = Item(2, kMarkDelete, "b", "u2");
  box.MailCnt = box.LastNo = 2;
  ASSERT_TRUE(LogIn());
  EXPECT_EQ(Sent(), Commands{"UIDL 2"});
  // Marked while the session runs, behind the deletions already searched.
  earlier->Mark = kMarkDelete;
  ASSERT_TRUE(Feed({"+OK 2 u2", "+OK", "+OK"}));
  EXPECT_EQ(Sent(), (Commands{"UIDL 2", "DELE 2", "QUIT"}));
  // Message 1 was marked too late for a DELE, so it keeps its place, its mark and its number.
  // Going by the marks at the end would drop it from the list while the server still holds it.
  EXPECT_EQ(box.Items, std::vector<ItemPtr>{earlier});
  EXPECT_EQ(earlier->Mark, kMarkDelete);
  EXPECT_EQ(earlier->No, 1);
  EXPECT_EQ(box.MailCnt, 1);
  EXPECT_EQ(rows.calls, (Commands{"suspend", "remove 2", "resume"}));
}

TEST_F(Pop3ExecTest, TheDeleReplyIsShownOnlyWithSocLog) {
  for (bool socLog : {false, true}) {
    SCOPED_TRACE(socLog);
    link = PickyLink{};
    link.socLog = socLog;
    box.Items.clear();
    handler.Begin();
    Item(1, kMarkDelete, "a", "u1");
    server.replies = {{"DELE 1", {"+OK message 1 deleted"}}, {"UIDL 1", {"+OK 1 u1"}}};
    ASSERT_TRUE(Run());
    // Hides the fixture's flag of the same name inside this loop.
    auto shown = [&](const WStr& text) {
      return std::find(link.progress.begin(), link.progress.end(), text) != link.progress.end();
    };
    EXPECT_EQ(shown(u"+OK message 1 deleted"), socLog);
    EXPECT_EQ(shown(u"+OK 1 u1"), socLog);
    // The command itself is reported with or without SocLog; the setting governs the replies to
    // it.
    EXPECT_TRUE(shown(u"DELE 1"));
  }
}

// RFC 1939: a unique-id is 1 to 70 characters in 0x21..0x7E. Anything else
// in a "UIDL n" reply proves nothing: the message is checked by content.
TEST_F(Pop3ExecTest, AUidlOutsideTheRfcFormIsCheckedByContent) {
  // In order: one character too many, a blank inside, bytes above 0x7E, a tab and DEL. The item
  // holds the same text as the reply, so a bare comparison would accept it; the expected "TOP 1 0"
  // shows that the form is checked as well.
  const std::string cases[] = {std::string(71, 'x'), "a b", "\x82\xa0", "tab\there", "del\x7f"};
  for (const std::string& uidl : cases) {
    SCOPED_TRACE(uidl);
    link = PickyLink{};
    box.Items.clear();
    handler.Begin();
    ItemPtr item = Item(1, kMarkDelete, "a");
    item->Uidl = SystemCodePage::ToWide(uidl);  // as an older list may hold it
    server.replies = {{"UIDL 1", {"+OK 1 " + uidl}}};
    ASSERT_TRUE(Run()) << SystemCodePage::ToNarrow(error);
    EXPECT_EQ(Sent(), (Commands{"UIDL 1", "TOP 1 0", "DELE 1", "QUIT"}));
  }
  // The longest and the outermost characters are a UIDL.
  for (const std::string& uidl : {std::string(70, 'x'), std::string("!~")}) {
    SCOPED_TRACE(uidl);
    link = PickyLink{};
    box.Items.clear();
    handler.Begin();
    Item(1, kMarkDelete, "a", uidl);
    server.replies.clear();
    ASSERT_TRUE(Run());
    EXPECT_EQ(Sent(), (Commands{"UIDL 1", "DELE 1", "QUIT"}));
  }
}

// The check keeps the UIDL as wide text; a character the code page lacks
// must not match the "?" it would narrow to.
TEST_F(Pop3ExecTest, UidlsCompareInTheFormTheCheckKeeps) {
  Item(1, kMarkDelete, "a")->Uidl = u"u\u00e9";
  server.replies = {{"UIDL 1", {"+OK 1 u?"}}};
  // The reply has the proper form and differs, which proves another message. The handler therefore
  // does not fall back to TOP but ends the session.
  EXPECT_FALSE(Run());
  EXPECT_EQ(error, kSyncText);
  EXPECT_EQ(Sent(), (Commands{"UIDL 1", "QUIT"}));
}

TEST_F(Pop3ExecTest, AFailureAfterAnAcceptedDeleResetsTheServer) {
  // QUIT would carry out the deletions accepted so far, so RSET has to come before it to unmark
  // them on the server. The third case shows that a DELE merely sent is enough: it was refused,
  // and RSET still follows. In the last case "UIDL 2" is missing from the tail because its send
  // failed.
  struct Case {
    const char* name;
    std::map<std::string, Lines> replies;
    std::string failSend;
    Commands tail;
    WStr error;
  } cases[] = {
      {"sync error on the next item", {{"UIDL 2", {"+OK 2 other"}}}, "", {"DELE 1", "UIDL 2", "RSET", "QUIT"},
       kSyncText},
      {"refused DELE", {{"DELE 2", {"-ERR locked"}}}, "", {"DELE 1", "UIDL 2", "DELE 2", "RSET", "QUIT"},
       u"削除に失敗しました\n\n-ERR locked"},
      {"refused first DELE", {{"DELE 1", {"-ERR locked"}}}, "", {"UIDL 1", "DELE 1", "RSET", "QUIT"},
       u"削除に失敗しました\n\n-ERR locked"},
      {"a later send fails", {}, "UIDL 2", {"UIDL 1", "DELE 1", "RSET", "QUIT"}, u"送信に失敗しました"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    link = PickyLink{};
    rows.calls.clear();
    box.Items.clear();
    handler.Begin();
    box.MailCnt = box.LastNo = 2;
    Item(1, kMarkDelete, "a", "u1");
    Item(2, kMarkDelete, "b", "u2");
    server.replies = c.replies;
    link.failPrefix = c.failSend;
    EXPECT_FALSE(Run());
    EXPECT_EQ(error, c.error);
    Commands sent = Sent();
    // The tail is taken by stepping back from the end, which is valid only if at least that many
    // commands were sent.
    ASSERT_GE(sent.size(), c.tail.size());
    EXPECT_EQ(Commands(sent.end() - static_cast<long>(c.tail.size()), sent.end()), c.tail);
    // The list only changes once every deletion went through.
    EXPECT_EQ(Numbers(), (std::vector<int>{1, 2}));
    EXPECT_EQ(box.MailCnt, 2);
    EXPECT_TRUE(rows.calls.empty());
  }
}

TEST_F(Pop3ExecTest, RunningOutOfMemoryAfterAnAcceptedDeleResetsTheServer) {
  Item(1, kMarkDelete, "a", "u1");
  Item(2, kMarkDelete, "b");  // checked by content
  ASSERT_TRUE(LogIn());
  ASSERT_TRUE(Feed({"+OK 1 u1", "+OK", "+OK"}));
  ASSERT_EQ(Sent(), (Commands{"UIDL 1", "DELE 1", "TOP 2 0"}));
  // Built before the failure is armed, so that its own allocation is not the one that fails.
  const Lines longLine{std::string(8000, 'x')};  // beyond the reserved room: the buffer must grow
  test::FailOneAllocationAfter(0);
  bool go = Feed(longLine);
  // Switched off before the first check, because the test framework allocates too. The result is
  // kept in go for the same reason.
  test::FailOneAllocationAfter(-1);
  EXPECT_FALSE(go);
  EXPECT_EQ(error, u"ﾒﾓﾘ確保に失敗しました");
  // Running out of memory ends like other failures after a DELE: the handler can still send RSET
  // and QUIT.
  EXPECT_EQ(Sent(), (Commands{"UIDL 1", "DELE 1", "TOP 2 0", "RSET", "QUIT"}));
  EXPECT_EQ(box.ItemCnt(), 2);
}

TEST_F(Pop3ExecTest, BeginForgetsTheEarlierSession) {
  // In the first session DELE 1 is accepted and message 2 fails, which leaves the handler in the
  // state that calls for RSET. Both items stay in the box with their marks, so the second session
  // starts again with "UIDL 1".
  Item(1, kMarkDelete, "a", "u1");
  Item(2, kMarkDelete, "b", "u2");
  server.replies = {{"UIDL 2", {"+OK 2 other"}}};
  EXPECT_FALSE(Run());
  // The next session fails before any DELE: no RSET this time.
  handler.Begin();
  link = PickyLink{};
  server.replies = {{"UIDL 1", {"+OK 1 other"}}};
  EXPECT_FALSE(Run());
  EXPECT_EQ(Sent(), (Commands{"UIDL 1", "QUIT"}));
}

TEST_F(Pop3ExecTest, TheItemChangedDuringTheSession) {
  for (bool removed : {true, false}) {
    link = PickyLink{};
    box.Items.clear();
    handler.Begin();
    ItemPtr item = Item(1, kMarkDownload, "a");
    ASSERT_TRUE(LogIn());
    if (removed) {
      box.Items.clear();
      // The replacement has the same number and Message-Id as the item asked for, yet the reply
      // must not be stored by way of it: the session ends with the error for a missing item. An
      // item that is still there under another number gives the sync error instead.
      Item(1, kStateOpened, "a");
    } else {
      item->No = 7;
    }
    EXPECT_FALSE(Feed(Reply(Message("a"))));
    EXPECT_EQ(error, removed ? u"ｱｲﾃﾑ情報を取得できませんでした" : kSyncText);
    EXPECT_FALSE(item->Body.has_value());
  }
}

TEST_F(Pop3ExecTest, AListNotShownIsLeftAloneAndTheHeaderKeptOnRequest) {
  shown = false;
  link.keepHeader = true;
  ItemPtr a = Item(1, kMarkDownload, "a");
  Item(2, kMarkDelete, "b", "u2");
  ASSERT_TRUE(Run());
  EXPECT_TRUE(rows.calls.empty());
  EXPECT_EQ(box.ItemCnt(), 1);
  // With keepHeader the body starts with the header lines and the empty line after them; otherwise
  // it starts behind that empty line.
  EXPECT_EQ(a->Body, "Message-Id: <a>\r\nSubject: s-a\r\n\r\nline of a\r\n");
  EXPECT_EQ(link.viewRefreshes, 1);
}

// Forty downloads, more than one window holds (the last five proved by
// their UIDL, the others by content), then two deletions (one by UIDL, one
// by content) and an item left alone.
class Pop3ExecPipelineTest : public Pop3ExecTest {
 protected:
  void Reset(bool pipelining) {
    link = PickyLink{};
    rows.calls.clear();
    box.Items.clear();
    handler.Begin();
    error.clear();
    answered = maxInFlight = 0;
    capa = pipelining ? kPipeliningCapa : kPlainCapa;
    box.MailCnt = box.LastNo = 43;
    box.LastMessageId = "<m43>";
    for (int n = 1; n <= 40; ++n) {
      ItemPtr item = Item(n, kMarkDownload, "m" + std::to_string(n), n > 35 ? "u" + std::to_string(n) : "");
      if (n % 3 == 0) item->Size = SystemCodePage::ToWide(std::to_string(n * 100));
    }
    Item(41, kMarkDelete, "m41", "u41");
    Item(42, kMarkDelete, "m42");
    Item(43, kStateOpened, "m43", "u43");
  }

  // Everything the session leaves behind locally, and the commands that
  // were answered (a pipelined session may have sent more before it failed).
  std::string Outcome(bool ended) const {
    std::ostringstream out;
    out << "ended " << ended << ", error " << SystemCodePage::ToNarrow(error) << "\n";
    for (const ItemPtr& item : box.Items)
      out << item->No << " mark " << item->Mark << " status " << item->Status << " download " << item->Download
          << " body " << item->Body.value_or("-") << " subject " << SystemCodePage::ToNarrow(item->Subject.value_or(u"-"))
          << "\n";
    out << "counts " << box.MailCnt << " " << box.LastNo << " " << box.LastMessageId.value_or("-") << "\n";
    const Commands sent = Sent();
    out << "answered";
    for (std::size_t i = 0; i < answered; ++i) out << " " << sent[i];
    out << "\nlast " << (sent.empty() ? "-" : sent.back()) << ", RSET "
        << (std::find(sent.begin(), sent.end(), "RSET") != sent.end()) << "\nrows";
    for (const std::string& call : rows.calls) out << " " << call;
    out << "\nprogress";
    for (const WStr& text : link.progress) out << " | " << SystemCodePage::ToNarrow(text);
    out << "\nstatus";
    for (const WStr& text : link.status) out << " | " << SystemCodePage::ToNarrow(text);
    out << "\nview " << link.viewRefreshes << ", counts " << link.countRefreshes << "\n";
    if (!link.transfers.empty()) {
      const TransferProgress& last = link.transfers.back();
      out << "transfer " << last.done << "/" << last.total << " " << last.bytes << "/" << last.totalBytes << "\n";
    }
    return out.str();
  }
};

TEST_F(Pop3ExecPipelineTest, PipelinedRunEndsAsTheOneAtATimeRun) {
  Lines longBody;
  for (int i = 0; i < 250; ++i) longBody.push_back("line " + std::to_string(i));
  struct Case {
    const char* name;
    int noRetr;
    std::map<std::string, Lines> replies;
    int downloaded;
    WStr error;  // empty: the session ends in QUIT
  } cases[] = {
      {"clean", 0, {{"RETR 5", Reply(Message("m5", longBody))}, {"RETR 6", {".", "+OK", "Message-Id: <m6>", "."}}},
       40, u""},
      {"NoRETR", 1, {{"TOP 7 65535", Reply(Message("m7", longBody))}}, 40, u""},
      {"RETR refused in the first window", 0, {{"RETR 20", {"-ERR gone"}}}, 19, u"RETRに失敗しました\n\n-ERR gone"},
      {"another message after a refill", 0, {{"RETR 35", Reply(Message("z"))}}, 34, kSyncText},
      {"a message without Message-Id", 0, {{"RETR 34", Reply({"Subject: none", "", "x"})}}, 33, kSyncText},
      {"a rewritten message proved by its UIDL", 0, {{"RETR 38", Reply({"Subject: wrapper", "", "x"})}}, 40, u""},
      {"the last message's UIDL differs", 0, {{"UIDL 40", {"+OK 40 other"}}}, 39, kSyncText},
      {"a deletion fails after the downloads", 0, {{"UIDL 41", {"+OK 41 other"}}}, 40, kSyncText},
      {"the last DELE refused", 0, {{"DELE 42", {"-ERR locked"}}}, 40, u"削除に失敗しました\n\n-ERR locked"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string outcome[2];
    for (bool pipelining : {false, true}) {
      Reset(pipelining);
      box.NoRETR = c.noRetr;
      server.replies = c.replies;
      EXPECT_EQ(Run(), c.error.empty());
      EXPECT_EQ(error, c.error);
      outcome[pipelining] = Outcome(c.error.empty());
      EXPECT_EQ(std::count_if(box.Items.begin(), box.Items.end(), [](const ItemPtr& item) { return item->Download == 1; }),
                c.downloaded);
      EXPECT_EQ(maxInFlight, pipelining ? Pop3ExecHandler::kPipelineWindow : 1);
    }
    EXPECT_EQ(outcome[true], outcome[false]);
  }
}

TEST_F(Pop3ExecPipelineTest, DownloadsGoOutBeforeTheirRepliesOnlyWithPipelining) {
  struct Case {
    // A refused CAPA is no error: the session goes on as with a server that does not announce
    // PIPELINING.
    Lines capa;
    std::size_t window;
  } cases[] = {
      {kPipeliningCapa, Pop3ExecHandler::kPipelineWindow},
      {kPlainCapa, 1},
      {{"-ERR unknown command"}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capa.back());
    Reset(false);
    // Replaces the reply chosen by Reset; it has to happen before LogIn, which feeds it.
    capa = c.capa;
    ASSERT_TRUE(LogIn());
    Commands expected;
    for (std::size_t n = 1; n <= c.window; ++n) expected.push_back("RETR " + std::to_string(n));
    EXPECT_EQ(Sent(), expected);
    // Only the download being received is reported.
    EXPECT_EQ(std::count(link.progress.begin(), link.progress.end(), u"RETR 2"), 0);
    // Half a reply asks for nothing; its end frees one place.
    ASSERT_TRUE(Feed({"+OK", "Message-Id: <m1>", ""}));
    EXPECT_EQ(Sent().size(), c.window);
    ASSERT_TRUE(Feed({"body", "."}));
    // The end of one reply brings exactly one new command. Without pipelining that is RETR 2; with
    // it, the first number behind the full window.
    expected.push_back("RETR " + std::to_string(c.window + 1));
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(link.progress.back(), u"RETR 2");
    EXPECT_EQ(box.Items[0]->Body, "body\r\n");
  }
}

TEST_F(Pop3ExecPipelineTest, ASendFailingInThePipelineKeepsWhatCameBefore) {
  Reset(true);
  // The login fills the window with RETR 1 to 32. The end of reply 1 frees a place, and the send
  // of RETR 33 into it fails, after message 1 has been stored. The 31 downloads still under way
  // are given up and keep their marks.
  link.failPrefix = "RETR 33";
  ASSERT_TRUE(LogIn());
  EXPECT_FALSE(Feed(server.Answer("RETR 1")));
  EXPECT_EQ(error, u"送信に失敗しました");
  EXPECT_EQ(Sent().back(), "QUIT");
  EXPECT_EQ(box.Items[0]->Download, 1);
  for (int i = 1; i < 40; ++i) EXPECT_EQ(box.Items[static_cast<std::size_t>(i)]->Mark, kMarkDownload) << i;
  EXPECT_EQ(rows.calls, Commands{"redraw 1"});
}

// The search for the next download goes on from the last one found; when
// the list changed under the session it starts again, and still asks for
// nothing twice.
TEST_F(Pop3ExecPipelineTest, AListChangedDuringTheDownloadsAsksForNothingTwice) {
  Reset(true);
  ASSERT_TRUE(LogIn());
  auto stranger = std::make_shared<MailItem>();
  stranger->No = 99;
  box.Items.insert(box.Items.begin(), stranger);
  answered = 0;
  for (int round = 0; link.step != kPop3QuitSent && round < 200 && answered < link.sent.size(); ++round)
    ASSERT_TRUE(Feed(server.Answer(Sent()[answered++])));
  Commands expected;
  for (int n = 1; n <= 40; ++n) {
    if (n > 35) expected.push_back("UIDL " + std::to_string(n));
    expected.push_back("RETR " + std::to_string(n));
  }
  Commands sent = Sent();
  ASSERT_EQ(sent.size(), expected.size() + 5);
  sent.resize(expected.size());
  EXPECT_EQ(sent, expected);
  EXPECT_EQ(Sent().back(), "QUIT");
  EXPECT_FALSE(stranger->Body.has_value());
}

TEST_F(Pop3ExecPipelineTest, TheCapaStatusIsReportedAndTheListIsNot) {
  for (bool socLog : {false, true}) {
    Reset(true);
    link.socLog = socLog;
    capa = {"+OK capabilities follow", "UIDL", "PIPELINING", "."};
    ASSERT_TRUE(LogIn());
    // The password appears as asterisks in both settings. Without SocLog the plain replies vanish
    // but the status line of CAPA remains, and the capability lines appear in neither. RETR 1
    // stands alone at the end although a whole window of downloads has been sent.
    const std::vector<WStr> expected =
        socLog ? std::vector<WStr>{u"+OK ready", u"USER alice", u"+OK", u"PASS ****", u"+OK", u"CAPA",
                                   u"+OK capabilities follow", u"RETR 1"}
               : std::vector<WStr>{u"USER alice", u"PASS ****", u"CAPA", u"+OK capabilities follow", u"RETR 1"};
    EXPECT_EQ(link.progress, expected);
  }
}

}  // namespace
}  // namespace derur

// The new-mail check through the real driver and sockets, against scripted
// servers that do what real ones will not: no UIDL, a refused TOP, garbage
// STAT and LIST replies, and a pipelining server that reads what is sent
// before it answers.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <pop3/pop3_check.h>
#include <tests/app/driver_world.h>
#include <tests/support/fault_server.h>
#include <tests/support/transfer_print.h>
#include <text/code_page.h>

namespace derur {
namespace {

using test::FaultScript;
using test::FaultServer;

// The closing dot line is left out, so the scripts add it when they send this as a reply.
const std::string kMail =
    "Message-Id: <1@test>\r\nSubject: hello\r\n\r\nline one\r\n..dotted line\r\n";
// Counts the bytes as transmitted, with both dots of the last line: 65. It is built from kMail and
// so must stay below it.
const std::string kSize = std::to_string(kMail.size());

constexpr const char* kNoCapa = "-ERR unknown command\r\n";
constexpr const char* kCapa = "+OK\r\nTOP\r\nUIDL\r\n.\r\n";
// Differs from kCapa in the capability PIPELINING, which makes the check ask for all sizes with
// one LIST and send several TOPs ahead of their replies.
constexpr const char* kPipeliningCapa = "+OK Capability list follows\r\nTOP\r\nUIDL\r\nPIPELINING\r\n.\r\n";

FaultScript LoggedIn(const char* capa) { return LoggedInScript(capa); }

// Changes the caller's script and returns a reference to it, so callers wrap the result in
// std::move to hand it to Run.
FaultScript& Quit(FaultScript& script) { return script.expect("QUIT").send("+OK bye\r\n").close(); }

class Pop3CheckFaultTest : public ::testing::Test, public DriverWorld {
 protected:
  // DriverWorld has installed its login-only handler by now. This body runs after the members are
  // built, so check is ready to take over the first handler slot.
  Pop3CheckFaultTest() { driver->SetHandlers(SessionHandlers{&check, &handler, nullptr}); }

  // Runs one check against the script; the error box's text, or empty.
  WStr Run(FaultScript script) {
    // The server must be up before the check starts, because its port is known only then and has
    // to be put in the mail box.
    server = std::make_unique<FaultServer>(std::move(script));
    box().Port = server->port();
    EXPECT_EQ(driver->StartCheck(account, false), 1);
    EXPECT_TRUE(RunToEnd());
    // Fails if the client strayed from the script, even where the mail box ends up looking right.
    EXPECT_TRUE(server->finish()) << server->failure();
    return messages.requests().empty() ? WStr() : messages.requests().back().text;
  }
  // Needs a run that got as far as PASS, since two lines must be there to drop.
  std::vector<std::string> Sent() const {
    std::vector<std::string> lines = server->received();
    lines.erase(lines.begin(), lines.begin() + 2);  // USER, PASS
    return lines;
  }

  // Declared before check, whose constructor takes it.
  NoListRows rows;
  Pop3CheckHandler check{table, settings, rows, nullptr};
  std::unique_ptr<FaultServer> server;
};

// With UIDL refused, the check sends STAT a second time and goes by message number. The item then
// has no Uidl, and LastNo and LastMessageId are what the mail box keeps of the position.
TEST_F(Pop3CheckFaultTest, ServerWithoutUidlIsReadByNumber) {
  FaultScript script = LoggedIn(kNoCapa)
                           .expect("STAT")
                           .send("+OK 1 " + kSize + "\r\n")
                           .expect("UIDL")
                           .send("-ERR no UIDL here\r\n")
                           .expect("STAT")
                           .send("+OK 1 " + kSize + "\r\n")
                           .expect("LIST 1")
                           .send("+OK 1 " + kSize + "\r\n")
                           .expect("TOP 1 100")
                           .send("+OK\r\n" + kMail + ".\r\n");
  EXPECT_EQ(Run(std::move(Quit(script))), u"");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CAPA", "STAT", "UIDL", "STAT", "LIST 1", "TOP 1 100", "QUIT"}));
  ASSERT_EQ(box().ItemCnt(), 1);
  const MailItem& item = *box().Items[0];
  EXPECT_EQ(item.No, 1);
  EXPECT_FALSE(item.Uidl);
  EXPECT_EQ(item.Subject, u"hello");
  // The size is kept as text, just as LIST gave it.
  EXPECT_EQ(item.Size, SystemCodePage::ToWide(kSize));
  EXPECT_EQ(box().LastNo, 1);
  EXPECT_EQ(box().LastMessageId, "<1@test>");
  EXPECT_EQ(driver->NewMailCount, 1);
  EXPECT_EQ(hooks.notices, (std::vector<int>{1}));
}

// UIDL works here, so no second STAT follows. The refusal of TOP is no error to the user: RETR
// fetches the same message and no box appears.
TEST_F(Pop3CheckFaultTest, RefusedTopFetchesTheWholeMessage) {
  FaultScript script = LoggedIn(kCapa)
                           .expect("STAT")
                           .send("+OK 1 " + kSize + "\r\n")
                           .expect("UIDL")
                           .send("+OK\r\n1 abc\r\n.\r\n")
                           .expect("LIST 1")
                           .send("+OK 1 " + kSize + "\r\n")
                           .expect("TOP 1 100")
                           .send("-ERR TOP disabled\r\n")
                           .expect("RETR 1")
                           .send("+OK\r\n" + kMail + ".\r\n");
  EXPECT_EQ(Run(std::move(Quit(script))), u"");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CAPA", "STAT", "UIDL", "LIST 1", "TOP 1 100", "RETR 1", "QUIT"}));
  ASSERT_EQ(box().ItemCnt(), 1);
  const MailItem& item = *box().Items[0];
  EXPECT_EQ(item.Uidl, u"abc");
  // Marks the message as fetched whole, which a header from TOP alone would not be.
  EXPECT_EQ(item.Download, 1);
  EXPECT_EQ(item.Status, 1);
  ASSERT_TRUE(item.Body);
  // Stored in transmission form: the doubled dot stays.
  EXPECT_NE(item.Body->find("..dotted line"), std::string::npos);
}

TEST_F(Pop3CheckFaultTest, GarbageStatEndsTheCheckAndKeepsTheList) {
  // A list that a good STAT would empty (LastNo -1 after StartInit).
  auto kept = std::make_shared<MailItem>();
  // Any number would do; what matters is that the list is not empty when the bad reply comes.
  kept->No = 3;
  AppendItem(box(), kept);
  box().LastNo = -1;
  FaultScript script = LoggedIn(kCapa).expect("STAT").send("+OK mailbox ready\r\n").expect("QUIT").close();
  // The box quotes the server's reply. It is +OK but carries no message count, so it must count as
  // a failure.
  EXPECT_EQ(Run(std::move(script)), u"STATに失敗しました\n\n+OK mailbox ready");
  EXPECT_EQ(messages.requests().back().caption, u"ｴﾗｰ - main");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CAPA", "STAT", "QUIT"}));
  ASSERT_EQ(box().ItemCnt(), 1);
  // Compares pointers: the very same item must still be there, not one built anew.
  EXPECT_EQ(box().Items[0], kept);
  EXPECT_EQ(box().LastNo, -1);
}

// The LIST reply has a size that is no number, a line with no number at all, and an entry for
// message 7 where STAT counted 2. None of them may stop the check or give an item a size.
TEST_F(Pop3CheckFaultTest, GarbageListRepliesStillFetchTheHeader) {
  // Both TOPs are read before either is answered.
  FaultScript script = LoggedIn(kPipeliningCapa)
                           .expect("STAT")
                           .send("+OK 2 999\r\n")
                           .expect("UIDL")
                           .send("+OK\r\n1 a\r\n2 b\r\n.\r\n")
                           .expect("LIST")
                           .send("+OK\r\n1 lots\r\njunk\r\n7 12\r\n.\r\n")
                           .expect("TOP 1 100")
                           .expect("TOP 2 100")
                           .send("+OK\r\n" + kMail + ".\r\n")
                           .send("+OK\r\nMessage-Id: <2@test>\r\n\r\n.\r\n");
  EXPECT_EQ(Run(std::move(Quit(script))), u"");
  EXPECT_EQ(Sent(), (std::vector<std::string>{"CAPA", "STAT", "UIDL", "LIST", "TOP 1 100", "TOP 2 100", "QUIT"}));
  ASSERT_EQ(box().ItemCnt(), 2);
  EXPECT_FALSE(box().Items[0]->Size);
  EXPECT_FALSE(box().Items[1]->Size);
  // The identities come from UIDL, so the bad LIST does not disturb them.
  EXPECT_EQ(box().Items[1]->Uidl, u"b");
  EXPECT_EQ(box().LastNo, 2);
  EXPECT_EQ(box().LastMessageId, "<2@test>");
}

// Lines without end: count lines of the block, again and again.
std::string Block(const std::string& line, int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += line;
  return out;
}

// A server claiming the largest mailbox, then sending a list reply that
// never ends: past a cap no real mailbox reaches, the session ends.
TEST_F(Pop3CheckFaultTest, AnEndlessListReplyEndsTheSession) {
  const std::string uidl = "+OK\r\n";
  const std::string longLine = "1 " + std::string(1 << 20, 'x') + "\r\n";
  struct Case {
    const char* name;
    bool wholeList;     // the UIDL reply ends; the LIST of every size is endless
    std::string lines;  // flooded
    std::size_t times;
  } cases[] = {
      {"UIDL, short lines", false, Block("1 a\r\n", 10000), 1000},
      {"UIDL, long lines", false, longLine, 1000},
      {"LIST, short lines", true, Block("1 100\r\n", 10000), 1000},
      {"LIST, long lines", true, longLine, 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    box().Items.clear();
    box().LastNo = 0;
    box().LastMessageId.reset();
    FaultScript script = LoggedIn(kCapa).expect("STAT").send("+OK 2147483647 0\r\n").expect("UIDL");
    if (c.wholeList) script.send("+OK\r\n.\r\n").expect("LIST");
    script.send("+OK\r\n").flood(c.lines, c.times);
    EXPECT_EQ(Run(std::move(script)), u"ﾒﾓﾘ確保に失敗しました");
    EXPECT_EQ(box().ItemCnt(), 0);
  }
}

// A reply the check reads only to drop it (a TOP asked ahead of a refused
// one) still ends at the cap of a message text.
TEST_F(Pop3CheckFaultTest, AnEndlessDroppedReplyEndsTheSession) {
  FaultScript script = LoggedIn(kPipeliningCapa)
                           .expect("STAT")
                           .send("+OK 2 20\r\n")
                           .expect("UIDL")
                           .send("+OK\r\n1 a\r\n2 b\r\n.\r\n")
                           .expect("LIST")
                           .send("+OK\r\n1 10\r\n2 10\r\n.\r\n")
                           .expect("TOP 1 100")
                           .expect("TOP 2 100")
                           .send("-ERR TOP disabled\r\n")
                           .expect("RETR 1")
                           .expect("RETR 2")
                           .send("+OK\r\n");
  script.flood(std::string(1 << 20, 'd') + "\r\n", 1000);
  EXPECT_EQ(Run(std::move(script)), u"ﾒﾓﾘ確保に失敗しました");
  EXPECT_EQ(box().ItemCnt(), 0);
}

// A capability list that never ends is cut as SMTP's replies are: at 1,000
// lines or 64 KiB.
TEST_F(Pop3CheckFaultTest, AnEndlessCapaReplyEndsTheSession) {
  const WStr heading = u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n";
  struct Case {
    const char* name;
    std::string line;
    WStr shown;  // the start of the line shown after the heading
  } cases[] = {
      {"many lines", "X-CAPA\r\n", u"X-CAPA"},
      {"long lines", "X-" + std::string(8000, 'c') + "\r\n", u"X-cccc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    messages.clear();
    FaultScript script = LoggedIn("+OK\r\n");
    script.flood(c.line, 100000);
    const WStr error = Run(std::move(script));
    EXPECT_EQ(error.substr(0, heading.size() + c.shown.size()), heading + c.shown);
  }
}

// UTF8 goes out after the capabilities offer it; the mailbox is read
// whether the server takes it or not.
TEST_F(Pop3CheckFaultTest, Utf8IsAskedForWhenOffered) {
  for (const char* reply : {"+OK UTF8 enabled\r\n", "-ERR not supported\r\n"}) {
    SCOPED_TRACE(reply);
    messages.clear();
    FaultScript script = LoggedIn("+OK\r\nUIDL\r\nUTF8 USER\r\n.\r\n")
                             .expect("UTF8")
                             .send(reply)
                             .expect("STAT")
                             .send("+OK 0 0\r\n");
    EXPECT_EQ(Run(std::move(Quit(script))), u"");
    EXPECT_EQ(Sent(), (std::vector<std::string>{"CAPA", "UTF8", "STAT", "QUIT"}));
  }
}

// The length depends on the digits of n, 66 bytes for 1 and 68 for 10, so a size given to the
// wrong item can show up.
std::string Numbered(int n) {
  return "Message-Id: <" + std::to_string(n) + "@test>\r\nSubject: mail " + std::to_string(n) +
         "\r\n\r\nline one\r\n..dotted line\r\n";
}

// The server reads 32 TOPs before it answers; the 33rd command must wait for
// a reply. TOP 1 is refused: the TOPs asked after it are answered (one of
// them in full) and dropped, and every message comes whole by RETR, still
// 32 at a time.
TEST_F(Pop3CheckFaultTest, PipelinedCommandsStayWithinTheWindow) {
  // Two more than the window of 32, so that two commands have to wait for a reply.
  constexpr int kCount = 34;
  std::string uidls = "+OK\r\n", sizes = "+OK\r\n";
  for (int n = 1; n <= kCount; ++n) {
    uidls += std::to_string(n) + " u" + std::to_string(n) + "\r\n";
    sizes += std::to_string(n) + " " + std::to_string(Numbered(n).size()) + "\r\n";
  }
  FaultScript script = LoggedIn(kPipeliningCapa)
                           .expect("STAT")
                           .send("+OK " + std::to_string(kCount) + " 9999\r\n")
                           .expect("UIDL")
                           .send(uidls + ".\r\n")
                           .expect("LIST")
                           .send(sizes + ".\r\n");
  // No reply is sent between these, so the script only gets on if the client sends all 32 without
  // waiting.
  for (int n = 1; n <= 32; ++n) script.expect("TOP " + std::to_string(n) + " 100");
  // The refusal frees one place and RETR 1 takes it, which makes 32 waiting commands again.
  script.send("-ERR TOP disabled\r\n").expect("RETR 1");
  // Answers TOP 2 to 32: one in full and 30 refusals. These 31 replies make room for RETR 2 to 32,
  // with RETR 1 still waiting.
  std::string dropped = "+OK\r\n" + Numbered(2) + ".\r\n";
  for (int n = 3; n <= 32; ++n) dropped += "-ERR TOP disabled\r\n";
  script.send(dropped);
  for (int n = 2; n <= 32; ++n) script.expect("RETR " + std::to_string(n));
  auto retr = [](int n) { return "+OK\r\n" + Numbered(n) + ".\r\n"; };
  // One reply, one new command: the reply to RETR 1 lets RETR 33 out, and the reply to RETR 2 lets
  // RETR 34 out.
  script.send(retr(1)).expect("RETR 33").send(retr(2)).expect("RETR 34");
  std::string rest;
  // The 32 replies still owed, for messages 3 to 34, go out in one piece.
  for (int n = 3; n <= kCount; ++n) rest += retr(n);
  script.send(rest);
  EXPECT_EQ(Run(std::move(Quit(script))), u"");
  // The script has already checked the order of the other commands.
  EXPECT_EQ(Sent().back(), "QUIT");
  ASSERT_EQ(box().ItemCnt(), kCount);
  for (int n = 1; n <= kCount; ++n) {
    SCOPED_TRACE(n);
    const MailItem& item = *box().Items[static_cast<std::size_t>(n - 1)];
    EXPECT_EQ(item.No, n);
    EXPECT_EQ(item.Subject, SystemCodePage::ToWide("mail " + std::to_string(n)));
    EXPECT_EQ(item.Uidl, SystemCodePage::ToWide("u" + std::to_string(n)));
    EXPECT_EQ(item.Size, SystemCodePage::ToWide(std::to_string(Numbered(n).size())));
    // Holds for message 2 as well, although its TOP was answered in full: that answer was dropped
    // and the item comes from RETR.
    EXPECT_EQ(item.Download, 1);
    ASSERT_TRUE(item.Body);
    EXPECT_NE(item.Body->find("..dotted line"), std::string::npos);
  }
  EXPECT_EQ(box().LastNo, kCount);
  EXPECT_EQ(driver->NewMailCount, kCount);
}

// The progress bar through the driver: it comes with the total of new
// messages, carries the account's name, moves with each message and goes
// when the session ends, the normal way or by a failure; the tray shows the
// busy picture meanwhile.
TEST_F(Pop3CheckFaultTest, TheProgressBarFollowsTheCheckAndGoesAtItsEnd) {
  settings.ListDownload = 1;
  const std::string second = "Message-Id: <2@test>\r\nSubject: two\r\n\r\nbody\r\n";
  const std::int64_t total = static_cast<std::int64_t>(kMail.size() + second.size());
  // A line that came whole counts, also of a message that never ended.
  const std::int64_t partial = static_cast<std::int64_t>(kMail.size()) + 22;
  enum class End { Quit, ServerGone, Exit };
  struct Case {
    const char* name;
    End end;
    TransferProgress last;
  } cases[] = {
      {"a whole check", End::Quit, {2, 2, total, total, u"main"}},
      {"the server goes in the second message", End::ServerGone, {1, 2, partial, total, u"main"}},
      {"the program exits in the second message", End::Exit, {1, 2, partial, total, u"main"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box().Items.clear();
    box().LastNo = 0;
    box().LastMessageId.reset();
    view.clear();
    messages.clear();
    FaultScript script = LoggedIn(kCapa)
                             .expect("STAT")
                             .send("+OK 2 " + std::to_string(total) + "\r\n")
                             .expect("UIDL")
                             .send("+OK\r\n1 u1\r\n2 u2\r\n.\r\n")
                             .expect("LIST")
                             .send("+OK\r\n1 " + kSize + "\r\n2 " + std::to_string(second.size()) + "\r\n.\r\n")
                             .expect("RETR 1")
                             .send("+OK\r\n" + kMail + ".\r\n")
                             .expect("RETR 2");
    server = nullptr;
    switch (c.end) {
      case End::Quit:
        script.send("+OK\r\n" + second + ".\r\n");
        EXPECT_EQ(Run(std::move(Quit(script))), u"");
        break;
      case End::ServerGone:
        EXPECT_EQ(Run(std::move(script.send("+OK\r\n" + second.substr(0, 22)).close())), u"ｻｰﾊﾞから切断しました");
        break;
      case End::Exit:
        server = std::make_unique<FaultServer>(
            std::move(script.send("+OK\r\n" + second.substr(0, 22)).expect("RSET").expect("QUIT").waitForClose()));
        box().Port = server->port();
        ASSERT_EQ(driver->StartCheck(account, false), 1);
        ASSERT_TRUE(RunUntil([&] { return !view.progressHistory().empty() && view.progressHistory().back() == c.last; }));
        driver->EndForExit();
        EXPECT_TRUE(server->finish()) << server->failure();
        break;
    }
    std::vector<TransferProgress> shown = view.progressHistory();
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(shown.front(), (TransferProgress{0, 2, 0, 0, u"main"}));
    EXPECT_EQ(shown.back(), c.last);
    for (std::size_t i = 1; i < shown.size(); ++i) EXPECT_NE(shown[i], shown[i - 1]) << "drawn twice: " << i;
    // The bar went with the session, once, after its last progress.
    EXPECT_FALSE(view.progressShowing());
    EXPECT_EQ(view.count(ViewEvent::Kind::EndProgress), 1);
    std::vector<ViewEvent::Kind> bar;
    for (const ViewEvent& e : view.events())
      if (e.kind == ViewEvent::Kind::Progress || e.kind == ViewEvent::Kind::EndProgress) bar.push_back(e.kind);
    EXPECT_TRUE(bar.back() == ViewEvent::Kind::EndProgress);
    if (c.end != End::Exit) {
      std::vector<TrayPicture> pictures;
      for (const ViewEvent& e : view.events())
        if (e.kind == ViewEvent::Kind::TrayPicture) pictures.push_back(e.picture);
      EXPECT_EQ(pictures, (std::vector<TrayPicture>{TrayPicture::Session, TrayPicture::Normal}));
    }
  }
}

}  // namespace
}  // namespace derur

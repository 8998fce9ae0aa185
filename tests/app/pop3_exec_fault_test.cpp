// The execution of marks through the real driver, against scripted peers:
// what goes over the wire when a deletion fails, a whole clean run, and the
// window of pipelined downloads.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <pop3/pop3_exec.h>
#include <tests/app/driver_world.h>
#include <tests/support/fault_server.h>
#include <tests/support/recording_link.h>
#include <text/code_page.h>

namespace derur {
namespace {

using test::FaultScript;
using test::FaultServer;

class Pop3ExecFaultTest : public ::testing::Test, public DriverWorld {
 protected:
  Pop3ExecFaultTest() {
    driver->SetHandlers(SessionHandlers{&handler, &exec, nullptr});
    driver->ShownBox = account;
  }
  ItemPtr Item(int no, int mark, const std::string& id, const std::string& uidl = "") {
    auto item = std::make_shared<MailItem>();
    item->No = no;
    item->Mark = mark;
    item->MessageId = SystemCodePage::ToWide("<" + id + ">");
    if (!uidl.empty()) item->Uidl = SystemCodePage::ToWide(uidl);
    box().Items.push_back(item);
    return item;
  }
  // Logged in as alice, the server waits for the first command.
  static FaultScript LoggedIn(const std::string& capabilities = "UIDL\r\nTOP\r\n") {
    return LoggedInScript("+OK\r\n" + capabilities + ".\r\n");
  }
  // Runs the execution to its end; the text of the one error box, if any.
  WStr Execute(FaultServer& server) {
    box().Port = server.port();
    EXPECT_EQ(driver->StartExecute(account), 1);
    EXPECT_TRUE(RunToEnd());
    EXPECT_TRUE(server.finish()) << server.failure();
    if (messages.requests().empty()) return WStr();
    EXPECT_EQ(messages.requests().back().caption, u"ｴﾗｰ - main");
    return messages.requests().back().text;
  }

  RecordingRows rows;
  // It uses rows, so rows must stay declared above it: members are built in declaration order and
  // destroyed in reverse.
  Pop3ExecHandler exec{settings, rows, nullptr};
};

// POP3 carries out deletions only when QUIT is accepted, and RSET withdraws the marks made so far.
// The script therefore insists on RSET before QUIT once a DELE has failed.
TEST_F(Pop3ExecFaultTest, ARefusedDeleResetsBeforeQuit) {
  Item(1, kMarkDelete, "a", "u1");
  FaultServer server{LoggedIn()
                         .expect("UIDL 1")
                         .send("+OK 1 u1\r\n")
                         .expect("DELE 1")
                         .send("-ERR mailbox locked\r\n")
                         .expect("RSET")
                         .expect("QUIT")
                         .waitForClose()};
  // The box text is the program's sentence, an empty line and the server's reply line unchanged.
  EXPECT_EQ(Execute(server), u"削除に失敗しました\n\n-ERR mailbox locked");
  EXPECT_EQ(box().ItemCnt(), 1);
  EXPECT_TRUE(rows.calls.empty());
}

TEST_F(Pop3ExecFaultTest, AFailureAfterAnAcceptedDeleResetsBeforeQuit) {
  // Message 1 passes its UIDL check and its DELE is accepted. Message 2 then answers with an id
  // other than u2, so the numbers no longer match the list and no DELE 2 may follow. RSET has to
  // take back the deletion of message 1 as well.
  Item(1, kMarkDelete, "a", "u1");
  Item(2, kMarkDelete, "b", "u2");
  box().MailCnt = box().LastNo = 2;
  FaultServer server{LoggedIn()
                         .expect("UIDL 1")
                         .send("+OK 1 u1\r\n")
                         .expect("DELE 1")
                         .send("+OK marked\r\n")
                         .expect("UIDL 2")
                         .send("+OK 2 someone-else\r\n")
                         .expect("RSET")
                         .expect("QUIT")
                         .waitForClose()};
  EXPECT_EQ(Execute(server), u"ﾒｰﾙ番号の同期が取れませんでした\n\n新着ﾁｪｯｸを行いﾒｰﾙ番号を同期させてください");
  // The server forgot the deletion, and so does the list: nothing changed.
  EXPECT_EQ(box().ItemCnt(), 2);
  EXPECT_EQ(box().MailCnt, 2);
  EXPECT_EQ(box().Items[0]->No, 1);
}

TEST_F(Pop3ExecFaultTest, ACleanRunDownloadsDeletesAndQuits) {
  ItemPtr a = Item(1, kMarkDownload, "a", "u1");
  Item(2, kMarkDelete, "b", "u2");
  ItemPtr c = Item(3, kStateOpened, "c", "u3");
  box().MailCnt = box().LastNo = 3;
  box().LastMessageId = "<c>";
  FaultServer server{LoggedIn()
                         .expect("UIDL 1")
                         .send("+OK 1 u1\r\n")
                         .expect("RETR 1")
                         .sendSplit("+OK 40 octets\r\nMessage-Id: <a>\r\nSubject: hi\r\n\r\n..dots stay\r\n.\r\n",
                                    {7, 30})
                         .expect("UIDL 2")
                         .send("+OK 2 u2\r\n")
                         .expect("DELE 2")
                         .send("+OK\r\n")
                         .expect("QUIT")
                         .send("+OK bye\r\n")
                         .close()};
  EXPECT_EQ(Execute(server), u"");
  EXPECT_EQ(a->Body, "..dots stay\r\n");
  EXPECT_EQ(a->Mark, kStateUnopened);
  EXPECT_EQ(a->Download, 1);
  ASSERT_EQ(box().ItemCnt(), 2);
  EXPECT_EQ(c->No, 2);
  EXPECT_EQ(box().MailCnt, 2);
  EXPECT_EQ(box().LastNo, 2);
  EXPECT_EQ(box().LastMessageId, "<c>");
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"redraw 1", "suspend", "remove 2", "resume"}));
  EXPECT_EQ(hooks.viewRefreshes, 1);
}

// The review's probe: a server that accepts DELE and then closes on QUIT
// without a reply has deleted nothing, and neither has the list.
TEST_F(Pop3ExecFaultTest, DeletionsCountOnlyOnceTheServerConfirmsQuit) {
  struct Case {
    const char* name;
    bool refuse;  // answer QUIT with -ERR, else close without a word
    // A connection closed without a reply to QUIT ends silently, whereas a refusal is shown with
    // the server's text.
    WStr error;
  } cases[] = {
      {"closed without a reply", false, u""},
      {"refused", true, u"削除に失敗しました\n\n-ERR some deleted messages not removed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both cases share one fixture, so the list, the row calls and the messages must be emptied,
    // or the second case would be judged by what the first left behind.
    box().Items.clear();
    rows.calls.clear();
    messages.clear();
    Item(1, kStateOpened, "a", "u1");
    Item(2, kStateOpened, "b", "u2");
    ItemPtr marked = Item(3, kMarkDelete, "c", "u3");
    box().MailCnt = box().LastNo = 3;
    box().LastMessageId = "<c>";
    // Both cases are the same up to QUIT, with the DELE already accepted. Only the ending added
    // below differs.
    FaultScript script = LoggedIn().expect("UIDL 3").send("+OK 3 u3\r\n").expect("DELE 3").send("+OK\r\n").expect("QUIT");
    if (c.refuse) {
      script.send("-ERR some deleted messages not removed\r\n").waitForClose();
    } else {
      script.close();
    }
    FaultServer server{script};
    EXPECT_EQ(Execute(server), c.error);
    ASSERT_EQ(box().ItemCnt(), 3);
    // Compares pointers: it must be the very same item, still marked, so that the deletion can be
    // tried again.
    EXPECT_EQ(box().Items[2], marked);
    EXPECT_EQ(marked->Mark, kMarkDelete);
    EXPECT_EQ(box().MailCnt, 3);
    EXPECT_EQ(box().LastNo, 3);
    EXPECT_EQ(box().LastMessageId, "<c>");
    EXPECT_TRUE(rows.calls.empty());
  }
}

// Counts, around the real routine, the downloads asked for and not yet
// answered after every line.
class WindowWatch : public LineHandler {
 public:
  explicit WindowWatch(LineHandler& inner) : inner_(inner) {}
  void Begin() override { inner_.Begin(); }
  bool OnLine(SessionLink& link, std::string_view line, WStr& error, MailBox& box, bool shown) override {
    // Has to be worked out before the inner routine runs, because that call may move the step on.
    // The test on the step keeps a lone dot ending some other multi-line reply from being counted.
    const bool answerEnds = link.ProtoStep() == Pop3ExecHandler::kWaitMessage && line == ".";
    // Lives for this one line only, but counts into the watch's own member, so the total carries
    // over from line to line.
    Counting counting(link, asked);
    const bool go = inner_.OnLine(counting, line, error, box, shown);
    // Counted after the inner call, which may already have sent the next RETR. With 32 open, the
    // end of reply 1 can raise asked to 33; answered then becomes 1 and the difference is 32
    // again. Taking the maximum before this step would give 33.
    answered += answerEnds ? 1 : 0;
    widest = std::max(widest, asked - answered);
    return go;
  }
  int asked = 0, answered = 0, widest = 0;

 private:
  class Counting : public SessionLink {
   public:
    Counting(SessionLink& link, int& asked) : link_(link), asked_(asked) {}
    int SendText(std::string_view text) override {
      // Adds one per call, so the count is right as long as each RETR is sent by a call of its
      // own. The rest of the class passes calls on unchanged.
      if (text.substr(0, 5) == "RETR ") ++asked_;
      return link_.SendText(text);
    }
    int SendWide(const WStr& text) override { return link_.SendWide(text); }
    void Progress(const WStr& text) override { link_.Progress(text); }
    void ProgressLine(std::string_view line) override { link_.ProgressLine(line); }
    bool UpgradeToSecure(std::string_view reply, WStr& error) override { return link_.UpgradeToSecure(reply, error); }
    int& ProtoStep() override { return link_.ProtoStep(); }
    const WStr& PromptedPassword() const override { return link_.PromptedPassword(); }
    bool SocLog() const override { return link_.SocLog(); }
    bool LoginOnly() const override { return link_.LoginOnly(); }
    bool KeepWholeHeader() const override { return link_.KeepWholeHeader(); }
    void SetStatus(const WStr& text) override { link_.SetStatus(text); }
    void RefreshListCounts() override { link_.RefreshListCounts(); }
    void RefreshViewWindow() override { link_.RefreshViewWindow(); }

   private:
    SessionLink& link_;
    int& asked_;
  };
  LineHandler& inner_;
};

// A server that rewrites a message into a wrapper without Message-Id or
// Date whenever the client has not asked for UTF8: the UIDL proves it is
// the item, so the download and everything after it go on. UTF8 is asked
// for right after CAPA offers it.
TEST_F(Pop3ExecFaultTest, ARewrittenMessageIsProvedByItsUidl) {
  const std::string wrapper =
      "+OK\r\nMIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n--b1\r\n\r\nraw\r\n--b1--\r\n.\r\n";
  for (bool pipelining : {false, true}) {
    SCOPED_TRACE(pipelining ? "pipelined" : "one at a time");
    box().Items.clear();
    messages.clear();
    ItemPtr rewritten = Item(1, kMarkDownload, "a", "u1");
    ItemPtr next = Item(2, kMarkDownload, "b", "u2");
    FaultScript script = LoggedIn(pipelining ? "UIDL\r\nUTF8 USER\r\nPIPELINING\r\n" : "UIDL\r\nUTF8\r\n");
    script.expect("UTF8").send("-ERR not now\r\n").expect("UIDL 1");
    if (pipelining) {
      script.expect("RETR 1").expect("UIDL 2").expect("RETR 2").send("+OK 1 u1\r\n" + wrapper);
    } else {
      script.send("+OK 1 u1\r\n").expect("RETR 1").send(wrapper).expect("UIDL 2");
    }
    script.send("+OK 2 u2\r\n");
    if (!pipelining) script.expect("RETR 2");
    script.send("+OK\r\nMessage-Id: <b>\r\n\r\nsecond\r\n.\r\n").expect("QUIT").send("+OK bye\r\n").close();
    FaultServer server{script};
    EXPECT_EQ(Execute(server), u"");
    EXPECT_EQ(rewritten->Download, 1);
    EXPECT_EQ(rewritten->Mark, kStateUnopened);
    EXPECT_EQ(rewritten->Uidl, u"u1");
    EXPECT_EQ(next->Body, "second\r\n");
  }
}

// MessageReply(7) has the id <m7>, the subject s7 and the body line "body 7", so a reply stored in
// the wrong item shows up in the comparison.
std::string MessageReply(int n) {
  const std::string no = std::to_string(n);
  return "+OK\r\nMessage-Id: <m" + no + ">\r\nSubject: s" + no + "\r\n\r\nbody " + no + "\r\n.\r\n";
}
// Both ends are included; a first above last gives an empty string.
std::string MessageReplies(int first, int last) {
  std::string out;
  for (int n = first; n <= last; ++n) out += MessageReply(n);
  return out;
}

TEST_F(Pop3ExecFaultTest, PipelinedDownloadsFillTheWindowAndNoMore) {
  WindowWatch watch{exec};
  driver->SetHandlers(SessionHandlers{&handler, &watch, nullptr});
  for (int n = 1; n <= 40; ++n) Item(n, kMarkDownload, "m" + std::to_string(n));
  // The server answers nothing before it has read 32 downloads.
  FaultScript script = LoggedIn("UIDL\r\nPIPELINING\r\n");
  for (int n = 1; n <= 32; ++n) script.expect("RETR " + std::to_string(n));
  script.send(MessageReplies(1, 32));
  for (int n = 33; n <= 40; ++n) script.expect("RETR " + std::to_string(n));
  script.send(MessageReplies(33, 40)).expect("QUIT").send("+OK bye\r\n").close();
  FaultServer server{script};
  EXPECT_EQ(Execute(server), u"");
  EXPECT_EQ(watch.asked, 40);
  EXPECT_EQ(watch.widest, static_cast<int>(Pop3ExecHandler::kPipelineWindow));
  for (const ItemPtr& item : box().Items) {
    EXPECT_EQ(item->Body, "body " + std::to_string(item->No) + "\r\n");
    EXPECT_EQ(item->Mark, kStateUnopened);
  }
  EXPECT_EQ(hooks.viewRefreshes, 40);
}

TEST_F(Pop3ExecFaultTest, AFailureInThePipelineLeavesTheLaterRepliesUnread) {
  for (int n = 1; n <= 40; ++n) Item(n, kMarkDownload, "m" + std::to_string(n));
  FaultScript script = LoggedIn("PIPELINING\r\n");
  for (int n = 1; n <= 32; ++n) script.expect("RETR " + std::to_string(n));
  // The refusal of the second comes with the third's reply behind it.
  script.send(MessageReply(1) + "-ERR no such message\r\n" + MessageReply(3))
      .expect("RETR 33")
      .expect("QUIT")
      .waitForClose();
  FaultServer server{script};
  EXPECT_EQ(Execute(server), u"RETRに失敗しました\n\n-ERR no such message");
  EXPECT_EQ(box().Items[0]->Body, "body 1\r\n");
  for (std::size_t i = 1; i < 40; ++i) {
    EXPECT_EQ(box().Items[i]->Mark, kMarkDownload) << i;
    EXPECT_FALSE(box().Items[i]->Body.has_value()) << i;
  }
  EXPECT_EQ(rows.calls, std::vector<std::string>{"redraw 1"});
}

}  // namespace
}  // namespace derur

// The execution of marks through the real driver, against scripted peers:
// what goes over the wire when a deletion fails, and a whole clean run.
#include <gtest/gtest.h>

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
  ItemPtr Item(int no, int mark, const std::string& id, const std::string& uidl) {
    auto item = std::make_shared<MailItem>();
    item->No = no;
    item->Mark = mark;
    item->MessageId = SystemCodePage::ToWide("<" + id + ">");
    item->Uidl = SystemCodePage::ToWide(uidl);
    box().Items.push_back(item);
    return item;
  }
  // Logged in as alice, the server waits for the first command.
  static FaultScript LoggedIn() {
    return FaultScript()
        .send("+OK ready\r\n")
        .expect("USER alice")
        .send("+OK\r\n")
        .expect("PASS alice-secret")
        .send("+OK\r\n");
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
  Pop3ExecHandler exec{table, settings, rows, nullptr};
};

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
  EXPECT_EQ(Execute(server), u"削除に失敗しました\n\n-ERR mailbox locked");
  EXPECT_EQ(box().ItemCnt(), 1);
  EXPECT_TRUE(rows.calls.empty());
}

TEST_F(Pop3ExecFaultTest, AFailureAfterAnAcceptedDeleResetsBeforeQuit) {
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

}  // namespace
}  // namespace derur

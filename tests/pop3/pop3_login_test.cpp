/*
 * Drives the POP3 login with scripted server lines and checks what it sends, reports and returns.
 * Each test builds an account, a recording link and a session state, then passes server lines
 * through one helper, which stores each returned step in the link so the next line is handled at
 * that step. The link keeps the sent commands apart from the progress texts, so a test can expect
 * the real password in one and a mask in the other. Failures are checked by their exact error
 * text.
 */
#include <pop3/pop3_login.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <text/code_page.h>

#include <tests/support/recording_link.h>

namespace derur {
namespace {

MailBox Account() {
  MailBox box;
  box.Name = u"main";
  box.User = u"alice";
  box.Pass = u"alice-secret";
  return box;
}

// Feeds the lines one by one as the handlers do, returning the last result.
int Login(RecordingLink& link, MailBox& box, Pop3SessionState& state, const std::vector<std::string>& lines, WStr& error) {
  int result = 0;
  for (const std::string& line : lines) {
    // Clearing before each line makes the text left at the end belong to the last line handled.
    error.clear();
    result = Pop3Login(link, line, error, box, state);
    // The two final results end the exchange before the assignment below, so they are never stored
    // as a step and any remaining lines stay unread.
    if (result == kPop3Failed || result == kPop3LoggedIn) break;
    link.step = result;
  }
  return result;
}

TEST(Pop3Login, UserAndPassThenLoggedIn) {
  RecordingLink link;
  MailBox box = Account();
  Pop3SessionState state;
  WStr error;
  // The greeting triggers USER, its reply triggers PASS, and the third line completes the login.
  // The lowercase "+ok" must count as positive.
  EXPECT_EQ(Login(link, box, state, {"+ok ready", "+OK", "+OK logged in"}, error), kPop3LoggedIn);
  EXPECT_EQ(link.sent, (std::vector<std::string>{"USER alice\r\n", "PASS alice-secret\r\n"}));
  EXPECT_EQ(link.progress, (std::vector<WStr>{u"USER alice", u"PASS ****"}));
}

TEST(Pop3Login, ApopDigestOfTheLastTimestamp) {
  // The example exchange of RFC 1939.
  RecordingLink link;
  MailBox box = Account();
  box.User = u"mrose";
  box.Pass = u"tanstaaf";
  box.APOP = 1;
  Pop3SessionState state;
  WStr error;
  EXPECT_EQ(Login(link, box, state, {"+OK <x@y> POP3 server ready <1896.697170952@dbc.mtview.ca.us>", "+OK"}, error),
            kPop3LoggedIn);
  EXPECT_EQ(link.sent, (std::vector<std::string>{"APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n"}));
  EXPECT_EQ(link.progress, (std::vector<WStr>{u"APOP ****"}));
}

TEST(Pop3Login, ApopNeedsAWellFormedTimestamp) {
  // In order: no brackets, no "@", a blank inside, a closing bracket only before the opening one,
  // and bytes outside ASCII.
  for (std::string greeting : {"+OK ready", "+OK <no-at-sign>", "+OK <a b@c>", "+OK > <a@b", "+OK <\x81@\x82>"}) {
    RecordingLink link;
    MailBox box = Account();
    box.APOP = 1;
    Pop3SessionState state;
    WStr error;
    EXPECT_EQ(Login(link, box, state, {greeting}, error), kPop3Failed) << greeting;
    EXPECT_EQ(error, u"APOPに対応していないｻｰﾊﾞです");
    // With APOP set there is no fallback to USER and PASS, which would send the password in plain
    // form.
    EXPECT_TRUE(link.sent.empty());
  }
}

TEST(Pop3Login, StlsFirstThenLoginOverTheSecureLinkWithTheGreetingsTimestamp) {
  RecordingLink link;
  MailBox box = Account();
  box.PopSSL = 1;
  box.PopSSLType = 4;
  box.APOP = 1;
  box.Pass = u"tanstaaf";
  box.User = u"mrose";
  Pop3SessionState state;
  WStr error;
  // The STLS reply carries a bracketed text of its own, which must not replace the timestamp kept
  // from the greeting. No second greeting follows the upgrade, so the third line already answers
  // APOP.
  EXPECT_EQ(Login(link, box, state, {"+OK <1896.697170952@dbc.mtview.ca.us>", "+OK begin TLS <evil@inject>", "+OK"}, error),
            kPop3LoggedIn);
  EXPECT_EQ(link.upgrades, 1);
  EXPECT_EQ(link.sent, (std::vector<std::string>{"STLS\r\n", "APOP mrose c4c9334bac560ecc979e58001b3e22fb\r\n"}));
  EXPECT_EQ(link.progress.front(), u"STLS");
}

TEST(Pop3Login, ThePromptedPasswordServesAnAccountWithoutOne) {
  RecordingLink link;
  link.prompted = u"typed";
  MailBox box = Account();
  box.Pass = u"";
  Pop3SessionState state;
  WStr error;
  EXPECT_EQ(Login(link, box, state, {"+OK", "+OK", "+OK"}, error), kPop3LoggedIn);
  EXPECT_EQ(link.sent.back(), "PASS typed\r\n");
  for (const WStr& p : link.progress) EXPECT_EQ(p.find(u"typed"), WStr::npos);
  // The remembered password comes before the prompted one.
  box.TmpPass = u"remembered";
  // The first login left the link at a later step; back at 0, the next "+OK" is taken as a
  // greeting again.
  link.step = 0;
  link.sent.clear();
  EXPECT_EQ(Login(link, box, state, {"+OK", "+OK", "+OK"}, error), kPop3LoggedIn);
  EXPECT_EQ(link.sent.back(), "PASS remembered\r\n");
}

TEST(Pop3Login, FailuresAndTheirTexts) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    // Runs on the fresh account and link before the first line is fed; a plain function pointer
    // suffices because no lambda here captures anything.
    void (*setup)(MailBox&, RecordingLink&);
    WStr error;
  };
  auto none = [](MailBox&, RecordingLink&) {};
  const Case cases[] = {
      {"greeting of two characters", {"+O"}, none, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n+O"},
      {"negative greeting", {"-ERR busy"}, none, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n-ERR busy"},
      {"no user", {"+OK"}, [](MailBox& b, RecordingLink&) { b.User.reset(); }, u"ﾕｰｻﾞ名が設定されていません"},
      {"no password anywhere", {"+OK"}, [](MailBox& b, RecordingLink&) { b.Pass = u""; }, u"ﾊﾟｽﾜｰﾄﾞが設定されていません"},
      {"user refused", {"+OK", "-ERR who"}, none, u"ｱｶｳﾝﾄが受け付けられませんでした\n\n-ERR who"},
      {"password refused", {"+OK", "+OK", "-ERR [AUTH] Authentication failed."}, none,
       u"ﾕｰｻﾞ名かﾊﾟｽﾜｰﾄﾞが間違っています\n\n-ERR [AUTH] Authentication failed."},
      {"STLS refused", {"+OK", "-ERR no"}, [](MailBox& b, RecordingLink&) { b.PopSSL = 1, b.PopSSLType = 4; },
       u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n-ERR no"},
      {"TLS does not start", {"+OK", "+OK go"},
       [](MailBox& b, RecordingLink& l) { b.PopSSL = 1, b.PopSSLType = 4, l.upgradeOk = false; },
       u"SSLの初期化に失敗しました\nhandshake"},
      {"send fails", {"+OK"}, [](MailBox&, RecordingLink& l) { l.failSends = true; }, u"送信に失敗しました"},
  };
  for (const Case& c : cases) {
    RecordingLink link;
    MailBox box = Account();
    c.setup(box, link);
    Pop3SessionState state;
    WStr error;
    EXPECT_EQ(Login(link, box, state, c.lines, error), kPop3Failed) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
  }
}

TEST(Pop3Login, AReplyAppendedToAnErrorIsCutAt255Units) {
  RecordingLink link;
  MailBox box = Account();
  Pop3SessionState state;
  WStr error;
  // The limit covers the whole text, not just the reply: the 17-unit message and two line breaks
  // leave 236 units for the 605-unit reply.
  EXPECT_EQ(Login(link, box, state, {"-ERR " + std::string(600, 'x')}, error), kPop3Failed);
  EXPECT_EQ(error.size(), 255u);
}

TEST(Pop3Login, GreetingResetsTheSessionFlagsAndSocLogReportsLines) {
  RecordingLink link;
  link.socLog = true;
  MailBox box = Account();
  box.NoUIDL = 1;
  Pop3SessionState state;
  // Starts as true so that the check below proves the greeting clears it.
  state.fullDownload = true;
  WStr error;
  Pop3Login(link, "+OK hello", error, box, state);
  EXPECT_FALSE(state.fullDownload);
  EXPECT_TRUE(state.noUidl);
  // With socLog on, the server's line is reported ahead of any command sent in answer to it.
  EXPECT_EQ(link.progress.front(), u"+OK hello");
}

}  // namespace
}  // namespace derur

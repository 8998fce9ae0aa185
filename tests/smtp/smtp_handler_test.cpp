// The SMTP dialogue as transcripts: the server says a line, the routine
// answers with the commands it sends; the outcome is read off the item.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <functional>
#include <initializer_list>

#include <unistd.h>

#include <mime/date_format.h>
#include <mime/transfer_encoding.h>
#include <net/socket_session.h>
#include <platform/file_system.h>
#include <platform/sim/sim_clock.h>
#include <smtp/smtp_handler.h>
#include <tests/support/recording_link.h>
#include <text/utf8.h>

namespace derur {
namespace {

// The message text, whatever the lines: a transcript shows it as this.
const std::string kText = "<text>";

// Builds an item that is ready to go: Mark and Status both start at kMarkSend, which is what the
// tests see change. MailBoxName ties it to the account named main; ThreeItemsOnOneConnection shows
// that an item naming another account is passed over. The number reappears in the redraw entries
// of rows.calls.
ItemPtr Outgoing(const char16_t* to, int no = 1) {
  auto item = std::make_shared<MailItem>();
  item->No = no;
  item->MailBoxName = u"main";
  item->To = WStr(to);
  item->Subject = u"hello";
  item->Body = "Hi.\r\n";
  item->Mark = item->Status = kMarkSend;
  return item;
}

// Say hands one server line to the handler, Sent takes what was answered, and Talk does both for a
// list of turns. Everything is public because the free helpers and the setup lambdas of kFailures
// reach into the fixture from outside the class.
class SmtpDialogue : public ::testing::Test {
 public:
  // The item is shared between the fixture and the send box, so a test reads the outcome straight
  // off item. The handler has already been constructed when this body fills the table, so it must
  // see the later changes to it.
  SmtpDialogue() {
    account = table.CreateMailBox();
    MailBox& a = box();
    a.Name = u"main";
    a.MailAddress = u"taro@example.jp";
    a.User = u"taro";
    a.Pass = u"pop-secret";
    item = Outgoing(u"bob@example.test");
    table[kSendBox].Items.push_back(item);
  }
  // Looked up by index on each call and not kept as a reference, since one test replaces the whole
  // table and gives account a new value. Not to be called once the account has been deleted.
  MailBox& box() { return table[account]; }

  // A new session for item; the driver's part of starting it.
  void Start(int afterSendStep = kSmtpWaitSentLast) {
    // Begin comes before Prepare for each session, so one handler can serve many sessions in a
    // loop of cases.
    handler.Begin();
    WStr error;
    // The local error hides the field of the same name. A failed ASSERT leaves just this helper,
    // not the test that called it.
    ASSERT_TRUE(handler.Prepare(box(), item, afterSendStep, error)) << WideToUtf8(error);
    // The link outlives a session and would otherwise still hold the step reached in the last one,
    // such as kSmtpQuitSent.
    link.step = 0;
  }
  // The server's line; what the routine returned. error holds its text.
  bool Say(std::string_view line) {
    // Without this, the tests that expect an empty error after a quiet end could see the text of
    // an earlier line.
    error.clear();
    return handler.OnLine(link, line, error, table[kSendBox], shown);
  }
  // The lines sent since the last call, without CR LF; a message text
  // counts as one line, kText, and is kept in lastText.
  std::vector<std::string> Sent() {
    // The pieces are joined before they are split, so the result does not depend on how many sends
    // a command or a text took.
    std::string all;
    for (const std::string& s : link.sent) all += s;
    link.sent.clear();
    // A line holding a lone dot ends the text in SMTP. The marker is 5 bytes long, so the size
    // check asks for something in front of it. The whole buffer then counts as the text, which is
    // why DATA has to be taken by an earlier call.
    if (all.size() > 5 && all.ends_with("\r\n.\r\n")) {
      lastText = all;
      return {kText};
    }
    std::vector<std::string> lines;
    // A last piece without CR LF is kept as a line. For "A\r\nB" the first round gives A and moves
    // pos to 3; the second finds no line end, gives B and moves pos to 6, past the size of 4,
    // which ends the loop. An empty buffer gives an empty list.
    for (std::size_t pos = 0; pos < all.size();) {
      std::size_t end = all.find("\r\n", pos);
      if (end == std::string::npos) end = all.size();
      lines.push_back(all.substr(pos, end - pos));
      pos = end + 2;
    }
    return lines;
  }
  // An empty client list is a claim too: the handler must send nothing after that line, as with
  // the continuation lines of a reply.
  struct Turn {
    std::string server;
    std::vector<std::string> client;
  };
  // Every server line is taken (the routine goes on) and answered as given.
  void Talk(std::initializer_list<Turn> turns, const std::string& where = "") {
    // Sent runs after each line, so a command that comes one turn early or late fails at that
    // turn. A mismatch ends Talk alone; the calling test carries on with its next statement.
    for (const Turn& t : turns) {
      ASSERT_TRUE(Say(t.server)) << where << ": at \"" << t.server << "\": " << WideToUtf8(error);
      ASSERT_EQ(Sent(), t.client) << where << ": after \"" << t.server << "\"";
    }
  }
  // The transaction of one item to bob, from the RSET reply to the end of the text.
  void Transaction(const std::string& where = "") {
    // RSET must already have been sent and taken from the link. The reply to the text is left to
    // the caller, because that reply decides the outcome and whether QUIT or the RSET of a next
    // item follows.
    Talk({{"250 reset", {"MAIL FROM:<taro@example.jp>"}},
          {"250 sender ok", {"RCPT TO:<bob@example.test>"}},
          {"250 recipient ok", {"DATA"}},
          {"354 go ahead", {kText}}},
         where);
  }
  // A part of a progress line is enough for a match. The progress lines pile up over sessions
  // until a test clears them.
  bool ProgressHas(std::u16string_view text) const {
    for (const WStr& p : link.progress)
      if (p.find(text) != WStr::npos) return true;
    return false;
  }

  // Members are constructed in the order they are declared: dates needs clock and dateSettings,
  // and handler needs nearly all of the fields above it, so handler has to stay below them.
  MailBoxTable table;
  AppSettings settings;
  SimClock clock;
  DateSettings dateSettings;
  DateCodec dates{clock, dateSettings};
  PosixFileSystem files;
  RecordingLink link;
  RecordingRows rows;
  int saves = 0;
  // The last argument stands in for the saving of the send box: it counts the calls in saves and
  // reports success.
  SmtpHandler handler{table, rows, OutgoingContext{settings, dates, clock, files}, [this] {
                        ++saves;
                        return true;
                      }};
  int account = 0;
  ItemPtr item;
  WStr error;
  // Passed to the handler with each line; when false, no row may be redrawn.
  bool shown = true;
  std::string lastText;
};

TEST(SmtpReplies, CodesAndContinuationLines) {
  constexpr int kBad = kSmtpMalformedReply;
  const std::pair<const char*, int> cases[] = {
      {"250 ok", 250},   {"250-more", -1},  {"220", 220},     {"354 go", 354},  {"550-5.1.1 no\x01", -1},
      {"000 zero", 400}, {"", kBad},        {"ok", kBad},     {"-50 minus", kBad}, {"25", kBad},
      {"25 x", kBad},    {"25-x", kBad},    {"2500 x", kBad}, {"250x", kBad},   {" 250 ok", kBad},
      {"2a0 ok", kBad},  {"250\tok", kBad},
  };
  for (const auto& [line, code] : cases) EXPECT_EQ(SmtpReplyCode(line), code) << line;
}

TEST(SmtpReplies, TheBestAnnouncedMechanismWins) {
  struct Case {
    std::vector<const char*> lines;
    int mech;
  };
  const Case cases[] = {
      {{"250-AUTH LOGIN PLAIN"}, kAuthLogin},
      {{"250-AUTH PLAIN"}, kAuthPlain},
      {{"250-AUTH=CRAM-MD5"}, kAuthCramMd5},
      {{"250 auth = login"}, kAuthLogin},
      {{"250-AUTH PLAIN LOGIN CRAM-MD5"}, kAuthCramMd5},
      {{"250-AUTH CRAM-MD5", "250-AUTH=LOGIN PLAIN"}, kAuthCramMd5},
      {{"250-AUTH PLAIN", "250 AUTH=LOGIN"}, kAuthLogin},
      {{"250-AUTH DIGEST-MD5 GSSAPI"}, kAuthNoneAnnounced},
      {{"250-SIZE 1000", "250-8BITMIME PLAIN LOGIN"}, kAuthNoneAnnounced},
  };
  for (const Case& c : cases) {
    int mech = kAuthNoneAnnounced;
    for (const char* line : c.lines) ReadAuthLine(line, mech);
    EXPECT_EQ(mech, c.mech) << c.lines[0];
  }
  EXPECT_EQ(AuthMechsOf("250-AUTH LOGIN PLAIN"), (1u << kAuthLogin) | (1u << kAuthPlain));
  EXPECT_EQ(AuthMechsOf("250 AUTH=CRAM-MD5"), 1u << kAuthCramMd5);
  EXPECT_EQ(AuthMechsOf("250-SIZE 1000 PLAIN"), 0u);
  EXPECT_TRUE(AnnouncesStartTls("250-STARTTLS"));
  EXPECT_TRUE(AnnouncesStartTls("250 starttls"));
  EXPECT_FALSE(AnnouncesStartTls("250-AUTH STARTTLS"));
}

TEST(SmtpReplies, CramMd5AnswerOfRfc2195) {
  // The example exchange of RFC 2195.
  std::string line = "334 " + Base64Encode("<1896.697170952@postoffice.reston.mci.net>");
  EXPECT_EQ(CramMd5Answer(line, "tim", "tanstaaftanstaaf"), "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
  // Blanks after the code, and bytes after a NUL in the challenge, do not count.
  std::string padded = "334   " + Base64Encode(std::string("<1896.697170952@postoffice.reston.mci.net>\0xyz", 47));
  // The explicit length of 47 covers the 42 characters of the challenge, the NUL, xyz and the
  // closing NUL of the literal. Built without a length, the string would stop at the first NUL and
  // the case would not try the bytes behind it.
  EXPECT_EQ(CramMd5Answer(padded, "tim", "tanstaaftanstaaf"), "dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

TEST_F(SmtpDialogue, APlainSessionWithAMultiLineEhlo) {
  // SmtpAuth is not set here, so this setting is what makes the handler open with EHLO; with both
  // off the greeting is answered with HELO.
  settings.ESMTP = 1;
  Start();
  // Nothing is sent until the last line of a reply, the one with a blank after the code. The
  // announced AUTH and STARTTLS lead to no command, since the account asks for neither.
  Talk({{"220-mail.example.test ESMTP", {}},
        {"220 welcome", {"EHLO example.jp"}},
        {"250-mail.example.test", {}},
        {"250-AUTH LOGIN PLAIN", {}},
        {"250-STARTTLS", {}},
        {"250 8BITMIME", {"RSET"}}});
  Transaction();
  Talk({{"250 queued", {"QUIT"}}});
  EXPECT_EQ(item->Mark, kStateSent);
  EXPECT_EQ(item->Status, kStateSent);
  // The handler lets go of the item as soon as its text is accepted, so trouble at QUIT can no
  // longer mark it as failed.
  EXPECT_EQ(handler.SendItem(), nullptr);
  EXPECT_EQ(link.sendItems, (std::vector<ItemPtr>{nullptr})) << "the driver forgets the sent item";
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"redraw 1"}));
  EXPECT_EQ(saves, 1);
  // QUIT has gone out but the session is still open: the goodbye below is read and answered with
  // nothing.
  EXPECT_EQ(link.step, kSmtpQuitSent);
  Talk({{"221 bye", {}}});
  EXPECT_NE(lastText.find("Subject: hello\r\n"), std::string::npos) << lastText;
  // Every command and every server line is reported.
  for (const char16_t* p : {u"EHLO example.jp", u"RSET", u"MAIL FROM:<taro@example.jp>", u"RCPT TO:<bob@example.test>",
                            u"DATA", u"本文送信中...", u"QUIT", u"250-AUTH LOGIN PLAIN", u"221 bye"})
    EXPECT_TRUE(ProgressHas(p)) << WideToUtf8(p);
  EXPECT_FALSE(link.waitCursor);
}

TEST_F(SmtpDialogue, EachWayOfAuthenticating) {
  const std::string user64 = Base64Encode("taro"), pass64 = Base64Encode("pop-secret");
  const std::string plain = "AUTH PLAIN " + Base64Encode(std::string("\0taro\0pop-secret", 16));
  const std::string challenge = "334 " + Base64Encode("<12345.678@mail.example.test>");
  const std::string cram = CramMd5Answer(challenge, "taro", "pop-secret");
  struct Case {
    const char* name;
    int authType;
    std::vector<std::string> ehlo;   // the reply lines
    std::vector<Turn> dialogue;      // from the last EHLO line to "235"
    bool secure = false;             // the connection is encrypted
  };
  const Case cases[] = {
      {"automatic, LOGIN and PLAIN announced",
       0,
       {"250-mail", "250 AUTH LOGIN PLAIN"},
       {{"", {"AUTH LOGIN"}}, {"334 VXNlcm5hbWU6", {user64}}, {"334 UGFzc3dvcmQ6", {pass64}}}},
      {"automatic, the old form with CRAM-MD5",
       0,
       {"250-mail", "250-AUTH=CRAM-MD5", "250 AUTH PLAIN LOGIN"},
       {{"", {"AUTH CRAM-MD5"}}, {challenge, {cram}}}},
      {"automatic, PLAIN only", 0, {"250-mail", "250 AUTH PLAIN"}, {{"", {plain}}}},
      {"automatic, nothing announced: CRAM-MD5", 0, {"250 mail"}, {{"", {"AUTH CRAM-MD5"}}, {challenge, {cram}}}},
      {"CRAM-MD5 chosen", 1, {"250-mail", "250 AUTH LOGIN"}, {{"", {"AUTH CRAM-MD5"}}, {challenge, {cram}}}},
      {"LOGIN chosen",
       2,
       {"250-mail", "250 AUTH CRAM-MD5 LOGIN"},
       {{"", {"AUTH LOGIN"}}, {"334 VXNlcm5hbWU6", {user64}}, {"334 UGFzc3dvcmQ6", {pass64}}}},
      {"PLAIN chosen", 3, {"250-mail", "250-AUTH CRAM-MD5 LOGIN", "250 AUTH PLAIN"}, {{"", {plain}}}},
      {"LOGIN chosen, not announced, over TLS",
       2,
       {"250-mail", "250 AUTH CRAM-MD5"},
       {{"", {"AUTH LOGIN"}}, {"334 VXNlcm5hbWU6", {user64}}, {"334 UGFzc3dvcmQ6", {pass64}}},
       true},
      {"PLAIN chosen, nothing announced, over TLS", 3, {"250 mail"}, {{"", {plain}}}, true},
  };
  for (const Case& c : cases) {
    box().SmtpAuth = 1;
    box().SmtpAuthType = c.authType;
    link.progress.clear();
    link.secure = c.secure;
    Start();
    Talk({{"220 hi", {"EHLO example.jp"}}}, c.name);
    for (std::size_t i = 0; i + 1 < c.ehlo.size(); ++i) Talk({{c.ehlo[i], {}}}, c.name);
    // The last EHLO line brings the first AUTH command.
    Talk({{c.ehlo.back(), c.dialogue[0].client}}, c.name);
    for (std::size_t i = 1; i < c.dialogue.size(); ++i) Talk({c.dialogue[i]}, c.name);
    Talk({{"235 2.7.0 Authentication successful", {"RSET"}}}, c.name);
    Transaction(c.name);
    Talk({{"250 queued", {"QUIT"}}}, c.name);
    EXPECT_EQ(item->Status, kStateSent) << c.name;
    for (const WStr& p : link.progress) {
      std::string text = WideToUtf8(p);
      for (const std::string& secret : {std::string("pop-secret"), pass64, plain.substr(11), cram})
        EXPECT_EQ(text.find(secret), std::string::npos) << c.name << ": " << text;
    }
    EXPECT_TRUE(ProgressHas(c.authType == 3 || c.dialogue.size() == 1 ? u"AUTH PLAIN ****" : u"ﾊﾟｽﾜｰﾄﾞ送信"))
        << c.name;
    item->Mark = item->Status = kMarkSend;
  }
}

TEST_F(SmtpDialogue, TheAuthUserAndPasswordComeFromTheirSettings) {
  struct Case {
    const char* name;
    int authUserPass;
    OptW pass, tmpPass, smtpUser, smtpPass, smtpTmpPass;
    WStr prompted;
    std::string user, password;
  };
  // AuthUserPass chooses the pair of settings: 0 takes User, Pass and TmpPass, 1 takes SmtpUser,
  // SmtpPass and SmtpTmpPass. The password is the first that is neither absent nor empty: the set
  // one, the remembered one, then the typed one. An absent SMTP user goes out as an empty name.
  // The half-width kana becomes the single byte B1, as in Shift_JIS.
  const Case cases[] = {
      {"POP password", 0, u"p", u"t", u"s", u"sp", u"st", u"typed", "taro", "p"},
      {"POP remembered", 0, u"", u"t", u"s", u"sp", u"st", u"typed", "taro", "t"},
      {"POP typed", 0, std::nullopt, u"", u"s", u"sp", u"st", u"typed", "taro", "typed"},
      {"SMTP password", 1, u"p", u"t", u"s", u"sp", u"st", u"typed", "s", "sp"},
      {"SMTP remembered", 1, u"p", u"t", u"s", u"", u"st", u"typed", "s", "st"},
      {"SMTP typed, no user", 1, u"p", u"t", std::nullopt, u"", u"", u"ｱ", "", "\xB1"},
  };
  for (const Case& c : cases) {
    MailBox& a = box();
    a.SmtpAuth = 1;
    a.SmtpAuthType = 3;
    a.AuthUserPass = c.authUserPass;
    a.Pass = c.pass;
    a.TmpPass = c.tmpPass;
    a.SmtpUser = c.smtpUser;
    a.SmtpPass = c.smtpPass;
    a.SmtpTmpPass = c.smtpTmpPass;
    link.prompted = c.prompted;
    Start();
    // The token is joined from strings and not written as a literal, so its NULs survive: user s
    // with password sp gives the 5 bytes NUL, s, NUL, s, p. Each case breaks off here, and the
    // next Start opens a fresh session.
    Talk({{"220 hi", {"EHLO example.jp"}},
          {"250 AUTH PLAIN", {"AUTH PLAIN " + Base64Encode('\0' + c.user + '\0' + c.password)}}},
         c.name);
  }
}

TEST_F(SmtpDialogue, WhenEhloIsRefused) {
  struct Case {
    const char* name;
    int auth, esmtp;
    std::vector<Turn> dialogue;  // after the greeting
  };
  // With ESMTP off, the first refusal leads straight to HELO; with it on, EHLO is tried a second
  // time. A 421 counts as such a refusal too. Once HELO is used the session goes on without AUTH,
  // even for an account that asks for it, since HELO announces no mechanisms.
  const Case cases[] = {
      {"AUTH wanted, ESMTP off: HELO and no AUTH", 1, 0,
       {{"502 no EHLO", {"HELO example.jp"}}, {"250 hello", {"RSET"}}}},
      {"ESMTP: once more, then HELO", 0, 1,
       {{"500 what", {"EHLO example.jp"}}, {"500 what", {"HELO example.jp"}}, {"250 hello", {"RSET"}}}},
      {"ESMTP and AUTH: the second EHLO still authenticates", 1, 1,
       {{"421 busy", {"EHLO example.jp"}}, {"250 AUTH PLAIN", {"AUTH PLAIN " + Base64Encode(std::string("\0taro\0pop-secret", 16))}},
        {"235 ok", {"RSET"}}}},
      {"ESMTP and AUTH: HELO after two, without AUTH", 1, 1,
       {{"500 what", {"EHLO example.jp"}}, {"500 what", {"HELO example.jp"}}, {"250 hello", {"RSET"}}}},
  };
  for (const Case& c : cases) {
    box().SmtpAuth = c.auth;
    box().SmtpAuthType = 0;
    settings.ESMTP = c.esmtp;
    Start();
    Talk({{"220 hi", {"EHLO example.jp"}}}, c.name);
    for (const Turn& t : c.dialogue) Talk({t}, c.name);
    Transaction(c.name);
    Talk({{"250 queued", {"QUIT"}}}, c.name);
    EXPECT_EQ(item->Status, kStateSent) << c.name;
    item->Mark = item->Status = kMarkSend;
  }
}

TEST_F(SmtpDialogue, StartTlsThenEhloAgainOverTheSecureTransport) {
  MailBox& a = box();
  a.SmtpSSL = 1;
  // Together with SmtpSSL, type 4 is the setting under which the session starts in plaintext and
  // asks for STARTTLS.
  a.SmtpSSLType = 4;
  a.SmtpAuth = 1;
  Start();
  // CRAM-MD5 is announced and AUTH is wanted, yet STARTTLS goes first, so no login data travels
  // before the upgrade. The upgrade belongs to the 220 reply, and EHLO is then repeated.
  Talk({{"220 hi", {"EHLO example.jp"}},
        {"250-mail", {}},
        {"250-AUTH CRAM-MD5", {}},
        {"250 STARTTLS", {"STARTTLS"}},
        {"220 ready", {"EHLO example.jp"}}});
  EXPECT_EQ(link.upgrades, 1);
  // What was announced in plaintext is forgotten: only PLAIN now.
  Talk({{"250-mail", {}},
        {"250-AUTH PLAIN", {}},
        {"250 STARTTLS", {"AUTH PLAIN " + Base64Encode(std::string("\0taro\0pop-secret", 16))}},
        {"235 ok", {"RSET"}}});
  // The second EHLO reply offers STARTTLS again, and the handler must go on to AUTH instead of
  // starting over. PLAIN being used also proves the reset: a remembered CRAM-MD5 would have ranked
  // higher.
  EXPECT_EQ(link.upgrades, 1) << "no second upgrade";
  Transaction();
  Talk({{"250 queued", {"QUIT"}}});
  EXPECT_EQ(item->Status, kStateSent);
}

TEST_F(SmtpDialogue, An8bitBodyAsks8BitMimeOrGoesQuotedPrintable) {
  struct Case {
    const char* name;
    int esmtp, bodyEncoding;
    bool startTls;
    std::vector<Turn> hello;  // from the greeting to RSET
    std::string mailFrom, cte;
  };
  const std::string plainFrom = "MAIL FROM:<taro@example.jp>", eightFrom = plainFrom + " BODY=8BITMIME";
  const Case cases[] = {
      {"announced", 1, 1, false,
       {{"220 hi", {"EHLO example.jp"}}, {"250-mail", {}}, {"250 8BITMIME", {"RSET"}}}, eightFrom, "8bit"},
      {"announced in lower case among others", 1, 1, false,
       {{"220 hi", {"EHLO example.jp"}}, {"250-8bitmime", {}}, {"250 SIZE 1000000", {"RSET"}}}, eightFrom, "8bit"},
      {"not announced", 1, 1, false,
       {{"220 hi", {"EHLO example.jp"}}, {"250-mail", {}}, {"250 8BITMIMEX", {"RSET"}}}, plainFrom,
       "quoted-printable"},
      {"HELO", 0, 1, false, {{"220 hi", {"HELO example.jp"}}, {"250 hello", {"RSET"}}}, plainFrom,
       "quoted-printable"},
      {"announced, but the body is 7bit", 1, 0, false,
       {{"220 hi", {"EHLO example.jp"}}, {"250 8BITMIME", {"RSET"}}}, plainFrom, "7bit"},
      {"announced only before STARTTLS", 1, 1, true,
       {{"220 hi", {"EHLO example.jp"}},
        {"250-8BITMIME", {}},
        {"250 STARTTLS", {"STARTTLS"}},
        {"220 go", {"EHLO example.jp"}},
        {"250 mail", {"RSET"}}},
       plainFrom, "quoted-printable"},
  };
  for (const Case& c : cases) {
    settings.ESMTP = c.esmtp;
    box().SmtpSSL = c.startTls ? 1 : 0;
    box().SmtpSSLType = 4;
    item->BodyCharset = u"UTF-8";
    item->BodyEncoding = c.bodyEncoding;
    item->Body = "\xE6\x97\xA5\xE6\x9C\xAC\r\n";
    item->Mark = item->Status = kMarkSend;
    Start();
    for (const Turn& t : c.hello) Talk({t}, c.name);
    Talk({{"250 reset", {c.mailFrom}},
          {"250 sender ok", {"RCPT TO:<bob@example.test>"}},
          {"250 recipient ok", {"DATA"}},
          {"354 go ahead", {kText}},
          {"250 queued", {"QUIT"}}},
         c.name);
    EXPECT_NE(lastText.find("\r\nContent-Transfer-Encoding: " + c.cte + "\r\n"), std::string::npos)
        << c.name << "\n" << lastText;
    EXPECT_EQ(item->Status, kStateSent) << c.name;
  }
}

TEST_F(SmtpDialogue, RecipientsOfEveryList) {
  struct Case {
    const char* name;
    OptW to, cc, bcc;
    int myAddr2Bcc;
    OptW bccAddr;
    std::vector<std::string> rcpts;
  };
  // A comma inside quotes does not split an entry, and a remark in parentheses is not part of the
  // address. MyAddr2Bcc adds one more recipient at the end: the address in BccAddr, or the
  // account's own MailAddress when BccAddr is empty.
  const Case cases[] = {
      {"To, Cc and Bcc in order", u"Bob <bob@example.test>, \"Yamada, Hanako\" <h@example.test>", u"c@example.test",
       u"(hidden) d@example.test", 0, std::nullopt,
       {"bob@example.test", "h@example.test", "c@example.test", "d@example.test"}},
      {"Bcc only", std::nullopt, u"", u"x@example.test, y@example.test", 0, std::nullopt,
       {"x@example.test", "y@example.test"}},
      {"MyAddr2Bcc with an empty BccAddr", u"bob@example.test", std::nullopt, std::nullopt, 1, u"",
       {"bob@example.test", "taro@example.jp"}},
      {"MyAddr2Bcc with a BccAddr", u"bob@example.test", std::nullopt, std::nullopt, 1, u"Me <copy@example.jp>",
       {"bob@example.test", "copy@example.jp"}},
      {"entries without an address are passed over", u" , bob@example.test,, (nobody)", u",", std::nullopt, 0,
       std::nullopt, {"bob@example.test"}},
      {"folded over lines", u"a@example.test,\r\n\tb@example.test", std::nullopt, std::nullopt, 0, std::nullopt,
       {"a@example.test", "b@example.test"}},
  };
  for (const Case& c : cases) {
    item->To = c.to;
    item->Cc = c.cc;
    item->Bcc = c.bcc;
    box().MyAddr2Bcc = c.myAddr2Bcc;
    box().BccAddr = c.bccAddr;
    Start();
    Talk({{"220 hi", {"HELO example.jp"}}, {"250 hello", {"RSET"}}, {"250 reset", {"MAIL FROM:<taro@example.jp>"}}},
         c.name);
    // The first 250 answers MAIL FROM and each later one the recipient before it. With two
    // recipients there are thus three such replies: the first two bring a RCPT TO each, the third
    // brings DATA.
    for (const std::string& r : c.rcpts) Talk({{"250 ok", {"RCPT TO:<" + r + ">"}}}, c.name);
    Talk({{"250 ok", {"DATA"}}, {"354 go", {kText}}, {"250 queued", {"QUIT"}}}, c.name);
    // Bcc recipients appear in the RCPT TO commands but must not show in the text. The word hidden
    // comes from the Bcc entry of the first case, so it would give away a leak under another
    // header.
    EXPECT_EQ(lastText.find("\r\nBcc:"), std::string::npos) << c.name;
    EXPECT_EQ(lastText.find("hidden"), std::string::npos) << c.name;
    EXPECT_EQ(item->Status, kStateSent) << c.name;
  }
}

TEST_F(SmtpDialogue, ThreeItemsOnOneConnection) {
  box().SmtpAuth = 1;
  box().SmtpAuthType = 3;
  int other = table.CreateMailBox();
  table[other].Name = u"other";
  MailBox& send = table[kSendBox];
  ItemPtr second = Outgoing(u"bob@example.test", 2), third = Outgoing(u"bob@example.test", 3);
  ItemPtr elsewhere = Outgoing(u"bob@example.test", 4), done = Outgoing(u"bob@example.test", 5);
  elsewhere->MailBoxName = u"other";
  done->Mark = done->Status = kStateSent;
  // The handler looks for the next item in this order and has to step over elsewhere, which
  // belongs to the other account, and done, which is already sent.
  send.Items = {item, elsewhere, done, second, third};
  shown = true;
  Start(kSmtpWaitSentMore);
  // Greeting, EHLO and AUTH happen once per connection; the later items start at RSET.
  Talk({{"220 hi", {"EHLO example.jp"}},
        {"250 AUTH PLAIN", {"AUTH PLAIN " + Base64Encode(std::string("\0taro\0pop-secret", 16))}},
        {"235 ok", {"RSET"}}});
  Transaction("first");
  Talk({{"250 queued 1", {"RSET"}}});
  Transaction("second");
  Talk({{"250 queued 2", {"RSET"}}});
  Transaction("third");
  Talk({{"250 queued 3", {"QUIT"}}, {"221 bye", {}}});
  for (const ItemPtr& i : {item, second, third}) EXPECT_EQ(i->Status, kStateSent) << i->No;
  EXPECT_EQ(elsewhere->Mark, kMarkSend);
  // The first item is missing here because it was handed over through Prepare. A nullptr follows
  // each outcome, so between two items the driver holds nothing that a failure could mark.
  EXPECT_EQ(link.sendItems, (std::vector<ItemPtr>{nullptr, second, nullptr, third, nullptr}));
  EXPECT_EQ(rows.calls, (std::vector<std::string>{"redraw 1", "redraw 2", "redraw 3"}));
  EXPECT_EQ(saves, 3);
}

TEST_F(SmtpDialogue, AutoSaveAndTheHiddenList) {
  settings.AutoSave = 0;
  shown = false;
  Start();
  // The item is still marked as sent with both switches off; just the saving and the redrawing
  // fall away.
  Talk({{"220 hi", {"HELO example.jp"}}, {"250 hello", {"RSET"}}});
  Transaction();
  Talk({{"250 queued", {"QUIT"}}});
  EXPECT_EQ(item->Status, kStateSent);
  EXPECT_EQ(saves, 0);
  EXPECT_TRUE(rows.calls.empty());
}

// One failure: where the dialogue breaks off and the text it gives.
struct Failure {
  const char* name;
  // Runs after Start, so it changes things under a prepared session. It may be empty, which the
  // test checks before calling it.
  std::function<void(SmtpDialogue&)> setup;
  std::vector<std::string> script;  // server lines; the last one fails
  WStr error;
};

// GoogleTest finds this by the namespace of Failure and shows the name when a case fails, in place
// of the raw bytes of the struct.
void PrintTo(const Failure& f, std::ostream* os) { *os << f.name; }

class SmtpFailures : public SmtpDialogue, public ::testing::WithParamInterface<Failure> {};

const std::string kPlainToken = Base64Encode(std::string("\0taro\0pop-secret", 16));

void Auth(SmtpDialogue& t, int type) {
  t.box().SmtpAuth = 1;
  t.box().SmtpAuthType = type;
}
// Removes the set password; with nothing remembered or typed either, the login has no password to
// take and must give up before sending one.
void NoPassword(SmtpDialogue& t, int type) {
  Auth(t, type);
  t.box().Pass.reset();
}
void StartTls(SmtpDialogue& t) {
  t.box().SmtpSSL = 1;
  t.box().SmtpSSLType = 4;
}

const Failure kFailures[] = {
    {"greeting refused", nullptr, {"554 go away"}, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n554 go away"},
    {"no sender address", [](SmtpDialogue& t) { t.box().MailAddress = u""; }, {"220 hi"},
     u"送信元ﾒｰﾙｱﾄﾞﾚｽが正しく設定されていません"},
    {"sender address without a domain", [](SmtpDialogue& t) { t.box().MailAddress = u"taro"; }, {"220 hi"},
     u"送信元ﾒｰﾙｱﾄﾞﾚｽが正しく設定されていません"},
    {"HELO refused", nullptr, {"220 hi", "501 bad domain"},
     u"HELOに失敗しました\n送信元ﾒｰﾙｱﾄﾞﾚｽが正しく設定されているか確認してください\n\n501 bad domain"},
    {"AUTH LOGIN refused", [](SmtpDialogue& t) { Auth(t, 2); }, {"220 hi", "250 AUTH LOGIN", "504 no"},
     u"SMTPｻｰﾊﾞのﾛｸﾞｲﾝに失敗しました\n\n504 no"},
    {"user name refused", [](SmtpDialogue& t) { Auth(t, 2); },
     {"220 hi", "250 AUTH LOGIN", "334 VXNlcm5hbWU6", "535 who"}, u"SMTPｻｰﾊﾞのﾛｸﾞｲﾝに失敗しました\n\n535 who"},
    {"password refused", [](SmtpDialogue& t) { Auth(t, 2); },
     {"220 hi", "250 AUTH LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6", "535 5.7.8 bad"},
     u"SMTPｻｰﾊﾞのﾛｸﾞｲﾝに失敗しました\n\n535 5.7.8 bad"},
    {"CRAM-MD5 refused", [](SmtpDialogue& t) { Auth(t, 1); }, {"220 hi", "250 AUTH CRAM-MD5", "504 not now"},
     u"SMTPｻｰﾊﾞのﾛｸﾞｲﾝに失敗しました\n\n504 not now"},
    {"PLAIN refused", [](SmtpDialogue& t) { Auth(t, 3); }, {"220 hi", "250 AUTH PLAIN", "535 no"},
     u"SMTPｻｰﾊﾞのﾛｸﾞｲﾝに失敗しました\n\n535 no"},
    {"LOGIN chosen, nothing announced, in plaintext", [](SmtpDialogue& t) { Auth(t, 2); }, {"220 hi", "250 mail"},
     u"ｻｰﾊﾞがAUTH LOGINに対応していません\n暗号化されていない接続ではﾊﾟｽﾜｰﾄﾞを送信しません"},
    {"PLAIN chosen, others announced, in plaintext", [](SmtpDialogue& t) { Auth(t, 3); },
     {"220 hi", "250-mail", "250-AUTH CRAM-MD5", "250 AUTH=LOGIN"},
     u"ｻｰﾊﾞがAUTH PLAINに対応していません\n暗号化されていない接続ではﾊﾟｽﾜｰﾄﾞを送信しません"},
    {"no password for PLAIN", [](SmtpDialogue& t) { NoPassword(t, 3); }, {"220 hi", "250 AUTH PLAIN"},
     u"ﾊﾟｽﾜｰﾄﾞが設定されていません"},
    {"no password for CRAM-MD5", [](SmtpDialogue& t) { NoPassword(t, 1); }, {"220 hi", "250 ok", "334 PGE+"},
     u"ﾊﾟｽﾜｰﾄﾞが設定されていません"},
    {"no password for LOGIN", [](SmtpDialogue& t) { NoPassword(t, 2); },
     {"220 hi", "250 AUTH LOGIN", "334 VXNlcm5hbWU6", "334 UGFzc3dvcmQ6"}, u"ﾊﾟｽﾜｰﾄﾞが設定されていません"},
    {"RSET refused", nullptr, {"220 hi", "250 hello", "500 no RSET"}, u"RSETに失敗しました\n\n500 no RSET"},
    {"MAIL FROM refused", nullptr, {"220 hi", "250 hello", "250 ok", "553 not you"},
     u"MAIL FROMに失敗しました\n送信元ﾒｰﾙｱﾄﾞﾚｽが正しく設定されているか確認してください\n\n553 not you"},
    {"RCPT TO refused", nullptr, {"220 hi", "250 hello", "250 ok", "250 ok", "550 5.1.1 no such user"},
     u"RCPT TOに失敗しました\n送信先ﾒｰﾙｱﾄﾞﾚｽが正しく設定されているか確認してください\n\n550 5.1.1 no such user"},
    {"no address in any list", [](SmtpDialogue& t) { t.item->To = u" , ,(nobody)"; },
     {"220 hi", "250 hello", "250 ok", "250 ok"}, u"送信先が設定されていません"},
    {"DATA refused", nullptr, {"220 hi", "250 hello", "250 ok", "250 ok", "250 ok", "554 no valid recipients"},
     u"DATAに失敗しました\n\n554 no valid recipients"},
    {"text refused", nullptr,
     {"220 hi", "250 hello", "250 ok", "250 ok", "250 ok", "354 go", "552 5.3.4 Message size exceeds fixed limit"},
     u"ﾒｰﾙ送信に失敗しました\n\n552 5.3.4 Message size exceeds fixed limit"},
    {"a malformed reply to the text", nullptr,
     {"220 hi", "250 hello", "250 ok", "250 ok", "250 ok", "354 go", "25 queued"},
     u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n25 queued"},
    {"a malformed line inside the EHLO reply", [](SmtpDialogue& t) { t.settings.ESMTP = 1; },
     {"220 hi", "250-mail", "250+AUTH PLAIN"}, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n250+AUTH PLAIN"},
    {"text refused with more to send", [](SmtpDialogue& t) { t.Start(kSmtpWaitSentMore); },
     {"220 hi", "250 hello", "250 ok", "250 ok", "250 ok", "354 go", "451 try later"},
     u"ﾒｰﾙ送信に失敗しました\n\n451 try later"},
    {"STARTTLS refused", StartTls, {"220 hi", "250 STARTTLS", "454 TLS not available"},
     u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n454 TLS not available"},
    {"the upgrade fails", [](SmtpDialogue& t) {
       StartTls(t);
       t.link.upgradeOk = false;
     },
     {"220 hi", "250 STARTTLS", "220 go"}, u"SSLの初期化に失敗しました\nhandshake"},
    {"STARTTLS not offered", StartTls, {"220 hi", "250-mail", "250 AUTH PLAIN"}, u"STARTTLSに対応していないｻｰﾊﾞです"},
    {"EHLO refused twice while STARTTLS is wanted", StartTls, {"220 hi", "500 what", "502 no"},
     u"STARTTLSに対応していないｻｰﾊﾞです\n\n502 no"},
    {"a line break in the sender", [](SmtpDialogue& t) { t.box().MailAddress = u"RSET\r\ntaro@example.jp"; },
     {"220 hi", "250 hello", "250 ok"}, u"送信元ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています"},
    {"parameters smuggled after the sender", [](SmtpDialogue& t) { t.box().MailAddress = u"taro@example.jp> SIZE=1"; },
     {"220 hi", "250 hello", "250 ok"}, u"送信元ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています"},
    {"a blank in the sender", [](SmtpDialogue& t) { t.box().MailAddress = u"taro@example.jp\tSIZE=1"; },
     {"220 hi", "250 hello", "250 ok"}, u"送信元ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています"},
    {"a bracket in the sender", [](SmtpDialogue& t) { t.box().MailAddress = u"<taro@example.jp"; },
     {"220 hi", "250 hello", "250 ok"}, u"送信元ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています"},
    {"parameters smuggled after a recipient", [](SmtpDialogue& t) { t.item->To = u"bob@x>NOTIFY=NEVER"; },
     {"220 hi", "250 hello", "250 ok", "250 ok"}, u"送信先ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています"},
    {"parameters smuggled after the own copy's address", [](SmtpDialogue& t) {
       t.box().MyAddr2Bcc = 1;
       t.box().BccAddr = u"copy@example.jp>NOTIFY=NEVER";
     },
     {"220 hi", "250 hello", "250 ok", "250 ok", "250 ok"}, u"送信先ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています"},
    {"a NUL in the sender's domain", [](SmtpDialogue& t) { t.box().MailAddress = WStr(u"taro@exa\0mple.jp", 16); },
     {"220 hi"}, u"送信元ﾒｰﾙｱﾄﾞﾚｽに改行などの使えない文字が含まれています"},
    {"a line break in SendHelo", [](SmtpDialogue& t) { t.settings.SendHelo = u"host\nQUIT"; }, {"220 hi"},
     u"HELOのﾄﾞﾒｲﾝ名に改行などの使えない文字が含まれています"},
    {"a line break in the LOGIN user", [](SmtpDialogue& t) {
       Auth(t, 2);
       t.box().User = u"taro\r\n";
     },
     {"220 hi", "250 AUTH LOGIN", "334 VXNlcm5hbWU6"}, u"ﾕｰｻﾞ名に改行などの使えない文字が含まれています"},
    {"a NUL in the PLAIN user", [](SmtpDialogue& t) {
       Auth(t, 3);
       t.box().User = WStr(u"ta\0ro", 5);
     },
     {"220 hi", "250 AUTH PLAIN"}, u"ﾕｰｻﾞ名に改行などの使えない文字が含まれています"},
    {"the account went away", [](SmtpDialogue& t) { t.table.DeleteMailBox(t.account); }, {"220 hi"},
     u"ｱｶｳﾝﾄが指定されていません"},
    {"a send fails", [](SmtpDialogue& t) { t.link.failSends = true; }, {"220 hi"}, u"送信に失敗しました"},
};

TEST_P(SmtpFailures, MarkOnlyTheItemBeingSent) {
  const Failure& f = GetParam();
  // Start has to come before setup: it passes box() to Prepare, and one setup deletes that
  // account. Another setup calls Start again to change the step after the text.
  Start();
  if (f.setup) f.setup(*this);
  // The lines before the last must be accepted, so a case cannot pass by failing too early.
  for (std::size_t i = 0; i + 1 < f.script.size(); ++i) {
    ASSERT_TRUE(Say(f.script[i])) << f.script[i] << ": " << WideToUtf8(error);
  }
  // Drops the answers to the good lines, so that what Sent returns below was caused by the failing
  // line alone.
  link.sent.clear();
  EXPECT_FALSE(Say(f.script.back()));
  EXPECT_EQ(error, f.error) << WideToUtf8(error);
  // With failing sends, not even the closing QUIT can be expected.
  if (!link.failSends) {
    EXPECT_EQ(Sent(), std::vector<std::string>{"QUIT"}) << "QUIT, unreported";
  }
  EXPECT_FALSE(ProgressHas(u"QUIT"));
  EXPECT_EQ(item->Mark, kStateSendFailed);
  EXPECT_EQ(item->Status, kStateSendFailed);
  // Calling back() on an empty list is undefined, hence an ASSERT here and before sendItems, where
  // an EXPECT would run on.
  ASSERT_FALSE(rows.calls.empty());
  EXPECT_EQ(rows.calls.back(), "redraw 1");
  ASSERT_FALSE(link.sendItems.empty());
  EXPECT_EQ(link.sendItems.back(), nullptr);
  EXPECT_EQ(handler.SendItem(), nullptr);
  // The reply itself is a good one; it is refused because the session is over.
  EXPECT_FALSE(Say("250 late")) << "nothing goes on after a failure";
}

INSTANTIATE_TEST_SUITE_P(EveryText, SmtpFailures, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<Failure>& info) {
                           std::string name;
                           // GoogleTest wants test names of letters, digits and underscores,
                           // without duplicates: "RCPT TO refused" becomes RCPT_TO_refused. Two
                           // names that differ just in punctuation would collide. The cast is
                           // needed since isalnum is undefined for negative char values.
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

TEST_F(SmtpDialogue, AFailureAfterASentItemMarksOnlyTheNextOne) {
  // The third item has no recipients but is not reached in this session, so it must keep its
  // kMarkSend.
  ItemPtr second = Outgoing(u"bob@example.test", 2), third = Outgoing(u"", 3);
  table[kSendBox].Items = {item, second, third};
  Start(kSmtpWaitSentMore);
  Talk({{"220 hi", {"HELO example.jp"}}, {"250 hello", {"RSET"}}});
  Transaction("first");
  Talk({{"250 queued", {"RSET"}}});
  // The second is refused at its MAIL FROM.
  Talk({{"250 reset", {"MAIL FROM:<taro@example.jp>"}}});
  EXPECT_FALSE(Say("550 no"));
  EXPECT_EQ(item->Status, kStateSent);
  EXPECT_EQ(second->Status, kStateSendFailed);
  EXPECT_EQ(third->Status, kMarkSend);
  EXPECT_EQ(link.sendItems, (std::vector<ItemPtr>{nullptr, second, nullptr}));

  // A next item without recipients fails itself, not the one before it.
  second->Mark = second->Status = kStateSent;
  third->To.reset();
  third->Mark = third->Status = kMarkSend;
  item->Mark = item->Status = kMarkSend;
  // The second session has item followed directly by third, which now lacks a To altogether.
  table[kSendBox].Items = {item, third};
  link.sendItems.clear();
  link.sent.clear();
  Start(kSmtpWaitSentMore);
  Talk({{"220 hi", {"HELO example.jp"}}, {"250 hello", {"RSET"}}});
  Transaction("again");
  // The reply accepts the first item, and the same call then moves on to third and finds no
  // recipients. It therefore returns false although the server consented, and each item gets its
  // own outcome.
  EXPECT_FALSE(Say("250 queued"));
  EXPECT_EQ(error, u"送信先が設定されていません");
  EXPECT_EQ(item->Status, kStateSent);
  EXPECT_EQ(third->Status, kStateSendFailed);
}

TEST_F(SmtpDialogue, AnAccountDeletedDuringTheTextStillGetsItsOutcome) {
  struct Case {
    const char* name;
    int afterSendStep;
    const char* reply;
    int state;
    WStr error;
  };
  const Case cases[] = {
      {"accepted, more to send", kSmtpWaitSentMore, "250 queued", kStateSent, u""},
      {"accepted, the only one", kSmtpWaitSentLast, "250 queued", kStateSent, u""},
      {"refused", kSmtpWaitSentMore, "554 no", kStateSendFailed, u"ﾒｰﾙ送信に失敗しました\n\n554 no"},
  };
  for (const Case& c : cases) {
    // Each case deletes the account, so the next one starts from a new table and has to set
    // account again.
    table = MailBoxTable();
    account = table.CreateMailBox();
    box().Name = u"main";
    box().MailAddress = u"taro@example.jp";
    item->Mark = item->Status = kMarkSend;
    ItemPtr second = Outgoing(u"bob@example.test", 2);
    table[kSendBox].Items = {item, second};
    Start(c.afterSendStep);
    Talk({{"220 hi", {"HELO example.jp"}}, {"250 hello", {"RSET"}}}, c.name);
    Transaction(c.name);
    // The text is out and its reply is still to come. The handler has to record the outcome on the
    // item without the help of the account.
    table.DeleteMailBox(account);
    // Acceptance still returns true, because the session stays open for the answer to QUIT; a
    // refusal returns false and ends it.
    EXPECT_EQ(Say(c.reply), c.state == kStateSent) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    // The next item of a deleted account cannot be looked up: QUIT.
    EXPECT_EQ(Sent(), std::vector<std::string>{"QUIT"}) << c.name;
    EXPECT_EQ(item->Status, c.state) << c.name;
    EXPECT_EQ(item->Mark, c.state) << c.name;
    // The next item was not tried, so it must not be marked either way.
    EXPECT_EQ(second->Mark, kMarkSend) << c.name;
    if (c.state == kStateSent) {
      EXPECT_TRUE(Say("221 bye")) << c.name << ": lines after QUIT pass";
    }
  }
}

TEST_F(SmtpDialogue, AFailedQuitAfterTheLastItemEndsQuietly) {
  for (int afterSendStep : {kSmtpWaitSentMore, kSmtpWaitSentLast}) {
    item->Mark = item->Status = kMarkSend;
    link.failSends = false;
    Start(afterSendStep);
    Talk({{"220 hi", {"HELO example.jp"}}, {"250 hello", {"RSET"}}});
    Transaction();
    // Sends break only after the text has gone out, so the send that fails is the QUIT that
    // answers the acceptance.
    link.failSends = true;
    // False ends the session, while the empty error shows that there is nothing to report: the
    // mail was accepted.
    EXPECT_FALSE(Say("250 queued")) << afterSendStep;
    EXPECT_EQ(error, u"") << afterSendStep;
    EXPECT_EQ(item->Status, kStateSent) << afterSendStep;
    EXPECT_EQ(item->Mark, kStateSent) << afterSendStep;
    EXPECT_EQ(link.sendItems.back(), nullptr) << "the driver has nothing to mark";
  }
}

TEST_F(SmtpDialogue, OneReplyHasAtMostAThousandLinesOr64KiB) {
  settings.ESMTP = 1;
  // A reply of 1,000 lines is read.
  Start();
  Talk({{"220 hi", {"EHLO example.jp"}}});
  // These 999 continuation lines and the closing one below make exactly 1,000, which is still
  // allowed.
  for (int i = 0; i < 999; ++i) ASSERT_TRUE(Say("250-x")) << i;
  Talk({{"250 ok", {"RSET"}}});

  struct Case {
    const char* name;
    std::vector<std::string> before;  // lines up to the endless reply
    std::string line;                 // repeated
    int lines;                        // the one that ends the session
  };
  // 4 + 1,096 characters and CR LF make 1,102 bytes. 59 such lines are 65,018 bytes, below the
  // 65,536 of 64 KiB; the 60th brings 66,120 and ends the session, long before the limit on lines
  // applies.
  const std::string wide = "250-" + std::string(1096, 'x');
  // The thousandth line fails here because it still announces more, unlike the reply above, which
  // ended with it. The count belongs to one reply: the lines in before do not add to it.
  const Case cases[] = {
      {"a dripping greeting", {}, "220-more", 1000},
      {"an endless EHLO reply", {"220 hi"}, "250-x", 1000},
      {"long lines", {"220 hi"}, wide, 60},  // 60 lines of 1,102 bytes are more than 64 KiB
      {"after the text", {"220 hi", "250 ok", "250 reset", "250 ok", "250 ok", "354 go"}, "250-x", 1000},
  };
  for (const Case& c : cases) {
    item->Mark = item->Status = kMarkSend;
    Start();
    for (const std::string& line : c.before) ASSERT_TRUE(Say(line)) << c.name << ": " << line;
    link.sent.clear();
    // Starts at 1, so one line fewer than c.lines passes and the next call is the one that must
    // fail.
    for (int i = 1; i < c.lines; ++i) ASSERT_TRUE(Say(c.line)) << c.name << ": " << i;
    EXPECT_FALSE(Say(c.line)) << c.name;
    WStr expected;
    // The expected text is put together by the shared helper, so whatever it does with a line of
    // 1,100 characters holds for both sides.
    SetErrorWithReply(expected, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n", c.line);
    EXPECT_EQ(error, expected) << c.name;
    EXPECT_EQ(Sent(), std::vector<std::string>{"QUIT"}) << c.name;
    EXPECT_EQ(item->Status, kStateSendFailed) << c.name;
  }

  // After QUIT all is done: an endless goodbye ends the session quietly.
  item->Mark = item->Status = kMarkSend;
  Start();
  Talk({{"220 hi", {"EHLO example.jp"}}, {"250 ok", {"RSET"}}});
  Transaction();
  Talk({{"250 queued", {"QUIT"}}});
  // The limit still applies after QUIT, but the item has its outcome by now: the session ends with
  // no error and the item stays sent.
  for (int i = 1; i < 1000; ++i) ASSERT_TRUE(Say("221-bye")) << i;
  EXPECT_FALSE(Say("221-bye"));
  EXPECT_EQ(error, u"");
  EXPECT_EQ(item->Status, kStateSent);
}

TEST_F(SmtpDialogue, PrepareRefusesAnItemWithoutRecipients) {
  item->To = u"";
  item->Cc.reset();
  // Calls Prepare directly, since Start asserts that it succeeds. Bcc was not set for this item,
  // so no list has an address.
  handler.Begin();
  EXPECT_FALSE(handler.Prepare(box(), item, kSmtpWaitSentLast, error));
  EXPECT_EQ(error, u"送信先が設定されていません");
  EXPECT_FALSE(Say("220 hi")) << "no item, no session";
  EXPECT_TRUE(link.sent.empty());
}

TEST(SendBoxSaver, WritesSendBoxDatInTheDataFolder) {
  // A writable array, because mkdtemp replaces the six X in place with the name it has chosen.
  char pattern[] = "/tmp/derur-smtp-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  // The slash is needed because file names are simply appended to dir, as in the read below.
  std::string dir = std::string(pattern) + "/";
  PosixFileSystem fs;
  MailBoxTable table;
  table[kSendBox].Items.push_back(Outgoing(u"bob@example.test"));
  // SendBoxSaver returns a function of the kind the handler takes as its last argument; the second
  // pair of parentheses runs it.
  ASSERT_TRUE(SendBoxSaver(fs, dir, table)());
  ReadResult r = fs.readAll(dir + "SendBox.dat");
  EXPECT_EQ(r.status, ReadStatus::Ok);
  EXPECT_NE(r.data.find("bob@example.test"), std::string::npos);
  // The file goes first, because rmdir removes only empty directories.
  fs.remove(dir + "SendBox.dat");
  rmdir(pattern);
}

}  // namespace
}  // namespace derur

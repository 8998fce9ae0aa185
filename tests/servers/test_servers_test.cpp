/*
 * Checks the reading of the env file and the mailbox chores in two separate groups. The EnvFile
 * tests need no servers: they write variants of kEnv to a temporary file and look at what
 * LoadTestServers makes of them. The Seeding tests talk to the running servers and are skipped
 * when these are unavailable; they empty the mailbox before and after each test, so that message
 * counts start from zero.
 */
#include "test_servers.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace derur::test {
namespace {

namespace fs = std::filesystem;

// A complete file, from which the failure cases below are derived by one replacement each.
// LMTP_PORT has no quotes and BOB_PASS holds a blank, so both value forms and inner blanks are
// covered.
const char kEnv[] =
    "MAIL_HOST='127.0.0.1'\n"
    "TLS_NAME='localhost'\n"
    "MAIL_DOMAIN='example.test'\n"
    "POP3_PORT='21110'\n"
    "POP3S_PORT='21995'\n"
    "SMTP_PORT='21587'\n"
    "SMTPS_PORT='21465'\n"
    "LMTP_PORT=21024\n"
    "LMTP_SOCKET='/s/dovecot/run/lmtp'\n"
    "TLS_CA='/s/tls/cert.pem'\n"
    "MAIL_USERS='alice bob'\n"
    "ALICE_PASS='alice-secret'\n"
    "MAILDIR_ALICE='/s/mail/alice/Maildir'\n"
    "BOB_PASS='b0b pass'\n"
    "MAILDIR_BOB='/s/mail/bob/Maildir'\n";

class EnvFile : public ::testing::Test {
 protected:
  void TearDown() override { fs::remove(path_); }
  TestServers load(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    return LoadTestServers(path_);
  }
  // The process id keeps test processes that run at the same time from overwriting each other's
  // file.
  const std::string path_ = fs::temp_directory_path() / ("derur-servers-env-" + std::to_string(::getpid()));
};

TEST_F(EnvFile, ReadsEveryKeyWithOrWithoutQuotes) {
  const TestServers s = load(kEnv);
  ASSERT_TRUE(s.available) << s.problem;
  EXPECT_EQ(s.host, "127.0.0.1");
  EXPECT_EQ(s.tlsName, "localhost");
  EXPECT_EQ(s.pop3Port, 21110);
  EXPECT_EQ(s.pop3sPort, 21995);
  EXPECT_EQ(s.smtpPort, 21587);
  EXPECT_EQ(s.smtpsPort, 21465);
  EXPECT_EQ(s.lmtpPort, 21024);
  EXPECT_EQ(s.lmtpSocket, "/s/dovecot/run/lmtp");
  EXPECT_EQ(s.caFile, "/s/tls/cert.pem");
  ASSERT_EQ(s.users.size(), 2u);
  const MailUser* bob = s.user("bob");
  ASSERT_NE(bob, nullptr);
  EXPECT_EQ(bob->password, "b0b pass");
  EXPECT_EQ(bob->address, "bob@example.test");
  EXPECT_EQ(bob->maildir, "/s/mail/bob/Maildir");
  EXPECT_EQ(s.user("carol"), nullptr);
}

TEST_F(EnvFile, AnIncompleteFileLeavesTheServersUnavailable) {
  struct Case {
    // `from` must occur in kEnv, since the result of find goes straight into replace; `problem` is
    // the part of the message that names the culprit.
    std::string from, to, problem;
  };
  const Case cases[] = {
      {"SMTP_PORT='21587'\n", "", "SMTP_PORT"},
      {"SMTP_PORT='21587'", "SMTP_PORT='21587x'", "SMTP_PORT"},
      {"SMTP_PORT='21587'", "SMTP_PORT='70000'", "SMTP_PORT"},
      {"TLS_CA='/s/tls/cert.pem'", "TLS_CA=''", "TLS_CA"},
      {"BOB_PASS='b0b pass'\n", "", "BOB_PASS"},
      {"MAIL_USERS='alice bob'", "MAIL_USERS=' '", "users"},
  };
  for (const Case& c : cases) {
    std::string text = kEnv;
    text.replace(text.find(c.from), c.from.size(), c.to);
    const TestServers s = load(text);
    EXPECT_FALSE(s.available) << c.to;
    EXPECT_NE(s.problem.find(c.problem), std::string::npos) << s.problem;
  }
  const TestServers none = LoadTestServers(path_ + "-missing");
  EXPECT_FALSE(none.available);
  EXPECT_NE(none.problem.find("missing"), std::string::npos) << none.problem;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Against the running servers: carol's mailbox is this test's own.
class Seeding : public ::testing::Test {
 protected:
  void SetUp() override {
    servers_ = LoadTestServers();
    if (!servers_.available) GTEST_SKIP() << servers_.problem;
    std::string error;
    ASSERT_TRUE(ClearMaildir(servers_, "carol", &error)) << error;
  }
  void TearDown() override {
    // TearDown also runs after a skip in SetUp, hence the test of `available`.
    if (servers_.available) ClearMaildir(servers_, "carol");
  }
  TestServers servers_;
};

TEST_F(Seeding, DeliversTheLinesAsGivenAndClearingEmptiesTheMailbox) {
  // LF and CR LF ends mixed, a line of dots, a dot line that is not the end.
  const std::string first =
      "From: seed@example.test\nTo: carol@example.test\r\nSubject: first\n\n.\n..two\r\nlast";
  std::string error;
  ASSERT_TRUE(SeedMessage(servers_, "carol", first, &error)) << error;
  ASSERT_TRUE(SeedMessage(servers_, "carol", "Subject: second\n\nbody\n", &error)) << error;

  // The two messages are told apart by position, so this also relies on MaildirMessages listing
  // the older one first.
  const auto files = MaildirMessages(servers_, "carol");
  ASSERT_EQ(files.size(), 2u);
  const std::string stored = ReadFile(files[0]);
  // The server keeps LF line ends and puts its trace headers on top.
  const std::string expected =
      "From: seed@example.test\nTo: carol@example.test\nSubject: first\n\n.\n..two\nlast\n";
  // Only the end of the file is compared, because the headers the server adds vary. The size check
  // comes first, as the unsigned subtraction below would wrap around for a shorter file.
  ASSERT_GE(stored.size(), expected.size());
  EXPECT_EQ(stored.substr(stored.size() - expected.size()), expected);
  EXPECT_NE(stored.find("Delivered-To: carol@example.test\n"), std::string::npos) << stored;
  EXPECT_NE(ReadFile(files[1]).find("Subject: second\n"), std::string::npos);

  ASSERT_TRUE(ClearMaildir(servers_, "carol", &error)) << error;
  EXPECT_TRUE(MaildirMessages(servers_, "carol").empty());
  ASSERT_TRUE(SeedMessage(servers_, "carol", "Subject: again\n\nx\n", &error)) << error;
  EXPECT_EQ(MaildirMessages(servers_, "carol").size(), 1u);
}

TEST_F(Seeding, AnUnknownRecipientIsAnError) {
  std::string error;
  // No such login in servers_, so SeedMessage gives up before it opens a connection.
  EXPECT_FALSE(SeedMessage(servers_, "mallory", "Subject: x\n\nx\n", &error));
  EXPECT_NE(error.find("mallory"), std::string::npos) << error;

  // Known here but not to the server: it refuses the recipient.
  TestServers pretend = servers_;
  // The added entry gets the call past the local lookup and up to RCPT. The error quotes that
  // command whole, as its 30 characters stay under the 40 that LineClient keeps.
  pretend.users.push_back({"mallory", "m", "mallory@example.test", "/nonexistent"});
  error.clear();
  EXPECT_FALSE(SeedMessage(pretend, "mallory", "Subject: x\n\nx\n", &error));
  EXPECT_NE(error.find("RCPT TO:<mallory@example.test>"), std::string::npos) << error;
}

}  // namespace
}  // namespace derur::test

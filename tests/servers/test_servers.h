// The private mail servers from the test fixture "mail_servers", as tests
// see them: where they listen, who may log in, and two chores on the
// mailboxes. The servers run only under the fixture (as root); a test that
// finds them unavailable should GTEST_SKIP with `problem`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace derur::test {

struct MailUser {
  std::string name;      // the login, e.g. "alice"
  std::string password;
  std::string address;   // name@domain
  std::string maildir;   // where the server keeps the mail (cur/, new/, tmp/)
};

struct TestServers {
  bool available = false;
  std::string problem;   // why not, when unavailable

  std::string host;      // "127.0.0.1": the certificate does not name it
  std::string tlsName;   // "localhost": the name the certificate carries
  std::string domain;    // "example.test"
  int pop3Port = 0;      // plain, with STLS
  int pop3sPort = 0;     // TLS from the first byte
  int smtpPort = 0;      // plain, with STARTTLS
  int smtpsPort = 0;     // TLS from the first byte
  int lmtpPort = 0;
  std::string lmtpSocket;
  std::string caFile;    // PEM that verifies the servers' certificate
  std::vector<MailUser> users;

  // The user of that login, or nullptr.
  const MailUser* user(std::string_view name) const;
};

// The env file the fixture writes: $DERUR_TEST_SERVERS_ENV when set, else
// the one of the build these tests belong to.
std::string TestServersEnvPath();

// Reads the env file; a missing file means the servers are not running.
TestServers LoadTestServers();
TestServers LoadTestServers(const std::string& envFile);

// Delivers one message to the user's mailbox over LMTP. LF alone may end the
// lines (it is sent as CR LF); dots are stuffed here, so a reader of the
// mailbox gets the given lines, under the server's trace headers.
bool SeedMessage(const TestServers& servers, std::string_view user, std::string_view message,
                 std::string* error = nullptr);

// Removes every message from the user's mailbox (a mailbox never used is
// already empty).
bool ClearMaildir(const TestServers& servers, std::string_view user, std::string* error = nullptr);

// The files of the messages in the user's mailbox (new/ and cur/), oldest
// first.
std::vector<std::string> MaildirMessages(const TestServers& servers, std::string_view user);

}  // namespace derur::test

/*
 * Turns the env file of the mail servers into a TestServers value and runs mailbox chores against
 * the servers it describes. LoadTestServers either fills in the whole value and sets `available`
 * last, or returns one that carries only a problem text. SeedMessage and ClearMaildir look the
 * user up in that value, then drive a LineClient through a fixed dialogue; the first failed step
 * ends it and leaves its reason in the caller's error string. MaildirMessages skips the network
 * and reads the mailbox folders from disk.
 */
#include "test_servers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

namespace derur::test {
namespace fs = std::filesystem;

// The pointer goes into `users`, so it holds only until that vector changes or its TestServers is
// gone.
const MailUser* TestServers::user(std::string_view name) const {
  for (const MailUser& u : users)
    if (u.name == name) return &u;
  return nullptr;
}

std::string TestServersEnvPath() {
  if (const char* env = std::getenv("DERUR_TEST_SERVERS_ENV"); env && *env) return env;
  return DERUR_TEST_SERVERS_ENV_DEFAULT;
}

namespace {

// KEY=value or KEY='value' per line, as the start script writes them.
std::map<std::string, std::string> ReadEnvFile(std::istream& in) {
  std::map<std::string, std::string> vars;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    // Only the first = splits the line, so K='a=b' yields a=b; a key that comes twice keeps its
    // last value.
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    std::string value = line.substr(eq + 1);
    if (value.size() >= 2 && value.front() == '\'' && value.back() == '\'')
      value = value.substr(1, value.size() - 2);
    vars[line.substr(0, eq)] = value;
  }
  return vars;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

TestServers Unavailable(std::string problem) {
  TestServers s;
  s.problem = std::move(problem);
  return s;
}

}  // namespace

TestServers LoadTestServers() { return LoadTestServers(TestServersEnvPath()); }

TestServers LoadTestServers(const std::string& envFile) {
  std::ifstream in(envFile);
  if (!in) return Unavailable("no test servers: " + envFile + " is missing (the servers run as root under ctest)");
  const auto vars = ReadEnvFile(in);

  // Holds the first key found absent, empty or invalid. Later ones do not overwrite it, so the
  // lookups can run on with empty values and one check at the end decides.
  std::string missing;
  auto text = [&](const std::string& key) -> std::string {
    const auto it = vars.find(key);
    if (it == vars.end() || it->second.empty()) {
      if (missing.empty()) missing = key;
      return {};
    }
    return it->second;
  };
  auto port = [&](const std::string& key) {
    const std::string v = text(key);
    int n = 0;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    // The whole value must be a number from 1 to 65535: 21587x leaves `end` before the x, 70000 is
    // out of range, and an empty value fails in from_chars.
    if ((ec != std::errc() || end != v.data() + v.size() || n <= 0 || n > 65535) && missing.empty())
      missing = key;
    return n;
  };

  TestServers s;
  s.host = text("MAIL_HOST");
  s.tlsName = text("TLS_NAME");
  s.domain = text("MAIL_DOMAIN");
  s.pop3Port = port("POP3_PORT");
  s.pop3sPort = port("POP3S_PORT");
  s.smtpPort = port("SMTP_PORT");
  s.smtpsPort = port("SMTPS_PORT");
  s.lmtpPort = port("LMTP_PORT");
  s.lmtpSocket = text("LMTP_SOCKET");
  s.caFile = text("TLS_CA");
  std::istringstream names(text("MAIL_USERS"));
  for (std::string name; names >> name;) {
    const std::string key = Upper(name);
    s.users.push_back({name, text(key + "_PASS"), name + "@" + s.domain, text("MAILDIR_" + key)});
  }
  if (!missing.empty()) return Unavailable(envFile + ": no valid " + missing);
  // A MAIL_USERS of blanks only passes the text check yet names nobody.
  if (s.users.empty()) return Unavailable(envFile + ": no users");
  s.available = true;
  return s;
}

namespace {

// One LMTP conversation; every read and write gives up after a few seconds.
// One line-protocol connection (LMTP, POP3) to the test servers.
class LineClient {
 public:
  LineClient(std::string protocol, std::string* error) : protocol_(std::move(protocol)), error_(error) {}
  ~LineClient() {
    if (fd_ >= 0) ::close(fd_);
  }

  bool connect(const std::string& host, int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd_ < 0) return fail("socket failed");
    // The limit applies to each blocking call, not to the whole dialogue; a read that times out
    // makes recv return -1, which step reports as a missing reply.
    timeval tv{10, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Takes a dotted IPv4 address only; a name such as localhost fails here, as nothing resolves
    // it.
    if (::inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return fail("bad host " + host);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
      return fail("cannot connect to " + host + ":" + std::to_string(port));
    return true;
  }

  // Sends the bytes (if any), then reads one reply, which must start with `code`.
  bool step(std::string_view bytes, char code) {
    if (!bytes.empty() && !send(bytes)) return false;
    std::string reply;
    for (;;) {
      std::string line;
      if (!readLine(line)) return fail("no reply to " + Head(bytes));
      reply += line + "\n";
      // A dash in the fourth place announces another line: "250-SIZE" goes on, "250 OK" ends the
      // reply. A line under four characters, such as "+OK", ends it too.
      if (line.size() < 4 || line[3] != '-') break;
    }
    if (reply[0] != code) return fail(Head(bytes) + " -> " + reply);
    reply_ = reply;
    return true;
  }
  // The last reply that step accepted, its lines each ended by LF.
  const std::string& reply() const { return reply_; }

 private:
  static std::string Head(std::string_view bytes) {
    if (bytes.empty()) return "greeting";
    return std::string(bytes.substr(0, std::min(bytes.find('\r'), std::size_t{40})));
  }

  bool send(std::string_view bytes) {
    while (!bytes.empty()) {
      // send may take only part of the bytes, so the loop goes on with the rest. MSG_NOSIGNAL
      // turns a connection closed by the peer into an error instead of a SIGPIPE that would end
      // the test process.
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return fail("send failed");
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

  bool readLine(std::string& line) {
    for (;;) {
      // One recv can bring several lines or part of one; what follows the LF stays in buffer_ for
      // the next call.
      if (const auto lf = buffer_.find('\n'); lf != std::string::npos) {
        line = buffer_.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        buffer_.erase(0, lf + 1);
        return true;
      }
      char chunk[4096];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  bool fail(std::string what) {
    if (error_) *error_ = protocol_ + ": " + what;
    return false;
  }

  std::string protocol_;
  int fd_ = -1;
  std::string buffer_, reply_;
  std::string* error_;
};

// CR LF line ends, dot-stuffed, with the closing dot line.
std::string DataBlock(std::string_view message) {
  std::string out;
  bool lineStart = true;
  for (std::size_t i = 0; i < message.size(); ++i) {
    const char c = message[i];
    // A line holding one dot goes out as two. Without this the server would take it as the end of
    // the message.
    if (lineStart && c == '.') out += '.';
    if (c == '\n' && (i == 0 || message[i - 1] != '\r')) out += '\r';
    out += c;
    lineStart = c == '\n';
  }
  if (!lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

// Maildir names begin "<seconds>.M<microseconds>", numbers of any width.
std::pair<std::pair<long long, long long>, std::string> DeliveryTime(const std::string& path) {
  // Comparing numbers keeps 5.M9 ahead of 5.M10, which text order would reverse. A part that does
  // not parse stays 0, and the name settles ties.
  const std::string name = fs::path(path).filename().string();
  long long seconds = 0, micros = 0;
  const char* p = name.data();
  const char* end = p + name.size();
  p = std::from_chars(p, end, seconds).ptr;
  if (end - p > 2 && p[0] == '.' && p[1] == 'M') std::from_chars(p + 2, end, micros);
  return {{seconds, micros}, name};
}

}  // namespace

bool SeedMessage(const TestServers& servers, std::string_view user, std::string_view message,
                 std::string* error) {
  const MailUser* u = servers.user(user);
  if (!servers.available || !u) {
    if (error) *error = "no such test user: " + std::string(user);
    return false;
  }
  LineClient lmtp("LMTP", error);
  // The empty first step reads the greeting. With a single recipient LMTP sends one reply after
  // the data, so one step is enough for it.
  return lmtp.connect(servers.host, servers.lmtpPort) && lmtp.step({}, '2') &&
         lmtp.step("LHLO derur-test\r\n", '2') &&
         lmtp.step("MAIL FROM:<seed@" + servers.domain + ">\r\n", '2') &&
         lmtp.step("RCPT TO:<" + u->address + ">\r\n", '2') && lmtp.step("DATA\r\n", '3') &&
         lmtp.step(DataBlock(message), '2') && lmtp.step("QUIT\r\n", '2');
}

bool ClearMaildir(const TestServers& servers, std::string_view user, std::string* error) {
  const MailUser* u = servers.user(user);
  if (!servers.available || !u) {
    if (error) *error = "no such test user: " + std::string(user);
    return false;
  }
  // Through the server, not by removing files: Dovecot notices a file gone
  // behind its back only when the folder's time stamp moved, so a message
  // removed in the same second could still be listed (and then fail RETR).
  LineClient pop3("POP3", error);
  if (!pop3.connect(servers.host, servers.pop3Port) || !pop3.step({}, '+') ||
      !pop3.step("USER " + u->name + "\r\n", '+') || !pop3.step("PASS " + u->password + "\r\n", '+') ||
      !pop3.step("STAT\r\n", '+'))
    return false;
  // For "+OK 3 1200", skipping three characters leaves " 3 1200", from which strtol takes the 3.
  const long count = std::strtol(pop3.reply().c_str() + 3, nullptr, 10);
  for (long n = 1; n <= count; ++n) {
    if (!pop3.step("DELE " + std::to_string(n) + "\r\n", '+')) return false;
  }
  // POP3 removes the marked messages only after QUIT; a session that breaks off earlier leaves
  // them in place.
  return pop3.step("QUIT\r\n", '+');
}

std::vector<std::string> MaildirMessages(const TestServers& servers, std::string_view user) {
  std::vector<std::string> files;
  const MailUser* u = servers.user(user);
  if (!u) return files;
  std::error_code ec;
  // With `ec`, a folder that does not exist yields no entries instead of an exception, so a
  // mailbox never used gives an empty list.
  for (const char* sub : {"new", "cur"})
    for (const auto& entry : fs::directory_iterator(fs::path(u->maildir) / sub, ec))
      if (entry.is_regular_file(ec)) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    return DeliveryTime(a) < DeliveryTime(b);
  });
  return files;
}

}  // namespace derur::test

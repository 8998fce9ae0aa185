// The plug-in driven as the program drives it: loaded through TlsPlugin, on
// a real socket to a TLS peer on 127.0.0.1.
#include <net/tls_plugin.h>
#include <tests/support/fault_server.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

namespace derur {
namespace {

using test::FaultGate;
using test::FaultScript;
using test::FaultServer;
using test::FaultServerOptions;
using test::TestCerts;

// Accepts 0x20 to 0x7E. The unsigned loop variable makes bytes from 0x80 up compare as large
// values. An empty string passes, so tests that need a text check for that separately.
bool PrintableAscii(const std::string& s) {
  for (unsigned char c : s)
    if (c < 0x20 || c >= 0x7F) return false;
  return true;
}

// The defaults describe a handshake that succeeds with verification on, so a test names only what
// it changes. Designated initializers must follow the declaration order, so moving a field here
// can break the tests below.
struct InitArgs {
  int type = 0;
  int verify = 1;
  int depth = -1;
  std::string caFile = TestCerts().caFile;
  const char* host = "localhost";  // null: ssl_set_host is not called
  std::string certFile = "", keyFile = "", passPhrase = "";
};

class TlsPluginTest : public ::testing::Test {
 protected:
  // Without this, writing to a connection the peer has closed could end the whole test process by
  // signal instead of returning an error.
  static void SetUpTestSuite() { signal(SIGPIPE, SIG_IGN); }  // as the program does
  void SetUp() override { ASSERT_TRUE(plugin_.Load({DERUR_TLS_PLUGIN_PATH})) << plugin_.lastError(); }
  void TearDown() override { Release(); }

  // A blocking socket connected to the peer, with the time-outs the program
  // sets around the handshake.
  void Connect(const FaultServer& server, int timeoutMs = 30000) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd_, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(server.port()));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << std::strerror(errno);
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  }

  void* Init(const InitArgs& a) {
    // The host is set before init, which uses it for the check of the certificate's name.
    if (a.host != nullptr) plugin_.setHost(a.host);
    char message[kTlsMessageSize] = "";
    handle_ = plugin_.init(fd_, a.type, a.verify, a.depth, a.caFile.c_str(), nullptr, a.certFile.c_str(),
                           a.keyFile.c_str(), a.passPhrase.c_str(), message);
    message_ = message;
    return handle_;
  }

  void* Handshake(FaultServer& server, const InitArgs& a) {
    Connect(server);
    return Init(a);
  }

  // Init has three kinds of result: null for a failure, the DERUR_TLS_REJECTED marker, and a real
  // handle. Only the last may count as a connection or be given to close and free in Release.
  void* live() const { return handle_ != nullptr && handle_ != DERUR_TLS_REJECTED ? handle_ : nullptr; }

  // After the handshake the program polls a non-blocking socket.
  void MakeNonBlocking() { ASSERT_EQ(fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) | O_NONBLOCK), 0); }

  bool Wait(short events) {
    pollfd p{fd_, events, 0};
    return poll(&p, 1, 60000) == 1;
  }

  // The plug-in's close comes first because it is given the descriptor, which must still be open;
  // free comes last, and handle_ has to keep its value until then. Clearing both members at the
  // end makes a second call do nothing, as when TearDown follows a test's own Release.
  void Release() {
    if (live() != nullptr) plugin_.close(handle_, fd_);
    if (fd_ >= 0) {
      shutdown(fd_, SHUT_RDWR);
      ::close(fd_);
    }
    if (live() != nullptr) plugin_.free(handle_);
    fd_ = -1;
    handle_ = nullptr;
  }

  static FaultServerOptions ImplicitTls() {
    FaultServerOptions o;
    o.implicitTls = true;
    return o;
  }

  TlsPlugin plugin_;
  int fd_ = -1;
  void* handle_ = nullptr;
  std::string message_;
};

// kRejected stands for the DERUR_TLS_REJECTED marker, returned when the certificate does not pass
// the checks; kFailed stands for null, as when the CA file cannot be read.
enum class Outcome { kOk, kRejected, kFailed };

TEST_F(TlsPluginTest, HandshakeVerifiesChainAndHost) {
  struct Case {
    const char* name;
    InitArgs args;
    Outcome outcome;
    // Compared in full for kOk, but only searched for in the message for the other outcomes.
    std::string inMessage;
  };
  const auto& certs = TestCerts();
  const Case cases[] = {
      {"right CA and name", {}, Outcome::kOk, "ok"},
      {"right CA and address", {.host = "127.0.0.1"}, Outcome::kOk, "ok"},
      {"right CA, no host given", {.host = nullptr}, Outcome::kOk, "ok"},
      {"unrelated CA", {.caFile = certs.otherCaFile}, Outcome::kRejected, "certificate"},
      {"system store lacks the test CA", {.caFile = ""}, Outcome::kRejected, "certificate"},
      {"wrong name", {.host = "wrong.test"}, Outcome::kRejected, "wrong.test"},
      {"wrong address", {.host = "127.0.0.2"}, Outcome::kRejected, "127.0.0.2"},
      {"no verification", {.verify = 0, .caFile = certs.otherCaFile, .host = "wrong.test"}, Outcome::kOk,
       "not verified"},
      {"missing CA file", {.caFile = "/nonexistent/ca.pem"}, Outcome::kFailed, "/nonexistent/ca.pem"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every row gets a peer of its own, since the script serves one connection and then closes it.
    FaultServer server(FaultScript().send("+OK\r\n").close(), ImplicitTls());
    void* h = Handshake(server, c.args);
    switch (c.outcome) {
      case Outcome::kOk:
        EXPECT_NE(live(), nullptr);
        EXPECT_EQ(message_, c.inMessage);
        break;
      case Outcome::kRejected:
        EXPECT_EQ(h, DERUR_TLS_REJECTED);
        EXPECT_NE(message_.find(c.inMessage), std::string::npos) << message_;
        break;
      case Outcome::kFailed:
        EXPECT_EQ(h, nullptr);
        EXPECT_NE(message_.find(c.inMessage), std::string::npos) << message_;
        break;
    }
    EXPECT_TRUE(PrintableAscii(message_)) << message_;
    Release();
  }
}

// The same plug-in object does both handshakes. The second one sets no host, so it succeeds only
// if the first init dropped "wrong.test", even though that handshake was rejected.
TEST_F(TlsPluginTest, HostAppliesToTheNextHandshakeOnly) {
  {
    FaultServer server(FaultScript().close(), ImplicitTls());
    EXPECT_EQ(Handshake(server, {.host = "wrong.test"}), DERUR_TLS_REJECTED);
    Release();
  }
  FaultServer server(FaultScript().close(), ImplicitTls());
  EXPECT_NE(Handshake(server, {.host = nullptr}), nullptr);
  // The check above also passes for DERUR_TLS_REJECTED, which is not null; live() rules that out.
  EXPECT_NE(live(), nullptr) << message_;
}

// Types 2 and 3 are recognized and refused as unsupported, while 4 and -1 get a message about the
// type itself. All of them return null, not the rejected marker.
TEST_F(TlsPluginTest, OldAndUnknownTypesAreRefusedWithAText) {
  const struct {
    int type;
    const char* inMessage;
  } cases[] = {{2, "not supported"}, {3, "not supported"}, {4, "type"}, {-1, "type"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    FaultServer server(FaultScript().close(), ImplicitTls());
    EXPECT_EQ(Handshake(server, {.type = c.type}), nullptr);
    EXPECT_NE(message_.find(c.inMessage), std::string::npos) << message_;
    EXPECT_TRUE(PrintableAscii(message_)) << message_;
    Release();
  }
}

TEST_F(TlsPluginTest, MessageNeverOverflowsTheBuffer) {
  // A mismatch text that names a 250-byte host is longer than the buffer.
  std::string host;
  while (host.size() < 240) host += std::string(59, 'a') + ".";
  // Four rounds of 60 bytes give 240, and this makes 244. Labels of 59 bytes stay below the DNS
  // limit of 63.
  host += "test";
  FaultServer server(FaultScript().close(), ImplicitTls());
  Connect(server);
  plugin_.setHost(host.c_str());
  // The extra 32 bytes are a guard zone: they keep their Z only if the plug-in stops at
  // kTlsMessageSize. The fixture's Init has no such zone, so init is called directly here, and its
  // result goes to handle_ for Release.
  char buffer[kTlsMessageSize + 32];
  std::memset(buffer, 'Z', sizeof buffer);
  buffer[0] = '\0';
  handle_ = plugin_.init(fd_, 0, 1, -1, TestCerts().caFile.c_str(), nullptr, "", "", "", buffer);
  EXPECT_EQ(handle_, DERUR_TLS_REJECTED);
  // A result below the limit proves that a terminating null lies within the allowed size.
  EXPECT_LT(strnlen(buffer, kTlsMessageSize), static_cast<size_t>(kTlsMessageSize));
  EXPECT_GT(std::strlen(buffer), 0u);
  for (size_t i = kTlsMessageSize; i < sizeof buffer; ++i) {
    ASSERT_EQ(buffer[i], 'Z') << i;
  }
}

TEST_F(TlsPluginTest, ClientCertificateKeyNeedsItsPassPhrase) {
  const auto& certs = TestCerts();
  struct Case {
    const char* name;
    std::string keyFile, passPhrase;
    bool ok;
    std::string inMessage;
  };
  const Case cases[] = {
      {"right pass phrase", certs.clientKey, certs.clientKeyPass, true, "ok"},
      {"wrong pass phrase", certs.clientKey, "wrong pass", false, "pass phrase"},
      {"no pass phrase", certs.clientKey, "", false, "pass phrase"},
      {"key of another certificate", certs.serverKey, "", false, "does not match"},
      {"missing key file", "/nonexistent/key.pem", "", false, "private key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServerOptions options = ImplicitTls();
    // Gives the peer the CA against which it checks the client's certificate.
    options.clientCaFile = certs.caFile;
    FaultServer server(FaultScript().send("+OK\r\n").close(), options);
    Handshake(server, {.certFile = certs.clientCert, .keyFile = c.keyFile, .passPhrase = c.passPhrase});
    if (c.ok) {
      ASSERT_NE(live(), nullptr) << message_;
      // The server sees the certificate once the handshake's last flight is read.
      char buf[16];
      // The socket is still blocking here, so this waits for the greeting; "+OK\r\n" is 5 bytes.
      EXPECT_EQ(plugin_.recv(handle_, buf, sizeof buf), 5);
      EXPECT_TRUE(server.finish());
      EXPECT_NE(server.clientCertificateSubject(), "");
    } else {
      // A problem with the client's own key gives null, not the rejected marker, which concerns
      // the peer's certificate.
      EXPECT_EQ(handle_, nullptr);
      EXPECT_NE(message_.find(c.inMessage), std::string::npos) << message_;
    }
    EXPECT_EQ(message_.find("client pass"), std::string::npos);
    Release();
  }
}

// In TLS 1.3 the server judges the client's certificate after the client's
// handshake has ended: its refusal is an alert on the first read, and the
// plug-in says so instead of leaving a bare close.
TEST_F(TlsPluginTest, ARefusedClientCertificateIsNamedByTheAlert) {
  FaultServerOptions options = ImplicitTls();
  options.clientCaFile = TestCerts().caFile;
  FaultServer server(FaultScript().send("+OK\r\n").close(), options);
  ASSERT_NE(Handshake(server, {}), nullptr) << message_;
  ASSERT_NE(live(), nullptr) << message_;
  char buf[16];
  EXPECT_EQ(plugin_.recv(handle_, buf, sizeof buf), -1);
  ASSERT_NE(plugin_.error, nullptr);
  char reason[kTlsMessageSize];
  EXPECT_GT(plugin_.error(handle_, reason), 0);
  EXPECT_NE(std::string(reason).find("certificate required"), std::string::npos) << reason;
  EXPECT_TRUE(PrintableAscii(reason)) << reason;
  EXPECT_FALSE(server.finish()) << "the server refused the handshake";
}

TEST_F(TlsPluginTest, LongLineArrivesWholeThenTheCloseReadsAsZero) {
  std::string line(100 * 1024, 'x');
  // Changing letters at every 97th byte make lost, repeated or swapped blocks show up, which a run
  // of one letter would hide if the length still matched.
  for (size_t i = 0; i < line.size(); i += 97) line[i] = static_cast<char>('a' + i % 26);
  line += "\r\n";
  FaultServer server(FaultScript().send(line).close(), ImplicitTls());
  ASSERT_NE(Handshake(server, {}), nullptr);
  ASSERT_NE(live(), nullptr) << message_;
  MakeNonBlocking();

  std::string got;
  int last = kTlsWouldBlock;
  for (int rounds = 0; rounds < 10000 && last != 0 && last != -1; ++rounds) {
    // Bytes already decrypted inside the TLS layer no longer show on the socket, so polling while
    // some are pending could wait for data that has already arrived. The initial would-block value
    // sends the first round through this check as well.
    if (last == kTlsWouldBlock && plugin_.pending(handle_) == 0) {
      ASSERT_TRUE(Wait(POLLIN)) << got.size();
    }
    char buf[4096];
    last = plugin_.recv(handle_, buf, sizeof buf);
    if (last > 0) got.append(buf, last);
  }
  EXPECT_EQ(last, 0);
  EXPECT_EQ(got.size(), line.size());
  EXPECT_TRUE(got == line);
  EXPECT_TRUE(server.finish());
}

TEST_F(TlsPluginTest, PeerResetReadsAsErrorAndTheHandleStillClosesCleanly) {
  FaultServer server(FaultScript().reset(), ImplicitTls());
  ASSERT_NE(Handshake(server, {}), nullptr);
  ASSERT_NE(live(), nullptr) << message_;
  MakeNonBlocking();
  int last = kTlsWouldBlock;
  for (int rounds = 0; rounds < 100 && last == kTlsWouldBlock; ++rounds) {
    ASSERT_TRUE(Wait(POLLIN));
    char buf[256];
    last = plugin_.recv(handle_, buf, sizeof buf);
  }
  EXPECT_EQ(last, -1);
  char reason[kTlsMessageSize];
  EXPECT_GT(plugin_.error(handle_, reason), 0);
  EXPECT_NE(std::string(reason).find("reset"), std::string::npos) << reason;
  char byte = 'x';
  EXPECT_EQ(plugin_.send(handle_, &byte, 1), -1);
}

TEST_F(TlsPluginTest, LargeSendOnANonBlockingSocketGoesThroughWhole) {
  std::string line(64 * 1024 - 2, 'y');
  for (size_t i = 0; i < line.size(); i += 89) line[i] = static_cast<char>('A' + i % 26);
  FaultServerOptions options = ImplicitTls();
  options.receiveBuffer = 4096;  // so that the writes back up
  // The server reads nothing until a write would have blocked.
  FaultGate full;
  FaultServer server(FaultScript().waitFor(full).expect(line).send("+OK\r\n").close(), options);
  ASSERT_NE(Handshake(server, {}), nullptr);
  ASSERT_NE(live(), nullptr) << message_;
  int small = 4096;
  setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  MakeNonBlocking();

  const std::string data = line + "\r\n";
  size_t sent = 0;
  int blocked = 0;
  for (int rounds = 0; rounds < 100000 && sent < data.size(); ++rounds) {
    // The caller repeats with the same bytes, possibly from another buffer.
    std::string chunk = data.substr(sent, 4096);
    int n = plugin_.send(handle_, chunk.data(), static_cast<int>(chunk.size()));
    ASSERT_NE(n, -1);
    if (n == kTlsWouldBlock) {
      ++blocked;
      full.open();
      ASSERT_TRUE(Wait(POLLOUT));
      continue;
    }
    ASSERT_GT(n, 0);
    sent += n;
  }
  full.open();
  EXPECT_EQ(sent, data.size());
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_GT(blocked, 0);  // the would-block path was taken
}

TEST_F(TlsPluginTest, SilentPeerEndsTheHandshakeAtTheSocketTimeOut) {
  // The peer stays silent for longer than the client's 300 ms, so the socket time-out ends the
  // handshake and not the peer's close.
  FaultServer server(FaultScript().pause(3000).close());
  Connect(server, 300);
  EXPECT_EQ(Init({}), nullptr);
  EXPECT_NE(message_, "");
  EXPECT_TRUE(PrintableAscii(message_)) << message_;
}

// Default options make the peer speak plain text, so the greeting arrives where a TLS record
// should be. No certificate was seen, hence null and not the rejected marker.
TEST_F(TlsPluginTest, PeerThatIsNoTlsServerFails) {
  FaultServer server(FaultScript().send("+OK plain text greeting\r\n").close());
  Connect(server);
  EXPECT_EQ(Init({}), nullptr);
  EXPECT_NE(message_, "");
  EXPECT_TRUE(PrintableAscii(message_)) << message_;
}

TEST_F(TlsPluginTest, NoHandleIsSafe) {
  for (void* h : {static_cast<void*>(nullptr), DERUR_TLS_REJECTED}) {
    char buf[8] = "abc";
    EXPECT_EQ(plugin_.send(h, buf, 3), -1);
    EXPECT_EQ(plugin_.recv(h, buf, sizeof buf), -1);
    EXPECT_EQ(plugin_.pending(h), -1);
    char reason[kTlsMessageSize] = "stale";
    EXPECT_EQ(plugin_.error(h, reason), 0);
    EXPECT_STREQ(reason, "");
    plugin_.close(h, -1);
    plugin_.free(h);
  }
}

}  // namespace
}  // namespace derur

// The fault server against a plain POSIX client and an OpenSSL client.
#include <tests/support/fault_server.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

namespace derur::test {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A blocking client whose every read and write gives up after a minute.
class Client {
 public:
  explicit Client(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    timeval bound{60, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() {
    SSL_free(ssl_);
    SSL_CTX_free(ctx_);
    if (fd_ >= 0) ::close(fd_);
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // Loops because one call may take only part of the bytes. A failed ASSERT leaves only this
  // function, so the calling test runs on.
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      long n = ssl_ ? SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size()))
                    : ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      ASSERT_GT(n, 0) << "send failed";
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // One byte at a time, so nothing past the line is taken from the socket.
  std::string readLine() {
    // The result includes the CR LF. If the stream ends or a read times out first, the partial
    // line is returned, so a comparison with the full line fails.
    std::string line;
    char c;
    while (!line.ends_with("\r\n") && read(&c, 1) == 1) line += c;
    return line;
  }

  // Everything up to the end of the stream; lastError() tells how it ended.
  std::string readAll() {
    std::string all;
    char buffer[65536];
    // Zero and negative results both end the loop, and bytes read before an error are still
    // returned. A caller that cares how the stream ended has to check lastError() too.
    long n;
    while ((n = read(buffer, sizeof buffer)) > 0) all.append(buffer, static_cast<std::size_t>(n));
    return all;
  }
  // 0 after an orderly end, else the errno of the failed read.
  int lastError() const { return lastError_; }

  // Server-verified TLS on the connection; the client certificate when given.
  bool startTls(const std::string& caFile, const std::string& certFile = {}, const std::string& keyFile = {},
                const std::string& pass = {}) {
    // Stored in the member at once, so the destructor frees it on each early return below. Call
    // this once per client, since a second call would overwrite both pointers.
    ctx_ = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // On the client side this makes the handshake fail when the server's chain does not verify
    // against caFile.
    SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr) != 1) return false;
    if (!certFile.empty()) {
      // The context keeps only a pointer to the phrase, so it points at a member that lives as
      // long as the context. The callback must be installed before the key is loaded, because
      // loading the encrypted key calls it.
      pass_ = pass;
      SSL_CTX_set_default_passwd_cb_userdata(ctx_, &pass_);
      SSL_CTX_set_default_passwd_cb(ctx_, [](char* buffer, int size, int, void* data) {
        const auto& phrase = *static_cast<std::string*>(data);
        // OpenSSL takes the returned count as the length and needs no terminator: "client pass"
        // copies 11 characters and returns 11.
        int n = std::min(size, static_cast<int>(phrase.size()));
        phrase.copy(buffer, static_cast<std::size_t>(n));
        return n;
      });
      if (SSL_CTX_use_certificate_file(ctx_, certFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
          SSL_CTX_use_PrivateKey_file(ctx_, keyFile.c_str(), SSL_FILETYPE_PEM) != 1) {
        return false;
      }
    }
    ssl_ = SSL_new(ctx_);
    // This only names the host in the ClientHello. The next call is what makes verification
    // require "localhost" in the certificate; without it any certificate from the CA would pass.
    SSL_set_tlsext_host_name(ssl_, "localhost");
    SSL_set1_host(ssl_, "localhost");
    SSL_set_fd(ssl_, fd_);
    // With TLS 1.3 this can return 1 before the server has judged the client's certificate, so a
    // refusal may show up only in a later read.
    return SSL_connect(ssl_) == 1;
  }

  // Abortive close, so a peer that stopped reading still learns of it.
  void resetClose() {
    // Linger on with a time of 0 makes close drop unsent data and send RST. An ordinary close
    // would queue its FIN behind data that a full receive window holds back.
    linger abort = {1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    ::close(fd_);
    // Keeps the destructor from closing the number again, which by then may belong to another
    // descriptor in this process.
    fd_ = -1;
  }
  void close() {
    ::close(fd_);
    fd_ = -1;
  }

 private:
  long read(char* buffer, std::size_t size) {
    long n = ssl_ ? SSL_read(ssl_, buffer, static_cast<int>(size)) : ::recv(fd_, buffer, size, 0);
    // errno means something only after a failed call and is copied before another call can change
    // it. A successful read sets the value back to 0.
    lastError_ = n < 0 ? errno : 0;
    return n;
  }

  int fd_ = -1;
  bool connected_ = false;
  int lastError_ = 0;
  SSL_CTX* ctx_ = nullptr;
  // Null means plaintext; once set, send() and read() go through TLS, even if the handshake
  // failed.
  SSL* ssl_ = nullptr;
  std::string pass_;
};

TEST(FaultServerTest, WritesArriveInOrderAndWhole) {
  // 4 + 3,145,728 + 2 bytes, so readAll needs at least 49 rounds of its 65,536-byte buffer.
  const std::string big = "+OK " + std::string(3 << 20, 'x') + "\r\n";
  struct Case {
    const char* name;
    FaultScript script;
    std::string expected;
  };
  // The sendSplit text is 18 bytes long with CR at offset 13 and LF at 14, so cut 14 separates
  // them, while 99 lies past the end.
  const Case cases[] = {
      {"send", FaultScript().send("+OK ready\r\n").send("+OK again\r\n"), "+OK ready\r\n+OK again\r\n"},
      // Unordered and out-of-range cuts, and one in the middle of CR LF.
      {"sendSplit", FaultScript().sendSplit("+OK 123456789\r\n.\r\n", {14, 2, 0, 7, 99}, 5),
       "+OK 123456789\r\n.\r\n"},
      {"drip", FaultScript().drip("+OK\r\n", 5), "+OK\r\n"},
      {"huge line", FaultScript().send(big), big},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The server comes first because the client needs its port. Destruction runs the other way, so
    // the client's end closes before the server is torn down.
    FaultServer server(c.script);
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.readAll(), c.expected);
    // These scripts name no ending, so the server must close as close() does; a reset would leave
    // ECONNRESET here.
    EXPECT_EQ(client.lastError(), 0);
    EXPECT_TRUE(server.finish()) << server.failure();
  }
}

TEST(FaultServerTest, LinesAreAssembledFromAnyChunks) {
  const std::string longLine(5 << 20, 'a');
  FaultServer server(FaultScript()
                         .send("+OK\r\n")
                         .expect("USER a")
                         .expectPrefix("PASS ")
                         .readLine()
                         .expect("")
                         .expect(longLine)
                         .send("+OK bye\r\n"));
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.readLine(), "+OK\r\n");
  // A lone CR and a lone LF stay inside the line.
  for (std::string_view piece : {"US", "ER a\r", "\nPASS b\r\nx\ry\nz\r", "\n\r\n"}) client.send(piece);
  client.send(longLine + "\r\n");
  EXPECT_EQ(client.readAll(), "+OK bye\r\n");
  EXPECT_TRUE(server.finish()) << server.failure();
  // The four pieces join to "USER a", "PASS b", "x\ry\nz" and an empty line. Two of the CR LF
  // pairs are cut between sends and still end their lines.
  EXPECT_THAT(server.received(), ElementsAre("USER a", "PASS b", "x\ry\nz", "", longLine));
}

TEST(FaultServerTest, FailuresNameTheStepAndCloseTheConnection) {
  struct Case {
    const char* name;
    FaultScript script;
    int timeoutMs;
    std::function<void(Client&)> act;
    std::vector<std::string> failureHas;
  };
  const Case cases[] = {
      {"expect mismatch", FaultScript().expect("USER a").send("+OK\r\n"), 10000,
       [](Client& c) { c.send("USER b\r\n"); }, {"expect \"USER a\"", "got \"USER b\""}},
      {"prefix mismatch", FaultScript().expectPrefix("PASS ").send("+OK\r\n"), 10000,
       [](Client& c) { c.send("QUIT\r\n"); }, {"expectPrefix \"PASS \"", "got \"QUIT\""}},
      {"close inside a line", FaultScript().readLine(), 10000,
       [](Client& c) {
         c.send("NOO");
         ::shutdown(c.fd(), SHUT_WR);
       },
       {"readLine", "the client closed after \"NOO\""}},
      {"silent client", FaultScript().expect("USER a"), 100, [](Client&) {},
       {"expect \"USER a\"", "within 100 ms"}},
      {"gate never opened", FaultScript().waitFor(FaultGate()).send("+OK\r\n"), 100, [](Client&) {},
       {"waitFor gate", "not opened within 100 ms"}},
      {"fewer bytes than awaited", FaultScript().awaitBytes(10).send("+OK\r\n"), 10000,
       [](Client& c) {
         c.send("12345");
         ::shutdown(c.fd(), SHUT_WR);
       },
       {"awaitBytes 10", "the client closed after 5 of 10 bytes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServerOptions options;
    options.timeoutMs = c.timeoutMs;
    FaultServer server(c.script, options);
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    c.act(client);
    // The script stopped at the failure: nothing more is sent, the stream ends.
    EXPECT_EQ(client.readAll(), "");
    EXPECT_EQ(client.lastError(), 0);
    EXPECT_FALSE(server.finish());
    for (const std::string& part : c.failureHas) EXPECT_THAT(server.failure(), HasSubstr(part));
  }
}

TEST(FaultServerTest, NoClientWithinTheBoundFailsTheScript) {
  FaultServerOptions options;
  options.acceptTimeoutMs = 50;
  FaultServer server(FaultScript().send("+OK\r\n"), options);
  EXPECT_FALSE(server.finish());
  EXPECT_THAT(server.failure(), HasSubstr("no client within 50 ms"));
}

TEST(FaultServerTest, FinishGivesUpOnAScriptStillRunning) {
  FaultServer server(FaultScript().expect("NEVER"));
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  // Limits only this wait. The script's own read bound is still 10 s, so after 50 ms it is in the
  // middle of expect, and the failure text has to name that step. The client must stay open, or
  // the step would end by itself.
  EXPECT_FALSE(server.finish(50));
  EXPECT_THAT(server.failure(), HasSubstr("had not ended"));
  EXPECT_THAT(server.failure(), HasSubstr("expect \"NEVER\""));
}

// What follows the gate waits for it; the client's line was read before.
TEST(FaultServerTest, AGateHoldsBackTheRestUntilOpened) {
  FaultGate gate;
  FaultServer server(FaultScript().expect("GO").waitFor(gate).send("+OK after\r\n"));
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  client.send("GO\r\n");
  gate.open();
  gate.open();
  EXPECT_EQ(client.readAll(), "+OK after\r\n");
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_THAT(server.received(), ElementsAre("GO"));
}

TEST(FaultServerTest, SilenceThenOrderlyClose) {
  FaultServer server(FaultScript().pause(100).close());
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  // Blocks through the 100 ms of silence, well inside the client's 10 s limit, and returns at the
  // close.
  EXPECT_EQ(client.readAll(), "");
  EXPECT_EQ(client.lastError(), 0);
  EXPECT_TRUE(server.finish()) << server.failure();
}

TEST(FaultServerTest, ResetGivesConnectionResetToTheClient) {
  // Waiting for a line first keeps the reset from arriving before the client has sent anything.
  FaultServer server(FaultScript().expect("HELLO").reset());
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  client.send("HELLO\r\n");
  EXPECT_EQ(client.readAll(), "");
  // The first read already fails, which is why readAll is empty; the error is what tells a reset
  // from an orderly close.
  EXPECT_EQ(client.lastError(), ECONNRESET);
  EXPECT_TRUE(server.finish()) << server.failure();
}

TEST(FaultServerTest, StopReadingFillsTheClientsWindowUntilItCloses) {
  FaultServerOptions options;
  // A small receive buffer fills quickly, so the client's sends stall after less data.
  options.receiveBuffer = 4096;
  // Far longer than the test waits: the script must end by the client's close.
  FaultServer server(FaultScript().send("+OK\r\n").stopReading(600000), options);
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.readLine(), "+OK\r\n");
  // Replaces the 10 s limit from the constructor with 200 ms, so a stalled send is noticed soon.
  timeval quick{0, 200000};
  ::setsockopt(client.fd(), SOL_SOCKET, SO_SNDTIMEO, &quick, sizeof quick);
  const std::string chunk(65536, 'z');
  std::size_t sent = 0;
  bool blocked = false;
  // The 256 MiB cap, 4096 full chunks, ends the loop if the server keeps reading after all.
  while (!blocked && sent < (256u << 20)) {
    long n = ::send(client.fd(), chunk.data(), chunk.size(), MSG_NOSIGNAL);
    if (n > 0) sent += static_cast<std::size_t>(n);
    // A send that times out with nothing written returns -1 with one of these codes. One that
    // wrote part of the chunk returns a count, and the next call stalls.
    blocked = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
  }
  EXPECT_TRUE(blocked) << sent << " bytes went out without the server reading";
  client.resetClose();
  // 30 s is far below the step's 600 s, so success means the client's close ended it, not the
  // step's own time limit.
  EXPECT_TRUE(server.finish(30000)) << server.failure();
  EXPECT_THAT(server.received(), ElementsAre());
}

TEST(FaultServerTest, AFloodEndsAtItsCountOrWhenTheClientGoes) {
  {
    FaultServer server(FaultScript().flood("ab\r\n", 3).send("end\r\n").close());
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.readAll(), "ab\r\nab\r\nab\r\nend\r\n");
    EXPECT_TRUE(server.finish()) << server.failure();
  }
  {
    // Far more than the client reads: its close ends the script as passed.
    FaultServer server(FaultScript().flood(std::string(65536, 'f') + "\r\n", 100000).send("never\r\n"));
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.readLine().substr(0, 4), "ffff");
    client.close();
    EXPECT_TRUE(server.finish(30000)) << server.failure();
  }
}

TEST(FaultServerTest, WaitForCloseFailsOnAnythingButTheClose) {
  {
    FaultServer server(FaultScript().send("+OK bye\r\n").waitForClose());
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.readLine(), "+OK bye\r\n");
    // The reply has been read in full. On Linux, closing with unread data would send a reset
    // instead of a FIN.
    client.close();
    EXPECT_TRUE(server.finish()) << server.failure();
  }
  {
    FaultServer server(FaultScript().send("+OK bye\r\n").waitForClose());
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.readLine(), "+OK bye\r\n");
    client.send("QUIT\r\n");
    EXPECT_FALSE(server.finish());
    EXPECT_THAT(server.failure(), HasSubstr("the client sent \"QUIT\" instead of closing"));
    // The offending line makes the step fail but is still recorded.
    EXPECT_THAT(server.received(), ElementsAre("QUIT"));
  }
  {
    // The client stays open and silent here, so the step's own 100 ms limit decides.
    FaultServer server(FaultScript().waitForClose(100));
    Client client(server.port());
    ASSERT_TRUE(client.connected());
    EXPECT_FALSE(server.finish());
    EXPECT_THAT(server.failure(), HasSubstr("did not close within 100 ms"));
  }
}

TEST(FaultServerTest, UpgradedSessionIsVerifiedAndEncrypted) {
  FaultServer server(FaultScript()
                         .send("+OK ready\r\n")
                         .expect("STLS")
                         .send("+OK go ahead\r\n")
                         .startTls()
                         .expect("USER a")
                         .sendSplit("+OK user\r\n", {3})
                         .close());
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.readLine(), "+OK ready\r\n");
  client.send("STLS\r\n");
  // The reply must be consumed to its last byte before the handshake, or SSL_connect would read
  // the rest of it as TLS.
  EXPECT_EQ(client.readLine(), "+OK go ahead\r\n");
  ASSERT_TRUE(client.startTls(TestCerts().caFile));
  client.send("USER a\r\n");
  EXPECT_EQ(client.readAll(), "+OK user\r\n");
  EXPECT_EQ(client.lastError(), 0);
  EXPECT_TRUE(server.finish()) << server.failure();
  // Lines from before and after the upgrade end up in one list.
  EXPECT_THAT(server.received(), ElementsAre("STLS", "USER a"));
  EXPECT_EQ(server.clientCertificateSubject(), "");
}

// The command and the first record header of the client's handshake are
// read in one piece; the bytes behind the line must reach the handshake.
TEST(FaultServerTest, BytesBehindTheLastLineFeedTheHandshake) {
  FaultServer server(FaultScript().awaitBytes(6 + 5).expect("STLS").startTls().send("+OK tls\r\n"));
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  client.send("STLS\r\n");
  ASSERT_TRUE(client.startTls(TestCerts().caFile));
  EXPECT_EQ(client.readAll(), "+OK tls\r\n");
  EXPECT_TRUE(server.finish()) << server.failure();
}

TEST(FaultServerTest, ImplicitTlsWithAClientCertificate) {
  const auto& certs = TestCerts();
  FaultServerOptions options;
  options.implicitTls = true;
  options.clientCaFile = certs.caFile;
  // The first step already runs encrypted: with implicitTls the handshake comes right after
  // accept, before the script.
  FaultServer server(FaultScript().send("+OK secure\r\n").expect("QUIT").send("+OK bye\r\n"), options);
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(client.startTls(certs.caFile, certs.clientCert, certs.clientKey, certs.clientKeyPass));
  EXPECT_EQ(client.readLine(), "+OK secure\r\n");
  client.send("QUIT\r\n");
  EXPECT_EQ(client.readAll(), "+OK bye\r\n");
  EXPECT_TRUE(server.finish()) << server.failure();
  EXPECT_THAT(server.clientCertificateSubject(), HasSubstr("CN=Derur Test Client"));
}

// The handshake fails on the server in each case; the script just reports it.
TEST(FaultServerTest, FailedHandshakesEndQuietly) {
  const auto& certs = TestCerts();
  struct Case {
    const char* name;
    FaultScript script;
    FaultServerOptions options;
    std::function<void(Client&)> act;
    const char* failureHas;
  };
  FaultServerOptions implicit;
  implicit.implicitTls = true;
  // Copied after implicitTls is set, so this variant has it too and adds only the demand for a
  // client certificate.
  FaultServerOptions needsClientCert = implicit;
  needsClientCert.clientCaFile = certs.caFile;
  const Case cases[] = {
      {"client trusts another CA", FaultScript().send("hello"), implicit,
       [&](Client& c) { EXPECT_FALSE(c.startTls(certs.otherCaFile)); }, "TLS handshake failed"},
      {"client speaks plaintext", FaultScript().send("hello"), implicit,
       [](Client& c) { c.send("USER a\r\n"); }, "TLS handshake failed"},
      // Plaintext after the upgrade reply: a careful client hangs up.
      {"injected plaintext, client leaves", FaultScript().send("+OK\r\n+OK injected\r\n").startTls(), {},
       [](Client& c) {
         // Takes only the first line; "+OK injected" stays unread in the socket.
         EXPECT_EQ(c.readLine(), "+OK\r\n");
         c.close();
       },
       "startTls: "},
      {"injected plaintext, client goes on", FaultScript().send("+OK\r\n+OK injected\r\n").startTls(), {},
       [&](Client& c) {
         EXPECT_EQ(c.readLine(), "+OK\r\n");
         // SSL_connect finds the injected text where the server's handshake record should be and
         // fails.
         EXPECT_FALSE(c.startTls(certs.caFile));
         c.close();
       },
       "startTls"},
      {"no client certificate", FaultScript().send("+OK\r\n").expect("QUIT"), needsClientCert,
       [&](Client& c) {
         // In TLS 1.3 the client learns of the refusal only at its next read.
         if (c.startTls(certs.caFile)) {
           // Reached when the handshake looked complete to the client. The script never starts, so
           // not even its "+OK" may arrive; when startTls fails instead, that is accepted as well.
           EXPECT_EQ(c.readAll(), "");
         }
       },
       "TLS handshake failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FaultServer server(c.script, c.options);
    {
      // The inner scope closes the client before finish(), so a server still waiting for handshake
      // bytes sees the stream end rather than sitting out its 10 s bound.
      Client client(server.port());
      ASSERT_TRUE(client.connected());
      c.act(client);
    }
    EXPECT_FALSE(server.finish());
    EXPECT_THAT(server.failure(), HasSubstr(c.failureHas));
  }
}

// A broken destructor hangs here until ctest's own limit.
TEST(FaultServerTest, DestructorStopsAnyWaitAtOnce) {
  FaultServerOptions patient;
  patient.acceptTimeoutMs = 3600 * 1000;
  patient.timeoutMs = 3600 * 1000;
  { FaultServer nobodyComes(FaultScript().send("+OK\r\n"), patient); }
  {
    FaultServer pausing(FaultScript().pause(3600 * 1000), patient);
    Client client(pausing.port());
    ASSERT_TRUE(client.connected());
  }
  {
    FaultServer reading(FaultScript().expect("X"), patient);
    Client client(reading.port());
    ASSERT_TRUE(client.connected());
  }
  {
    FaultServer gated(FaultScript().waitFor(FaultGate()), patient);
    Client client(gated.port());
    ASSERT_TRUE(client.connected());
  }
}

TEST(FaultServerTest, OnlyOneClientIsServed) {
  FaultServer server(FaultScript().send("+OK\r\n"));
  Client first(server.port());
  ASSERT_TRUE(first.connected());
  EXPECT_EQ(first.readAll(), "+OK\r\n");
  // Has to come before the second client: only once the script has ended is the refusal below
  // certain to be tested against a server that is done.
  ASSERT_TRUE(server.finish()) << server.failure();
  Client second(server.port());
  EXPECT_FALSE(second.connected());
}

}  // namespace
}  // namespace derur::test

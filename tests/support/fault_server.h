// A scripted peer on 127.0.0.1 for what real servers do not do on demand:
// closes and resets at chosen points, silence, replies split at chosen bytes
// or dripped slowly, a peer that stops reading, plaintext after an upgrade
// reply, huge lines. It accepts one connection on its own thread and runs
// the script against it; every wait is bounded.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace derur::test {

// Opened by the test; a script step waits on it, so the server holds back
// what follows until the test says so. Copies share one gate.
class FaultGate {
 public:
  FaultGate();
  // Lets every step that waits on the gate go on; opening twice is harmless.
  void open();
  // Readable once the gate is open.
  int fd() const;

 private:
  struct Pipe;
  std::shared_ptr<Pipe> pipe_;
};

class FaultScript {
 public:
  // Writes the bytes at once.
  FaultScript& send(std::string bytes);
  // Writes the bytes in pieces cut at the given offsets, pausing between pieces.
  FaultScript& sendSplit(std::string bytes, std::vector<std::size_t> cuts, int pauseMs = 30);
  // Writes the bytes one at a time, pausing between them.
  FaultScript& drip(std::string bytes, int pauseMs);
  // Reads one line ended by CR LF; it must equal line (without CR LF),
  // otherwise the script fails there.
  FaultScript& expect(std::string line);
  // Reads one line that must start with prefix.
  FaultScript& expectPrefix(std::string prefix);
  // Reads one line, whatever it is.
  FaultScript& readLine();
  // Writes the bytes again and again, at most times times. When the client
  // closes meanwhile, the script ends there and passes: the client was
  // meant to cut the stream short.
  FaultScript& flood(std::string bytes, std::size_t times);
  // Does nothing for ms (reads nothing).
  FaultScript& pause(int ms);
  // Does nothing until the test opens the gate (reads nothing).
  FaultScript& waitFor(FaultGate gate);
  // Reads nothing until at least n bytes from the client wait on the plain
  // socket, so the next read takes them in one piece.
  FaultScript& awaitBytes(std::size_t n);
  // Runs the TLS handshake as the server; the rest of the script is encrypted.
  FaultScript& startTls();
  // Orderly close (FIN); the script ends.
  FaultScript& close();
  // Abortive close (RST); the script ends.
  FaultScript& reset();
  // Stops reading until the client closes or ms pass; the script ends.
  FaultScript& stopReading(int ms);
  // Waits until the client closes (or ms pass); fails when the client sends
  // anything else first. The script ends.
  FaultScript& waitForClose(int ms = 30000);
  // When the steps run out without one of the four endings above, the
  // server closes as close() does.

  struct Step;
  std::vector<Step>& steps();

  FaultScript();
  ~FaultScript();
  FaultScript(const FaultScript&);
  FaultScript& operator=(const FaultScript&);
  FaultScript(FaultScript&&) noexcept;
  FaultScript& operator=(FaultScript&&) noexcept;

 private:
  std::vector<Step> steps_;
};

struct FaultServerOptions {
  bool implicitTls = false;     // handshake right after accept
  std::string certFile;         // PEM chain for TLS; default: the test server certificate
  std::string keyFile;          // default: the test server's key, or certFile when that is set
  int receiveBuffer = 0;        // SO_RCVBUF of the accepted socket when > 0
  // The bounds only stop a peer that hangs; a loaded machine never meets them.
  int acceptTimeoutMs = 30000;  // bound of the wait for the client
  int timeoutMs = 30000;        // bound of every single wait after it: read, write, handshake, gate
  // When set, the handshake asks for a client certificate and requires one
  // that verifies against this CA file.
  std::string clientCaFile;
};

class FaultServer {
 public:
  explicit FaultServer(FaultScript script, FaultServerOptions options = {});
  ~FaultServer();  // closes and joins, bounded
  FaultServer(const FaultServer&) = delete;
  FaultServer& operator=(const FaultServer&) = delete;

  int port() const;
  // Waits at most timeoutMs for the script to end; true when every step passed.
  bool finish(int timeoutMs = 60000);
  // What went wrong, empty when nothing did.
  std::string failure() const;
  // Every line the client sent, without CR LF, in order.
  std::vector<std::string> received() const;
  // The subject of the certificate the client presented in the handshake,
  // one line in RFC 2253 order ("CN=...,O=..."); empty when it presented none.
  std::string clientCertificateSubject() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// A loopback port that is bound but never listens: a connect to it is
// refused, and nothing else can take the port while this lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// Test certificates, made once per process in a private temporary folder
// that is removed at exit: a CA, a server certificate for
// "localhost" and 127.0.0.1 signed by it, a second unrelated CA, and a client
// certificate with its key encrypted under the pass phrase "client pass".
struct TestCertificates {
  std::string caFile, serverCert, serverKey, otherCaFile, clientCert, clientKey;
  std::string clientKeyPass = "client pass";
};
const TestCertificates& TestCerts();

}  // namespace derur::test

// The connection runs on non-blocking sockets and every wait is a poll that
// also watches a wake-up pipe, so the destructor can stop the thread at any
// point. TLS runs over memory BIOs: the server moves the bytes itself, which
// keeps the same bounded waits and lets bytes already read in plaintext feed
// the handshake.
#include <tests/support/fault_server.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace derur::test {

namespace {

enum class Kind {
  Send,
  SendSplit,
  Drip,
  Flood,
  Expect,
  ExpectPrefix,
  ReadLine,
  Pause,
  WaitForGate,
  AwaitBytes,
  StartTls,
  Close,
  Reset,
  StopReading,
  WaitForClose
};

using Clock = std::chrono::steady_clock;

// Printable form of bytes for failure texts; long runs are cut.
std::string Quote(std::string_view bytes) {
  // Counts input bytes, not the longer escaped form: of 200 bytes the first 160 are shown,
  // followed by "... (200 bytes)".
  constexpr std::size_t kShown = 160;
  std::string out = "\"";
  for (std::size_t i = 0; i < bytes.size() && i < kShown; ++i) {
    // Unsigned, so bytes from 0x80 up stay positive and give valid indexes into kHex below.
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      static const char kHex[] = "0123456789ABCDEF";
      out += "\\x";
      // High digit first: 0x1B gives 1 and 11, written as \x1B.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  if (bytes.size() > kShown) out += "... (" + std::to_string(bytes.size()) + " bytes)";
  return out;
}

// Empties OpenSSL's error queue for this thread, so a second call for the same error finds
// nothing. Callers that do more OpenSSL work first have to fetch the text early.
std::string TlsErrors() {
  std::string text;
  while (unsigned long code = ERR_get_error()) {
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    if (!text.empty()) text += "; ";
    text += buffer;
  }
  return text.empty() ? "no detail" : text;
}

// Setting the descriptor to -1 makes a second call harmless, which matters because several paths
// close the same one.
void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct FaultGate::Pipe {
  int readFd = -1;
  int writeFd = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("fault gate: pipe failed");
    readFd = fds[0];
    writeFd = fds[1];
  }
  ~Pipe() {
    CloseFd(readFd);
    CloseFd(writeFd);
  }
};

FaultGate::FaultGate() : pipe_(std::make_shared<Pipe>()) {}

void FaultGate::open() {
  // The byte is never read, so the gate stays readable; a full pipe is open already.
  char byte = 1;
  while (::write(pipe_->writeFd, &byte, 1) < 0 && errno == EINTR) {
  }
}

int FaultGate::fd() const { return pipe_->readFd; }

struct FaultScript::Step {
  Kind kind;
  std::string bytes;
  std::vector<std::size_t> cuts;
  int ms = 0;
  std::size_t times = 0;
  std::optional<FaultGate> gate{};
  std::size_t count = 0;
};

// The special members are defined here because copying or destroying the steps needs the complete
// Step type.
FaultScript::FaultScript() = default;
FaultScript::~FaultScript() = default;
FaultScript::FaultScript(const FaultScript&) = default;
FaultScript& FaultScript::operator=(const FaultScript&) = default;
FaultScript::FaultScript(FaultScript&&) noexcept = default;
FaultScript& FaultScript::operator=(FaultScript&&) noexcept = default;

std::vector<FaultScript::Step>& FaultScript::steps() { return steps_; }

FaultScript& FaultScript::send(std::string bytes) {
  steps_.push_back({Kind::Send, std::move(bytes), {}, 0});
  return *this;
}
FaultScript& FaultScript::sendSplit(std::string bytes, std::vector<std::size_t> cuts, int pauseMs) {
  steps_.push_back({Kind::SendSplit, std::move(bytes), std::move(cuts), pauseMs});
  return *this;
}
FaultScript& FaultScript::drip(std::string bytes, int pauseMs) {
  steps_.push_back({Kind::Drip, std::move(bytes), {}, pauseMs});
  return *this;
}
FaultScript& FaultScript::flood(std::string bytes, std::size_t times) {
  steps_.push_back({Kind::Flood, std::move(bytes), {}, 0, times});
  return *this;
}
FaultScript& FaultScript::expect(std::string line) {
  steps_.push_back({Kind::Expect, std::move(line), {}, 0});
  return *this;
}
FaultScript& FaultScript::expectPrefix(std::string prefix) {
  steps_.push_back({Kind::ExpectPrefix, std::move(prefix), {}, 0});
  return *this;
}
FaultScript& FaultScript::readLine() {
  steps_.push_back({Kind::ReadLine, {}, {}, 0});
  return *this;
}
FaultScript& FaultScript::pause(int ms) {
  steps_.push_back({Kind::Pause, {}, {}, ms});
  return *this;
}
FaultScript& FaultScript::waitFor(FaultGate gate) {
  steps_.push_back({Kind::WaitForGate, {}, {}, 0, 0, std::move(gate)});
  return *this;
}
FaultScript& FaultScript::awaitBytes(std::size_t n) {
  steps_.push_back({Kind::AwaitBytes, {}, {}, 0, 0, std::nullopt, n});
  return *this;
}
FaultScript& FaultScript::startTls() {
  steps_.push_back({Kind::StartTls, {}, {}, 0});
  return *this;
}
FaultScript& FaultScript::close() {
  steps_.push_back({Kind::Close, {}, {}, 0});
  return *this;
}
FaultScript& FaultScript::reset() {
  steps_.push_back({Kind::Reset, {}, {}, 0});
  return *this;
}
FaultScript& FaultScript::stopReading(int ms) {
  steps_.push_back({Kind::StopReading, {}, {}, ms});
  return *this;
}
FaultScript& FaultScript::waitForClose(int ms) {
  steps_.push_back({Kind::WaitForClose, {}, {}, ms});
  return *this;
}

namespace {

std::string Describe(const FaultScript::Step& step) {
  switch (step.kind) {
    case Kind::Send: return "send " + Quote(step.bytes);
    case Kind::SendSplit: return "sendSplit " + Quote(step.bytes);
    case Kind::Drip: return "drip " + Quote(step.bytes);
    case Kind::Flood: return "flood " + Quote(step.bytes) + " x " + std::to_string(step.times);
    case Kind::Expect: return "expect " + Quote(step.bytes);
    case Kind::ExpectPrefix: return "expectPrefix " + Quote(step.bytes);
    case Kind::ReadLine: return "readLine";
    case Kind::Pause: return "pause " + std::to_string(step.ms) + " ms";
    case Kind::WaitForGate: return "waitFor gate";
    case Kind::AwaitBytes: return "awaitBytes " + std::to_string(step.count);
    case Kind::StartTls: return "startTls";
    case Kind::Close: return "close";
    case Kind::Reset: return "reset";
    case Kind::StopReading: return "stopReading " + std::to_string(step.ms) + " ms";
    case Kind::WaitForClose: return "waitForClose " + std::to_string(step.ms) + " ms";
  }
  return "?";
}

}  // namespace

namespace {

// What the server thread and the test's thread share.
struct SharedState {
  // script, options and port are set before the thread starts and not changed afterwards, so they
  // are read without the lock. The descriptors belong to the server thread until the destructor
  // has joined it.
  FaultScript script;
  FaultServerOptions options;
  int listenFd = -1;
  int wakeRead = -1;
  int wakeWrite = -1;
  int port = 0;
  std::thread thread;

  // Guards the fields from ended to currentStep, which one thread writes while the other may read
  // them.
  mutable std::mutex mutex;
  std::condition_variable changed;
  bool ended = false;
  std::string failure;
  std::vector<std::string> received;
  std::string clientSubject;
  int finishGaveUpMs = 0;
  std::size_t currentStep = static_cast<std::size_t>(-1);  // none yet: accepting

  // The first failure wins: later ones are often just consequences of it.
  void fail(std::string text) {
    std::lock_guard lock(mutex);
    if (failure.empty()) failure = std::move(text);
  }
  void record(std::string line) {
    std::lock_guard lock(mutex);
    received.push_back(std::move(line));
  }
  // May run more than once, first from the connection and again at the end of Serve; repeating it
  // changes nothing.
  void end() {
    std::lock_guard lock(mutex);
    ended = true;
    changed.notify_all();
  }
};

}  // namespace

// Deriving lets Connection and Serve work on a plain SharedState& without naming the nested type.
struct FaultServer::State : SharedState {};

namespace {

// One accepted connection, driven by the server thread alone.
class Connection {
 public:
  Connection(SharedState& state, int fd) : state_(state), fd_(fd) {}
  ~Connection() {
    // The SSL object goes before the context it was made from. Without TLS both pointers are null
    // and the calls do nothing, and after reset() fd_ is already -1.
    SSL_free(ssl_);  // frees both BIOs
    SSL_CTX_free(ctx_);
    CloseFd(fd_);
  }

  void run() {
    if (state_.options.implicitTls) {
      step_ = "implicit TLS handshake";
      if (!handshake()) return closeOrderly();
    }
    auto& steps = state_.script.steps();
    for (std::size_t i = 0; i < steps.size(); ++i) {
      {
        std::lock_guard lock(state_.mutex);
        state_.currentStep = i;
      }
      const auto& step = steps[i];
      step_ = Describe(step);
      switch (step.kind) {
        case Kind::Send:
          if (!write(step.bytes)) return closeOrderly();
          break;
        case Kind::SendSplit:
          if (!sendSplit(step)) return closeOrderly();
          break;
        case Kind::Drip:
          for (std::size_t b = 0; b < step.bytes.size(); ++b) {
            if (b > 0 && !sleep(step.ms)) return closeOrderly();
            if (!write(step.bytes.substr(b, 1))) return closeOrderly();
          }
          break;
        case Kind::Flood:
          if (!flood(step)) return;
          break;
        case Kind::Expect:
        case Kind::ExpectPrefix:
        case Kind::ReadLine:
          if (!expectLine(step)) return closeOrderly();
          break;
        case Kind::Pause:
          if (!sleep(step.ms)) return closeOrderly();
          break;
        case Kind::WaitForGate:
          if (!waitForGate(step.gate->fd())) return closeOrderly();
          break;
        case Kind::AwaitBytes:
          if (!awaitBytes(step.count)) return closeOrderly();
          break;
        case Kind::StartTls:
          if (!handshake()) return closeOrderly();
          break;
        case Kind::Close:
          return closeOrderly();
        case Kind::Reset:
          return reset();
        case Kind::StopReading:
          return stopReading(step.ms);
        case Kind::WaitForClose:
          return waitForClose(step.ms);
      }
    }
    step_ = "the end of the script";
    closeOrderly();
  }

 private:
  enum class Wait { Ready, Timeout, Stopped, Error };

  // Counted from the moment of the call, so where it is called decides whether a limit covers one
  // wait or a whole operation.
  Clock::time_point deadline() const { return Clock::now() + std::chrono::milliseconds(state_.options.timeoutMs); }

  // Waits for events on the connection (or nothing but the wake-up pipe when
  // events is 0) until the deadline.
  Wait waitFor(short events, Clock::time_point until, short* revents = nullptr) {
    for (;;) {
      // Worked out again on each pass, since a signal can end poll early. A passed deadline is
      // raised to 0, because poll takes a negative timeout as "wait forever".
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      if (left < 0) left = 0;
      pollfd fds[2] = {{state_.wakeRead, POLLIN, 0}, {fd_, events, 0}};
      // With events 0 the connection is left out of the set. poll reports a hang-up even when
      // nobody asked for it, and a pause would then spin instead of waiting.
      int n = ::poll(fds, events ? 2 : 1, static_cast<int>(std::min<long long>(left, 1 << 30)));
      if (n < 0) {
        if (errno == EINTR) continue;
        why_ = std::string("poll failed: ") + std::strerror(errno);
        return Wait::Error;
      }
      // Checked before the connection, so a stop wins over waiting data. The wake-up byte is never
      // read, so each later wait returns Stopped as well and the thread unwinds quickly.
      if (fds[0].revents) return Wait::Stopped;
      if (events && fds[1].revents) {
        // May also be a hang-up or an error without data; the caller's next recv or send then
        // finds out which.
        if (revents) *revents = fds[1].revents;
        return Wait::Ready;
      }
      if (n == 0 && left == 0) return Wait::Timeout;
    }
  }

  // Puts the reason for a failed wait into why_; for Wait::Error waitFor has already done so. It
  // always returns false so that callers can return its result directly.
  bool waitFailed(Wait wait, const std::string& waitingFor) {
    timedOut_ = wait == Wait::Timeout;
    if (wait == Wait::Stopped) why_ = "the server was stopped";
    if (wait == Wait::Timeout) {
      why_ = "no " + waitingFor + " within " + std::to_string(state_.options.timeoutMs) + " ms";
    }
    return false;
  }

  bool fail(const std::string& text) {
    state_.fail(step_ + ": " + text);
    return false;
  }

  bool sleep(int ms) {
    Wait wait = waitFor(0, Clock::now() + std::chrono::milliseconds(ms));
    // Here running out of time is the success; being stopped or a poll error is the failure.
    if (wait == Wait::Timeout) return true;
    waitFailed(wait, "");
    return fail(why_);
  }

  bool waitForGate(int gateFd) {
    auto until = deadline();
    for (;;) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd fds[2] = {{state_.wakeRead, POLLIN, 0}, {gateFd, POLLIN, 0}};
      int n = ::poll(fds, 2, static_cast<int>(std::clamp<long long>(left, 0, 1 << 30)));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return fail(std::string("poll failed: ") + std::strerror(errno));
      if (fds[0].revents) return fail("the server was stopped");
      if (fds[1].revents) return true;
      if (left <= 0) return fail("the gate was not opened within " + std::to_string(state_.options.timeoutMs) + " ms");
    }
  }

  // SO_RCVLOWAT makes the socket poll readable only once enough has come.
  bool awaitBytes(std::size_t count) {
    if (ssl_) return fail("only the plain socket is counted");
    if (unread().size() >= count) return true;
    int low = static_cast<int>(count - unread().size());
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &low, sizeof low);
    short revents = 0;
    Wait wait = waitFor(POLLIN | POLLRDHUP, deadline(), &revents);
    int one = 1;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVLOWAT, &one, sizeof one);
    if (wait != Wait::Ready) return waitFailed(wait, std::to_string(low) + " bytes from the client"), fail(why_);
    int queued = 0;
    ::ioctl(fd_, FIONREAD, &queued);
    if (queued < low) return fail("the client closed after " + std::to_string(queued) + " of " + std::to_string(low) + " bytes");
    return true;
  }

  // Plain socket I/O. Results: bytes, 0 at end of stream, -1 with why_ set.
  long rawRead(char* buffer, std::size_t size, Clock::time_point until) {
    // Tries the socket first and polls only when it has nothing, so data already there is returned
    // even if the deadline has passed.
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, size, 0);
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      if (errno == ECONNRESET) {
        why_ = "the client reset the connection";
        return -1;
      }
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        why_ = std::string("receive failed: ") + std::strerror(errno);
        return -1;
      }
      Wait wait = waitFor(POLLIN, until);
      // The comma expression runs waitFailed for its effect on why_ and then returns -1.
      if (wait != Wait::Ready) return waitFailed(wait, "data from the client"), -1;
    }
  }

  bool rawWrite(const char* data, std::size_t size) {
    while (size > 0) {
      ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
      if (n >= 0) {
        data += n;
        size -= static_cast<std::size_t>(n);
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK) {
        peerGone_ = errno == EPIPE || errno == ECONNRESET;
        why_ = std::string("send failed: ") + std::strerror(errno);
        return false;
      }
      Wait wait = waitFor(POLLOUT, deadline());
      if (wait != Wait::Ready) return waitFailed(wait, "room to send");
    }
    return true;
  }

  // Moves what the TLS engine wrote onto the socket.
  bool flushTls() {
    char buffer[16384];
    // Loops because more than one buffer may be pending, such as a long certificate chain. Without
    // this step the client would never see what the engine wrote.
    while (BIO_ctrl_pending(wbio_) > 0) {
      int n = BIO_read(wbio_, buffer, sizeof buffer);
      if (n <= 0) break;
      if (!rawWrite(buffer, static_cast<std::size_t>(n))) return false;
    }
    return true;
  }

  // Feeds the TLS engine from the socket. False with why_ set, also at the
  // end of the stream when eofIsError.
  bool fillTls(Clock::time_point until) {
    char buffer[16384];
    long n = rawRead(buffer, sizeof buffer, until);
    if (n < 0) return false;
    // The end of the stream still returns true. It sets socketEof_ and makes the empty read BIO
    // report an end instead of "try again", and the callers decide whether an end is acceptable at
    // that point.
    if (n == 0) {
      socketEof_ = true;
      BIO_set_mem_eof_return(rbio_, 0);
      return true;
    }
    BIO_write(rbio_, buffer, static_cast<int>(n));
    return true;
  }

  bool write(std::string_view bytes) {
    if (!ssl_) return rawWrite(bytes.data(), bytes.size()) || fail(why_);
    // Chunks keep a huge line from piling up in the memory BIO.
    constexpr std::size_t kChunk = 16384;
    // 40000 bytes go out as 16384, 16384 and 7232, each chunk flushed to the socket before the
    // next is encrypted.
    for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
      std::size_t size = std::min(kChunk, bytes.size() - at);
      // An old entry in the error queue could otherwise be taken for the outcome of the next call.
      ERR_clear_error();
      if (SSL_write(ssl_, bytes.data() + at, static_cast<int>(size)) <= 0) {
        return fail("TLS write failed: " + TlsErrors());
      }
      if (!flushTls()) return fail(why_);
    }
    return true;
  }

  // False when the script ends here: the client went away (a pass), or a
  // write failed otherwise (a failure).
  bool flood(const FaultScript::Step& step) {
    for (std::size_t n = 0; n < step.times; ++n) {
      if (ssl_) {
        if (write(step.bytes)) continue;
        closeOrderly();
        return false;
      }
      if (rawWrite(step.bytes.data(), step.bytes.size())) continue;
      if (!peerGone_) fail(why_);
      state_.end();
      return false;
    }
    return true;
  }

  // "abcdef" with cuts 4, 2, 2, 9 is sent as "ab", "cd" and "ef": the cuts are sorted, the
  // repeated 2 is skipped and 9 is limited to 6. The write after the loop then has nothing left to
  // send.
  bool sendSplit(const FaultScript::Step& step) {
    std::vector<std::size_t> cuts = step.cuts;
    std::sort(cuts.begin(), cuts.end());
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
      cut = std::min(cut, step.bytes.size());
      // Skips cuts at 0 and duplicates, which would add a pause with no bytes before it.
      if (cut <= from) continue;
      if (!write(std::string_view(step.bytes).substr(from, cut - from))) return false;
      if (!sleep(step.ms)) return false;
      from = cut;
    }
    return write(std::string_view(step.bytes).substr(from));
  }

  // Appends what arrives to the read buffer. Results: bytes, 0 at the end of
  // the stream (or the TLS close), -1 with why_ set.
  long readMore(Clock::time_point until) {
    char buffer[16384];
    if (!ssl_) {
      long n = rawRead(buffer, sizeof buffer, until);
      if (n > 0) in_.append(buffer, static_cast<std::size_t>(n));
      return n;
    }
    for (;;) {
      ERR_clear_error();
      int n = SSL_read(ssl_, buffer, sizeof buffer);
      if (n > 0) {
        in_.append(buffer, static_cast<std::size_t>(n));
        return n;
      }
      // Has to come right after SSL_read, before flushTls makes further OpenSSL calls.
      int error = SSL_get_error(ssl_, n);
      // Reading can make the engine write too, for instance an alert, and that has to reach the
      // client even when the read itself failed.
      if (!flushTls()) return -1;
      if (error == SSL_ERROR_ZERO_RETURN) return 0;
      // The engine needs more input. Once the socket has ended none can come, so the loop must not
      // try again.
      if (error == SSL_ERROR_WANT_READ && !socketEof_) {
        if (!fillTls(until)) return -1;
        continue;
      }
      // An end without close_notify counts as a normal end of the stream, the same as for a plain
      // connection.
      if (socketEof_) return 0;
      why_ = "TLS read failed: " + TlsErrors();
      return -1;
    }
  }

  void compact() {
    // Erasing after each line would move the rest of the buffer every time. With 70000 of 100000
    // bytes read the front is cut off; with 70000 of 200000 it stays for now. takeLine sets
    // scanned_ to head_ before calling, so the subtraction cannot go below zero.
    if (head_ > 65536 && head_ > in_.size() / 2) {
      in_.erase(0, head_);
      scanned_ -= head_;
      head_ = 0;
    }
  }

  // Takes one line off the buffer without its CR LF. A lone CR or LF does not end a line but stays
  // part of it.
  bool takeLine(std::string& line) {
    // scanned_ can lie one byte before head_ when all input has been used up, hence the max.
    // Resuming there saves searching a long partial line again: after "QUIT\r" the search goes on
    // at offset 4 and finds the CR LF once the LF arrives.
    std::size_t end = in_.find("\r\n", std::max(head_, scanned_));
    if (end == std::string::npos) {
      // A CR at the very end may still meet its LF.
      scanned_ = in_.empty() ? 0 : in_.size() - 1;
      return false;
    }
    line.assign(in_, head_, end - head_);
    head_ = end + 2;
    scanned_ = head_;
    compact();
    // Recorded before any comparison, so received() also shows the line that did not match.
    state_.record(line);
    return true;
  }

  // The view points into in_ and is valid only until the buffer is next changed.
  std::string_view unread() const { return std::string_view(in_).substr(head_); }

  bool expectLine(const FaultScript::Step& step) {
    std::string line;
    // One deadline for the whole line: a client that sends it byte by byte does not gain time with
    // each byte.
    auto until = deadline();
    while (!takeLine(line)) {
      long n = readMore(until);
      if (n > 0) continue;
      // The unfinished line goes into the message, so a missing CR LF can be told from silence.
      std::string partial = unread().empty() ? "" : " after " + Quote(unread());
      if (n == 0) return fail("the client closed" + partial);
      return fail(why_ + partial);
    }
    bool match = step.kind == Kind::ReadLine || (step.kind == Kind::Expect && line == step.bytes) ||
                 (step.kind == Kind::ExpectPrefix && line.starts_with(step.bytes));
    return match || fail("got " + Quote(line));
  }

  // Starts TLS as the server side, from the first step or in the middle of the script. Once it
  // succeeds, write and readMore go through ssl_, and a second call is recorded as a failure.
  bool handshake() {
    if (ssl_) return fail("TLS is already running");
    if (!ctx_ && !makeContext()) return false;
    ssl_ = SSL_new(ctx_);
    rbio_ = BIO_new(BIO_s_mem());
    wbio_ = BIO_new(BIO_s_mem());
    if (!ssl_ || !rbio_ || !wbio_) {
      // The BIOs are not attached to ssl_ yet, so freeing the SSL object in the destructor would
      // miss them.
      BIO_free(rbio_);
      BIO_free(wbio_);
      rbio_ = wbio_ = nullptr;
      return fail("cannot set up TLS: " + TlsErrors());
    }
    // An empty read BIO must mean "no data yet"; with 0 the engine would take it for the end of
    // the stream instead of asking for more.
    BIO_set_mem_eof_return(rbio_, -1);
    // From here on ssl_ owns both BIOs, and the members are just pointers to them.
    SSL_set_bio(ssl_, rbio_, wbio_);
    SSL_set_accept_state(ssl_);
    // What the client sent beyond the last line read belongs to the handshake.
    if (!unread().empty()) BIO_write(rbio_, in_.data() + head_, static_cast<int>(in_.size() - head_));
    // The raw bytes have moved to the engine. From now on in_ holds decrypted text, and leftovers
    // would be read as lines.
    in_.clear();
    head_ = scanned_ = 0;

    auto until = deadline();
    for (;;) {
      ERR_clear_error();
      int result = SSL_do_handshake(ssl_);
      int error = SSL_get_error(ssl_, result);
      // Fetched before flushTls, which may fail and return with a text of its own.
      std::string errors = result == 1 ? "" : TlsErrors();
      // Flushed before the result is looked at: the last handshake message after a success and the
      // alert after a failure both still have to go out.
      if (!flushTls()) return fail(why_);
      if (result == 1) break;
      if (error == SSL_ERROR_WANT_READ && !socketEof_) {
        if (!fillTls(until)) return fail(why_);
        continue;
      }
      if (socketEof_) return fail("the client closed during the TLS handshake");
      return fail("TLS handshake failed: " + errors);
    }
    // The pointer is borrowed and must not be freed here. A client that sent no certificate gives
    // null, and the subject stays empty.
    if (X509* peer = SSL_get0_peer_certificate(ssl_)) {
      BIO* text = BIO_new(BIO_s_mem());
      X509_NAME_print_ex(text, X509_get_subject_name(peer), 0, XN_FLAG_RFC2253);
      char* data = nullptr;
      long size = BIO_get_mem_data(text, &data);
      std::lock_guard lock(state_.mutex);
      // data points into the BIO, so the text has to be copied before BIO_free.
      state_.clientSubject.assign(data, static_cast<std::size_t>(size));
      BIO_free(text);
    }
    return true;
  }

  bool makeContext() {
    const auto& options = state_.options;
    std::string cert = options.certFile.empty() ? TestCerts().serverCert : options.certFile;
    // With neither file given, the test pair is used. A certificate file alone is expected to hold
    // the key as well, so "a.pem" is loaded for both.
    std::string key = options.keyFile.empty() ? (options.certFile.empty() ? TestCerts().serverKey : cert)
                                              : options.keyFile;
    ctx_ = SSL_CTX_new(TLS_server_method());
    if (!ctx_) return fail("SSL_CTX_new: " + TlsErrors());
    SSL_CTX_set_min_proto_version(ctx_, TLS1_2_VERSION);
    // A client that closes without close_notify just ends the stream.
    SSL_CTX_set_options(ctx_, SSL_OP_IGNORE_UNEXPECTED_EOF);
    if (SSL_CTX_use_certificate_chain_file(ctx_, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx_, key.c_str(), SSL_FILETYPE_PEM) != 1) {
      return fail("cannot load " + cert + " / " + key + ": " + TlsErrors());
    }
    if (!options.clientCaFile.empty()) {
      if (SSL_CTX_load_verify_locations(ctx_, options.clientCaFile.c_str(), nullptr) != 1) {
        return fail("cannot load " + options.clientCaFile + ": " + TlsErrors());
      }
      // Two separate settings: the locations loaded above are what client certificates are checked
      // against, while this list is sent to the client so it can pick a fitting certificate.
      SSL_CTX_set_client_CA_list(ctx_, SSL_load_client_CA_file(options.clientCaFile.c_str()));
      // SSL_VERIFY_PEER alone would still accept a client that sends no certificate; the second
      // flag makes that a handshake failure.
      SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
    }
    return true;
  }

  // FIN, then reads until the client closes too, so bytes it sends late do
  // not turn the close into a reset that could overtake our last reply. The
  // script counts as ended already; the destructor stops the reading.
  void closeOrderly() {
    if (ssl_ && SSL_is_init_finished(ssl_)) {
      SSL_shutdown(ssl_);
      flushTls();
    }
    ::shutdown(fd_, SHUT_WR);
    state_.end();
    auto until = deadline();
    char buffer[16384];
    while (waitFor(POLLIN, until) == Wait::Ready) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) break;
    }
  }

  void reset() {
    // Lingering switched on with a time of 0 makes close drop unsent data and send a reset instead
    // of a FIN.
    linger abort = {1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    // Closed here and not left to the destructor, so the reset has happened before the test learns
    // that the script has ended.
    CloseFd(fd_);
    state_.end();
  }

  void stopReading(int ms) {
    short revents = 0;
    // Asks for the client's hang-up but not for data, so arriving bytes do not wake it and pile up
    // in the socket buffer. Both a hang-up and the end of the time are normal ends; only a stop or
    // a poll error is a failure.
    Wait wait = waitFor(POLLRDHUP, Clock::now() + std::chrono::milliseconds(ms), &revents);
    if (wait == Wait::Stopped || wait == Wait::Error) {
      waitFailed(wait, "");
      fail(why_);
    }
    state_.end();
  }

  void waitForClose(int ms) {
    auto until = Clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // Bytes left over from earlier steps count too, so pipelined input that no step has read is
      // reported here.
      if (!unread().empty()) {
        std::string first, line;
        if (takeLine(first)) {
          // The rest of the lines are taken just to record them for received(); the failure text
          // quotes the first.
          while (takeLine(line)) {
          }
        } else {
          first = unread();
        }
        fail("the client sent " + Quote(first) + " instead of closing");
        return closeOrderly();
      }
      long n = readMore(until);
      // The client's close is the expected outcome, whether it is a plain end or a TLS close.
      if (n == 0) break;
      if (n < 0) {
        // waitFailed named the general timeout, but this step waits for its own ms, so the text is
        // replaced.
        if (timedOut_) why_ = "the client did not close within " + std::to_string(ms) + " ms";
        fail(why_);
        return closeOrderly();
      }
    }
    state_.end();
  }

  SharedState& state_;
  int fd_;
  std::string step_ = "accept";
  std::string why_;
  std::string in_;
  std::size_t head_ = 0;     // start of the unread bytes in in_
  std::size_t scanned_ = 0;  // where the search for CR LF resumes
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  BIO* rbio_ = nullptr;
  BIO* wbio_ = nullptr;
  bool socketEof_ = false;
  bool timedOut_ = false;
  bool peerGone_ = false;  // a send found the client gone
};

void Serve(SharedState& state) {
  try {
    pollfd fds[2] = {{state.wakeRead, POLLIN, 0}, {state.listenFd, POLLIN, 0}};
    int n;
    do {
      n = ::poll(fds, 2, state.options.acceptTimeoutMs);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      state.fail(std::string("accept: poll failed: ") + std::strerror(errno));
    } else if (fds[0].revents) {
      state.fail("accept: the server was stopped before a client connected");
    } else if (n == 0) {
      state.fail("accept: no client within " + std::to_string(state.options.acceptTimeoutMs) + " ms");
    } else {
      int fd = ::accept4(state.listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      CloseFd(state.listenFd);  // one connection only; later clients are refused
      if (fd < 0) {
        state.fail(std::string("accept failed: ") + std::strerror(errno));
      } else {
        // Pieces of sendSplit and drip leave as segments of their own.
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if (state.options.receiveBuffer > 0) {
          ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &state.options.receiveBuffer, sizeof state.options.receiveBuffer);
        }
        Connection(state, fd).run();
      }
    }
  } catch (const std::exception& error) {
    state.fail(std::string("the server failed: ") + error.what());
  }
  state.end();
}

}  // namespace

FaultServer::FaultServer(FaultScript script, FaultServerOptions options) : state_(std::make_unique<State>()) {
  static std::once_flag sigpipe;
  std::call_once(sigpipe, [] { std::signal(SIGPIPE, SIG_IGN); });

  State& state = *state_;
  state.script = std::move(script);
  state.options = std::move(options);
  if (state.options.timeoutMs <= 0) state.options.timeoutMs = FaultServerOptions().timeoutMs;
  if (state.options.acceptTimeoutMs <= 0) state.options.acceptTimeoutMs = FaultServerOptions().acceptTimeoutMs;

  auto fail = [&](const char* what) {
    std::string text = std::string("fault server: ") + what + ": " + std::strerror(errno);
    CloseFd(state.listenFd);
    CloseFd(state.wakeRead);
    CloseFd(state.wakeWrite);
    throw std::runtime_error(text);
  };
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) fail("pipe");
  state.wakeRead = wake[0];
  state.wakeWrite = wake[1];
  state.listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (state.listenFd < 0) fail("socket");
  // No SO_REUSEADDR: a port picked by the kernel is free anyway, and with
  // it the kernel may hand out a port that still has a closed connection
  // in TIME_WAIT, whose 4-tuple a later connect can meet and be refused.
  // Set before listen so the accepted socket inherits it and the window
  // offered in the handshake is already small.
  if (state.options.receiveBuffer > 0) {
    ::setsockopt(state.listenFd, SOL_SOCKET, SO_RCVBUF, &state.options.receiveBuffer,
                 sizeof state.options.receiveBuffer);
  }
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(state.listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) fail("bind");
  if (::listen(state.listenFd, 4) != 0) fail("listen");
  socklen_t length = sizeof address;
  if (::getsockname(state.listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) fail("getsockname");
  state.port = ntohs(address.sin_port);
  state.thread = std::thread(Serve, std::ref(state));
}

FaultServer::~FaultServer() {
  State& state = *state_;
  if (state.thread.joinable()) {
    char wake = 1;
    // One byte ends any wait the thread is in and those that follow, so a script still running is
    // cut short.
    while (::write(state.wakeWrite, &wake, 1) < 0 && errno == EINTR) {
    }
    // The join comes before the closes, as the thread uses these descriptors until it ends.
    state.thread.join();
  }
  CloseFd(state.listenFd);
  CloseFd(state.wakeRead);
  CloseFd(state.wakeWrite);
}

int FaultServer::port() const { return state_->port; }

RefusingPort::RefusingPort() {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    std::string text = std::string("refusing port: ") + std::strerror(errno);
    CloseFd(fd_);
    throw std::runtime_error(text);
  }
  port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() { CloseFd(fd_); }

bool FaultServer::finish(int timeoutMs) {
  std::unique_lock lock(state_->mutex);
  // The predicate covers a script that ended before this call and also wake-ups without a cause.
  if (!state_->changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return state_->ended; })) {
    // Remembered so that failure() can say how long the test waited. The server keeps running, and
    // a later call may still succeed.
    state_->finishGaveUpMs = timeoutMs;
    return false;
  }
  return state_->failure.empty();
}

std::string FaultServer::failure() const {
  std::lock_guard lock(state_->mutex);
  // A recorded failure comes first. An empty text means the script ended well, or that it is still
  // running and finish() has not given up on it.
  if (!state_->failure.empty() || state_->ended || state_->finishGaveUpMs == 0) return state_->failure;
  auto& steps = state_->script.steps();
  // Before the first step currentStep is the largest size_t, so the comparison fails and the text
  // says "accept".
  std::string at = state_->currentStep < steps.size() ? Describe(steps[state_->currentStep]) : "accept";
  return "the script had not ended after " + std::to_string(state_->finishGaveUpMs) + " ms, at " + at;
}

std::vector<std::string> FaultServer::received() const {
  // Returns a copy made under the lock, since the server thread may still be adding lines.
  std::lock_guard lock(state_->mutex);
  return state_->received;
}

std::string FaultServer::clientCertificateSubject() const {
  std::lock_guard lock(state_->mutex);
  return state_->clientSubject;
}

}  // namespace derur::test

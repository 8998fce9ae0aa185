#include <net/socket_session.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <platform/clock.h>
#include <text/code_page.h>
#include <text/text_utils.h>
#include <text/utf8.h>

namespace derur {

namespace {

constexpr std::size_t kReadSize = 4096;
// Reads per Poll before the loop gets a turn again.
constexpr int kReadsPerPoll = 64;

std::int64_t MonotonicMs() { return SystemClock().monotonicMs(); }

void SetBlocking(int fd, bool blocking) {
  int flags = fcntl(fd, F_GETFL, 0);
  if (flags < 0) return;
  fcntl(fd, F_SETFL, blocking ? (flags & ~O_NONBLOCK) : (flags | O_NONBLOCK));
}

// Splits the time for timeval: 1500 ms becomes 1 s and 500000 us. Zero would mean no time-out at
// all, which SetTimeoutMs prevents by keeping at least 1 ms.
void SetIoTimeouts(int fd, std::int64_t ms) {
  timeval tv{};
  tv.tv_sec = static_cast<time_t>(ms / 1000);
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

std::string Utf8Or(const OptW& text) { return text ? WideToUtf8(*text) : std::string(); }

// Asynchronous lookups that did not finish in time and could not be
// cancelled keep running inside glibc: their records must stay alive.
struct PendingLookup {
  // request points at name and hints, so the record must stay at one address while the lookup
  // runs; moving the unique_ptr does not move it.
  std::string name;
  addrinfo hints{};
  gaicb request{};
};
std::mutex abandonedMutex;
std::vector<std::unique_ptr<PendingLookup>> abandonedLookups;

// First IPv4 address of the name, waiting at most ms. 0 when none.
std::uint32_t LookUp(const std::string& name, std::int64_t ms) {
  auto lookup = std::make_unique<PendingLookup>();
  lookup->name = name;
  lookup->hints.ai_family = AF_INET;
  lookup->hints.ai_socktype = SOCK_STREAM;
  lookup->request.ar_name = lookup->name.c_str();
  lookup->request.ar_request = &lookup->hints;
  gaicb* list[1] = {&lookup->request};
  if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) != 0) return 0;
  std::int64_t deadline = MonotonicMs() + ms;
  int status = EAI_INPROGRESS;
  // gai_suspend can return early, for instance on a signal, so the status and the time left are
  // worked out again each round. 2500 ms left becomes 2 s and 500000000 ns.
  while ((status = gai_error(&lookup->request)) == EAI_INPROGRESS) {
    std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) break;
    timespec wait{static_cast<time_t>(left / 1000), static_cast<long>((left % 1000) * 1000000)};
    const gaicb* waitList[1] = {&lookup->request};
    gai_suspend(waitList, 1, &wait);
  }
  if (status == EAI_INPROGRESS) {
    // The lookup may have finished since the last check; its late result is then freed, not used.
    // If it cannot be cancelled, glibc may still write to the record, so ownership moves to the
    // list. A cancelled record is freed on return.
    int cancelled = gai_cancel(&lookup->request);
    if (cancelled == EAI_ALLDONE && lookup->request.ar_result != nullptr) {
      freeaddrinfo(lookup->request.ar_result);
    } else if (cancelled == EAI_NOTCANCELED) {
      std::lock_guard<std::mutex> lock(abandonedMutex);
      abandonedLookups.push_back(std::move(lookup));
    }
    return 0;
  }
  std::uint32_t address = 0;
  if (status == 0 && lookup->request.ar_result != nullptr) {
    for (addrinfo* ai = lookup->request.ar_result; ai != nullptr; ai = ai->ai_next) {
      if (ai->ai_family == AF_INET) {
        address = reinterpret_cast<sockaddr_in*>(ai->ai_addr)->sin_addr.s_addr;
        break;
      }
    }
  }
  if (lookup->request.ar_result != nullptr) freeaddrinfo(lookup->request.ar_result);
  return address;
}

}  // namespace

void SetErrorText(WStr& buffer, WView text) { buffer = CopyMax(text, kErrorTextMax + 1); }

void SetErrorWithReply(WStr& buffer, WView heading, std::string_view reply) {
  WStr text(heading);
  AppendNarrow(text, reply, kErrorTextMax);
  SetErrorText(buffer, text);
}

SocketSession::SocketSession(TlsPlugin& plugin, std::vector<std::string> pluginCandidates)
    : plugin_(plugin), candidates_(std::move(pluginCandidates)) {
  // A peer that goes away must give an error, not kill the process.
  std::signal(SIGPIPE, SIG_IGN);
}

SocketSession::~SocketSession() { Close(); }

std::uint32_t SocketSession::Resolve(const OptW& server, WStr& error) {
  Report(u"ﾎｽﾄ名解決中...");
  if (!server || server->empty()) {
    SetErrorText(error, u"ｻｰﾊﾞ名が設定されていません");
    return 0;
  }
  std::string name = SystemCodePage::ToNarrow(*server);
  in_addr literal{};
  // A numeric address needs no lookup. inet_aton also takes short forms, so 127.1 means 127.0.0.1.
  if (inet_aton(name.c_str(), &literal) != 0) return literal.s_addr;
  std::uint32_t address = LookUp(name, timeoutMs_);
  if (address == 0) SetErrorText(error, u"IPｱﾄﾞﾚｽ取得に失敗しました\nｻｰﾊﾞ名を確認してください");
  return address;
}

int SocketSession::Connect(std::uint32_t address, int port, int secureType, const SslSettings& ssl,
                           const OptW& serverName, WStr& error) {
  Report(u"接続中...");
  Close();
  breakReason_.clear();
  ssl_ = ssl;
  secureType_ = secureType;
  secureHandle_ = nullptr;
  host_ = serverName ? SystemCodePage::ToNarrow(*serverName) : std::string();

  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) {
    SetErrorText(error, u"ｿｹｯﾄ作成に失敗しました");
    secureType_ = -1;
    return -1;
  }
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(static_cast<std::uint16_t>(port));
  to.sin_addr.s_addr = address;
  int rc;
  do {
    rc = connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to);
  } while (rc < 0 && errno == EINTR);
  bool connected = rc == 0;
  if (!connected && errno == EINPROGRESS && WaitUntil(fd, POLLOUT, MonotonicMs() + timeoutMs_)) {
    int soError = 0;
    socklen_t len = sizeof soError;
    connected = getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &len) == 0 && soError == 0;
  }
  if (!connected) {
    ::close(fd);
    secureType_ = -1;
    SetErrorText(error, u"ｻｰﾊﾞ接続に失敗しました");
    return -1;
  }
  fd_ = fd;
  conn_ = std::make_shared<Connection>();
  if (secureType_ != -1 && !StartSecure(error)) {
    Close();
    return -1;
  }
  return fd_;
}

bool SocketSession::StartSecure(WStr& error) {
  if (secureType_ == -1 || secureHandle_ != nullptr) return true;
  Report(u"SSL接続中...");
  if (!plugin_.Load(candidates_)) {
    std::string file = plugin_.fileName();
    std::size_t slash = file.rfind('/');
    if (slash != std::string::npos) file.erase(0, slash + 1);
    SetErrorText(error, u"'" + Utf8ToWide(file) + u"' の初期化に失敗しました");
    return false;
  }
  std::string cert = Utf8Or(ssl_.certFile), key = Utf8Or(ssl_.keyFile), pass = Utf8Or(ssl_.passPhrase);
  char message[kTlsMessageSize] = {};
  // The handshake blocks, bounded by the socket's own time-outs.
  SetBlocking(fd_, true);
  SetIoTimeouts(fd_, timeoutMs_);
  // setHost takes no handle, so the name has to be passed before init creates one. It is optional
  // in the plug-in.
  if (plugin_.setHost) plugin_.setHost(host_.c_str());
  void* handle = plugin_.init(fd_, secureType_, ssl_.verify, ssl_.depth, caFile_.empty() ? nullptr : caFile_.c_str(),
                              nullptr, cert.c_str(), key.c_str(), pass.c_str(), message);
  SetBlocking(fd_, false);
  // Guarantees an end to the text even if the plug-in filled the whole buffer.
  message[kTlsMessageSize - 1] = '\0';
  WStr text = Utf8ToWide(message);
  // DERUR_TLS_REJECTED is a marker, not a session. It must not reach secureHandle_, or Close would
  // hand it to the plug-in.
  if (handle != nullptr && handle != DERUR_TLS_REJECTED) {
    secureHandle_ = handle;
    Report(u"verify: " + text);
    return true;
  }
  SetErrorText(error, (handle == DERUR_TLS_REJECTED ? u"ｻｰﾊﾞ証明書の検証に失敗しました\n" : u"SSLの初期化に失敗しました\n") + text);
  return false;
}

// Meant to be called from the sink while the reply is being delivered. The line assembler then
// knows of bytes that came in the same feed, and the peek finds those still in the socket. Without
// both checks, plaintext sent ahead of the handshake could later pass for protected data.
bool SocketSession::UpgradeToSecure(std::string_view reply, WStr& error) {
  char peek = 0;
  // A second upgrade, or plaintext after the reply, is a protocol violation.
  bool refused = fd_ < 0 || secureHandle_ != nullptr || (conn_ && conn_->lines.HasBytesAfterCurrentLine()) ||
                 recv(fd_, &peek, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
  if (refused) {
    SetErrorWithReply(error, u"ﾚｽﾎﾟﾝｽが解析できませんでした\n\n", reply);
    return false;
  }
  // StartSecure does nothing while the type is -1, so it is set first.
  secureType_ = 1;
  return StartSecure(error);
}

// Such bytes have already left the socket, so poll() on the descriptor does not report them.
// Without the optional pending function the answer is false.
bool SocketSession::hasBufferedData() const {
  return fd_ >= 0 && secureHandle_ != nullptr && plugin_.pending != nullptr && plugin_.pending(secureHandle_) > 0;
}

PollResult SocketSession::Poll(const LineAssembler::LineSink& sink) {
  std::shared_ptr<Connection> conn = conn_;
  if (fd_ < 0 || !conn || conn->polling) return PollResult::Nothing;
  conn->polling = true;
  struct Guard {
    Connection& c;
    ~Guard() { c.polling = false; }
  } guard{*conn};
  std::uint64_t epoch = epoch_;
  bool gotData = false;
  // Delivery stops as soon as a handler closed the connection.
  auto deliver = [&](std::string_view line) { return sink(line) && epoch_ == epoch; };
  for (int reads = 0; reads < kReadsPerPoll; ++reads) {
    if (!hasBufferedData()) {
      pollfd p{fd_, POLLIN, 0};
      int n = poll(&p, 1, 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return PollResult::SelectFailed;
      }
      if (n == 0) break;
    }
    std::string& buffer = conn->receiveBuffer;
    if (buffer.size() != kReadSize) buffer.resize(kReadSize);
    long got;
    if (secureHandle_ != nullptr) {
      got = plugin_.recv(secureHandle_, buffer.data(), static_cast<int>(kReadSize));
      if (got == kTlsWouldBlock) break;  // a record in pieces, or no application data
    } else {
      got = recv(fd_, buffer.data(), kReadSize, MSG_DONTWAIT);
      if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
      if (got < 0 && errno == EINTR) continue;
    }
    if (got < 0 && secureHandle_ != nullptr && plugin_.error != nullptr) {
      char message[kTlsMessageSize] = {};
      plugin_.error(secureHandle_, message);
      message[kTlsMessageSize - 1] = '\0';
      breakReason_ = Utf8ToWide(message);
    }
    if (got <= 0) return PollResult::Closed;
    gotData = true;
    LineAssembler::Result fed = conn->lines.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)), deliver);
    if (epoch_ != epoch || fed == LineAssembler::Result::Stopped) return PollResult::Data;
    if (fed == LineAssembler::Result::TooLong) return PollResult::OutOfMemory;
  }
  return gotData ? PollResult::Data : PollResult::Nothing;
}

bool SocketSession::WaitUntil(int fd, short events, std::int64_t deadline) {
  for (;;) {
    std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    // Slices of at most 60000 ms keep the value within an int; a wait of 180000 ms takes about
    // three rounds, each checked against the deadline.
    int n = poll(&p, 1, static_cast<int>(left > 60000 ? 60000 : left));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    // An error or hang-up on the socket also counts as ready, so that the caller's next call picks
    // up the actual error. Only an invalid descriptor fails here.
    if (n > 0) return (p.revents & POLLNVAL) == 0;
  }
}

int SocketSession::SendText(std::string_view text) {
  if (fd_ < 0) return -1;
  // The time-out counts from the last byte the peer took.
  std::int64_t deadline = MonotonicMs() + timeoutMs_;
  while (!text.empty()) {
    std::size_t chunk = text.size() < kReadSize ? text.size() : kReadSize;
    long sent;
    if (secureHandle_ != nullptr) {
      sent = plugin_.send(secureHandle_, text.data(), static_cast<int>(chunk));
      // text is unchanged at this point, so the next round offers the same bytes with the same
      // length.
      if (sent == kTlsWouldBlock) {
        if (!WaitUntil(fd_, POLLOUT, deadline)) return -1;
        continue;
      }
    } else {
      sent = send(fd_, text.data(), chunk, MSG_NOSIGNAL | MSG_DONTWAIT);
      if (sent < 0 && errno == EINTR) continue;
      if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        if (!WaitUntil(fd_, POLLOUT, deadline)) return -1;
        continue;
      }
    }
    if (sent <= 0) return -1;
    text.remove_prefix(static_cast<std::size_t>(sent));
    // Progress renews the time-out, so a long message on a slow line may take longer in total than
    // timeoutMs_.
    deadline = MonotonicMs() + timeoutMs_;
  }
  return 0;
}

int SocketSession::SendWide(const WStr& text) { return SendText(SystemCodePage::ToNarrow(text)); }

void SocketSession::Close() {
  // Makes a repeated Close harmless; epoch_ stays as it is, since no connection ended.
  if (fd_ < 0 && secureHandle_ == nullptr) {
    secureType_ = -1;
    conn_.reset();
    return;
  }
  // The plug-in's close is given the descriptor, so it runs while the socket is still open; the
  // handle is freed after the socket is closed. Once the plug-in is unloaded its pointers are
  // null, hence the loaded() checks.
  if (secureHandle_ != nullptr && plugin_.loaded()) plugin_.close(secureHandle_, fd_);
  if (fd_ >= 0) {
    shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
  }
  if (secureHandle_ != nullptr && plugin_.loaded()) plugin_.free(secureHandle_);
  secureHandle_ = nullptr;
  fd_ = -1;
  secureType_ = -1;
  ++epoch_;
  // Drops this session's reference only; a Poll still running holds its own until it returns.
  conn_.reset();
}

}  // namespace derur

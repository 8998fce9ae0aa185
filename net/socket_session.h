// The one network connection of the program: resolve, connect (optionally
// secured by the plug-in), read on readiness and cut lines, send, close.
// Every wait is bounded by the time-out; nothing here shows a box.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <net/line_assembler.h>
#include <net/tls_plugin.h>
#include <text/strings.h>

namespace derur {

// The per-account secure-transport values (PopSSL* or SmtpSSL*).
struct SslSettings {
  int type = 0;      // 0 automatic, 1 TLS, 2 SSL 3.0, 3 SSL 2.0, 4 STARTTLS
  int verify = 1;
  int depth = -1;    // -1 = not set
  OptW certFile, keyFile, passPhrase;
};

// The type a session uses for a stored one: outside 0 to 4 it counts as 0,
// so a session with SSL on is never plain. The stored value stays.
inline int SslTypeInUse(int stored) { return stored >= 0 && stored <= 4 ? stored : 0; }

enum class PollResult { Nothing = 2, Data = 1, Closed = 0, SelectFailed = -1, OutOfMemory = -2 };

class SocketSession {
 public:
  // Progress texts ("接続中...") go to the driver's status and log.
  using ProgressFn = std::function<void(const WStr&)>;

  SocketSession(TlsPlugin& plugin, std::vector<std::string> pluginCandidates);
  ~SocketSession();
  SocketSession(const SocketSession&) = delete;
  SocketSession& operator=(const SocketSession&) = delete;

  void SetProgress(ProgressFn progress) { progress_ = std::move(progress); }
  // Bounds resolving, connecting, the handshake and every send.
  void SetTimeoutMs(std::int64_t ms) { timeoutMs_ = ms < 1 ? 1 : ms; }
  // CA file for verification; empty = the system store.
  void SetCaFile(std::string path) { caFile_ = std::move(path); }

  // IPv4 address in network byte order, or 0 with the error text.
  std::uint32_t Resolve(const OptW& server, WStr& error);
  // The socket, or -1 with the error text. secureType -1 = plain. The
  // server name is the one the certificate must carry.
  int Connect(std::uint32_t address, int port, int secureType, const SslSettings& ssl, const OptW& serverName,
              WStr& error);
  // After a positive STLS or STARTTLS reply: starts TLS on the open
  // connection. Bytes that came after the reply in plaintext are refused.
  bool UpgradeToSecure(std::string_view reply, WStr& error);

  // Reads what has arrived and hands every complete line to the sink, which
  // returns false to stop. Reads until nothing more is there (bounded per
  // call; see hasBufferedData).
  PollResult Poll(const LineAssembler::LineSink& sink);
  // Decrypted bytes wait in the plug-in: poll again without readiness.
  bool hasBufferedData() const;

  // 0 when every byte went out, -1 on failure or when the peer accepted
  // nothing for the time-out.
  int SendText(std::string_view text);
  int SendWide(const WStr& text);

  void Close();
  bool open() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  int secureType() const { return secureType_; }
  // The handshake is done: what is sent now is encrypted.
  bool secure() const { return secureHandle_ != nullptr; }
  // Increases with every Close: a reader can tell its connection ended.
  std::uint64_t connectionEpoch() const { return epoch_; }
  // After Poll gave Closed on a secure connection that broke: why, as the
  // plug-in tells it (the peer's TLS alert); empty for a plain close.
  const WStr& breakReason() const { return breakReason_; }

 private:
  // What belongs to one connection. A reader inside Poll keeps its own
  // alive, so a session closed and a new one opened by a handler (inside a
  // message box) never share or lose buffers.
  struct Connection {
    LineAssembler lines;
    std::string receiveBuffer;
    bool polling = false;
  };

  bool StartSecure(WStr& error);
  // Waits until the socket is ready for events or the deadline passes.
  static bool WaitUntil(int fd, short events, std::int64_t deadline);
  void Report(const WStr& text) {
    if (progress_) progress_(text);
  }

  TlsPlugin& plugin_;
  std::vector<std::string> candidates_;
  ProgressFn progress_;
  std::int64_t timeoutMs_ = 3 * 60000;
  std::string caFile_;
  std::string host_;
  int fd_ = -1;
  int secureType_ = -1;
  void* secureHandle_ = nullptr;
  SslSettings ssl_;
  std::shared_ptr<Connection> conn_;
  std::uint64_t epoch_ = 0;
  WStr breakReason_;
};

// The error buffer of a session holds 256 units: 255 and the terminator.
constexpr std::size_t kErrorTextMax = 255;
void SetErrorText(WStr& buffer, WView text);
// A heading ending in "\n\n" followed by the server's reply, within the limit.
void SetErrorWithReply(WStr& buffer, WView heading, std::string_view reply);

}  // namespace derur

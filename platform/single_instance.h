// One running copy per program directory. The first start holds an flock
// in a private runtime folder and listens on a local socket there; a later
// start hands its command line over and ends.
//
// Folder: $XDG_RUNTIME_DIR/derur-<hash of the program directory>/, else
// /tmp/derur-<uid>-<hash>/, mode 0700, owned by us and not a link.
// derur-tool holds the same lock, and while it does also a lock on the file
// "tool" there: a start of the window can tell it from another window.
// Frame: the byte count (4 bytes, little-endian), then the command line as
// UTF-16LE with its terminating zero. The receiver answers one byte: ACK
// when it took the frame, NAK when the frame was malformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <platform/event_loop.h>
#include <text/strings.h>

namespace derur {

constexpr std::size_t kMaxHandOverBytes = 1 << 20;  // payload, terminator included
constexpr char kHandOverAck = 0x06;
constexpr char kHandOverNak = 0x15;

// Empty when the text is too long for one frame.
std::string EncodeHandOverFrame(WView commandLine);

struct HandOverFrame {
  enum class Status { Complete, NeedMore, Invalid };
  Status status = Status::NeedMore;
  WStr text;            // without the terminator; empty = the "show" request
  std::size_t size = 0;  // bytes of the frame, when Complete
};
// Decodes the frame at the start of bytes. Invalid as soon as the header
// shows a bad length (zero, odd, over the bound), or when the payload lacks
// its terminator or holds a zero before it.
HandOverFrame DecodeHandOverFrame(std::string_view bytes);

class SingleInstance {
 public:
  enum class Role {
    Primary,    // holds the lock: this copy runs
    Secondary,  // another copy holds it: hand over and end
    Failed,     // no private folder or lock could be had (see error())
  };

  enum class Holder { Window, Tool };

  // A Tool primary takes the tool lock too and does not listen: it never
  // takes a hand-over.
  static SingleInstance acquire(const std::string& programDir, Holder as = Holder::Window);
  // The folder acquire() uses for programDir.
  static std::string RuntimeFolderFor(const std::string& programDir);

  SingleInstance(SingleInstance&&) noexcept;
  SingleInstance& operator=(SingleInstance&&) noexcept;
  // A primary removes its socket and lets go of the lock. The loop given to
  // listen() must still exist.
  ~SingleInstance();

  Role role() const;
  bool primary() const { return role() == Role::Primary; }
  const std::string& error() const;
  const std::string& folder() const;
  // Secondary: the copy holding the folder is derur-tool, as seen at acquire.
  bool heldByTool() const;
  // Whether derur-tool holds the tool lock of programDir now; never blocks.
  static bool ToolHolds(const std::string& programDir);

  // Primary: hand-overs arrive on the loop. onCommandLine runs as posted work
  // after the sender got its ACK; an empty text is the "show" request. A
  // sender that is slow or stalls is dropped after a bounded time; the loop
  // never waits for it. False when this is no primary or has no socket.
  bool listen(EventLoop& loop, std::function<void(const WStr& commandLine)> onCommandLine);

  // Secondary: hands the command line to the primary (empty = show) and
  // waits at most timeoutMs in all for the ACK. Blocks; call before any loop.
  bool send(const WStr& commandLine, int timeoutMs);

  // How long a sender may take to deliver its frame.
  static constexpr std::int64_t kReadWindowMs = 2000;
  static constexpr std::size_t kMaxSenders = 8;

 private:
  struct Impl;
  explicit SingleInstance(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace derur

#include <platform/single_instance.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace derur {

// ---- frames ----------------------------------------------------------------

std::string EncodeHandOverFrame(WView commandLine) {
  // The length counts the text and its closing zero unit, two bytes each, but not the four length
  // bytes. "ab" gives (2 + 1) * 2 = 6, so the frame is 06 00 00 00, 61 00, 62 00, 00 00.
  const std::size_t bytes = (commandLine.size() + 1) * 2;
  // Empty means too long. It cannot be mistaken for a frame, since even an empty command line
  // encodes to six bytes.
  if (bytes > kMaxHandOverBytes) return {};
  std::string out;
  out.reserve(4 + bytes);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((bytes >> (8 * i)) & 0xFF));
  for (char16_t c : commandLine) {
    out.push_back(static_cast<char>(c & 0xFF));
    out.push_back(static_cast<char>(c >> 8));
  }
  out.append(2, '\0');
  return out;
}

// Works on whatever has arrived so far and can be called again with a longer buffer. Returning f
// with its status unset means that more bytes are needed.
HandOverFrame DecodeHandOverFrame(std::string_view bytes) {
  HandOverFrame f;
  if (bytes.size() < 4) return f;
  std::uint32_t len = 0;
  for (int i = 0; i < 4; ++i) len |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  // Checked before the body has arrived, so a bad length is refused at once instead of making the
  // reader wait for it. From here len is at least 2, so units - 1 below cannot wrap.
  if (len < 2 || len % 2 != 0 || len > kMaxHandOverBytes) {
    f.status = HandOverFrame::Status::Invalid;
    return f;
  }
  if (bytes.size() - 4 < len) return f;
  const std::size_t units = len / 2;
  WStr text;
  text.reserve(units - 1);
  for (std::size_t i = 0; i < units; ++i) {
    auto lo = static_cast<unsigned char>(bytes[4 + 2 * i]);
    auto hi = static_cast<unsigned char>(bytes[4 + 2 * i + 1]);
    char16_t c = static_cast<char16_t>(lo | (hi << 8));
    const bool last = i + 1 == units;
    // One test for two rules: the last unit must be zero, and no earlier unit may be.
    if ((c == 0) != last) {
      f.status = HandOverFrame::Status::Invalid;
      return f;
    }
    if (!last) text.push_back(c);
  }
  f.status = HandOverFrame::Status::Complete;
  f.text = std::move(text);
  f.size = 4 + len;
  return f;
}

// ---- helpers ----------------------------------------------------------------

namespace {

// Unlike wall time, this clock does not jump when the system time is set, so deadlines built on it
// hold.
std::int64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string NormalisedDir(const std::string& dir) {
  std::string out = dir;
  // Resolving links and relative parts makes different spellings of one folder hash alike. If the
  // folder cannot be resolved, the given text is used, less its trailing slashes.
  if (char* real = ::realpath(dir.c_str(), nullptr)) {
    out = real;
    std::free(real);
  }
  while (out.size() > 1 && out.back() == '/') out.pop_back();
  return out;
}

std::string DirHash(const std::string& programDir) {
  // FNV-1a: stable across runs and builds, which std::hash is not.
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char c : NormalisedDir(programDir)) {
    h ^= c;
    h *= 1099511628211ull;
  }
  static const char digits[] = "0123456789abcdef";
  std::string out(16, '0');
  // Filled from the right, four bits at a time, so leading zeros stay and the name is always 16
  // digits long.
  for (int i = 15; i >= 0; --i, h >>= 4) out[i] = digits[h & 15];
  return out;
}

// Strictly less, because the path's closing zero byte must fit as well.
bool FitsSocketPath(const std::string& path) { return path.size() < sizeof(sockaddr_un{}.sun_path); }

// No second choice when the runtime folder turns out unfit: two starts must
// always meet in the same folder, and an unfit one is a fault to report.
std::string ChooseFolder(const std::string& programDir) {
  const std::string hash = DirHash(programDir);
  if (const char* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/') {
    std::string folder = NormalisedDir(xdg) + "/derur-" + hash;
    // A runtime folder with too long a path is passed over for the short one under /tmp, which
    // carries the user id so that users do not share a name.
    if (FitsSocketPath(folder + "/sock")) return folder;
  }
  return "/tmp/derur-" + std::to_string(::geteuid()) + "-" + hash;
}

// Makes sure path is a folder of ours that nobody else can enter.
bool EnsurePrivateFolder(const std::string& path, std::string& error) {
  // A folder that already exists is fine at this point; the checks below decide whether it can be
  // used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  // O_NOFOLLOW refuses a symbolic link in the folder's place. Owner and mode are then checked on
  // the descriptor, so they belong to the folder that was opened even if the path changes
  // meanwhile.
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    error = path + ": not a folder of ours (" + std::strerror(errno) + ")";
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
  if (!ok) {
    error = path + ": owned by someone else";
  } else if ((st.st_mode & 077) != 0 && ::fchmod(fd, 0700) != 0) {
    error = path + ": cannot make it private";
    ok = false;
  }
  ::close(fd);
  return ok;
}

// The tool lock is an open-file-description record lock: it can be probed
// (F_OFD_GETLK) without being taken, so a probe never makes a tool fail.
std::string ToolLockPath(const std::string& folder) { return folder + "/tool"; }

int OpenToolLock(const std::string& folder) {
  return ::open(ToolLockPath(folder).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

struct flock WholeFile(short type) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return l;
}

bool ToolLockTaken(int fd) {
  struct flock l = WholeFile(F_WRLCK);
  return ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
}

// The kernel supplies the user id of the other end, so it does not rest on anything the peer
// sends.
bool PeerIsUs(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == ::geteuid();
}

sockaddr_un SocketAddress(const std::string& path) {
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // Copies the closing zero too. The path must have passed FitsSocketPath() or be the short /tmp
  // form.
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return addr;
}

// Waits for events on fd until deadline; false on time-out or error.
bool WaitFor(int fd, short events, std::int64_t deadline) {
  for (;;) {
    std::int64_t left = deadline - MonotonicMs();
    if (left <= 0) return false;
    pollfd p{fd, events, 0};
    // Waiting in slices of at most a second keeps the cast to int in range; the loop then works
    // out the time left again.
    int n = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1000)));
    if (n < 0 && errno != EINTR) return false;
    // A hang-up or error also returns true, so that the caller's next send or recv meets the
    // failure itself.
    if (n > 0) return (p.revents & (events | POLLHUP | POLLERR)) != 0;
  }
}

}  // namespace

// ---- the instance ------------------------------------------------------------

struct SingleInstance::Impl {
  // One connected sender and the part of its frame received so far. Erasing it closes nothing;
  // drop() does the whole job.
  struct Sender {
    int fd = -1;
    WatchId watch = 0;
    std::int64_t deadline = 0;
    std::string buffer;
  };

  Role role = Role::Failed;
  bool heldByTool = false;
  std::string error;
  std::string folder;
  std::string socketPath;
  int lockFd = -1;
  int toolFd = -1;
  int listenFd = -1;

  // Null until listen(); after that the loop must outlive this object, because the destructor
  // calls it.
  EventLoop* loop = nullptr;
  std::function<void(const WStr&)> onCommandLine;
  WatchId listenWatch = 0;
  std::vector<Sender> senders;

  ~Impl() {
    if (loop) {
      if (listenWatch) loop->unwatch(listenWatch);
      loop->killTimer(sweepWindow(), 1);
    }
    for (Sender& s : senders) {
      if (loop) loop->unwatch(s.watch);
      ::close(s.fd);
    }
    if (listenFd >= 0) {
      ::unlink(socketPath.c_str());
      ::close(listenFd);
    }
    // The folder is free first, then the tool lock: whoever finds the
    // folder taken and the tool lock free meets a window.
    if (lockFd >= 0) ::close(lockFd);
    if (toolFd >= 0) ::close(toolFd);
  }

  // The object's own address serves as the timer owner, which keeps it apart from other live
  // instances.
  WindowId sweepWindow() const { return reinterpret_cast<WindowId>(this); }

  void openListener() {
    // Holding the lock makes any socket file left here stale.
    ::unlink(socketPath.c_str());
    listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un addr = SocketAddress(socketPath);
    if (listenFd < 0 || ::bind(listenFd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(listenFd, 16) != 0) {
      // On failure the role stays Primary, because the lock is held; error tells why, and listen()
      // will return false. The text is made before close(), which may change errno.
      error = socketPath + ": " + std::strerror(errno);
      if (listenFd >= 0) ::close(listenFd);
      listenFd = -1;
    }
  }

  void acceptSenders() {
    // At most 16 per turn, so that a burst of connections leaves the loop time for other work.
    for (int i = 0; i < 16; ++i) {
      int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR) continue;
        return;
      }
      // Turned away without a reply byte; the sender sees the connection end and its send()
      // returns false.
      if (!PeerIsUs(fd) || senders.size() >= kMaxSenders) {
        ::close(fd);
        continue;
      }
      Sender s;
      s.fd = fd;
      // The deadline covers the whole frame and is not extended when bytes arrive, so a slow
      // trickle ends too.
      s.deadline = loop->now() + kReadWindowMs;
      // The callback keeps the descriptor and not a pointer to the Sender, since the vector moves
      // its elements when it grows or shrinks.
      s.watch = loop->watchReadable(fd, [this, fd] { readSender(fd); });
      senders.push_back(std::move(s));
      // The sweep timer runs only while there are senders; sweep() stops it once the last is gone.
      if (!loop->timerRunning(sweepWindow(), 1)) loop->setTimer(sweepWindow(), 1, 100, [this] { sweep(); });
    }
  }

  void drop(int fd) {
    auto it = std::find_if(senders.begin(), senders.end(), [fd](const Sender& s) { return s.fd == fd; });
    if (it == senders.end()) return;
    loop->unwatch(it->watch);
    ::close(it->fd);
    senders.erase(it);
  }

  // A sender that has already left just misses its byte: MSG_NOSIGNAL prevents a SIGPIPE, and the
  // result does not matter.
  void answer(int fd, char byte) { [[maybe_unused]] ssize_t n = ::send(fd, &byte, 1, MSG_NOSIGNAL | MSG_DONTWAIT); }

  void readSender(int fd) {
    auto it = std::find_if(senders.begin(), senders.end(), [fd](const Sender& s) { return s.fd == fd; });
    if (it == senders.end()) return;
    Sender& s = *it;
    bool closed = false;
    // Bounded per turn: a fast sender cannot keep the loop here.
    for (int i = 0; i < 64; ++i) {
      char buf[4096];
      ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        // Having no data for now is not an end; any other error is treated like a closed
        // connection.
        closed = errno != EAGAIN && errno != EWOULDBLOCK;
        break;
      }
      if (n == 0) {
        closed = true;
        break;
      }
      s.buffer.append(buf, static_cast<std::size_t>(n));
      if (s.buffer.size() >= 4 && DecodeHandOverFrame(s.buffer).status != HandOverFrame::Status::NeedMore) break;
    }
    // The frame is judged before closed is looked at, so a sender that wrote everything and then
    // left is still served. If it left halfway, it is dropped without an answer.
    HandOverFrame frame = DecodeHandOverFrame(s.buffer);
    if (frame.status == HandOverFrame::Status::Complete) {
      // The reply says that the command line was received, not that it has been acted on.
      answer(fd, kHandOverAck);
      // This destroys the Sender that s refers to; from here on only frame may be used, which owns
      // its text.
      drop(fd);
      // The posted work holds its own copy of the callback and the text, so it does not touch Impl
      // and can run even after the instance is gone.
      auto deliver = onCommandLine;
      loop->post([deliver, text = std::move(frame.text)] {
        if (deliver) deliver(text);
      });
    } else if (frame.status == HandOverFrame::Status::Invalid) {
      answer(fd, kHandOverNak);
      drop(fd);
    } else if (closed) {
      drop(fd);
    }
  }

  void sweep() {
    const std::int64_t now = loop->now();
    // Collected first, because drop() erases from the vector being walked.
    std::vector<int> late;
    for (const Sender& s : senders)
      if (s.deadline <= now) late.push_back(s.fd);
    for (int fd : late) drop(fd);
    if (senders.empty()) loop->killTimer(sweepWindow(), 1);
  }
};

SingleInstance::SingleInstance(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// A move passes on only the pointer to Impl, so callbacks registered by listen() stay valid. The
// moved-from object has no Impl left and must not be asked for its role, error or folder.
SingleInstance::SingleInstance(SingleInstance&&) noexcept = default;
SingleInstance& SingleInstance::operator=(SingleInstance&&) noexcept = default;
SingleInstance::~SingleInstance() = default;

SingleInstance::Role SingleInstance::role() const { return impl_->role; }
const std::string& SingleInstance::error() const { return impl_->error; }
const std::string& SingleInstance::folder() const { return impl_->folder; }
bool SingleInstance::heldByTool() const { return impl_->heldByTool; }

bool SingleInstance::ToolHolds(const std::string& programDir) {
  int fd = OpenToolLock(ChooseFolder(programDir));
  if (fd < 0) return false;
  bool taken = ToolLockTaken(fd);
  ::close(fd);
  return taken;
}

std::string SingleInstance::RuntimeFolderFor(const std::string& programDir) {
  return ChooseFolder(programDir);
}

SingleInstance SingleInstance::acquire(const std::string& programDir, Holder as) {
  auto impl = std::make_unique<Impl>();
  impl->folder = ChooseFolder(programDir);
  impl->socketPath = impl->folder + "/sock";
  if (!EnsurePrivateFolder(impl->folder, impl->error)) return SingleInstance(std::move(impl));

  const std::string lockPath = impl->folder + "/lock";
  impl->lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (impl->lockFd < 0) {
    impl->error = lockPath + ": " + std::strerror(errno);
    return SingleInstance(std::move(impl));
  }
  int rc;
  do {
    rc = ::flock(impl->lockFd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    impl->role = errno == EWOULDBLOCK ? Role::Secondary : Role::Failed;
    if (impl->role == Role::Failed) impl->error = lockPath + ": " + std::strerror(errno);
    ::close(impl->lockFd);
    impl->lockFd = -1;
    if (impl->role == Role::Secondary) impl->heldByTool = ToolHolds(programDir);
    return SingleInstance(std::move(impl));
  }
  if (as == Holder::Tool) {
    // Only the holder of the folder takes it and probes never do: the wait
    // is at most for a tool that let go of the folder a moment ago.
    impl->toolFd = OpenToolLock(impl->folder);
    struct flock l = WholeFile(F_WRLCK);
    while (impl->toolFd >= 0 && ::fcntl(impl->toolFd, F_OFD_SETLKW, &l) != 0) {
      if (errno == EINTR) continue;
      ::close(impl->toolFd);
      impl->toolFd = -1;
    }
    if (impl->toolFd < 0) {
      impl->error = ToolLockPath(impl->folder) + ": " + std::strerror(errno);
      return SingleInstance(std::move(impl));  // Failed; the destructor lets go of the lock
    }
    impl->role = Role::Primary;
    return SingleInstance(std::move(impl));
  }
  impl->role = Role::Primary;
  impl->openListener();
  return SingleInstance(std::move(impl));
}

bool SingleInstance::listen(EventLoop& loop, std::function<void(const WStr&)> onCommandLine) {
  Impl& d = *impl_;
  // Works once, and only for a primary whose socket could be opened. That socket has been
  // listening since acquire(), so earlier senders may already be waiting in its queue.
  if (d.role != Role::Primary || d.listenFd < 0 || d.loop) return false;
  d.loop = &loop;
  d.onCommandLine = std::move(onCommandLine);
  d.listenWatch = loop.watchReadable(d.listenFd, [&d] { d.acceptSenders(); });
  return true;
}

bool SingleInstance::send(const WStr& commandLine, int timeoutMs) {
  Impl& d = *impl_;
  if (d.role != Role::Secondary) return false;
  const std::string frame = EncodeHandOverFrame(commandLine);
  if (frame.empty()) return false;
  // One deadline for connecting, writing and waiting for the reply together.
  const std::int64_t deadline = MonotonicMs() + std::max(timeoutMs, 0);
  const sockaddr_un addr = SocketAddress(d.socketPath);

  // The primary may hold the lock a moment before its socket is bound.
  int fd = -1;
  for (;;) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    int rc;
    do {
      rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0) break;
    // No socket file yet, a file nobody listens on, or a full queue can each pass shortly, so
    // these are tried again with a new socket.
    const bool retry = errno == ENOENT || errno == ECONNREFUSED || errno == EAGAIN;
    ::close(fd);
    fd = -1;
    // Gives up when the 20 ms pause would reach the deadline; a timeout of 20 or less therefore
    // allows a single attempt.
    if (!retry || MonotonicMs() + 20 >= deadline) return false;
    ::poll(nullptr, 0, 20);
  }

  // Checked before the first byte, so the command line goes only to a process of the same user.
  bool ok = PeerIsUs(fd);
  std::size_t sent = 0;
  while (ok && sent < frame.size()) {
    ssize_t n = ::send(fd, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      // The socket does not block and may take only part of the frame; the next round continues
      // after the bytes already sent.
      sent += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ok = WaitFor(fd, POLLOUT, deadline);
    } else {
      ok = false;
    }
  }
  char reply = 0;
  while (ok) {
    ssize_t n = ::recv(fd, &reply, 1, 0);
    if (n == 1) break;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      ok = WaitFor(fd, POLLIN, deadline);
      continue;
    }
    // Reached when the primary closes without a reply, or on a real error.
    ok = false;
  }
  ::close(fd);
  // A refusal byte counts as failure. False after a time-out does not prove that the primary never
  // got the command line.
  return ok && reply == kHandOverAck;
}

}  // namespace derur

#include <platform/nmcli_dial_backend.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <platform/clock.h>
#include <text/utf8.h>

extern char** environ;

namespace derur {

namespace {

// The descriptor the child reads its passwd-file from.
constexpr int kPasswdFd = 3;
// Output past this is dropped: a profile list or an error text never needs more.
constexpr std::size_t kMaxOutput = 1 << 20;
constexpr std::size_t kKeptErrors = 32;
// How long a child asked to end gets before it is killed.
constexpr int kGraceMs = 500;
// After nmcli's own wait, the program gives up on the dial this much later.
constexpr std::int64_t kDialSlackMs = 15000;

void SleepMs(int ms) {
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Moves fd above the descriptors the child's set-up writes over, so no
// dup2 there clobbers a source that is still to come.
int Lift(int fd) {
  if (fd > kPasswdFd) return fd;
  int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  ::close(fd);
  return moved;
}

bool MakePipe(int fds[2]) {
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  fds[0] = Lift(fds[0]);
  fds[1] = Lift(fds[1]);
  if (fds[0] >= 0 && fds[1] >= 0) return true;
  CloseFd(fds[0]);
  CloseFd(fds[1]);
  return false;
}

void Wipe(std::string& s) {
  if (!s.empty()) ::explicit_bzero(s.data(), s.size());
  s.clear();
}

// The child leads its own process group, so whatever it started ends with it.
void Signal(pid_t pid, int sig) {
  if (::kill(-pid, sig) != 0) ::kill(pid, sig);
}

// Waits at most boundMs for pid to end, then kills it; always reaps it.
// The wait status, or -1 when pid was not a child to reap.
int ReapWithin(pid_t pid, int boundMs) {
  const std::int64_t deadline = SystemClock().monotonicMs() + std::max(boundMs, 0);
  int status = 0;
  for (int pause = 1;; pause = std::min(pause * 2, 20)) {
    pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid) return status;
    if (r < 0 && errno != EINTR) return -1;
    if (r == 0 && SystemClock().monotonicMs() >= deadline) break;
    if (r == 0) SleepMs(pause);
  }
  Signal(pid, SIGKILL);
  pid_t r;
  do {
    r = ::waitpid(pid, &status, 0);
  } while (r < 0 && errno == EINTR);
  return r == pid ? status : -1;
}

// Reads what the pipe holds now; true once it reached its end.
bool Drain(int fd, std::string& into) {
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n > 0) {
      into.append(buf, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxOutput - std::min(kMaxOutput, into.size())));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    return !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
  }
}

// The parsing calls run in a plain UTF-8 locale: their words are not
// translated and the profile names come through as they are.
std::vector<std::string> Environment(bool plainLocale) {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view v(*e);
    if (plainLocale && (v.starts_with("LC_ALL=") || v.starts_with("LANGUAGE="))) continue;
    env.emplace_back(v);
  }
  if (plainLocale) env.emplace_back("LC_ALL=C.UTF-8");
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> out;
  out.reserve(strings.size() + 1);
  for (std::string& s : strings) out.push_back(s.data());
  out.push_back(nullptr);
  return out;
}

// A running nmcli with its output pipes (the parent's non-blocking ends).
struct Child {
  pid_t pid = 0;
  int out = -1;
  int err = -1;
  std::string outText;
  std::string errText;
};

// Starts program with args: input from /dev/null, output and errors on
// pipes, passwdFd (when not -1) as the child's descriptor 3.
bool Spawn(const std::string& program, const std::vector<std::string>& args, bool plainLocale, int passwdFd,
           Child& child) {
  int out[2], err[2];
  if (!MakePipe(out)) return false;
  if (!MakePipe(err)) {
    CloseFd(out[0]);
    CloseFd(out[1]);
    return false;
  }
  std::vector<std::string> argv{program};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<std::string> env = Environment(plainLocale);
  std::vector<char*> argp = Pointers(argv), envp = Pointers(env);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (passwdFd >= 0) posix_spawn_file_actions_adddup2(&actions, passwdFd, kPasswdFd);
  posix_spawnattr_init(&attr);
  // Default signal handling and an empty mask: the program ignores SIGPIPE,
  // and an ignored signal would survive exec.
  sigset_t all, none;
  sigfillset(&all);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argp.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  CloseFd(out[1]);
  CloseFd(err[1]);
  if (rc != 0) {
    CloseFd(out[0]);
    CloseFd(err[0]);
    return false;
  }
  ::fcntl(out[0], F_SETFL, ::fcntl(out[0], F_GETFL) | O_NONBLOCK);
  ::fcntl(err[0], F_SETFL, ::fcntl(err[0], F_GETFL) | O_NONBLOCK);
  child.pid = pid;
  child.out = out[0];
  child.err = err[0];
  return true;
}

// Asks a child to end and reaps it, bounded.
void Stop(Child& child) {
  CloseFd(child.out);
  CloseFd(child.err);
  if (child.pid <= 0) return;
  Signal(child.pid, SIGTERM);
  ReapWithin(child.pid, kGraceMs);
  child.pid = 0;
}

bool ExitedCleanly(int status) { return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0; }

struct RunResult {
  int status = -1;  // -1: not started, or given up on
  std::string out;
  bool ok() const { return ExitedCleanly(status); }
};

// One nmcli call the program waits for, at most timeoutMs.
RunResult Run(const std::string& program, const std::vector<std::string>& args, bool plainLocale, int timeoutMs) {
  RunResult result;
  Child c;
  if (!Spawn(program, args, plainLocale, -1, c)) return result;
  const std::int64_t deadline = SystemClock().monotonicMs() + timeoutMs;
  bool late = false;
  while (c.out >= 0 || c.err >= 0) {
    std::int64_t left = deadline - SystemClock().monotonicMs();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd fds[2];
    nfds_t n = 0;
    if (c.out >= 0) fds[n++] = pollfd{c.out, POLLIN, 0};
    if (c.err >= 0) fds[n++] = pollfd{c.err, POLLIN, 0};
    int rc = ::poll(fds, n, static_cast<int>(std::min<std::int64_t>(left, INT_MAX)));
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) {
      late = true;
      break;
    }
    for (nfds_t i = 0; i < n; ++i) {
      if (fds[i].revents == 0) continue;
      const bool isOut = fds[i].fd == c.out;
      if (Drain(fds[i].fd, isOut ? c.outText : c.errText)) CloseFd(isOut ? c.out : c.err);
    }
  }
  if (late) {
    Stop(c);
    return result;
  }
  int status = ReapWithin(c.pid, static_cast<int>(std::max<std::int64_t>(deadline - SystemClock().monotonicMs(), kGraceMs)));
  result.status = status;
  result.out = std::move(c.outText);
  return result;
}

// Lines of nmcli's terse output, split into fields at the colons that are
// not escaped; a backslash escapes the character after it.
std::vector<std::vector<std::string>> TerseRows(std::string_view text) {
  std::vector<std::vector<std::string>> rows;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    std::vector<std::string> fields(1);
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line[i] == '\\' && i + 1 < line.size()) {
        fields.back().push_back(line[++i]);
      } else if (line[i] == ':') {
        fields.emplace_back();
      } else {
        fields.back().push_back(line[i]);
      }
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

std::string_view Trimmed(std::string_view s) {
  const char* blanks = " \t\r\n";
  std::size_t b = s.find_first_not_of(blanks);
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(blanks) - b + 1);
}

// The secret a profile of that type asks for, as a passwd-file key.
std::string SecretKey(std::string_view type) {
  if (type == "pppoe") return "pppoe.password";
  if (type == "gsm") return "gsm.password";
  if (type == "cdma") return "cdma.password";
  if (type == "vpn") return "vpn.secrets.password";
  return {};
}

WStr Number(int n) { return Utf8ToWide(std::to_string(n)); }

WStr ExitText(int status) {
  if (status >= 0 && WIFSIGNALED(status)) return u"nmcli がシグナル " + Number(WTERMSIG(status)) + u" で終了しました";
  if (status >= 0 && WIFEXITED(status)) return u"nmcli が終了コード " + Number(WEXITSTATUS(status)) + u" で終了しました";
  return u"nmcli の終了を確認できませんでした";
}

}  // namespace

struct NmcliDialBackend::Dial {
  Child child;
  WatchId outWatch = 0;
  WatchId errWatch = 0;
  bool announced = false;
};

std::unique_ptr<NmcliDialBackend> NmcliDialBackend::Find(EventLoop& loop, const std::string& program,
                                                         NmcliOptions options) {
  auto executable = [](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
  };
  if (program.empty()) return nullptr;
  if (program.find('/') != std::string::npos)
    return executable(program) ? std::make_unique<NmcliDialBackend>(loop, program, options) : nullptr;
  const char* path = std::getenv("PATH");
  std::string_view dirs = path != nullptr ? path : "/bin:/usr/bin";
  for (;;) {
    std::size_t colon = dirs.find(':');
    std::string dir(dirs.substr(0, colon));
    std::string candidate = (dir.empty() ? std::string(".") : dir) + "/" + program;
    if (executable(candidate)) return std::make_unique<NmcliDialBackend>(loop, candidate, options);
    if (colon == std::string_view::npos) return nullptr;
    dirs.remove_prefix(colon + 1);
  }
}

NmcliDialBackend::NmcliDialBackend(EventLoop& loop, std::string program, NmcliOptions options)
    : loop_(loop), program_(std::move(program)), options_(options) {}

NmcliDialBackend::~NmcliDialBackend() {
  while (!dials_.empty()) StopDial(dials_.begin()->first);
}

DialHandle NmcliDialBackend::HandleOf(const WStr& name) {
  auto [it, added] = handles_.emplace(name, nextHandle_);
  if (added) ++nextHandle_;
  return it->second;
}

const WStr* NmcliDialBackend::NameOf(DialHandle handle) const {
  for (const auto& [name, h] : handles_)
    if (h == handle) return &name;
  return nullptr;
}

int NmcliDialBackend::KeepError(WStr text) {
  int code = nextError_;
  nextError_ = nextError_ == INT_MAX ? 1 : nextError_ + 1;
  errors_[code] = std::move(text);
  // Only the latest texts are asked for; older ones go.
  while (errors_.size() > kKeptErrors) errors_.erase(errors_.begin());
  return code;
}

std::optional<WStr> NmcliDialBackend::errorText(int code) {
  auto it = errors_.find(code);
  if (it != errors_.end()) return it->second;
  return WStr(u"ﾀﾞｲﾔﾙｱｯﾌﾟ接続に失敗しました");
}

bool NmcliDialBackend::DialLikeType(const std::string& type) {
  static const char* const kTypes[] = {"pppoe", "gsm", "cdma", "vpn", "wireguard", "bluetooth", "adsl"};
  return std::any_of(std::begin(kTypes), std::end(kTypes), [&](const char* t) { return type == t; });
}

std::vector<WStr> NmcliDialBackend::entries(std::size_t max) {
  std::vector<WStr> names;
  RunResult r = Run(program_, {"-t", "-f", "NAME,TYPE", "connection", "show"}, true, options_.callTimeoutMs);
  if (!r.ok()) return names;
  for (const auto& row : TerseRows(r.out)) {
    if (names.size() >= max) break;
    if (row.size() < 2 || row[0].empty() || !DialLikeType(row[1])) continue;
    WStr name = Utf8ToWide(row[0]);
    // Profiles may share a name; dialling one by name picks either.
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
  }
  return names;
}

std::optional<std::vector<DialConnection>> NmcliDialBackend::connections() {
  RunResult r =
      Run(program_, {"-t", "-f", "NAME,STATE,TYPE", "connection", "show", "--active"}, true, options_.callTimeoutMs);
  if (!r.ok()) return std::nullopt;
  std::vector<DialConnection> list;
  for (const auto& row : TerseRows(r.out)) {
    // The wired and wireless LAN (and loopback) are always up: they are
    // what EnableLAN stands for, not a dial-up connection.
    if (row.size() < 3 || !DialLikeType(row[2])) continue;
    DialConnection c;
    c.entry = Utf8ToWide(row[0]);
    c.handle = HandleOf(c.entry);
    if (row[1] == "activated") {
      c.state = kDialConnected;
    } else if (row[1] == "activating") {
      c.state = kDialConnectDevice;
    } else {
      c.state = kDialDisconnected;
    }
    list.push_back(std::move(c));
  }
  return list;
}

DialHandle NmcliDialBackend::dial(const WStr& entry, const WStr& /*user*/, const WStr& password, int& error) {
  error = 0;
  const DialHandle handle = HandleOf(entry);
  // A redial of the same profile replaces the attempt still running.
  StopDial(handle);
  const std::string name = WideToUtf8(entry);
  std::vector<std::string> args{"--wait", std::to_string(options_.dialWaitSeconds), "connection", "up", "id", name};

  int secretPipe[2] = {-1, -1};
  if (!password.empty()) {
    RunResult type =
        Run(program_, {"-g", "connection.type", "connection", "show", "id", name}, true, options_.callTimeoutMs);
    std::vector<std::vector<std::string>> rows = TerseRows(type.out);
    std::string key = type.ok() && !rows.empty() ? SecretKey(Trimmed(rows[0][0])) : std::string();
    if (!key.empty()) {
      std::string secret = WideToUtf8(password);
      // The file is one line per secret: a line break cannot be passed.
      if (secret.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
        Wipe(secret);
        error = KeepError(u"改行を含むパスワードは nmcli に渡せません");
        return 0;
      }
      std::string line = key + ":" + secret + "\n";
      Wipe(secret);
      // Written whole before the child starts, so it never waits on us; a
      // pipe holds far more than any password.
      bool written = MakePipe(secretPipe);
      if (written) {
        ::fcntl(secretPipe[1], F_SETFL, O_NONBLOCK);
        ssize_t n;
        do {
          n = ::write(secretPipe[1], line.data(), line.size());
        } while (n < 0 && errno == EINTR);
        written = n == static_cast<ssize_t>(line.size());
        CloseFd(secretPipe[1]);
      }
      Wipe(line);
      if (!written) {
        CloseFd(secretPipe[0]);
        error = KeepError(u"パスワードを nmcli に渡せませんでした");
        return 0;
      }
      args.push_back("passwd-file");
      args.push_back("/dev/fd/" + std::to_string(kPasswdFd));
    }
  }

  auto d = std::make_unique<Dial>();
  bool started = Spawn(program_, args, false, secretPipe[0], d->child);
  CloseFd(secretPipe[0]);
  if (!started) {
    error = KeepError(u"nmcli を起動できませんでした: " + Utf8ToWide(program_));
    return 0;
  }
  dialled_.insert(handle);
  Dial& dial = *d;
  dials_[handle] = std::move(d);
  dial.outWatch = loop_.watchReadable(dial.child.out, [this, handle] { OnDialOutput(handle); });
  dial.errWatch = loop_.watchReadable(dial.child.err, [this, handle] { OnDialOutput(handle); });
  // A dial nmcli does not end in its own time is given up.
  const auto window = reinterpret_cast<WindowId>(this);
  const auto timer = static_cast<TimerId>(handle);
  loop_.setTimer(window, timer, options_.dialWaitSeconds * 1000LL + kDialSlackMs, [this, window, timer, handle] {
    loop_.killTimer(window, timer);
    EndDial(handle, true);
  });
  // Posted: the caller learns the handle before the first event.
  std::weak_ptr<int> alive = alive_;
  loop_.post([this, alive, handle] {
    if (alive.expired()) return;
    auto it = dials_.find(handle);
    if (it == dials_.end() || it->second->announced) return;
    it->second->announced = true;
    Deliver(kDialOpenPort, 0);
  });
  return handle;
}

void NmcliDialBackend::OnDialOutput(DialHandle handle) {
  auto it = dials_.find(handle);
  if (it == dials_.end()) return;
  Dial& d = *it->second;
  auto drain = [this](int& fd, WatchId& watch, std::string& into) {
    if (fd < 0 || !Drain(fd, into)) return;
    loop_.unwatch(watch);
    watch = 0;
    CloseFd(fd);
  };
  drain(d.child.out, d.outWatch, d.child.outText);
  drain(d.child.err, d.errWatch, d.child.errText);
  if (d.child.out < 0 && d.child.err < 0) EndDial(handle, false);
}

std::unique_ptr<NmcliDialBackend::Dial> NmcliDialBackend::TakeDial(DialHandle handle) {
  auto it = dials_.find(handle);
  if (it == dials_.end()) return nullptr;
  std::unique_ptr<Dial> d = std::move(it->second);
  dials_.erase(it);
  loop_.killTimer(reinterpret_cast<WindowId>(this), static_cast<TimerId>(handle));
  if (d->outWatch != 0) loop_.unwatch(d->outWatch);
  if (d->errWatch != 0) loop_.unwatch(d->errWatch);
  return d;
}

void NmcliDialBackend::EndDial(DialHandle handle, bool timedOut) {
  std::unique_ptr<Dial> d = TakeDial(handle);
  if (!d) return;
  int status = -1;
  if (timedOut) {
    Stop(d->child);
  } else {
    status = ReapWithin(d->child.pid, options_.callTimeoutMs);
    d->child.pid = 0;
  }
  int error = 0;
  if (timedOut) {
    error = KeepError(u"nmcli が応答しません");
  } else if (!ExitedCleanly(status)) {
    std::string_view text = Trimmed(d->child.errText);
    error = KeepError(text.empty() ? ExitText(status) : Utf8ToWide(text));
  }
  // Every step is done before the handler runs: it may hang up or dial again.
  if (!d->announced) Deliver(kDialOpenPort, 0);
  if (error == 0) {
    Deliver(kDialConnected, 0);
  } else {
    Deliver(0, error);
  }
}

void NmcliDialBackend::StopDial(DialHandle handle) {
  if (std::unique_ptr<Dial> d = TakeDial(handle)) Stop(d->child);
}

void NmcliDialBackend::hangUp(DialHandle handle) {
  StopDial(handle);
  // A profile still coming up goes on after nmcli is gone: take it down too.
  if (dialled_.erase(handle) == 0) return;
  if (const WStr* name = NameOf(handle))
    Run(program_, {"connection", "down", "id", WideToUtf8(*name)}, false, options_.callTimeoutMs);
}

void NmcliDialBackend::Deliver(int state, int error) {
  if (handler_) handler_(state, error);
}

}  // namespace derur

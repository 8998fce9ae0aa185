#include <platform/file_system.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace derur {

namespace {

std::string FolderOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

mode_t CurrentUmask() {
  // /proc avoids the set-and-restore dance of umask(), which another thread
  // could observe. Read with open(O_CLOEXEC): a stream would leave the
  // descriptor open to a child that another thread starts meanwhile.
  int fd = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    std::string status;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
      if (n > 0) status.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    std::size_t at = status.find("\nUmask:");
    if (at != std::string::npos) return static_cast<mode_t>(std::strtoul(status.c_str() + at + 7, nullptr, 8));
  }
  mode_t m = umask(022);
  umask(m);
  return m;
}

// Unique enough together with O_EXCL, which settles any collision.
std::string UniqueSuffix() {
  static unsigned counter = 0;
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%ld-%x-%lx", static_cast<long>(getpid()), ++counter,
                static_cast<unsigned long>(ts.tv_nsec ^ (ts.tv_sec << 20)));
  return buf;
}

// A sibling name for the temporary file; hidden, and short enough for
// NAME_MAX even when the target's own name is long.
std::string SiblingName(const std::string& folder, const std::string& name, const char* kind) {
  return folder + "/." + name.substr(0, 180) + "." + kind + "-" + UniqueSuffix();
}

// Where a save through path lands: path itself, or the file its links lead
// to. A link is followed only when it is ours and stands in a folder that
// nobody else can write: there nobody else can have put it. A dangling
// link, or one that is not followed, fails the save.
bool SaveTarget(const std::string& path, std::string& target) {
  target = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) return hop == 0 && errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    const std::string folder = FolderOf(target);
    struct stat dir {};
    if (st.st_uid != ::geteuid() || ::stat(folder.c_str(), &dir) != 0 || dir.st_uid != ::geteuid() ||
        (dir.st_mode & (S_IWGRP | S_IWOTH)) != 0)
      return false;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
    if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buf) return false;
    std::string next(buf, static_cast<std::size_t>(n));
    target = next.front() == '/' ? next : folder + "/" + next;
  }
  return false;  // a loop, as ELOOP
}

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    ssize_t w = ::write(fd, p, std::min<std::size_t>(n, 1u << 30));
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

}  // namespace

std::int64_t PosixFileSystem::fileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<std::int64_t>(st.st_size);
}

ReadResult PosixFileSystem::readAll(const std::string& path) {
  ReadResult r;
  // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    r.status = errno == ENOENT ? ReadStatus::Missing : ReadStatus::Error;
    return r;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return r;
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return r;
    }
    if (n == 0) break;
    data.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  r.status = ReadStatus::Ok;
  r.data = std::move(data);
  return r;
}

bool PosixFileSystem::writeAtomic(const std::string& path, const std::string& data, unsigned mode,
                                  ExistingMode existing) {
  journal_.push_back(path);

  std::string target;
  if (!SaveTarget(path, target)) return false;
  struct stat st {};
  bool exists = false;
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) return false;
    exists = true;
  } else if (errno != ENOENT) {
    return false;
  }

  const std::string folder = FolderOf(target);
  const std::string name = NameOf(target);

  if (faults_.failCreate) {
    faults_.failCreate = false;
    return false;
  }
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = SiblingName(folder, name, "tmp");
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  auto fail = [&] {
    if (fd >= 0) ::close(fd);
    ::unlink(temp.c_str());
    return false;
  };

  mode_t finalMode = exists ? (st.st_mode & 07777) : (mode & 07777 & ~CurrentUmask());
  if (exists && existing == ExistingMode::Private) finalMode &= ~static_cast<mode_t>(077);
  if (exists && (st.st_uid != ::geteuid() || st.st_gid != ::getegid())) {
    // Only works for root (or for the group); a file that cannot keep its
    // owner still keeps its mode.
    [[maybe_unused]] int ignored = ::fchown(fd, st.st_uid, st.st_gid);
  }
  if (::fchmod(fd, finalMode) != 0) return fail();

  if (faults_.failWriteAtByte && *faults_.failWriteAtByte < static_cast<std::int64_t>(data.size())) {
    std::int64_t at = std::max<std::int64_t>(*faults_.failWriteAtByte, 0);
    faults_.failWriteAtByte.reset();
    WriteAll(fd, data.data(), static_cast<std::size_t>(at));
    return fail();
  }
  if (!WriteAll(fd, data.data(), data.size())) return fail();

  if (faults_.failFsync) {
    faults_.failFsync = false;
    return fail();
  }
  if (::fsync(fd) != 0) return fail();
  int closeResult = ::close(fd);
  fd = -1;
  if (closeResult != 0) return fail();

  // A second name for the old file, so it can be put back if the folder
  // cannot be synced after the rename.
  std::string backup;
  if (exists) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      backup = SiblingName(folder, name, "old");
      if (::link(target.c_str(), backup.c_str()) == 0) break;
      if (errno != EEXIST) {
        backup.clear();
        break;
      }
    }
  }
  auto dropBackup = [&] {
    if (!backup.empty()) ::unlink(backup.c_str());
  };

  if (faults_.failRename) {
    faults_.failRename = false;
    dropBackup();
    return fail();
  }
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    dropBackup();
    return fail();
  }

  bool synced = true;
  if (faults_.failDirFsync) {
    faults_.failDirFsync = false;
    synced = false;
  } else {
    // A folder that cannot be opened for reading, or a file system that
    // cannot sync folders, gives no stronger guarantee: not a failure.
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      if (::fsync(dfd) != 0 && errno != EINVAL && errno != ENOTSUP) synced = false;
      ::close(dfd);
    }
  }
  if (!synced) {
    if (!backup.empty()) {
      ::rename(backup.c_str(), target.c_str());
    } else if (!exists) {
      ::unlink(target.c_str());
    }
    return false;
  }
  dropBackup();
  return true;
}

bool PosixFileSystem::appendToFile(const std::string& path, const std::string& data, unsigned mode) {
  int fd;
  do {
    // Through a link (even a dangling one) the log would land wherever it points.
    fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY,
                static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  bool ok = WriteAll(fd, data.data(), data.size());
  return ::close(fd) == 0 && ok;
}

bool PosixFileSystem::remove(const std::string& path) {
  journal_.push_back("-" + path);
  return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool PosixFileSystem::isFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::makeFolder(const std::string& path, unsigned mode) {
  if (::mkdir(path.c_str(), static_cast<mode_t>(mode & 07777)) == 0) return true;
  return errno == EEXIST && isFolder(path);
}

bool PosixFileSystem::removeFolder(const std::string& path) {
  return ::rmdir(path.c_str()) == 0 || errno == ENOENT;
}

std::vector<std::string> PosixFileSystem::listFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* e = ::readdir(dir)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    bool plain = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      struct stat st {};
      plain = ::fstatat(::dirfd(dir), e->d_name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (plain) names.emplace_back(e->d_name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace derur

// The file layer: every file the program writes is replaced atomically.
// Paths are UTF-8 byte strings (file names on disk are UTF-8).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace derur {

enum class ReadStatus { Ok, Missing, Error };

struct ReadResult {
  ReadStatus status = ReadStatus::Error;
  std::string data;
};

// Faults a test can inject into writes; each is consumed when it fires.
struct WriteFaults {
  bool failCreate = false;
  std::optional<std::int64_t> failWriteAtByte;  // the write that reaches this byte fails
  bool failFsync = false;
  bool failRename = false;
  bool failDirFsync = false;
};

// What a save does to the mode of a file that is already there.
enum class ExistingMode {
  Keep,     // as it is
  Private,  // without the group and other bits (the file holds mail or a password)
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Size in bytes; -1 when the path does not exist or is a directory.
  virtual std::int64_t fileSize(const std::string& path) = 0;
  // Reads a whole file. Only "no such file" counts as Missing; never creates a file.
  virtual ReadResult readAll(const std::string& path) = 0;
  // Writes a temporary file in the same folder, fsyncs it, renames it over
  // path and fsyncs the folder. On failure the old file is unchanged and no
  // temporary file is left. A new file gets mode; an existing one keeps its
  // mode as existing says. Through a symbolic link the target is replaced,
  // but only when every link on the way is ours, in a folder only we can
  // write (as the kernel's protected_symlinks asks); otherwise it fails.
  virtual bool writeAtomic(const std::string& path, const std::string& data, unsigned mode = 0600,
                           ExistingMode existing = ExistingMode::Keep) = 0;
  // Appends to a log-like file, creating it with mode; not atomic, since a
  // cut-off last entry of a log loses nothing else. Never through a link.
  virtual bool appendToFile(const std::string& path, const std::string& data, unsigned mode = 0600) = 0;
  // True when the path is gone afterwards (missing counts as success).
  virtual bool remove(const std::string& path) = 0;
  virtual bool isFolder(const std::string& path) = 0;
  // Creates one folder with mode; true when it exists afterwards.
  virtual bool makeFolder(const std::string& path, unsigned mode = 0700) = 0;
  virtual bool removeFolder(const std::string& path) = 0;
  // Names (not paths) of the plain files in a folder; empty when it cannot be read.
  virtual std::vector<std::string> listFiles(const std::string& folder) = 0;
};

// The real file system, with injectable write faults and a record of the
// files written (for tests that check save order).
class PosixFileSystem : public FileSystem {
 public:
  std::int64_t fileSize(const std::string& path) override;
  ReadResult readAll(const std::string& path) override;
  bool writeAtomic(const std::string& path, const std::string& data, unsigned mode = 0600,
                   ExistingMode existing = ExistingMode::Keep) override;
  bool appendToFile(const std::string& path, const std::string& data, unsigned mode = 0600) override;
  bool remove(const std::string& path) override;
  bool isFolder(const std::string& path) override;
  bool makeFolder(const std::string& path, unsigned mode = 0700) override;
  bool removeFolder(const std::string& path) override;
  std::vector<std::string> listFiles(const std::string& folder) override;

  void injectFaults(const WriteFaults& faults) { faults_ = faults; }
  // Paths passed to writeAtomic and remove, in call order ("-" prefix for remove).
  const std::vector<std::string>& journal() const { return journal_; }
  void clearJournal() { journal_.clear(); }

 private:
  WriteFaults faults_;
  std::vector<std::string> journal_;
};

}  // namespace derur

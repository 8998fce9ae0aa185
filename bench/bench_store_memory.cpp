// Resident memory of a loaded 100,000-item box against the size of its file.
// The target: resident size under 2 x file size + 64 MiB. The load runs in a
// fresh process of its own, so nothing of the generation counts.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include <platform/file_system.h>
#include <store/mailbox_file.h>

#include "store_fixtures.h"

extern char** environ;

namespace {

// field must include its colon: for a line like "VmRSS:   123456 kB" stol skips the blanks and
// stops before "kB". Gives -1 when no line starts with field.
long ResidentKiB(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
  return -1;
}

int Load(const char* path) {
  derur::PosixFileSystem fs;
  derur::MailBox box;
  if (!derur::ReadMailBoxFile(fs, path, box)) return 1;
  // Measured while box is still alive. The parent scans this line by the same format, so change
  // both together.
  std::printf("%ld %ld %d\n", ResidentKiB("VmRSS:"), ResidentKiB("VmHWM:"), box.ItemCnt());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--load") == 0) return Load(argv[2]);
  const int count = 100000;
  // One file per process: runs in other build trees measure at the same time.
  std::string path =
      (std::filesystem::temp_directory_path() / ("derur-bench-memory-" + std::to_string(getpid()) + ".dat")).string();
  std::string image = derur::FormatMailBox(derur::bench::MakeBox(count, 2024), true);
  std::ofstream(path, std::ios::binary) << image;

  int pipefd[2];
  if (pipe(pipefd) != 0) return 1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  char load[] = "--load";
  char* args[] = {argv[0], load, path.data(), nullptr};
  pid_t pid = 0;
  int rc = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(pipefd[1]);
  if (rc != 0) return 1;
  char buf[128] = {};
  ssize_t n = read(pipefd[0], buf, sizeof buf - 1);
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  std::filesystem::remove(path);
  long rss = 0, hwm = 0;
  int items = 0;
  if (n <= 0 || std::sscanf(buf, "%ld %ld %d", &rss, &hwm, &items) != 3 || items != count) {
    std::fputs("load failed\n", stderr);
    return 1;
  }
  const double fileMiB = static_cast<double>(image.size()) / (1 << 20);
  const double rssMiB = static_cast<double>(rss) / 1024, hwmMiB = static_cast<double>(hwm) / 1024;
  const double limit = 2 * fileMiB + 64;
  std::printf("file %.1f MiB, %d items\n", fileMiB, items);
  std::printf("resident %.1f MiB (peak %.1f MiB), limit 2 x file + 64 MiB = %.1f MiB\n", rssMiB, hwmMiB, limit);
  std::printf("resident / limit                 %.2f (target < 1)\n", rssMiB / limit);
  std::printf("resident / file                  %.2f\n", rssMiB / fileMiB);
  return 0;
}

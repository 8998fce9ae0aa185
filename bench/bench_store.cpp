// Growth of the mail store's bulk work: loading a mailbox file of 50,000 and
// 100,000 items, and building the thread order of 25,000 and 50,000 items.
// Prints time(larger) / time(smaller); linear growth gives about 2.
#include <store/mail_box.h>
#include <store/mailbox_file.h>
#include <platform/file_system.h>

#include <benchmark/benchmark.h>

#include "best_time.h"
#include "store_fixtures.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <malloc.h>
#include <unistd.h>

namespace {

using namespace derur;
using namespace derur::bench;

struct FileFixture {
  std::string path;
  std::size_t bytes = 0;
};

std::map<int, FileFixture>& Files() {
  static std::map<int, FileFixture> files;
  return files;
}

const FileFixture& MailboxFile(int count) {
  std::map<int, FileFixture>& files = Files();
  auto it = files.find(count);
  if (it != files.end()) return it->second;
  FileFixture f;
  f.path = (std::filesystem::temp_directory_path() / ("derur-bench-" + std::to_string(count) + ".dat")).string();
  std::string image = FormatMailBox(MakeBox(count, 2024), true);
  f.bytes = image.size();
  std::ofstream(f.path, std::ios::binary) << image;
  return files.emplace(count, f).first->second;
}

void BM_LoadMailboxFile(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const FileFixture& file = MailboxFile(count);
  PosixFileSystem fs;
  for (auto _ : state) {
    MailBox box;
    if (!ReadMailBoxFile(fs, file.path, box) || box.ItemCnt() != count) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(box.Items.data());
    state.PauseTiming();  // freeing 100,000 items is not loading them
    box.Items.clear();
    // Every load starts as at program start, on pages it must fault in;
    // otherwise the smaller box often reuses the larger one's warm heap.
    malloc_trim(0);
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * file.bytes));
}

// Pushes the items out of the caches. The program builds the order once
// after the list changed, not over and over on warm data; without this the
// smaller list would stay in the last-level cache and the larger not, which
// measures the cache size rather than the growth.
void EvictCaches() {
  static std::vector<char> buffer(96 << 20);
  static char round = 0;
  ++round;
  for (std::size_t i = 0; i < buffer.size(); i += 64) buffer[i] = round;
  benchmark::ClobberMemory();
}

void BM_ThreadOrder(benchmark::State& state) {
  MailBox box = MakeThreads(static_cast<int>(state.range(0)), 7);
  for (auto _ : state) {
    state.PauseTiming();
    InvalidateThreadOrder(box);
    EvictCaches();
    state.ResumeTiming();
    BuildThreadOrder(box);
    benchmark::DoNotOptimize(box.Items.back()->ThreadOrder);
  }
}

BENCHMARK(BM_LoadMailboxFile)->Arg(50000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ThreadOrder)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond);


}  // namespace

int main(int argc, char** argv) {
  if (!derur::InitializeBenchmarks(argc, argv, 10)) return 1;
  derur::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatio("mailbox load 100,000 / 50,000", "BM_LoadMailboxFile/100000", "BM_LoadMailboxFile/50000",
                      "time(larger) / time(smaller) (target <= 2.40)");
  reporter.PrintRatio("thread order 50,000 / 25,000", "BM_ThreadOrder/50000", "BM_ThreadOrder/25000",
                      "time(larger) / time(smaller) (target <= 2.40)");
  for (const auto& [count, file] : Files()) std::filesystem::remove(file.path);
  benchmark::Shutdown();
  return 0;
}

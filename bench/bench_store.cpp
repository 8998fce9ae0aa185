// Growth of the mail store's bulk work: loading a mailbox file of 50,000 and
// 100,000 items, and building the thread order of 25,000 and 50,000 items.
// Prints time(larger) / time(smaller); linear growth gives about 2.
#include <store/mail_box.h>
#include <store/mailbox_file.h>
#include <platform/file_system.h>

#include <benchmark/benchmark.h>

#include "best_time.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using namespace derur;

std::u16string Ascii(const std::string& s) { return std::u16string(s.begin(), s.end()); }

std::u16string Pick(std::mt19937& rng, const std::vector<std::u16string>& list) {
  return list[rng() % list.size()];
}

// A box of received mail as an account file holds it: Japanese names and
// subjects, identities with replies among them, short bodies.
MailBox MakeBox(int count, std::uint32_t seed) {
  static const std::vector<std::u16string> names = {
      u"山田 太郎", u"佐藤 花子", u"鈴木 一郎", u"高橋 美咲", u"田中 健", u"渡辺 直子", u"ｻﾎﾟｰﾄ窓口", u"Mailing List"};
  static const std::vector<std::u16string> subjects = {
      u"見積書の送付について",     u"来週の打ち合わせ日程",   u"【重要】システム停止のお知らせ",
      u"議事録（第3回定例会議）", u"ﾊﾟｽﾜｰﾄﾞ変更のご案内",      u"Re: 資料の件",
      u"新製品発表会のご案内",     u"請求書（2024年10月分）", u"ご注文ありがとうございます"};
  static const std::vector<std::string> bodies = {
      "\x82\xa8\x90\xa2\x98\x62\x82\xc9\x82\xc8\x82\xc1\x82\xc4\x82\xa8\x82\xe8\x82\xdc\x82\xb7\x81\x42\r\n"
      "\x8e\x91\x97\xbf\x82\xf0\x93\x59\x95\x74\x82\xb5\x82\xdc\x82\xb7\x81\x42\r\n",
      "\x97\x88\x8f\x54\x82\xcc\x89\xef\x8b\x63\x82\xcd\x8c\xdf\x8c\xe3\x8e\x4f\x8e\x9e\x82\xa9\x82\xe7\x82\xc5\x82\xb7\x81\x42\r\n"
      "..\r\n\x88\xc8\x8f\xe3\r\n",
      "> \x91\x4f\x82\xcc\x83\x81\x81\x5b\x83\x8b\r\n> \x88\xf8\x97\x70\r\n\r\n\x97\xb9\x89\xf0\x82\xb5\x82\xdc\x82\xb5\x82\xbd\x81\x42",
  };
  std::mt19937 rng(seed);
  MailBox box;
  box.Items.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto item = std::make_shared<MailItem>();
    std::u16string name = Pick(rng, names);
    item->From = name + u" <user" + Ascii(std::to_string(rng() % 500)) + u"@example.co.jp>";
    item->To = u"自分 <me@example.jp>";
    item->Date = u"2024/10/" + Ascii(std::to_string(10 + i % 20)) + u" 09:" + Ascii(std::to_string(10 + i % 50));
    item->Subject = Pick(rng, subjects) + u" (#" + Ascii(std::to_string(i)) + u")";
    item->Size = Ascii(std::to_string(1000 + rng() % 9000));
    item->ContentType = u"text/plain; charset=\"ISO-2022-JP\"";
    item->MessageId = u"<" + Ascii(std::to_string(i)) + u".20241010@mail.example.co.jp>";
    if (i > 0 && rng() % 3 != 0)
      item->InReplyTo = u"<" + Ascii(std::to_string(rng() % static_cast<unsigned>(i))) + u".20241010@mail.example.co.jp>";
    item->Uidl = u"UID" + Ascii(std::to_string(100000 + i));
    item->No = i + 1;
    item->Status = item->Mark = 1 + static_cast<int>(rng() % 2);
    item->Download = 1;
    item->Body = bodies[rng() % bodies.size()];
    box.Items.push_back(std::move(item));
  }
  return box;
}

// Mail as a list shows it: threads started now and then, replies going to a
// recent thread, some replies naming their parent only in References, some
// naming a message that is not in the box.
MailBox MakeThreads(int count, std::uint32_t seed) {
  std::mt19937 rng(seed);
  MailBox box;
  std::vector<std::vector<int>> threads;
  auto id = [](int i) { return u"<" + Ascii(std::to_string(i)) + u"@example.jp>"; };
  for (int i = 0; i < count; ++i) {
    auto item = std::make_shared<MailItem>();
    item->MessageId = id(i);
    unsigned r = rng() % 100;
    if (threads.empty() || r < 30) {
      threads.push_back({i});
    } else if (r < 35) {
      item->InReplyTo = u"<gone" + Ascii(std::to_string(i)) + u"@example.jp>";
    } else {
      std::size_t recent = std::min<std::size_t>(threads.size(), 40);
      std::vector<int>& thread = threads[threads.size() - 1 - rng() % recent];
      int parent = thread[rng() % thread.size()];
      if (r < 45)
        item->References = id(parent);
      else
        item->InReplyTo = id(parent);
      thread.push_back(i);
    }
    box.Items.push_back(std::move(item));
  }
  return box;
}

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
  if (!derur::InitializeBenchmarks(argc, argv, 5)) return 1;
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

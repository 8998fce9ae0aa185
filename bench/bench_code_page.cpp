// CP932 <-> UTF-16 against glibc iconv on the same Japanese text, in the
// same run. Prints ours / iconv throughput for each direction.
#include <text/code_page.h>

#include <benchmark/benchmark.h>

#include "best_time.h"
#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

using derur::SystemCodePage;
using derur::WStr;

// About 1 MB of mail-like text: kanji and kana prose, ASCII headers and
// addresses, half-width katakana, CR LF line ends.
const std::string& Narrow() {
  static const std::string text = [] {
    const std::vector<std::u16string> pieces = {
        u"お世話になっております。株式会社サンプル商事の山田です。",
        u"先日の打ち合わせの件でご連絡いたしました。",
        u"資料を添付いたしますので、ご確認のほどよろしくお願い申し上げます。",
        u"来週の会議は十月二十一日（火）午後三時から第二会議室で行います。",
        u"ｱﾝｹｰﾄのご協力ありがとうございました。ﾃﾞｰﾀは集計中です。",
        u"Subject: Re: 見積書の送付について",
        u"From: Yamada Taro <taro.yamada@example.co.jp>",
        u"詳細は http://www.example.jp/info/2024/index.html をご覧ください。",
        u"価格：￥12,800（税込）、送料無料。数量は100個です。",
        u"ソフトウェアのバージョン3.2.1では、不具合を修正しました。",
        u"①準備 ②実施 ③報告 ― 以上の流れで進めます。",
        u"Thank you for your message. We will reply soon.",
        u"ﾒｰﾙｱﾄﾞﾚｽ変更のお知らせ",
        u"以上、取り急ぎご報告まで。",
        u"--\r\n山田 太郎　営業部　TEL 03-1234-5678",
    };
    std::mt19937 rng(932);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), breakEvery(0, 3);
    std::u16string wide;
    std::string narrow;
    // Stops at the first size of 1,000,000 bytes or more, after a whole piece, so no double-byte
    // character is cut.
    while (narrow.size() < 1000000) {
      wide = pieces[pick(rng)];
      // The line end is added before the conversion so it goes through ToNarrow with the piece.
      // Converting piece by piece gives the same bytes as converting the whole, since CP932 keeps
      // no state between characters.
      if (breakEvery(rng) == 0) wide += u"\r\n";
      narrow += SystemCodePage::ToNarrow(wide);
    }
    return narrow;
  }();
  return text;
}

const WStr& Wide() {
  // Decoded from the finished bytes rather than gathered from the pieces, so it is our own ToWide
  // that CheckSameOutput holds against iconv.
  static const WStr wide = SystemCodePage::ToWide(Narrow());
  return wide;
}

// One conversion of the whole input through an open iconv descriptor into a
// buffer that is big enough; the output length, or -1 on error.
long IconvRun(iconv_t cd, const char* in, std::size_t inLen, std::vector<char>& out) {
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out.data();
  std::size_t inLeft = inLen, outLeft = out.size();
  if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<std::size_t>(-1)) return -1;
  // Bytes, not characters: CheckSameOutput compares it with Wide().size() * 2. No final flush is
  // needed, because neither CP932 nor UTF-16LE has a shift state to close.
  return static_cast<long>(out.size() - outLeft);
}

void CheckSameOutput() {
  iconv_t toWide = iconv_open("UTF-16LE", "CP932");
  iconv_t toNarrow = iconv_open("CP932", "UTF-16LE");
  std::vector<char> out(Narrow().size() * 4);
  long n = IconvRun(toWide, Narrow().data(), Narrow().size(), out);
  // The length test comes first, so memcmp is not reached with n = -1, which would turn into a
  // huge size.
  bool same = n == static_cast<long>(Wide().size() * 2) && std::memcmp(out.data(), Wide().data(), n) == 0;
  n = IconvRun(toNarrow, reinterpret_cast<const char*>(Wide().data()), Wide().size() * 2, out);
  same = same && n == static_cast<long>(Narrow().size()) && std::memcmp(out.data(), Narrow().data(), n) == 0;
  iconv_close(toWide);
  iconv_close(toNarrow);
  if (!same) {
    std::fputs("the conversions disagree on the benchmark text\n", stderr);
    std::exit(1);
  }
}

void BM_ToWide_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SystemCodePage::ToWide(Narrow()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Narrow().size()));
}

void BM_ToWide_Iconv(benchmark::State& state) {
  iconv_t cd = iconv_open("UTF-16LE", "CP932");
  // Two output bytes for each input byte are enough: a single-byte character becomes one two-byte
  // unit, and a double-byte one also takes just one.
  std::vector<char> out(Narrow().size() * 2);
  for (auto _ : state) benchmark::DoNotOptimize(IconvRun(cd, Narrow().data(), Narrow().size(), out));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Narrow().size()));
}

void BM_ToNarrow_Ours(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(SystemCodePage::ToNarrow(Wide()));
  // Counts the CP932 bytes although the input is UTF-16, so both directions report throughput on
  // the same scale.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Narrow().size()));
}

void BM_ToNarrow_Iconv(benchmark::State& state) {
  iconv_t cd = iconv_open("CP932", "UTF-16LE");
  std::vector<char> out(Narrow().size() + 16);
  const char* in = reinterpret_cast<const char*>(Wide().data());
  for (auto _ : state) benchmark::DoNotOptimize(IconvRun(cd, in, Wide().size() * 2, out));
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * Narrow().size()));
}

// The unit affects only the display; BestTimeReporter divides it out and stores seconds, so 500 us
// is kept as 0.0005.
BENCHMARK(BM_ToWide_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToWide_Iconv)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToNarrow_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ToNarrow_Iconv)->Unit(benchmark::kMicrosecond);


}  // namespace

int main(int argc, char** argv) {
  if (!derur::InitializeBenchmarks(argc, argv, 7)) return 1;
  // Runs before any timing: it builds both static texts and exits with 1 when the conversions
  // differ, as a ratio between unequal outputs would mean nothing.
  CheckSameOutput();
  std::printf("input: %zu bytes of CP932, %zu UTF-16 units\n", Narrow().size(), Wide().size());
  derur::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  // Time of iconv over time of ours, so 600 us against 200 us prints 3.00. If a filter on the
  // command line left either out, no line appears.
  reporter.PrintRatio("CP932 -> UTF-16", "BM_ToWide_Iconv", "BM_ToWide_Ours", "x iconv's throughput (target >= 2)");
  reporter.PrintRatio("UTF-16 -> CP932", "BM_ToNarrow_Iconv", "BM_ToNarrow_Ours", "x iconv's throughput (target >= 2)");
  benchmark::Shutdown();
  return 0;
}

// The filters' wildcard match against fnmatch(3) on the same 1 MB bodies, in
// the same run: a pattern of many stars that a backtracking matcher takes
// exponential time on, and a realistic "*invoice*" that is found near the
// end or not at all. Prints fnmatch time / ours (above 1: ours is faster).
//
// fnmatch runs in the C locale with FNM_CASEFOLD, so it folds ASCII letters
// of single bytes exactly as the narrow WildMatch does. glibc's fnmatch
// restarts only from the last star too, so its worst case on "*" and "?"
// patterns is also linear; it turns exponential only on extended patterns
// (FNM_EXTMATCH), which WildMatch does not have.
#include <text/code_page.h>
#include <text/text_utils.h>

#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "best_time.h"

namespace {

constexpr std::size_t kBodyBytes = 1000 * 1000;
const char kManyStars[] = "*a*a*a*a*a*a*a*b";
const char kInvoice[] = "*invoice*";

const std::string& AllA() {
  static const std::string text(kBodyBytes, 'a');
  return text;
}

// Mail-like CP932 lines, CR LF ends; "invoice" appears in none of them.
std::string MailBody(unsigned seed) {
  const std::vector<std::u16string> lines = {
      u"お世話になっております。株式会社サンプル商事の山田です。",
      u"先日の打ち合わせの件でご連絡いたしました。",
      u"資料を添付いたしますので、ご確認のほどよろしくお願い申し上げます。",
      u"Thank you for your order. Items will be shipped in two days.",
      u"> On Mon, 21 Oct 2024 10:00:00 +0900, Taro wrote:",
      u"ｱﾝｹｰﾄのご協力ありがとうございました。ﾃﾞｰﾀは集計中です。",
      u"Please visit http://www.example.jp/info/ for details on pricing.",
      u"--\r\n山田 太郎　営業部　TEL 03-1234-5678",
  };
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, lines.size() - 1);
  std::string body;
  while (body.size() < kBodyBytes) body += derur::SystemCodePage::ToNarrow(lines[pick(rng)]) + "\r\n";
  body.resize(kBodyBytes);
  return body;
}

const std::string& BodyWithout() {
  static const std::string body = MailBody(932);
  return body;
}

// The same body with the word, in capitals, in its last kilobyte.
const std::string& BodyWith() {
  static const std::string body = [] {
    std::string b = MailBody(932);
    b.replace(b.size() - 1000, 22, "See the INVOICE below.");
    return b;
  }();
  return body;
}

bool Fnmatch(const char* pattern, const std::string& text) {
  return fnmatch(pattern, text.c_str(), FNM_CASEFOLD) == 0;
}

// Both sides must give the same answers; the expected ones are known.
void CheckSameResults() {
  struct Case {
    const char* pattern;
    const std::string& text;
    bool match;
  };
  const Case cases[] = {
      {kManyStars, AllA(), false},
      {kInvoice, BodyWith(), true},
      {kInvoice, BodyWithout(), false},
  };
  for (const Case& c : cases) {
    if (derur::WildMatch(std::string_view(c.pattern), c.text) != c.match || Fnmatch(c.pattern, c.text) != c.match) {
      std::fprintf(stderr, "ours and fnmatch disagree on %s\n", c.pattern);
      std::exit(1);
    }
  }
}

void Ours(benchmark::State& state, const char* pattern, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(derur::WildMatch(std::string_view(pattern), text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void Libc(benchmark::State& state, const char* pattern, const std::string& text) {
  for (auto _ : state) benchmark::DoNotOptimize(Fnmatch(pattern, text));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ManyStars_Ours(benchmark::State& s) { Ours(s, kManyStars, AllA()); }
void BM_ManyStars_Fnmatch(benchmark::State& s) { Libc(s, kManyStars, AllA()); }
void BM_InvoiceFound_Ours(benchmark::State& s) { Ours(s, kInvoice, BodyWith()); }
void BM_InvoiceFound_Fnmatch(benchmark::State& s) { Libc(s, kInvoice, BodyWith()); }
void BM_InvoiceAbsent_Ours(benchmark::State& s) { Ours(s, kInvoice, BodyWithout()); }
void BM_InvoiceAbsent_Fnmatch(benchmark::State& s) { Libc(s, kInvoice, BodyWithout()); }

BENCHMARK(BM_ManyStars_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ManyStars_Fnmatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvoiceFound_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvoiceFound_Fnmatch)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvoiceAbsent_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_InvoiceAbsent_Fnmatch)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (!derur::InitializeBenchmarks(argc, argv, 5)) return 1;
  CheckSameResults();
  std::printf("input: %zu bytes; patterns %s and %s\n", kBodyBytes, kManyStars, kInvoice);
  derur::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* note = "x fnmatch's speed";
  reporter.PrintRatio("*a*a*a*a*a*a*a*b over a's", "BM_ManyStars_Fnmatch", "BM_ManyStars_Ours", note);
  reporter.PrintRatio("*invoice* found at the end", "BM_InvoiceFound_Fnmatch", "BM_InvoiceFound_Ours", note);
  reporter.PrintRatio("*invoice* absent", "BM_InvoiceAbsent_Fnmatch", "BM_InvoiceAbsent_Ours", note);
  benchmark::Shutdown();
  return 0;
}

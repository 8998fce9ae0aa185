// The named character sets against glibc iconv on the same 10 MB inputs, in
// the same run: CP932 through "Shift_JIS", and ISO-2022-JP both ways.
// Prints ours / iconv throughput for each.
#include <mime/charset_registry.h>
#include <text/code_page.h>

#include <benchmark/benchmark.h>
#include <iconv.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "best_time.h"

namespace {

using derur::WStr;

constexpr std::size_t kInputBytes = 10 * 1000 * 1000;

// Mail-like text from the pieces, CR LF line ends, about kInputBytes of CP932.
WStr MakeText(const std::vector<std::u16string>& pieces, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1), breakEvery(0, 3);
  WStr wide;
  std::size_t bytes = 0;
  // The size is tested only between pieces, so the text ends with a whole piece and may pass
  // kInputBytes by up to one piece and a line end.
  while (bytes < kInputBytes) {
    const std::u16string& piece = pieces[pick(rng)];
    wide += piece;
    // Counted in CP932 bytes rather than UTF-16 units: a kanji is one unit but two bytes, a
    // half-width katakana one unit and one byte.
    bytes += derur::SystemCodePage::NarrowLength(piece);
    if (breakEvery(rng) == 0) {
      wide += u"\r\n";
      bytes += 2;
    }
  }
  return wide;
}

// Japanese mail with half-width katakana and NEC row 13.
const WStr& Cp932Wide() {
  static const WStr text = MakeText(
      {
          u"お世話になっております。株式会社サンプル商事の山田です。",
          u"先日の打ち合わせの件でご連絡いたしました。",
          u"資料を添付いたしますので、ご確認のほどよろしくお願い申し上げます。",
          u"ｱﾝｹｰﾄのご協力ありがとうございました。ﾃﾞｰﾀは集計中です。",
          u"Subject: Re: 見積書の送付について",
          u"From: Yamada Taro <taro.yamada@example.co.jp>",
          u"価格：￥12,800（税込）、送料無料。数量は100個です。",
          u"①準備 ②実施 ③報告 ― 以上の流れで進めます。",
          u"Thank you for your message. We will reply soon.",
          u"--\r\n山田 太郎　営業部　TEL 03-1234-5678",
      },
      932);
  return text;
}

// JIS X 0208 and ASCII only, so that iconv's ISO-2022-JP takes all of it.
const WStr& JisWide() {
  // Sized by its CP932 length like the other text; the ISO-2022-JP form comes out longer, since
  // each switch between ASCII and kanji adds a three-byte escape sequence.
  static const WStr text = MakeText(
      {
          u"お世話になっております。株式会社サンプル商事の山田です。",
          u"先日の打ち合わせの件でご連絡いたしました。",
          u"資料を添付いたしますので、ご確認のほどよろしくお願い申し上げます。",
          u"来週の会議は十月二十一日（火）午後三時から第二会議室で行います。",
          u"Subject: Re: 見積書の送付について",
          u"From: Yamada Taro <taro.yamada@example.co.jp>",
          u"詳細は http://www.example.jp/info/2024/index.html をご覧ください。",
          u"ソフトウェアのバージョン3.2.1では、不具合を修正しました。",
          u"Thank you for your message. We will reply soon.",
          u"以上、取り急ぎご報告まで。",
      },
      50220);
  return text;
}

const std::string& Cp932Narrow() {
  static const std::string narrow = derur::SystemCodePage::ToNarrow(Cp932Wide());
  return narrow;
}

const std::string& JisNarrow() {
  static const std::string jis = *derur::WideToCharset(JisWide(), u"ISO-2022-JP");
  return jis;
}

// One conversion of the whole input through an open descriptor into a
// buffer that is big enough, reset state flushed; bytes written, or -1.
long IconvRun(iconv_t cd, const char* in, std::size_t inLen, std::vector<char>& out) {
  // Puts the descriptor back in its initial state. It is reused across iterations, and ISO-2022-JP
  // would otherwise carry its shift state from one run into the next.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  char* ip = const_cast<char*>(in);
  char* op = out.data();
  std::size_t inLeft = inLen, outLeft = out.size();
  if (iconv(cd, &ip, &inLeft, &op, &outLeft) == static_cast<std::size_t>(-1)) return -1;
  // Writes the closing escape sequence: ISO-2022-JP text that ends in kanji needs ESC ( B to
  // return to ASCII. For CP932 and UTF-16LE this adds nothing.
  if (iconv(cd, nullptr, nullptr, &op, &outLeft) == static_cast<std::size_t>(-1)) return -1;
  return static_cast<long>(out.size() - outLeft);
}

// Code units in host byte order, so they match iconv's "UTF-16LE" on a little-endian machine.
// Callers pass size() * 2 as the length, two bytes to a unit.
const char* Bytes(const WStr& w) { return reinterpret_cast<const char*>(w.data()); }

bool Same(const char* to, const char* from, const char* in, std::size_t inLen, const char* want, std::size_t wantLen) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  // Four times the input covers the pairs used here: from CP932 an ASCII byte doubles to one
  // UTF-16 unit, and to ISO-2022-JP a unit of two bytes takes at most five, a three-byte escape
  // and a two-byte character.
  std::vector<char> out(inLen * 4 + 64);
  long n = IconvRun(cd, in, inLen, out);
  iconv_close(cd);
  // The length is compared first, so a failed run (-1) never reaches memcmp.
  return n == static_cast<long>(wantLen) && std::memcmp(out.data(), want, wantLen) == 0;
}

// Both sides must do the same work: compare their output once.
void CheckSameOutput() {
  const WStr& cw = Cp932Wide();
  const std::string& cn = Cp932Narrow();
  const WStr& jw = JisWide();
  const std::string& jn = JisNarrow();
  // Ours must first turn its own bytes back into the original text. The iconv checks below then
  // run only while those before them passed.
  bool same = *derur::CharsetToWide(cn, u"Shift_JIS") == cw && *derur::CharsetToWide(jn, u"ISO-2022-JP") == jw;
  // iconv is asked for CP932 by name, because its plain Shift_JIS lacks the NEC row 13 characters
  // such as ① that the text contains.
  same = same && Same("UTF-16LE", "CP932", cn.data(), cn.size(), Bytes(cw), cw.size() * 2);
  same = same && Same("CP932", "UTF-16LE", Bytes(cw), cw.size() * 2, cn.data(), cn.size());
  same = same && Same("UTF-16LE", "ISO-2022-JP", jn.data(), jn.size(), Bytes(jw), jw.size() * 2);
  same = same && Same("ISO-2022-JP", "UTF-16LE", Bytes(jw), jw.size() * 2, jn.data(), jn.size());
  if (!same) {
    std::fputs("ours and iconv disagree on the benchmark text\n", stderr);
    std::exit(1);
  }
}

// Both forms are passed in either direction, as narrow.size() is the byte count for encoding too.
// The result is created and dropped inside the timed loop, while Iconv writes into one buffer.
void Ours(benchmark::State& state, bool toWide, const char16_t* charset, const std::string& narrow, const WStr& wide) {
  for (auto _ : state) {
    if (toWide) {
      benchmark::DoNotOptimize(derur::CharsetToWide(narrow, charset));
    } else {
      benchmark::DoNotOptimize(derur::WideToCharset(wide, charset));
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * narrow.size()));
}

void Iconv(benchmark::State& state, bool toWide, const char* charset, const std::string& narrow, const WStr& wide) {
  iconv_t cd = toWide ? iconv_open("UTF-16LE", charset) : iconv_open(charset, "UTF-16LE");
  // Allocated once outside the loop. CheckSameOutput has shown the output to be exactly this long
  // without the 64 spare bytes.
  std::vector<char> out(toWide ? wide.size() * 2 + 64 : narrow.size() + 64);
  for (auto _ : state) {
    if (toWide) {
      benchmark::DoNotOptimize(IconvRun(cd, narrow.data(), narrow.size(), out));
    } else {
      benchmark::DoNotOptimize(IconvRun(cd, Bytes(wide), wide.size() * 2, out));
    }
  }
  iconv_close(cd);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * narrow.size()));
}

// BestTimeReporter files times under these function names, and main looks them up as strings; a
// renamed one makes PrintRatio drop its line without a message.
void BM_Cp932ToWide_Ours(benchmark::State& s) { Ours(s, true, u"Shift_JIS", Cp932Narrow(), Cp932Wide()); }
void BM_Cp932ToWide_Iconv(benchmark::State& s) { Iconv(s, true, "CP932", Cp932Narrow(), Cp932Wide()); }
void BM_WideToCp932_Ours(benchmark::State& s) { Ours(s, false, u"Shift_JIS", Cp932Narrow(), Cp932Wide()); }
void BM_WideToCp932_Iconv(benchmark::State& s) { Iconv(s, false, "CP932", Cp932Narrow(), Cp932Wide()); }
void BM_Iso2022JpDecode_Ours(benchmark::State& s) { Ours(s, true, u"ISO-2022-JP", JisNarrow(), JisWide()); }
void BM_Iso2022JpDecode_Iconv(benchmark::State& s) { Iconv(s, true, "ISO-2022-JP", JisNarrow(), JisWide()); }
void BM_Iso2022JpEncode_Ours(benchmark::State& s) { Ours(s, false, u"ISO-2022-JP", JisNarrow(), JisWide()); }
void BM_Iso2022JpEncode_Iconv(benchmark::State& s) { Iconv(s, false, "ISO-2022-JP", JisNarrow(), JisWide()); }

BENCHMARK(BM_Cp932ToWide_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Cp932ToWide_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideToCp932_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WideToCp932_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iso2022JpDecode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iso2022JpDecode_Iconv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iso2022JpEncode_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iso2022JpEncode_Iconv)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (!derur::InitializeBenchmarks(argc, argv, 5)) return 1;
  // Also builds the four static inputs, so none is generated during a benchmark.
  CheckSameOutput();
  std::printf("input: %zu bytes of CP932, %zu bytes of ISO-2022-JP\n", Cp932Narrow().size(), JisNarrow().size());
  derur::BestTimeReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const char* note = "x iconv's throughput (target >= 2)";
  // iconv's time is the numerator: 20 ms against our 8 ms prints 2.50, ours being 2.5 times as
  // fast.
  reporter.PrintRatio("CP932 -> UTF-16", "BM_Cp932ToWide_Iconv", "BM_Cp932ToWide_Ours", note);
  reporter.PrintRatio("UTF-16 -> CP932", "BM_WideToCp932_Iconv", "BM_WideToCp932_Ours", note);
  reporter.PrintRatio("ISO-2022-JP -> UTF-16", "BM_Iso2022JpDecode_Iconv", "BM_Iso2022JpDecode_Ours", note);
  reporter.PrintRatio("UTF-16 -> ISO-2022-JP", "BM_Iso2022JpEncode_Iconv", "BM_Iso2022JpEncode_Ours", note);
  benchmark::Shutdown();
  return 0;
}

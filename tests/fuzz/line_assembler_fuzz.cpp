// The line assembler against a plain model: however the stream is cut into
// reads, the same lines arrive, the carried tail is what follows the last
// CR LF and a stop drops the rest of its read.
// Input: a program of one-byte steps, low two bits the step, the rest n:
//   0  feed the next n bytes
//   1  the sink stops at the n-th line from now (0: never)
//   2  clear
//   3  feed (n + 1) * 256 bytes without a line end, while the filler of one
//      input stays within 1 MiB (the line cap itself is the unit test's: a
//      step that cheap to write would make most inputs slow)
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <net/line_assembler.h>
#include <tests/fuzz/fuzz_checks.h>

namespace {

struct Delivered {
  std::string line;
  bool bytesAfter;
  bool operator==(const Delivered&) const = default;
};

// The model keeps everything not yet delivered.
struct Model {
  std::string pending;

  derur::LineAssembler::Result Feed(std::string_view bytes, int stopAt, std::vector<Delivered>& out) {
    pending.append(bytes);
    std::size_t start = 0;
    for (int n = 1;; ++n) {
      const std::size_t end = pending.find("\r\n", start);
      if (end == std::string::npos) break;
      out.push_back({pending.substr(start, end - start), end + 2 < pending.size()});
      start = end + 2;
      if (n == stopAt) {
        pending.clear();
        return derur::LineAssembler::Result::Stopped;
      }
    }
    pending.erase(0, start);
    return derur::LineAssembler::Result::Ok;
  }
};

constexpr std::size_t kFillerLimit = std::size_t{1} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using derur::LineAssembler;
  LineAssembler assembler;
  Model model;
  int stopAt = 0;
  std::size_t filler = 0;
  std::string chunk;
  for (std::size_t i = 0; i < size;) {
    const int step = data[i] & 3;
    const std::size_t n = data[i] >> 2;
    ++i;
    if (step == 1) {
      stopAt = static_cast<int>(n);
      continue;
    }
    if (step == 2) {
      assembler.Clear();
      model.pending.clear();
      continue;
    }
    if (step == 0) {
      const std::size_t take = n < size - i ? n : size - i;
      chunk.assign(reinterpret_cast<const char*>(data + i), take);
      i += take;
    } else {
      const std::size_t length = (n + 1) * 256;
      if (filler + length > kFillerLimit) continue;
      filler += length;
      chunk.assign(length, 'x');
    }

    std::vector<Delivered> got, want;
    int lines = 0;
    const LineAssembler::Result result = assembler.Feed(chunk, [&](std::string_view line) {
      got.push_back({std::string(line), assembler.HasBytesAfterCurrentLine()});
      return ++lines != stopAt;
    });
    const LineAssembler::Result expected = model.Feed(chunk, stopAt, want);
    Require(result == expected, "result of a feed");
    Require(got == want, "lines delivered");
    if (stopAt > 0) stopAt = lines >= stopAt ? 0 : stopAt - lines;
    Require(assembler.carried() == model.pending.size(), "carried tail");
    Require(assembler.HasBytesAfterCurrentLine() == !model.pending.empty(), "bytes held between feeds");
  }
  return 0;
}

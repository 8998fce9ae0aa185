// UTF-8 against Python's codec on random byte strings.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <random>

#include <text/utf8.h>

namespace derur {
namespace {

#ifdef DERUR_PYTHON3
// Python decodes each line of hex with errors="replace" and prints the
// UTF-16 units in hex.
std::vector<std::string> PythonDecode(const std::vector<std::string>& inputs) {
  // mkstemp writes the final name over the X characters, so this must be a writable array.
  char path[] = "/tmp/derur-utf8-XXXXXX";
  int fd = mkstemp(path);
  std::string hexes;
  for (const std::string& in : inputs) {
    // The unsigned type keeps bytes from 0x80 up at two digits. An empty input still gives a line,
    // so output and input stay matched by index.
    for (unsigned char c : in) { char b[3]; std::snprintf(b, sizeof b, "%02x", c); hexes += b; }
    hexes += "\n";
  }
  [[maybe_unused]] auto w = write(fd, hexes.data(), hexes.size());
  close(fd);
  std::string cmd = std::string(DERUR_PYTHON3) +
                    " -c \"import sys\nfor l in open(sys.argv[1]):\n"
                    " t=bytes.fromhex(l.strip()).decode('utf-8','replace').encode('utf-16-le')\n"
                    " print(t.hex())\" " + path;
  FILE* p = popen(cmd.c_str(), "r");
  std::vector<std::string> out;
  char line[65536];
  while (p && std::fgets(line, sizeof line, p)) {
    std::string s(line);
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    out.push_back(s);
  }
  // pclose waits for Python to end, so the file is removed only after it was read. If popen fails,
  // the result is empty and the caller's size check reports it.
  if (p) pclose(p);
  std::remove(path);
  return out;
}

std::string Utf16Hex(const WStr& w) {
  std::string h;
  // Low byte first, to match Python's utf-16-le: U+FFFD comes out as "fdff".
  for (char16_t u : w) { char b[5]; std::snprintf(b, sizeof b, "%02x%02x", u & 0xFF, u >> 8); h += b; }
  return h;
}

TEST(Utf8, DecodesLikePythonOnRandomBytes) {
  // The fixed seed gives the same inputs on every run, so the index in a failure message
  // identifies one reproducible string.
  std::mt19937 rng(7);
  // Bytes around the edges of the valid ranges, so broken sequences are common.
  const unsigned char pool[] = {0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2,
                                0xDF, 0xE0, 0xE3, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
  std::vector<std::string> inputs;
  for (int i = 0; i < 3000; ++i) {
    std::string s;
    int len = static_cast<int>(rng() % 12);
    for (int k = 0; k < len; ++k) s.push_back(static_cast<char>(pool[rng() % sizeof pool]));
    inputs.push_back(s);
  }
  std::vector<std::string> expected = PythonDecode(inputs);
  // This must be fatal, as the loop below indexes expected by the position in inputs.
  ASSERT_EQ(expected.size(), inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    ASSERT_EQ(Utf16Hex(Utf8ToWide(inputs[i])), expected[i]) << "input " << i;
  }
}
#endif

TEST(Utf8, RoundTripsAndReplacesLoneSurrogates) {
  const WStr text = u"日本語 ｶﾀｶﾅ 😀 ①";
  EXPECT_EQ(Utf8ToWide(WideToUtf8(text)), text);
  // A high surrogate with no partner is written as U+FFFD, whose UTF-8 form is these three bytes.
  EXPECT_EQ(WideToUtf8(WStr(1, u'\xD800')), "\xEF\xBF\xBD");
  EXPECT_EQ(WideToUtf8(u"\U0001F600"), "\xF0\x9F\x98\x80");
}

}  // namespace
}  // namespace derur

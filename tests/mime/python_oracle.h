// Runs a Python oracle script from this folder and hands back its output.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace derur::testing {

// ok starts as false, so a return before the script has finished counts as a failure.
struct OracleRun {
  bool ok = false;
  std::string output;
  std::string error;
};

// script: a file name in tests/mime; input (when not empty) is written to a
// temporary file whose path is passed as the last argument.
inline OracleRun RunPythonOracle(const std::string& script, const std::vector<std::string>& args,
                                 const std::string& input = {}) {
  OracleRun run;
#ifndef DERUR_PYTHON3
  (void)script, (void)args, (void)input;
  // DERUR_REQUIRE_ORACLE looks for the first words of this text to skip a test instead of failing
  // it, so the two must change together.
  run.error = "python3 was not found when the build was configured";
#else
  // The quotes keep a path with blanks as one shell argument.
  std::string command = std::string("\"") + DERUR_PYTHON3 + "\" \"" + DERUR_MIME_TEST_DIR + "/" + script + "\"";
  for (const std::string& a : args) command += " \"" + a + "\"";
  std::string inputPath;
  if (!input.empty()) {
    // The process id keeps test programs that run at the same time apart.
    inputPath = ::testing::TempDir() + "derur_oracle_" + std::to_string(::getpid()) + "_" + script + ".in";
    // The stream is a temporary: it is flushed and closed at the end of this statement, before the
    // script starts.
    std::ofstream(inputPath, std::ios::binary) << input;
    command += " \"" + inputPath + "\"";
  }
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) {
    run.error = "cannot start: " + command;
    return run;
  }
  char buffer[65536];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  // This is a wait status, not the plain exit code: on Linux, exit code 1 shows up as 256.
  const int status = ::pclose(pipe);
  if (!inputPath.empty()) std::remove(inputPath.c_str());
  run.ok = status == 0;
  if (!run.ok) run.error = "failed (status " + std::to_string(status) + "): " + command + "\n" + run.output;
#endif
  return run;
}

// A final line break adds no entry, but an empty line does: "a\n\nb\n" gives three. Empty results
// therefore keep their place.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

inline std::string HexToBytes(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// The loop variable is unsigned so that bytes from 0x80 up give an index from 0 to 15: E6 becomes
// "e6".
inline std::string BytesToHex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}

}  // namespace derur::testing

// A macro, because GTEST_SKIP and ASSERT_TRUE return from the function they stand in, and that has
// to be the test itself.
#define DERUR_REQUIRE_ORACLE(run)                      \
  do {                                                 \
    if (!(run).ok && (run).error.rfind("python3 was not", 0) == 0) GTEST_SKIP() << (run).error; \
    ASSERT_TRUE((run).ok) << (run).error;              \
  } while (0)

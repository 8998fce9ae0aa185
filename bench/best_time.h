// Shared by the benchmarks: repetitions run interleaved at random, so both
// sides of a ratio see the same drift of the machine, and the best time of
// each run (the one least disturbed) is kept for the ratios at the end.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace derur {

class BestTimeReporter : public benchmark::ConsoleReporter {
 public:
  BestTimeReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

  // When only aggregates are reported, the median stands in.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
      if (run.run_type != Run::RT_Iteration && !median) continue;
      const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      auto [it, added] = seconds_.emplace(name, seconds);
      if (!added && !median && seconds < it->second) it->second = seconds;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // Prints label and time(numerator) / time(denominator), with a note.
  void PrintRatio(const char* label, const std::string& numerator, const std::string& denominator,
                  const char* note) const {
    auto n = seconds_.find(numerator), d = seconds_.find(denominator);
    if (n == seconds_.end() || d == seconds_.end()) return;
    char line[200];
    std::snprintf(line, sizeof line, "%-32s %.2f %s\n", label, n->second / d->second, note);
    GetOutputStream() << line << std::flush;
  }

 private:
  std::map<std::string, double> seconds_;
};

// benchmark::Initialize with the given repetitions, interleaved, unless the
// command line sets its own. False on an unknown argument.
inline bool InitializeBenchmarks(int argc, char** argv, int repetitions) {
  static std::vector<std::string> extra;
  static std::vector<char*> args;
  args.assign(argv, argv + argc);
  bool own = false;
  for (int i = 1; i < argc; ++i) own = own || std::strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
  if (!own) {
    extra = {"--benchmark_repetitions=" + std::to_string(repetitions), "--benchmark_enable_random_interleaving=true"};
    for (std::string& e : extra) args.push_back(e.data());
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);
  benchmark::Initialize(&count, args.data());
  return !benchmark::ReportUnrecognizedArguments(count, args.data());
}

}  // namespace derur

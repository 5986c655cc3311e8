// A console reporter that also keeps the median real time of each benchmark,
// so that a program can print node / plain ratios at its end.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace tessarine::bench {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_Tabular) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        const std::string name =
            run.run_name.function_name + (run.run_name.args.empty() ? "" : "/" + run.run_name.args);
        times_[name] = {run.GetAdjustedRealTime(), run.GetAdjustedCPUTime()};
      }
    ConsoleReporter::ReportRuns(runs);
  }
  // "<label>: <a> / <b> = r" for the median real times when both were
  // measured, followed by the ratio of the median CPU times (of the process
  // where the benchmark measures it): on a busy machine the CPU time shows
  // the work done, the real time also what waited.
  void PrintRatio(const std::string& label, const std::string& a, const std::string& b) const {
    const auto first = times_.find(a), second = times_.find(b);
    if (first == times_.end() || second == times_.end() || second->second.real <= 0.0 || second->second.cpu <= 0.0)
      return;
    std::printf("%s: %s / %s = %.3f (CPU %.3f)\n", label.c_str(), a.c_str(), b.c_str(),
                first->second.real / second->second.real, first->second.cpu / second->second.cpu);
  }

 private:
  struct Medians {
    double real = 0.0;
    double cpu = 0.0;
  };
  std::map<std::string, Medians> times_;
};

// Removes "<flag> <value>" from the command line; the value, or `fallback`.
inline int TakeNumber(int& argc, char** argv, const std::string& flag, int fallback) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (argv[i] != flag) continue;
    const int value = std::atoi(argv[i + 1]);
    for (int j = i; j + 2 < argc; ++j) argv[j] = argv[j + 2];
    argc -= 2;
    return value;
  }
  return fallback;
}

// Removes a flag without value from the command line; true when it was there.
inline bool TakeFlag(int& argc, char** argv, const std::string& flag) {
  for (int i = 1; i < argc; ++i) {
    if (argv[i] != flag) continue;
    for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
    --argc;
    return true;
  }
  return false;
}

// The command line with the repetitions of all benchmarks run in random
// order, so that a change of load on a shared machine falls on both sides of
// a ratio; a flag given on the command line still wins.
inline std::vector<char*> InterleavedByDefault(int argc, char** argv) {
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  std::vector<char*> arguments(argv, argv + argc);
  arguments.insert(arguments.begin() + 1, interleave);
  return arguments;
}

}  // namespace tessarine::bench

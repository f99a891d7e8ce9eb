// What the `ravik` command benchmarks share: running the built command with
// its own configuration folder, and reducing a series of times.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "process/process_runner.h"

namespace ravik::bench {

using Environment = std::map<std::string, std::optional<std::string>>;

// Runs the built `ravik` with `args`, RAVIK_CONFIG_DIR set to `config_dir`
// and the changes in `environment`, in the parent folder of `config_dir`.
process::ProcessResult run_ravik(const std::vector<std::string>& args, const std::filesystem::path& config_dir,
                                 const Environment& environment);

double millis(std::chrono::steady_clock::duration duration);

// The middle value (the upper one of an even count); `values` not empty.
double median(std::vector<double> values);

// Wall and CPU milliseconds of a series of runs.
struct Timings {
  std::vector<double> wall_ms;
  std::vector<double> cpu_ms;

  void add(const process::ProcessResult& run);
};

}  // namespace ravik::bench

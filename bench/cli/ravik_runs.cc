/*
 * Runs the built ravik with RAVIK_CONFIG_DIR set and the config folder's parent as working folder,
 * and reduces series of times to milliseconds and medians.
 */
#include "bench/cli/ravik_runs.h"

#include <algorithm>

namespace ravik::bench {

process::ProcessResult run_ravik(const std::vector<std::string>& args, const std::filesystem::path& config_dir,
                                 const Environment& environment) {
  process::ProcessRequest request;
  request.argv = {RAVIK_CLI_PATH};
  request.argv.insert(request.argv.end(), args.begin(), args.end());
  request.environment = environment;
  // Set after copying, so it overrides any RAVIK_CONFIG_DIR the caller passed.
  request.environment["RAVIK_CONFIG_DIR"] = config_dir.string();
  request.working_dir = config_dir.parent_path();
  return process::run_process(request);
}

double millis(std::chrono::steady_clock::duration duration) {
  return std::chrono::duration<double, std::milli>(duration).count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  // Four values give index 2, the upper middle.
  return values[values.size() / 2];
}

void Timings::add(const process::ProcessResult& run) {
  wall_ms.push_back(millis(run.wall_time));
  cpu_ms.push_back(millis(run.cpu_time));
}

}  // namespace ravik::bench

// Benchmark of the `ravik` command as a user runs it.
//
// 1. `ravik --version`: a bare process start, and `ravik seller-sprite
//    scenarios` with the version notice on (fresh cache, no network) and off.
// 2. `ravik seller-sprite collect` (both sections, no trends) against the
//    stand-in site with a profile that is already logged in: wall time
//    against the floor that the collector's fixed pauses impose, and the
//    peak resident memory of the ravik process itself.
// 3. `ravik seller-sprite batch` of ten keywords (no trends, no pause)
//    against ten separate collects of the same keywords: both totals, what
//    the batch saved beside nine measured browser starts, and the batch's
//    peak resident memory.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <random>
#include <string>

#include "bench/cli/collector_figures.h"
#include "bench/cli/startup_figures.h"

namespace {

namespace fs = std::filesystem;

// Runs one part of the benchmark; a part that fails is reported and skipped.
void run_part(const char* name, void (*part)(const fs::path&), const fs::path& work_dir) {
  try {
    part(work_dir);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "cli_bench: %s: %s\n", name, error.what());
  }
}

}  // namespace

int main() {
  std::random_device random;
  const fs::path work_dir = fs::temp_directory_path() / ("ravik-cli-bench-" + std::to_string(random()));
  fs::create_directories(work_dir);
  run_part("process start", ravik::bench::print_process_start, work_dir);
  run_part("version notice", ravik::bench::print_version_notice, work_dir);
  run_part("collect", ravik::bench::print_collect, work_dir);
  run_part("batch", ravik::bench::print_batch, work_dir);
  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
  return 0;
}

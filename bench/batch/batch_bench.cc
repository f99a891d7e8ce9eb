// Benchmark of memory over a long batch: `ravik seller-sprite batch` of
// --items keywords (one trend row and tab each, no pause) against the
// stand-in site's page that loads about a hundred subresources per search,
// as a real page does. After items 30, 60 and 120 (a quarter, half and all
// of --items) it reads from /proc the resident memory of ravik, of its
// Playwright driver and of Chromium (the VmRSS of all its processes summed,
// so pages they share count once per process), and says whether the bound
// holds: after the first reading, no figure grows by more than 10 %. The
// batch runs one keyword more than --items, so that the last reading is
// taken while the browser is still open.
//
//   build/bench/batch/batch_bench [--items 120] [--restart-every N]
//
// --restart-every goes to the batch as it is (0: one browser for the whole
// batch); without it the batch's default applies. 120 items take about a
// quarter of an hour: the collector's own pauses dominate. Exit status 1
// when the batch failed or the bound did not hold.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "bench/batch/process_memory.h"
#include "process/process_runner.h"
#include "standin/site.h"

namespace {

namespace fs = std::filesystem;
using ravik::bench::TreeMemory;
using ravik::process::ProcessRequest;
using ravik::process::ProcessResult;

constexpr int kSubresourcesPerSearch = 100;
constexpr double kAllowedGrowth = 0.10;

struct Reading {
  std::size_t after_item;
  TreeMemory memory;
};

// How many whole lines `file` holds, re-counted only when its size changed.
class LineCounter {
 public:
  explicit LineCounter(fs::path file) : file_(std::move(file)) {}

  std::size_t lines() {
    struct stat status {};
    if (::stat(file_.c_str(), &status) != 0 || status.st_size == size_) return lines_;
    size_ = status.st_size;
    std::ifstream in(file_);
    lines_ = 0;
    for (std::string line; std::getline(in, line);) {
      if (!in.eof()) ++lines_;
    }
    return lines_;
  }

 private:
  fs::path file_;
  off_t size_ = -1;
  std::size_t lines_ = 0;
};

double growth(double first, double later) { return first > 0 ? later / first - 1 : 0; }

void print_readings(const std::vector<Reading>& readings) {
  std::printf("  after item   ravik MiB   driver MiB   Chromium MiB (processes)\n");
  for (const Reading& reading : readings) {
    std::printf("  %10zu   %9.1f   %10.1f   %12.1f (%zu)\n", reading.after_item, reading.memory.ravik_mib,
                reading.memory.driver_mib, reading.memory.chromium_mib, reading.memory.chromium_processes);
  }
}

// Prints the growth of each figure from the first reading to the highest
// later one; answers whether every one stays within the bound.
bool print_bound(const std::vector<Reading>& readings) {
  const TreeMemory& first = readings.front().memory;
  std::array<double, 3> worst{};
  for (std::size_t i = 1; i < readings.size(); ++i) {
    const TreeMemory& later = readings[i].memory;
    worst[0] = std::max(worst[0], growth(first.ravik_mib, later.ravik_mib));
    worst[1] = std::max(worst[1], growth(first.driver_mib, later.driver_mib));
    worst[2] = std::max(worst[2], growth(first.chromium_mib, later.chromium_mib));
  }
  const bool holds = worst[0] <= kAllowedGrowth && worst[1] <= kAllowedGrowth && worst[2] <= kAllowedGrowth;
  std::printf("  growth after item %zu: ravik %+.1f %%, driver %+.1f %%, Chromium %+.1f %% (bound: +%.0f %%): %s\n",
              readings.front().after_item, worst[0] * 100, worst[1] * 100, worst[2] * 100, kAllowedGrowth * 100,
              holds ? "holds" : "EXCEEDED");
  return holds;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"长批量运行的内存基准"};
  std::size_t items = 120;
  std::optional<int> restart_every;
  app.add_option("--items", items, "批量的关键词数（读数取在 1/4、1/2 与全部完成时）")
      ->check(CLI::Range(4, 10000))
      ->capture_default_str();
  app.add_option("--restart-every", restart_every, "原样传给 batch：每 N 项重启浏览器（0 表示不重启）")
      ->check(CLI::NonNegativeNumber);
  CLI11_PARSE(app, argc, argv);

  std::random_device random;
  const fs::path work_dir = fs::temp_directory_path() / ("ravik-batch-bench-" + std::to_string(random()));
  const fs::path run_dir = work_dir / "run";
  const fs::path keywords_file = work_dir / "keywords.txt";
  fs::create_directories(work_dir);
  {
    std::ofstream keywords(keywords_file);
    for (std::size_t i = 1; i <= items + 1; ++i) keywords << "keyword " << i << '\n';
  }

  standin::Site site;
  site.update_switches([](standin::Switches& s) { s.subresources_per_search = kSubresourcesPerSearch; });
  const std::string origin = site.start();

  ProcessRequest request;
  request.argv = {RAVIK_CLI_PATH, "seller-sprite", "batch",     "--keywords-file", keywords_file.string(),
                  "--headless",   "--pause",       "0",         "--trend-limit",   "1",
                  "--trend-tabs", "search",        "--run-dir", run_dir.string()};
  if (restart_every) {
    request.argv.push_back("--restart-every");
    request.argv.push_back(std::to_string(*restart_every));
  }
  request.environment = {
      {"RAVIK_CONFIG_DIR", (work_dir / "config").string()},
      {"RAVIK_SELLERSPRITE_ORIGIN", origin},
      {"RAVIK_NO_UPDATE_CHECK", "1"},
      {"RAVIK_SELLERSPRITE_USERNAME", std::string(standin::kDemoUsername)},
      {"RAVIK_SELLERSPRITE_PASSWORD", std::string(standin::kDemoPassword)},
  };
  request.working_dir = work_dir;
  request.deadline = std::chrono::seconds(60 * (items + 1) + 300);
  const std::array<std::size_t, 3> checkpoints = {items / 4, items / 2, items};
  std::vector<Reading> readings;
  LineCounter finished(run_dir / "results.jsonl");
  request.on_progress = [&](pid_t pid, const std::string&) {
    if (readings.size() == checkpoints.size()) return;
    const std::size_t after_item = checkpoints[readings.size()];
    if (finished.lines() >= after_item) readings.push_back({after_item, ravik::bench::tree_memory(pid)});
  };

  std::printf(
      "batch of %zu keywords (one trend row and tab each, %d subresources per search), %s:\n", items,
      kSubresourcesPerSearch,
      restart_every ? ("--restart-every " + std::to_string(*restart_every)).c_str() : "the batch's default restarts");
  std::fflush(stdout);
  const ProcessResult batch = ravik::process::run_process(request);
  const std::vector<standin::RecordedRequest> requests = site.requests();
  const auto subresources =
      static_cast<double>(std::count_if(requests.begin(), requests.end(), [](const standin::RecordedRequest& r) {
        return r.path.starts_with(standin::kAssetPrefix);
      }));
  site.stop();
  std::error_code ignored;
  fs::remove_all(work_dir, ignored);
  if (batch.exit_code != 0 || readings.size() != checkpoints.size()) {
    std::fprintf(stderr, "batch_bench: the batch failed (exit %d):\n%s", batch.exit_code, batch.err.c_str());
    return 1;
  }
  print_readings(readings);
  const bool holds = print_bound(readings);
  std::printf("  wall time %.0f s (%.1f s per item), %.0f subresources loaded per item\n",
              std::chrono::duration<double>(batch.wall_time).count(),
              std::chrono::duration<double>(batch.wall_time).count() / static_cast<double>(items + 1),
              subresources / static_cast<double>(items + 1));
  return holds ? 0 : 1;
}

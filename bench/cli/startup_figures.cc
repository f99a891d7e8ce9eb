#include "bench/cli/startup_figures.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include "bench/cli/ravik_runs.h"
#include "ravik/json.h"
#include "ravik/version.h"

namespace ravik::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRuns = 30;
// Nothing listens on the discard port: a query of the package index there is
// refused at once and never leaves the machine.
constexpr const char* kDeadPackageIndex = "http://127.0.0.1:9";
// The cheap command whose run includes the version notice (every command
// that does work runs it, after its arguments were parsed).
const std::vector<std::string> kScenarioList = {"seller-sprite", "scenarios"};
constexpr double kDaySeconds = 86400;

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

void write_version_cache(const fs::path& config_dir, const std::string& latest, double checked_at) {
  std::ofstream(config_dir / "pypi_version_cache.json")
      << Json{{"latest_version", latest}, {"checked_at", checked_at}}.dump();
}

const char* yes_no(bool value) { return value ? "yes" : "NO"; }

// On a busy machine the wall time waits for a core; the CPU time does not.
void print_timings(const char* label, const Timings& timings) {
  std::printf("  %-42s wall median %6.2f ms, fastest %6.2f ms; CPU median %6.2f ms\n", label, median(timings.wall_ms),
              *std::min_element(timings.wall_ms.begin(), timings.wall_ms.end()), median(timings.cpu_ms));
}

}  // namespace

void print_process_start(const fs::path& work_dir) {
  const fs::path config_dir = work_dir / "start-config";
  fs::create_directories(config_dir);
  Timings timings;
  for (int i = 0; i < kRuns; ++i) {
    const process::ProcessResult run =
        run_ravik({"--version"}, config_dir,
                  {{"RAVIK_NO_UPDATE_CHECK", std::nullopt}, {"RAVIK_PACKAGE_INDEX_ORIGIN", kDeadPackageIndex}});
    if (run.exit_code != 0) {
      throw std::runtime_error("ravik --version failed (" + std::to_string(run.exit_code) + "):\n" + run.err);
    }
    timings.add(run);
  }
  std::printf(
      "ravik --version, a bare process start (it answers before the version notice), %d runs "
      "(bar: under 10 ms):\n",
      kRuns);
  print_timings("--version", timings);
}

void print_version_notice(const fs::path& work_dir) {
  const fs::path config_dir = work_dir / "notice-config";
  fs::create_directories(config_dir);
  const fs::path failure_memo = config_dir / "pypi_version_check_failed.json";
  const Environment notice_on = {{"RAVIK_NO_UPDATE_CHECK", std::nullopt},
                                 {"RAVIK_PACKAGE_INDEX_ORIGIN", kDeadPackageIndex}};
  const Environment notice_off = {{"RAVIK_NO_UPDATE_CHECK", "1"}, {"RAVIK_PACKAGE_INDEX_ORIGIN", kDeadPackageIndex}};
  auto list = [&](const Environment& environment) {
    const process::ProcessResult run = run_ravik(kScenarioList, config_dir, environment);
    if (run.exit_code != 0) {
      throw std::runtime_error("ravik seller-sprite scenarios failed (" + std::to_string(run.exit_code) + "):\n" +
                               run.err);
    }
    return run;
  };

  // That the command really consults the cache: a fresh one naming a newer
  // release shows the hint, a stale one sends the notice to the index
  // (refused, which leaves the failure memo).
  write_version_cache(config_dir, "999.0.0", now_seconds());
  const bool hint_from_cache = list(notice_on).err.find("有新版本") != std::string::npos;
  write_version_cache(config_dir, version::get_version(), now_seconds() - 2 * kDaySeconds);
  const process::ProcessResult stale_run = list(notice_on);
  const bool stale_asked_index = fs::exists(failure_memo);
  fs::remove(failure_memo);

  write_version_cache(config_dir, version::get_version(), now_seconds());
  Timings on, off;
  for (int i = 0; i < kRuns; ++i) {  // alternating, so that the machine's load weighs on both alike
    on.add(list(notice_on));
    off.add(list(notice_off));
  }
  const bool fresh_asked_nothing = !fs::exists(failure_memo);

  std::printf("ravik seller-sprite scenarios (runs the version notice), %d runs each:\n", kRuns);
  print_timings("notice off (RAVIK_NO_UPDATE_CHECK=1)", off);
  print_timings("notice on, fresh cache", on);
  std::printf("  %-42s %6.2f ms wall, %6.2f ms CPU (medians)\n", "what the notice adds",
              median(on.wall_ms) - median(off.wall_ms), median(on.cpu_ms) - median(off.cpu_ms));
  std::printf("  %-42s %6.2f ms wall (one run)\n", "notice on, stale cache, index refused",
              millis(stale_run.wall_time));
  std::printf(
      "  checks: a newer release in the cache showed the hint: %s; a stale cache asked the index: %s; "
      "the fresh cache asked nothing: %s\n",
      yes_no(hint_from_cache), yes_no(stale_asked_index), yes_no(fresh_asked_nothing));
}

}  // namespace ravik::bench

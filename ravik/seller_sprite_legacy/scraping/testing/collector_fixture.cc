#include "ravik/seller_sprite_legacy/scraping/testing/collector_fixture.h"

#include <unistd.h>

#include <fstream>
#include <vector>

#include "playwright/browser_type.h"
#include "playwright/driver_location.h"
#include "ravik/run_sync.h"
#include "tests/support/logged_in_profile.h"
#include "tests/support/proc_file.h"
#include "tests/support/process_watch.h"
#include "tests/support/temp_dir.h"

namespace ravik::seller_sprite_legacy::scraping::testing {
namespace {

constexpr std::chrono::seconds kProcessExitWait{10};

// The program's temporary tree, made on first use and removed when the
// program ends.
const std::filesystem::path& temp_root() {
  static const test_support::TempDir root;
  return root.path();
}

standin::Site* g_site = nullptr;

// Stops the stand-in when the test program ends.
class StandInStop : public ::testing::Environment {
 public:
  void TearDown() override {
    if (g_site != nullptr) g_site->stop();
  }
};
[[maybe_unused]] ::testing::Environment* const kStandInStop = ::testing::AddGlobalTestEnvironment(new StandInStop);

// The pids of the drivers and browsers started since the test began: the
// wrappers that RAVIK_NODE and RAVIK_CHROMIUM_PATH name append them here
// before they start the program.
std::filesystem::path launch_record() { return temp_root() / "launches"; }

std::vector<pid_t> recorded_launches() {
  std::vector<pid_t> launches;
  std::ifstream record(launch_record());
  for (pid_t pid; record >> pid;) launches.push_back(pid);
  return launches;
}

// Writes the script temp_root()/`name` that records its pid, then runs
// `program` with `arguments` before its own; answers its path.
std::string recording_wrapper(const std::string& name, const std::string& program, const std::string& arguments) {
  const std::filesystem::path wrapper = temp_root() / name;
  std::ofstream(wrapper) << "#!/bin/sh\necho $$ >> '" << launch_record().string() << "'\nexec '" << program << "' "
                         << arguments << "\"$@\"\n";
  std::filesystem::permissions(wrapper, std::filesystem::perms::owner_all);
  return wrapper.string();
}

// The Chromium that the tests' wrappers start, as found before they were set.
const std::string& wrapped_chromium() {
  static const std::string path = playwright::system_chromium_path();
  return path;
}

// Children of this process and processes whose command line names temp_root().
std::vector<pid_t> browser_processes() {
  std::vector<pid_t> found;
  const std::string marker = temp_root().string();
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    if (pid == ::getpid()) continue;
    const std::string stat = ravik::test_support::read_proc_file(entry.path() / "stat");
    const auto after_name = stat.rfind(')');
    if (after_name == std::string::npos || after_name + 4 > stat.size()) continue;
    const int parent = std::atoi(stat.c_str() + stat.find(' ', after_name + 3) + 1);
    const bool named = ravik::test_support::read_proc_file(entry.path() / "cmdline").find(marker) != std::string::npos;
    if (parent == ::getpid() || named) found.push_back(pid);
  }
  return found;
}

// `console`, or a console whose input has ended.
std::shared_ptr<Console> console_or_closed(std::shared_ptr<Console> console) {
  if (console) return console;
  auto closed = std::make_shared<ScriptedConsole>();
  closed->end_input();
  return closed;
}

}  // namespace

standin::Site& site() {
  if (g_site == nullptr) {
    static standin::Site stand_in;
    // Both variables are read once, so they hold for the rest of the program.
    static const test_support::ScopedEnvironmentVariable origin("RAVIK_SELLERSPRITE_ORIGIN", stand_in.start());
    static const test_support::ScopedEnvironmentVariable config_dir("RAVIK_CONFIG_DIR",
                                                                    (temp_root() / "config").string());
    static const test_support::ScopedEnvironmentVariable node(
        "RAVIK_NODE", recording_wrapper("recording-node", playwright::locate_node().string(), ""));
    static const test_support::ScopedEnvironmentVariable chromium(
        "RAVIK_CHROMIUM_PATH", recording_wrapper("recording-chromium", wrapped_chromium(), ""));
    g_site = &stand_in;
  }
  return *g_site;
}

Json demo_account() {
  return Json{{"username", std::string(standin::kDemoUsername)}, {"password", std::string(standin::kDemoPassword)}};
}

SellerSpriteScraper headless_scraper(std::shared_ptr<Console> console, ProgressObserver progress) {
  site();
  return SellerSpriteScraper({.headless = true,
                              .timeout_ms = 30000,
                              .console = console_or_closed(std::move(console)),
                              .progress = std::move(progress)});
}

SellerSpriteScraper windowed_scraper(std::shared_ptr<Console> console) {
  site();
  return SellerSpriteScraper(
      {.headless = false, .timeout_ms = 30000, .console = console_or_closed(std::move(console))});
}

WindowlessBrowsers::WindowlessBrowsers() {
  site();  // the wrapped Chromium is found before the stand-in's wrapper is set
  chromium_path_.emplace("RAVIK_CHROMIUM_PATH",
                         recording_wrapper("windowless-chromium", wrapped_chromium(), "--headless=new "));
}

void forget_profile() { std::filesystem::remove_all(headless_scraper().profile_dir); }

namespace {

// Logs the collector's profile in through the stand-in's login form.
void log_profile_in() {
  // The default console has no input: a prompt would fail the login instead of waiting.
  run_on_page([](const SellerSpriteScraperSteps& steps, playwright::Page page) -> asio::awaitable<Json> {
    co_await steps._login_with_account(page, demo_account());
    co_return Json();
  });
}

}  // namespace

void use_logged_in_profile() {
  const test_support::LoggedInProfiles kept;
  const std::filesystem::path profile = headless_scraper().profile_dir;
  if (kept.copy_to(profile)) return;
  forget_profile();
  log_profile_in();
  kept.keep(profile);
}

Json run_on_page(const PageFlow& flow) { return run_on_page(headless_scraper(), flow); }

Json run_on_page(const SellerSpriteScraper& scraper, const PageFlow& flow) {
  const SellerSpriteScraperSteps steps(scraper);
  return run_sync([&](asio::io_context&) {
    return steps._run_in_page_context([&](playwright::Page page) { return flow(steps, page); });
  });
}

int browser_process_count() { return static_cast<int>(browser_processes().size()); }

::testing::AssertionResult no_browser_left() {
  test_support::ProcessWatch watch;
  watch.watch(recorded_launches());
  watch.watch(browser_processes());
  return watch.all_ended(kProcessExitWait);
}

void CollectorTest::starts_no_process() { starts_processes_ = false; }

void CollectorTest::SetUp() {
  site().set_switches({});
  site().clear_requests();
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  run_dir = temp_root() / "runs" / (std::string(test->test_suite_name()) + "." + test->name());
  std::filesystem::remove_all(run_dir);
  std::filesystem::remove(launch_record());
}

void CollectorTest::TearDown() {
  if (starts_processes_) {
    EXPECT_TRUE(no_browser_left()) << "a browser or driver outlived the flow";
  } else {
    EXPECT_EQ(recorded_launches(), std::vector<pid_t>{}) << "a driver or browser was started";
    EXPECT_EQ(browser_process_count(), 0);
  }
}

}  // namespace ravik::seller_sprite_legacy::scraping::testing

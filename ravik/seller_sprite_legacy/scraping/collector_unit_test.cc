// Browser-free checks of the collector: origin and domain setting, collector
// settings, archive and recorder paths, and the payload wait's budget.
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <optional>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ravik/run_sync.h"
#include "ravik/seller_sprite/domain/exceptions.h"
#include "ravik/seller_sprite_legacy/scraping/api_recorder.h"
#include "ravik/seller_sprite_legacy/scraping/archiver.h"
#include "ravik/seller_sprite_legacy/scraping/internal/browser_temp_dir.h"
#include "ravik/seller_sprite_legacy/scraping/internal/profile_preferences.h"
#include "ravik/seller_sprite_legacy/scraping/internal/response_capture.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"
#include "ravik/seller_sprite_legacy/scraping/run_files.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"
#include "ravik/seller_sprite_legacy/scraping/web_origin.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

namespace fs = std::filesystem;

// Points the origin and the configuration directory somewhere known before
// anything reads them (both are read once).
class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    temp_.emplace();
    root = temp_->path();
    origin_.emplace("RAVIK_SELLERSPRITE_ORIGIN", "https://WWW.SellerSprite.com:8443/");
    config_dir_.emplace("RAVIK_CONFIG_DIR", (root / "config").string());
  }
  void TearDown() override {
    config_dir_.reset();
    origin_.reset();
    temp_.reset();
  }
  static inline fs::path root;

 private:
  std::optional<test_support::TempDir> temp_;
  std::optional<test_support::ScopedEnvironmentVariable> origin_;
  std::optional<test_support::ScopedEnvironmentVariable> config_dir_;
};
[[maybe_unused]] ::testing::Environment* const kEnvironment = ::testing::AddGlobalTestEnvironment(new Environment);

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// What killed runs left is removed at the next start; what a live run
// holds, what is not a run's folder and what a link points to stay.
TEST(BrowserTempDir, SweepsEndedRunsAndRemovesItsOwnFolderAtTheEnd) {
  const fs::path root = Environment::root / "browser_tmp";
  const fs::path outside = Environment::root / "outside";
  fs::create_directories(root / "run-ended" / "org.chromium.Chromium.abc");
  fs::create_directories(root / "run-live");
  fs::create_directories(root / "notes");
  fs::create_directories(outside / "run-kept");
  fs::create_directory_symlink(outside / "run-kept", root / "run-link");
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::replace);
  const int live = ::open((root / "run-live").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(live, 0);
  ASSERT_EQ(::flock(live, LOCK_EX | LOCK_NB), 0);

  fs::path own;
  {
    const BrowserTempDir temp_dir(root);
    own = temp_dir.path();
    EXPECT_EQ(own.parent_path(), root);
    EXPECT_TRUE(own.filename().string().starts_with("run-")) << own;
    struct stat info {};
    ASSERT_EQ(::stat(own.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_FALSE(fs::exists(root / "run-ended"));
    EXPECT_TRUE(fs::is_directory(root / "run-live"));
    EXPECT_TRUE(fs::is_directory(root / "notes"));
    EXPECT_TRUE(fs::is_directory(outside / "run-kept"));
    // A run started meanwhile keeps this one's folder: it is held.
    const BrowserTempDir second(root);
    EXPECT_TRUE(fs::is_directory(own));
  }
  EXPECT_FALSE(fs::exists(own));
  ::close(live);

  // A root that others may enter (in a shared folder, someone else may have
  // made it first), or a link, is refused; a missing one is made owner-only.
  fs::permissions(root, fs::perms::owner_all | fs::perms::others_exec, fs::perm_options::replace);
  EXPECT_THROW(BrowserTempDir{root}, fs::filesystem_error);
  EXPECT_THROW(BrowserTempDir{root / "run-link"}, fs::filesystem_error);
  const fs::path fresh = Environment::root / "fresh" / "browser_tmp";
  { const BrowserTempDir made(fresh); }
  EXPECT_EQ(fs::status(fresh).permissions(), fs::perms::owner_all);
  fs::remove_all(root);
  fs::remove_all(outside);
  fs::remove_all(Environment::root / "fresh");
}

TEST(WebOrigin, PageAddressesAndDomainDeriveFromTheConfiguredOrigin) {
  EXPECT_EQ(sellersprite_origin(), "https://WWW.SellerSprite.com:8443");
  EXPECT_EQ(SellerSpriteScraper::KEYWORD_MINING_URL(), "https://WWW.SellerSprite.com:8443/v3/keyword-miner");
  EXPECT_EQ(SellerSpriteScraper::LOGIN_URL(),
            "https://WWW.SellerSprite.com:8443/w/user/login?callback=/v3/keyword-miner");
  EXPECT_EQ(sellersprite_domain(), "sellersprite.com:8443");
  const struct {
    const char* url;
    bool mentions_domain, on_site_host;
  } cases[] = {
      {"https://www.sellersprite.com:8443/v3/api/keyword-miner", true, true},
      {"HTTPS://API.SELLERSPRITE.COM:8443/x", true, true},    // matched in lower case
      {"https://www.sellersprite.com/v3/api", false, false},  // other port
      {"https://example.com/v3/api/keyword-miner", false, false},
      {"https://example.com/?from=sellersprite.com:8443", true, false},
      {"https://notsellersprite.com:8443/", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(is_sellersprite_url(c.url), c.mentions_domain);
    EXPECT_EQ(is_sellersprite_host(c.url), c.on_site_host);
  }
}

TEST(WebOrigin, AcceptsHttpsAndHttpOnlyOnThisMachine) {
  const struct {
    const char* configured;
    const char* accepted;  // nullptr: refused
  } cases[] = {
      {"", "https://www.sellersprite.com"},
      {"https://www.sellersprite.com/", "https://www.sellersprite.com"},
      {"HTTPS://Mirror.Example.invalid:8443", "HTTPS://Mirror.Example.invalid:8443"},
      {"http://127.0.0.1:8123", "http://127.0.0.1:8123"},
      {"http://127.255.3.4", "http://127.255.3.4"},
      {"http://localhost:9000/", "http://localhost:9000"},
      {"http://LOCALHOST", "http://LOCALHOST"},
      {"http://[::1]:8080", "http://[::1]:8080"},
      {"http://some-host.invalid:8080", nullptr},
      {"http://localhost.invalid", nullptr},
      {"http://127.0.0.1.invalid", nullptr},
      {"http://128.0.0.1", nullptr},
      {"http://0177.0.0.1", nullptr},
      {"http://[::2]", nullptr},
      {"http://127.0.0.1@some-host.invalid", nullptr},
      {"https://user:secret@some-host.invalid", nullptr},
      {"https://some-host.invalid/path", nullptr},
      {"https://some-host.invalid?x=1", nullptr},
      {"https://some-host.invalid:0", nullptr},
      {"https://some-host.invalid:65536", nullptr},
      {"https://some-host.invalid:", nullptr},
      {"https://", nullptr},
      {"ftp://some-host.invalid", nullptr},
      {"javascript:alert(1)", nullptr},
      {"some-host.invalid", nullptr},
      {"https://some host.invalid", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.configured);
    if (c.accepted != nullptr) {
      EXPECT_EQ(accepted_origin(c.configured), c.accepted);
      continue;
    }
    try {
      accepted_origin(c.configured);
      ADD_FAILURE() << "accepted";
    } catch (const seller_sprite::domain::SellerSpriteConfigError& error) {
      const std::string message = error.what();
      EXPECT_NE(message.find("RAVIK_SELLERSPRITE_ORIGIN"), std::string::npos) << message;
      EXPECT_NE(message.find(c.configured), std::string::npos) << message;
    }
  }
}

TEST(Settings, LaunchValuesFollowTheSettings) {
  for (const bool headless : {false, true}) {
    SCOPED_TRACE(headless ? "headless" : "with a window");
    const SellerSpriteScraper scraper({.headless = headless});
    const playwright::LaunchPersistentContextOptions launch = browser_launch_options(scraper);
    EXPECT_EQ(launch.user_data_dir, scraper.profile_dir.string());
    EXPECT_EQ(launch.headless, headless);
    EXPECT_EQ(launch.channel, "chromium");
    ASSERT_TRUE(launch.viewport);
    EXPECT_EQ(launch.viewport->width, 1440);
    EXPECT_EQ(launch.viewport->height, 900);
    EXPECT_EQ(launch.locale, "zh-CN");
  }
}

TEST(ProfilePreferences, OffersAreTurnedOffAndOtherPreferencesKept) {
  const fs::path profile = Environment::root / "profile-preferences";
  const fs::path file = profile / "Default" / "Preferences";
  Json expected_fresh = BROWSER_OFFERS_OFF();
  EXPECT_EQ(expected_fresh["translate"]["enabled"], false);
  EXPECT_EQ(expected_fresh["credentials_enable_service"], false);
  EXPECT_EQ(expected_fresh["profile"]["password_manager_enabled"], false);

  turn_off_browser_offers(profile);
  EXPECT_EQ(Json::parse(read_file(file)), expected_fresh) << "a new profile gets the preferences alone";

  const Json users = {
      {"profile", {{"name", "个人"}, {"exit_type", "Normal"}, {"password_manager_enabled", true}}},
      {"translate", {{"enabled", true}}},
      {"translate_site_blocklist", {"example.invalid"}},
      {"credentials_enable_service", true},
  };
  std::ofstream(file, std::ios::trunc) << users.dump();
  turn_off_browser_offers(profile);
  Json expected = users;
  expected["profile"]["password_manager_enabled"] = false;
  expected["translate"]["enabled"] = false;
  expected["credentials_enable_service"] = false;
  expected["credentials_enable_autosignin"] = false;
  EXPECT_EQ(Json::parse(read_file(file)), expected);

  std::ofstream(file, std::ios::trunc) << "{\"profile\": ";
  turn_off_browser_offers(profile);
  EXPECT_EQ(Json::parse(read_file(file)), expected_fresh);
  EXPECT_EQ(read_file(profile / "Default" / "Preferences.bad"), "{\"profile\": ") << "an unreadable file is kept aside";
}

TEST(Settings, DefaultsAndProfileDirectoryWithoutCreatingIt) {
  const SellerSpriteScraper defaults;
  EXPECT_FALSE(defaults.headless);
  EXPECT_EQ(defaults.timeout_ms, 120000);
  EXPECT_EQ(defaults.profile_dir, Environment::root / "config" / "seller_sprite" / "browser_profile");
  EXPECT_FALSE(fs::exists(defaults.profile_dir));

  const SellerSpriteScraper chosen({.headless = true, .timeout_ms = 2.9});
  EXPECT_TRUE(chosen.headless);
  EXPECT_EQ(chosen.timeout_ms, 2);
}

TEST(Archiver, RefusesNamesThatLeaveTheRunDirectoryAndWritesNothing) {
  const fs::path run_dir = Environment::root / "run-escape";
  const SellerSpriteArchiver archiver(run_dir);
  for (const std::string& name :
       std::vector<std::string>{"..", ".", "", "a/b", "/etc", "..\\x", std::string("a\0b", 3)}) {
    SCOPED_TRACE(name);
    EXPECT_THROW(archiver.save_json({.section = name, .filename = "responses.json", .payload = Json::object()}),
                 std::invalid_argument);
    EXPECT_THROW(archiver.save_json({.section = "ok", .filename = name, .payload = Json::object()}),
                 std::invalid_argument);
  }
  EXPECT_FALSE(fs::exists(run_dir / "ok" / "responses.json"));
  EXPECT_FALSE(fs::exists(Environment::root / "responses.json"));
}

TEST(Archiver, SaveJsonWritesReadableUtf8UnderTheSection) {
  const SellerSpriteArchiver archiver(Environment::root / "run-json");
  const Json payload = {{"keyword", "瑜伽垫"}, {"tab", "搜索趋势"}, {"responses", Json::array()}};
  const fs::path path = archiver.save_json({.section = "trend_01_x", .filename = "responses.json", .payload = payload});
  EXPECT_EQ(path, Environment::root / "run-json" / "trend_01_x" / "responses.json");
  const std::string text = read_file(path);
  EXPECT_NE(text.find("瑜伽垫"), std::string::npos) << "non-ASCII text is written as UTF-8, not escaped";
  EXPECT_EQ(Json::parse(text), payload);
  EXPECT_EQ(std::distance(fs::directory_iterator(path.parent_path()), fs::directory_iterator()), 1)
      << "no temporary file is left beside the result";
}

// While alive, files of this process cannot grow beyond `bytes`: a write past
// the limit fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_limit_);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGXFSZ, &ignore, &saved_action_);
    const rlimit limited{.rlim_cur = bytes, .rlim_max = saved_limit_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limited);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_limit_);
    ::sigaction(SIGXFSZ, &saved_action_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_limit_{};
  struct sigaction saved_action_ {};
};

TEST(RunFiles, AFailedWriteKeepsTheSystemsReasonAndLeavesNoFile) {
  const fs::path dir = Environment::root / "run-full";
  const fs::path path = dir / "page.html";
  try {
    const FileSizeLimit limit(16);
    write_file_atomically(path, std::string(4096, 'x'));
    ADD_FAILURE() << "expected the write to fail";
  } catch (const fs::filesystem_error& error) {
    EXPECT_EQ(error.code(), std::error_code(EFBIG, std::generic_category()));
    EXPECT_NE(std::string(error.what()).find(std::strerror(EFBIG)), std::string::npos) << error.what();
    EXPECT_EQ(error.path1(), path);
  }
  EXPECT_FALSE(fs::exists(path));
  EXPECT_TRUE(fs::is_empty(dir)) << "no temporary file is left behind";
}

TEST(Recorder, EmptyRecorderHasNoPayloadsAndSavesNothing) {
  const SellerSpriteApiRecorder recorder;
  EXPECT_TRUE(recorder.get_payload("frequency").is_null());
  const fs::path dir = Environment::root / "run-empty" / "collect";
  EXPECT_EQ(recorder.save_all(dir), Json::object());
  EXPECT_FALSE(fs::exists(dir));
}

TEST(Recorder, AnErrorAnswerNeverReplacesASuccessOfTheSameSection) {
  const Json data = {{"code", "OK"}, {"data", {{"items", {1, 2}}}}};
  const Json refused = {{"code", "NOT_LOGIN"}, {"message", "请先登录"}};
  const Json busy = {{"code", "BUSY"}};
  const struct {
    const char* name;
    std::vector<std::pair<int, Json>> answers;  // in arrival order
    Json kept;
  } cases[] = {
      {"error after success", {{200, data}, {401, refused}}, data},
      {"success after error", {{500, refused}, {200, data}}, data},
      {"errors only: the latest is kept", {{401, refused}, {503, busy}}, busy},
      {"later success replaces earlier", {{200, refused}, {204, data}}, data},
      {"redirect status is no success", {{200, data}, {302, busy}}, data},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SellerSpriteApiRecorder recorder;
    for (const auto& [status, payload] : c.answers) recorder.keep_payload("frequency", status, payload);
    recorder.keep_payload("keyword_mining", 500, busy);  // another section is judged on its own
    EXPECT_EQ(recorder.get_payload("frequency"), c.kept);
    EXPECT_EQ(recorder.get_payload("keyword_mining"), busy);
  }
}

TEST(MissingSections, RecordsKeepTheRequiredOrderAndTheExactMessage) {
  const SellerSpriteApiRecorder recorder;
  const Json missing = missing_sections(recorder, {"keyword_reverse", "reverse_frequency"});
  EXPECT_EQ(missing, Json({"keyword_reverse", "reverse_frequency"}));
  const Json errors = missing_section_errors(missing);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].dump(), R"({"code":"SELLER_SPRITE_RESPONSE_MISSING","message":"keyword_reverse 响应未捕获"})");
}

// Seconds that _wait_for_payloads takes on an empty recorder.
double seconds_waited(std::vector<std::string> sections, std::optional<int> timeout_ms) {
  const SellerSpriteScraper scraper;
  const SellerSpriteScraperSteps steps(scraper);
  const SellerSpriteApiRecorder recorder;
  const auto start = std::chrono::steady_clock::now();
  run_sync([&](asio::io_context&) { return steps._wait_for_payloads(recorder, sections, timeout_ms); });
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(WaitForPayloads, BudgetFollowsTimeoutWithTheDefaultForAbsentOrZero) {
  EXPECT_LT(seconds_waited({}, std::nullopt), 0.1) << "an empty section list is complete at once";
  EXPECT_LT(seconds_waited({"frequency"}, -5), 0.1) << "a negative budget has already passed";
  const double short_wait = seconds_waited({"frequency"}, 500);
  EXPECT_GE(short_wait, 0.5);
  EXPECT_LT(short_wait, 1.5);
  for (const std::optional<int> budget : {std::optional<int>(), std::optional<int>(0)}) {
    SCOPED_TRACE(budget ? "0" : "absent");
    const double waited = seconds_waited({"frequency", "keyword_mining"}, budget);
    EXPECT_GE(waited, 3.0);
    EXPECT_LT(waited, 4.0);
  }
}

}  // namespace
}  // namespace ravik::seller_sprite_legacy::scraping

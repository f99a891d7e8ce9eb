// Tracing: the archive a context's recording leaves is a zip the trace viewer
// reads, owner-only, written whole; a save that fails still ends the
// recording, so that it can start again; a paused stretch leaves nothing in
// it, while the parts around it share the one archive.
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "playwright/browser_test_support.h"
#include "ravik/run_sync.h"
#include "tests/support/secret_search.h"

namespace playwright {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// What `unzip -l` lists for `archive`, or "" when it is not a readable zip.
std::string zip_listing(const fs::path& archive) {
  const std::string command = "unzip -l '" + archive.string() + "' 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  std::string listing;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) listing += buffer;
  return ::pclose(pipe) == 0 ? listing : "";
}

// The events of the trace file `path`: one JSON object a line.
std::vector<Json> trace_events(const fs::path& path) {
  std::ifstream in(path);
  std::vector<Json> events;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) events.push_back(Json::parse(line));
  }
  return events;
}

// The URLs of the page visits (Frame.goto) that `events` recorded.
std::vector<std::string> visited_urls(const std::vector<Json>& events) {
  std::vector<std::string> urls;
  for (const Json& event : events) {
    if (event.value("type", "") == "before" && event.value("method", "") == "goto") {
      urls.push_back(event["params"].value("url", ""));
    }
  }
  return urls;
}

// The images the screencast events of `events` name, below `extracted`.
std::vector<fs::path> screencast_images(const std::vector<Json>& events, const fs::path& extracted) {
  std::vector<fs::path> images;
  for (const Json& event : events) {
    if (event.value("type", "") == "screencast-frame") {
      images.push_back(extracted / event.value("file", ""));
    }
  }
  return images;
}

TEST(TracingTest, ArchiveIsAnOwnerOnlyZipTheViewerReadsAndAFailedSaveStillEndsTheRecording) {
  testing::TempDir dir;
  const std::string profile = (dir.path() / "profile").string();
  const LaunchPersistentContextOptions options = testing::launch_options(profile);
  testing::TestServer server;
  server.page("/traced", "<p>追踪</p>");
  const fs::path blocked = dir.path() / "a-file";
  std::ofstream(blocked) << "not a directory";
  const fs::path out_dir = dir.path() / "out";
  const fs::path archive = out_dir / "trace.zip";

  bool failed_save_threw = false;
  ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    Playwright pw = co_await async_playwright().start();
    BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
    Tracing tracing = context.tracing();
    const TracingStartOptions start{.screenshots = true, .snapshots = true};
    co_await tracing.start(start);
    try {
      co_await tracing.stop(blocked / "trace.zip");
    } catch (const Error&) {
      failed_save_threw = true;
    }
    co_await tracing.start(start);  // refused if the failed stop left it recording
    Page page = co_await context.new_page();
    co_await page.goto_(server.url("/traced"));
    co_await tracing.stop(archive);
    co_await context.close();
    co_await pw.stop();
  });

  EXPECT_TRUE(failed_save_threw);
  const std::string listing = zip_listing(archive);
  EXPECT_NE(listing.find("trace.trace"), std::string::npos) << listing;
  EXPECT_NE(listing.find("trace.network"), std::string::npos) << listing;
  struct stat status {};
  ASSERT_EQ(::stat(archive.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  // Nothing but the archive is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_dir), fs::directory_iterator()), 1);

  // The viewer's recording holds the visit and what the page showed.
  testing::TempDir extracted;
  ravik::test_support::unzip_into(archive, extracted.path());
  const std::vector<Json> events = trace_events(extracted.path() / "trace.trace");
  EXPECT_THAT(visited_urls(events), ::testing::ElementsAre(server.url("/traced")));
  const std::vector<fs::path> images = screencast_images(events, extracted.path());
  EXPECT_THAT(images, ::testing::Not(::testing::IsEmpty()));
  for (const fs::path& image : images) {
    SCOPED_TRACE(image.string());
    EXPECT_TRUE(fs::is_regular_file(image) && fs::file_size(image) > 0);
  }
}

TEST(TracingTest, APausedStretchLeavesNothingInTheArchiveThatHoldsThePartsAroundIt) {
  testing::TempDir dir;
  const std::string profile = (dir.path() / "profile").string();
  const LaunchPersistentContextOptions options = testing::launch_options(profile);
  testing::TestServer server;
  server.page("/before", "<p>vorher</p>");
  server.page("/form", "<form action='/sent'><input type='password' name='word'><button>go</button></form>");
  server.page("/sent", "<p>gesendet</p>");
  server.page("/after", "<p>nachher</p>");
  const std::string secret = "Geheim \"Tr4ce\" & 1+2=3 ü";
  const std::string mark = "hier fehlt etwas";
  const fs::path archive = dir.path() / "trace.zip";

  bool start_while_paused_refused = false;
  ravik::run_sync([&](asio::io_context&) -> asio::awaitable<void> {
    Playwright pw = co_await async_playwright().start();
    BrowserContext context = co_await pw.chromium.launch_persistent_context(options);
    Tracing tracing = context.tracing();
    co_await tracing.start({.screenshots = true, .snapshots = true});
    Page page = co_await context.new_page();
    co_await page.goto_(server.url("/before"));
    const TracingPauseOptions marked{.mark = mark};
    co_await tracing.pause(marked);
    try {
      co_await tracing.start();
    } catch (const Error&) {
      start_while_paused_refused = true;
    }
    co_await page.goto_(server.url("/form"));
    co_await page.locator("input[name=word]").fill(secret);
    co_await page.locator("button").click();
    co_await page.wait_for_load_state();
    co_await page.goto_("about:blank");
    co_await tracing.resume();
    co_await page.goto_(server.url("/after"));
    co_await tracing.stop(archive);
    co_await context.close();
    co_await pw.stop();
  });

  EXPECT_TRUE(start_while_paused_refused);
  testing::TempDir extracted;
  ravik::test_support::unzip_into(archive, extracted.path());
  using ravik::test_support::files_holding;
  EXPECT_THAT(files_holding(extracted.path(), ravik::test_support::stored_forms(secret)), ::testing::IsEmpty());
  EXPECT_THAT(files_holding(extracted.path(), {"/form", "/sent"}), ::testing::IsEmpty());
  // Each part is read by the viewer as "<name>.trace" with its network log.
  EXPECT_THAT(files_holding(extracted.path() / "trace.network", {"/before"}), ::testing::SizeIs(1));
  EXPECT_THAT(files_holding(extracted.path() / "trace.trace", {mark}), ::testing::SizeIs(1));
  EXPECT_THAT(files_holding(extracted.path() / "trace-2.network", {"/after"}), ::testing::SizeIs(1));
  EXPECT_THAT(files_holding(extracted.path() / "trace-2.trace", {"/after"}), ::testing::SizeIs(1));
}

}  // namespace
}  // namespace playwright

// The operations of app/ on the stand-in site, as a front end without a
// terminal drives them: a collection, a batch, its resume, and
// cancellations from the observer and from another thread. Progress comes
// through a recording observer, the login hand-over through a scripted
// console; standard input and output stay untouched.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/batch_operation.h"
#include "app/collection_run.h"
#include "app/export_run.h"
#include "app/run_layout.h"
#include "app/run_record.h"
#include "ravik/run_sync.h"
#include "ravik/seller_sprite_legacy/scraping/testing/collector_fixture.h"
#include "ravik/shared/file_io.h"
#include "ravik/version.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
namespace scraping = seller_sprite_legacy::scraping;
using scraping::ProgressStage;
using scraping::testing::demo_account;
using scraping::testing::ScriptedConsole;

// Everything an operation told its observer; `on_step`, `on_item` and
// `on_item_end` run at each step, item start and item end.
class RecordingObserver : public OperationObserver {
 public:
  // The stage is recorded under the mutex because collector steps may come from any thread.
  // waiters are woken after the lock is released. on_step runs outside the lock, so a callback
  // that calls stages() or wait_for() does not deadlock on the non-recursive mutex.
  void step(const scraping::ProgressStep& step) override {
    {
      const std::lock_guard lock(mutex_);
      stages_.push_back(step.stage);
    }
    changed_.notify_all();
    if (on_step) on_step(step);
  }
  void item_starting(const BatchItemStart& start) override {
    // Recorded as "start <index> <subject>", e.g. "start 2 foam roller" for the second keyword.
    // items_ takes no lock because item calls come from the thread that runs the operation's loop.
    items_.push_back("start " + std::to_string(start.index) + " " + job_subject(start.job));
    if (on_item) on_item(start);
  }
  void item_ended(const BatchItemEnd& end) override {
    // Recorded as "end <index> <status>", e.g. "end 1 completed", so a test can compare the whole
    // sequence of starts and ends as one vector.
    items_.push_back("end " + std::to_string(end.index) + " " + std::string(end.status));
    if (on_item_end) on_item_end(end);
  }
  void notice(const std::string& text) override { notices_.push_back(text); }

  // Answers a copy taken under the lock, so a caller can read while a collector thread still
  // appends.
  std::vector<ProgressStage> stages() const {
    const std::lock_guard lock(mutex_);
    return stages_;
  }
  // Blocks until a step of `stage` was told, or a minute passed.
  bool wait_for(ProgressStage stage) {
    // The predicate searches the whole history, so a stage told before the wait began still
    // counts. The result is false when a minute passed without it.
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::minutes(1),
                             [&] { return std::find(stages_.begin(), stages_.end(), stage) != stages_.end(); });
  }
  // Answered by reference without the lock; read them only after the operation has returned.
  const std::vector<std::string>& items() const { return items_; }
  const std::vector<std::string>& notices() const { return notices_; }

  // Empty by default. When set, each runs after its event is recorded, on the thread that reported
  // it.
  std::function<void(const scraping::ProgressStep&)> on_step;
  std::function<void(const BatchItemStart&)> on_item;
  std::function<void(const BatchItemEnd&)> on_item_end;

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<ProgressStage> stages_;
  std::vector<std::string> items_;
  std::vector<std::string> notices_;
};

// While alive, standard input is a pipe holding one line and standard
// output a file; untouched() tells, once they are put back, whether the
// line is still unread and the file empty.
class WatchedStandardStreams {
 public:
  // The pipe's write end is closed after the line is written, so a reader sees the 22 bytes and
  // then end of file. The original descriptors are duplicated before dup2 replaces them, so
  // put_back can restore the terminal's streams.
  explicit WatchedStandardStreams(const fs::path& output_file) : output_file_(output_file) {
    fs::create_directories(output_file.parent_path());
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    input_read_ = ends[0];
    // sizeof kLine counts the terminating NUL, so 23 - 1 = 22 bytes go into the pipe.
    EXPECT_EQ(::write(ends[1], kLine, sizeof kLine - 1), static_cast<ssize_t>(sizeof kLine - 1));
    ::close(ends[1]);
    saved_input_ = ::dup(STDIN_FILENO);
    saved_output_ = ::dup(STDOUT_FILENO);
    const int output = ::open(output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(output, 0) << output_file;
    ::dup2(input_read_, STDIN_FILENO);
    ::dup2(output, STDOUT_FILENO);
    ::close(output);
  }
  // Restores the streams even when a failed ASSERT leaves the test early.
  ~WatchedStandardStreams() { put_back(); }
  WatchedStandardStreams(const WatchedStandardStreams&) = delete;
  WatchedStandardStreams& operator=(const WatchedStandardStreams&) = delete;

  ::testing::AssertionResult untouched() {
    // The streams are restored first, so the file is read whole and whatever the test prints
    // afterwards reaches the real output. input_read_ stays open apart from standard input, so the
    // line can still be read here.
    put_back();
    char unread[sizeof kLine] = {};
    // The buffer holds one byte more than the line. Exactly 22 bytes back means nothing was
    // consumed, and any read by the operation leaves fewer.
    const ssize_t got = ::read(input_read_, unread, sizeof unread);
    const std::string written = ravik::shared::read_file(output_file_);
    if (got != static_cast<ssize_t>(sizeof kLine - 1))
      return ::testing::AssertionFailure() << "standard input was read";
    if (!written.empty()) return ::testing::AssertionFailure() << "standard output got: " << written;
    return ::testing::AssertionSuccess();
  }

 private:
  static constexpr char kLine[] = "left for the terminal\n";

  void put_back() {
    // The -1 guard makes this run once: untouched() restores, and the destructor then does
    // nothing.
    if (saved_input_ < 0) return;
    ::dup2(saved_input_, STDIN_FILENO);
    ::dup2(saved_output_, STDOUT_FILENO);
    ::close(saved_input_);
    ::close(saved_output_);
    saved_input_ = saved_output_ = -1;
  }

  fs::path output_file_;
  int input_read_ = -1;
  int saved_input_ = -1;
  int saved_output_ = -1;
};

class OperationsTest : public scraping::testing::CollectorTest {
 protected:
  void SetUp() override {
    CollectorTest::SetUp();
    // Every test starts from the profile state forget_profile leaves; the batch tests then call
    // use_logged_in_profile themselves.
    scraping::testing::forget_profile();
    console_->end_input();  // a login prompt fails the flow instead of waiting
  }

  // One collection of `keyword` on the fixture's run directory, headless with a 30 s timeout,
  // using the scripted console whose input has ended.
  CollectionRequest collect_request(std::string keyword) const {
    CollectionRequest request{.operation = CollectorOperation::collect,
                              .account = demo_account(),
                              .headless = true,
                              .timeout_ms = 30000,
                              .run_dir = run_dir,
                              .console = console_};
    request.options.keyword = std::move(keyword);
    // The batch built below sets the same trend_limit of 0 in its defaults, so single and batch
    // collections are asked the same.
    request.options.trend_limit = 0;
    return request;
  }

  PreparedBatch start_keywords_batch() {
    // The keywords file is put beside run_dir, named "<run dir name>.keywords.txt", so the test
    // never creates run_dir itself. Three keywords give items 1 to 3, with folders such as
    // items/001_yoga_mat.
    fs::create_directories(run_dir.parent_path());
    const fs::path keywords = run_dir.parent_path() / (run_dir.filename().string() + ".keywords.txt");
    std::ofstream(keywords) << "yoga mat\nfoam roller\nresistance band\n";
    NewBatch batch{.input = BatchInputKind::keywords_file, .input_file = keywords, .run_dir = run_dir};
    batch.defaults.trend_limit = 0;
    // A local observer: the notices of starting the batch are not looked at.
    RecordingObserver observer;
    return start_batch(batch, observer);
  }

  BatchSettings batch_settings() const {
    // No pause is set here; the pause test sets its own.
    return BatchSettings{.headless = true, .timeout_ms = 30000, .account = demo_account(), .console = console_};
  }

  // The lines of the batch's results, each parsed (a torn one fails).
  std::vector<Json> result_lines() const {
    std::vector<Json> lines;
    std::istringstream text(ravik::shared::read_file(run_dir / run_layout::kResultsFile));
    // Json::parse throws on a torn or partial line, which fails the test.
    for (std::string line; std::getline(text, line);) lines.push_back(Json::parse(line));
    return lines;
  }

  // Shared by collect_request and batch_settings. SetUp ends its input, so no prompt can block.
  std::shared_ptr<ScriptedConsole> console_ = std::make_shared<ScriptedConsole>();
};

TEST_F(OperationsTest, CollectionKeepsItsResultAndTellsItsStepsWithoutATerminal) {
  RecordingObserver observer;
  const CancellationToken token;
  const CollectionRequest request = collect_request("yoga mat");
  // Set up after the request is built and just before the run, so only the operation's own reads
  // and writes are watched.
  WatchedStandardStreams streams(run_dir.parent_path() / "collection.stdout");
  const CollectionOutcome outcome =
      run_sync([&](asio::io_context&) { return run_collection(request, observer, token); });
  EXPECT_TRUE(streams.untouched());

  EXPECT_EQ(outcome.status, OutcomeStatus::completed);
  ASSERT_TRUE(outcome.result.has_value());
  EXPECT_EQ(outcome.run.run_dir, run_dir);
  ASSERT_EQ(outcome.result_file, run_dir / "result.json");
  EXPECT_EQ(Json::parse(ravik::shared::read_file(*outcome.result_file)), *outcome.result);
  EXPECT_FALSE(outcome.failure);
  EXPECT_FALSE(fs::exists(run_dir / "trace.zip"));
  const std::optional<RunRecord> record = read_run_record(run_dir);
  ASSERT_TRUE(record.has_value());
  EXPECT_EQ(record->command, "collect");
  EXPECT_EQ(record->keyword, "yoga mat");
  EXPECT_EQ(record->site, "us");
  EXPECT_EQ(record->period, "30d");
  EXPECT_EQ(record->status, "completed");
  EXPECT_EQ(record->version, version::get_version());
  // The times are compared as text. That orders them only while both keep one fixed-width UTC
  // format, which the 'Z' ending stands for.
  EXPECT_TRUE(record->started_at.ends_with('Z')) << record->started_at;
  EXPECT_LE(record->started_at, record->finished_at);
  const std::vector<ProgressStage> stages = observer.stages();
  ASSERT_FALSE(stages.empty());
  EXPECT_EQ(stages.front(), ProgressStage::starting_browser);
  EXPECT_EQ(stages.back(), ProgressStage::closing_browser);
  EXPECT_NE(std::find(stages.begin(), stages.end(), ProgressStage::logging_in), stages.end());
}

TEST_F(OperationsTest, LoginHandOverWithoutAConsoleNeverFallsBackToTheTerminal) {
  const scraping::testing::WindowlessBrowsers windowless;
  RecordingObserver observer;
  const CancellationToken token;
  // The login in a window waits for the user's Enter after the login page opened.
  const CollectionRequest request{.operation = CollectorOperation::login, .timeout_ms = 30000, .console = nullptr};
  WatchedStandardStreams streams(run_dir.parent_path() / "hand_over.stdout");
  const CollectionOutcome outcome =
      run_sync([&](asio::io_context&) { return run_collection(request, observer, token); });
  EXPECT_TRUE(streams.untouched());
  EXPECT_EQ(outcome.status, OutcomeStatus::failed);
}

TEST_F(OperationsTest, CollectionCancelledFromAnotherThreadClosesItsBrowserAndKeepsNoResult) {
  RecordingObserver observer;
  const CancellationToken token;
  // The token is captured by copy, so the test relies on a copy's cancel reaching the original
  // that the operation holds.
  std::thread canceller([&observer, token] {
    // The result is ignored: if opening_page is not told within a minute, the cancel still comes.
    observer.wait_for(ProgressStage::opening_page);
    token.cancel();
  });
  const CollectionRequest request = collect_request("yoga mat");
  const CollectionOutcome outcome =
      run_sync([&](asio::io_context&) { return run_collection(request, observer, token); });
  // Joined before any assertion, so a failed ASSERT cannot destroy a joinable thread.
  canceller.join();

  EXPECT_EQ(outcome.status, OutcomeStatus::interrupted);
  EXPECT_FALSE(outcome.result.has_value());
  // It wrote nothing before the cancel: its record goes with the run
  // directory it made.
  EXPECT_FALSE(fs::exists(run_dir));
  // Even a cancelled collection reports closing its browser as its last step.
  EXPECT_EQ(observer.stages().back(), ProgressStage::closing_browser);
  EXPECT_TRUE(scraping::testing::no_browser_left());
}

TEST_F(OperationsTest, CollectionCancelledWhileItsBrowserStartsSearchesNothing) {
  RecordingObserver observer;
  const CancellationToken token;
  // The cancel happens on the thread that reports starting_browser, before any page is opened. The
  // check below then finds no request the site recorded for kKeywordMinerApi.
  observer.on_step = [token](const scraping::ProgressStep& step) {
    if (step.stage == ProgressStage::starting_browser) token.cancel();
  };
  const CollectionRequest request = collect_request("yoga mat");
  const CollectionOutcome outcome =
      run_sync([&](asio::io_context&) { return run_collection(request, observer, token); });

  EXPECT_EQ(outcome.status, OutcomeStatus::interrupted);
  EXPECT_TRUE(scraping::testing::site().requests_to(standin::kKeywordMinerApi).empty())
      << "the search ran although the caller had cancelled it";
  EXPECT_TRUE(scraping::testing::no_browser_left());
}

TEST_F(OperationsTest, BatchCancelledMidwayResumesToTheEndAndExportsItsTables) {
  scraping::testing::use_logged_in_profile();
  RecordingObserver observer;
  const CancellationToken token;
  observer.on_item = [token](const BatchItemStart& start) {
    if (start.index == 2) token.cancel();  // while item 2 starts: it is not recorded
  };
  PreparedBatch batch = start_keywords_batch();
  // A new batch takes every item, numbered from 1.
  EXPECT_EQ(batch.to_run, (std::vector<std::size_t>{1, 2, 3}));
  const BatchSettings settings = batch_settings();
  WatchedStandardStreams streams(run_dir.parent_path() / "batch.stdout");
  const BatchOutcome stopped = run_sync([&](asio::io_context&) { return run_batch(batch, settings, observer, token); });
  EXPECT_TRUE(streams.untouched());
  EXPECT_EQ(stopped.status, OutcomeStatus::interrupted);
  // stopped_at names the item the cancel fell on, here item 2.
  EXPECT_EQ(stopped.stopped_at, 2u);
  // No "end 2": the cancel during its start ends item 2 without a results line.
  EXPECT_EQ(observer.items(), (std::vector<std::string>{"start 1 yoga mat", "end 1 completed", "start 2 foam roller"}));
  EXPECT_TRUE(scraping::testing::no_browser_left());
  std::vector<Json> lines = result_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].at("status"), "completed");
  // Each item's record in its folder, the batch's in its directory.
  const std::optional<RunRecord> first = read_run_record(run_dir / "items" / "001_yoga_mat");
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(record_json(*first).at("keyword"), "yoga mat");
  EXPECT_EQ(first->command, "collect");
  EXPECT_EQ(first->status, "completed");
  // Item 2's folder was made and holds an interrupted record, although results.jsonl has no line
  // for it.
  const std::optional<RunRecord> cut_short = read_run_record(run_dir / "items" / "002_foam_roller");
  ASSERT_TRUE(cut_short.has_value());
  EXPECT_EQ(cut_short->status, "interrupted");
  std::optional<RunRecord> batch_record = read_run_record(run_dir);
  ASSERT_TRUE(batch_record.has_value());
  EXPECT_EQ(batch_record->command, "batch");
  EXPECT_EQ(batch_record->status, "interrupted");
  EXPECT_EQ(batch_record->items, 3u);
  EXPECT_EQ(batch_record->counts.at("completed"), 1u);
  // Pending counts items 2 and 3, which have no results line.
  EXPECT_EQ(batch_record->counts.at("pending"), 2u);
  batch = PreparedBatch();  // lets go of the run directory

  RecordingObserver resumed_observer;
  PreparedBatch resumed = resume_batch(run_dir, resumed_observer);
  // Resume derives what is left from results.jsonl: item 1's completed line leaves 2 and 3.
  EXPECT_EQ(resumed.to_run, (std::vector<std::size_t>{2, 3}));
  const CancellationToken untouched_token;
  const BatchOutcome finished =
      run_sync([&](asio::io_context&) { return run_batch(resumed, settings, resumed_observer, untouched_token); });
  EXPECT_EQ(finished.status, OutcomeStatus::completed);
  EXPECT_EQ(finished.summary.at("counts").at("completed"), 3);
  batch_record = read_run_record(run_dir);
  ASSERT_TRUE(batch_record.has_value());
  EXPECT_EQ(batch_record->status, "completed");
  EXPECT_EQ(batch_record->counts.at("completed"), 3u);
  EXPECT_EQ(resumed_observer.items(), (std::vector<std::string>{"start 2 foam roller", "end 2 completed",
                                                                "start 3 resistance band", "end 3 completed"}));
  // Every line was whole and current, so nothing was passed over with a notice.
  EXPECT_TRUE(resumed_observer.notices().empty());
  lines = result_lines();
  // Item 1's line from the first run, then items 2 and 3 appended by the resume, so index 2 of the
  // vector is item 3.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[2].at("item").at("keyword"), "resistance band");
  EXPECT_TRUE(fs::is_directory(run_dir / "items" / "003_resistance_band"));

  // Nothing is left: the outcome stands as recorded, without a browser.
  resumed = PreparedBatch();
  // Resume with nothing left answers an empty to_run; batch_as_it_stands reports the recorded
  // outcome without opening a browser.
  const PreparedBatch done = resume_batch(run_dir, resumed_observer);
  EXPECT_TRUE(done.to_run.empty());
  EXPECT_EQ(batch_as_it_stands(done).status, OutcomeStatus::completed);

  // The finished batch becomes a workbook, as the command's export makes it.
  WatchedStandardStreams export_streams(run_dir.parent_path() / "export.stdout");
  // Without a file asked for, the workbook goes to run_dir/export/<run dir name>.xlsx.
  const ExportOutcome exported = export_run({.run_dir = run_dir, .format = ExportFormat::xlsx});
  EXPECT_TRUE(export_streams.untouched());
  EXPECT_EQ(exported.status, OutcomeStatus::completed);
  EXPECT_EQ(exported.result_count, 3u);
  const fs::path workbook = run_dir / "export" / (run_dir.filename().string() + ".xlsx");
  EXPECT_EQ(exported.files(), (std::vector<fs::path>{workbook}));
  EXPECT_GT(fs::file_size(workbook), 0u);
  ASSERT_FALSE(exported.tables.empty());
  // Every table must have rows and sit in that one workbook, which holds a sheet per table.
  for (const ExportedTable& table : exported.tables) {
    SCOPED_TRACE(table.name);
    EXPECT_GT(table.rows, 0u);
    EXPECT_EQ(table.file, workbook);
  }
}

TEST_F(OperationsTest, BatchPausesBetweenItemsAndACancelCutsThePauseShort) {
  using Clock = std::chrono::steady_clock;
  scraping::testing::use_logged_in_profile();
  // Jittered, the pause lasts 2 to 6 s.
  BatchSettings settings = batch_settings();
  settings.pause = std::chrono::milliseconds(4000);
  // 4000 ms / 2 = 2000 ms, the shortest the jittered pause may be.
  const auto shortest_pause = settings.pause / 2;

  RecordingObserver observer;
  const CancellationToken token;
  // When the observer heard of "end 1", "start 2", ..., "closing".
  std::map<std::string, Clock::time_point> seen_at;
  std::mutex seen_mutex;
  std::condition_variable seen_more;
  // Each event's time is stored under seen_mutex and the canceller is woken, since events come
  // from the threads that report them.
  const auto mark = [&](const std::string& event) {
    const std::lock_guard lock(seen_mutex);
    seen_at[event] = Clock::now();
    seen_more.notify_all();
  };
  observer.on_item = [&](const BatchItemStart& start) { mark("start " + std::to_string(start.index)); };
  observer.on_item_end = [&](const BatchItemEnd& end) { mark("end " + std::to_string(end.index)); };
  observer.on_step = [&](const scraping::ProgressStep& step) {
    if (step.stage == ProgressStage::closing_browser) mark("closing");
  };
  // Cancels from another thread once item 2 has ended, as the pause before
  // item 3 begins.
  std::thread canceller([&, token] {
    std::unique_lock lock(seen_mutex);
    // Also wakes when the token is already cancelled, so the main thread can release this thread
    // if item 2 never ends. Waits at most five minutes.
    seen_more.wait_for(lock, std::chrono::minutes(5), [&] { return seen_at.contains("end 2") || token.cancelled(); });
    lock.unlock();
    token.cancel();
  });
  PreparedBatch batch = start_keywords_batch();
  const BatchOutcome stopped = run_sync([&](asio::io_context&) { return run_batch(batch, settings, observer, token); });
  {
    // Cancelling and notifying under seen_mutex means the canceller cannot check its predicate,
    // miss this wake-up and then sleep out the five minutes.
    const std::lock_guard lock(seen_mutex);
    token.cancel();  // lets the canceller go if item 2 never ended
    seen_more.notify_all();
  }
  canceller.join();

  EXPECT_EQ(stopped.status, OutcomeStatus::interrupted);
  // stopped_at is 3, the item the cancelled pause was waiting for.
  EXPECT_EQ(stopped.stopped_at, 3u);
  EXPECT_EQ(observer.items(), (std::vector<std::string>{"start 1 yoga mat", "end 1 completed", "start 2 foam roller",
                                                        "end 2 completed"}));
  // Checked first because operator[] below would otherwise insert a zero time point for a missing
  // event.
  ASSERT_TRUE(seen_at.contains("end 1") && seen_at.contains("start 2") && seen_at.contains("end 2") &&
              seen_at.contains("closing"));
  // Between items 1 and 2 the pause ran in full, at least 2000 ms.
  EXPECT_GE(seen_at["start 2"] - seen_at["end 1"], shortest_pause);
  // The cancel came as the pause before item 3 began. Closing within 2000 ms of "end 2" shows the
  // pause did not run to even its shortest length.
  EXPECT_LT(seen_at["closing"] - seen_at["end 2"], shortest_pause) << "the cancel did not end the pause";
  EXPECT_TRUE(scraping::testing::no_browser_left());
  batch = PreparedBatch();  // lets go of the run directory

  RecordingObserver resumed_observer;
  const PreparedBatch resumed = resume_batch(run_dir, resumed_observer);
  // Items 1 and 2 completed, so only item 3 is left.
  EXPECT_EQ(resumed.to_run, (std::vector<std::size_t>{3}));
  const CancellationToken untouched_token;
  const BatchOutcome finished =
      run_sync([&](asio::io_context&) { return run_batch(resumed, settings, resumed_observer, untouched_token); });
  EXPECT_EQ(finished.status, OutcomeStatus::completed);
  EXPECT_EQ(finished.summary.at("counts").at("completed"), 3);
  EXPECT_EQ(resumed_observer.items(), (std::vector<std::string>{"start 3 resistance band", "end 3 completed"}));
}

}  // namespace
}  // namespace ravik::app

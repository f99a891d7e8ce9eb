// Setting a batch up without a browser: a new one keeps its items, each
// once, in the run directory and refuses a directory with a batch already; a resume
// takes up what is not completed and tells the results lines it passes over.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/batch_operation.h"
#include "app/batch_results.h"
#include "tests/support/temp_dir.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

// Ignores progress steps and keeps every notice text in arrival order, so a test can assert
// exactly which notices a setup call emitted.
class NoticeRecorder : public OperationObserver {
 public:
  void step(const seller_sprite_legacy::scraping::ProgressStep& /*step*/) override {}
  void notice(const std::string& text) override { notices.push_back(text); }
  std::vector<std::string> notices;
};

TEST(BatchSetupTest, ResumeTakesUpWhatIsNotCompletedAndAFullDirectoryIsRefused) {
  const test_support::TempDir temp;
  const fs::path run_dir = temp.path() / "run";
  // Three distinct keywords, so a fresh start schedules items 1 through 3.
  std::ofstream(temp.path() / "keywords.txt") << "yoga mat\nfoam roller\nresistance band\n";
  const NewBatch batch{.input = BatchInputKind::keywords_file,
                       .input_file = temp.path() / "keywords.txt",
                       .run_dir = run_dir,
                       .runs_root = temp.path() / "runs"};
  std::vector<BatchJob> jobs;
  NoticeRecorder observer;
  {
    // The PreparedBatch lives only in this block; its jobs are copied out to build result lines
    // below.
    const PreparedBatch started = start_batch(batch, observer);
    EXPECT_EQ(started.to_run, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_TRUE(fs::is_regular_file(run_dir / "jobs.jsonl"));
    jobs = started.jobs;
  }
  // A keywords file with no repeats produces no notice.
  EXPECT_TRUE(observer.notices.empty());
  // The run directory now holds jobs.jsonl, so starting the same batch there again must throw
  // BatchExists.
  EXPECT_THROW(start_batch(batch, observer), BatchExists);

  // Item 1 completed, item 2 blocked, and a line torn by a killed run.
  const Json blocked{{"captcha_required", true}};
  std::ofstream(run_dir / "results.jsonl") << result_line(1, job_record(jobs[0]), Json::object(), 1).dump() << '\n'
                                           << result_line(2, job_record(jobs[1]), blocked, 1).dump() << '\n'
                                           << R"({"index":3,"it)";
  const PreparedBatch resumed = resume_batch(run_dir, observer);
  EXPECT_EQ(resumed.to_run, (std::vector<std::size_t>{2, 3}));
  ASSERT_EQ(observer.notices.size(), 1u);
  EXPECT_NE(observer.notices[0].find("第 3 行"), std::string::npos) << observer.notices[0];

  // With items 2 and 3 not run yet and no stop reason, the batch is expected to be partial, with
  // one item pending.
  const BatchOutcome outcome = batch_as_it_stands(resumed);
  EXPECT_EQ(outcome.status, OutcomeStatus::partial);
  EXPECT_EQ(outcome.summary.at("counts").at("pending"), 1);
  // The temporary root holds no batch, so resuming there must throw std::runtime_error.
  EXPECT_THROW(resume_batch(temp.path(), observer), std::runtime_error) << "no batch there";
}

TEST(BatchSetupTest, AnItemGivenTwiceIsKeptOnceAndTold) {
  const test_support::TempDir temp;
  // The third line repeats the first in lower case, so ASINs match regardless of case and only two
  // items remain.
  std::ofstream(temp.path() / "asins.txt") << "B0C1234567\nb0c7654321\nb0c1234567\n";
  const NewBatch batch{.input = BatchInputKind::asins_file,
                       .input_file = temp.path() / "asins.txt",
                       .run_dir = temp.path() / "run",
                       .runs_root = temp.path() / "runs"};
  NoticeRecorder observer;
  const PreparedBatch started = start_batch(batch, observer);
  EXPECT_EQ(started.to_run, (std::vector<std::size_t>{1, 2}));
  // Exactly one notice, naming the input file and the repeated ASIN in its upper-case form.
  EXPECT_EQ(observer.notices,
            std::vector<std::string>{"ASIN 文件 " + batch.input_file.string() + " 中 B0C1234567 重复出现，只采集一次"});
  std::ifstream kept(temp.path() / "run" / "jobs.jsonl");
  std::string first;
  std::string second;
  std::string third;
  std::getline(kept, first);
  std::getline(kept, second);
  EXPECT_EQ(Json::parse(first).at("asin"), "B0C1234567");
  // The lower-case input is kept upper-cased in jobs.jsonl.
  EXPECT_EQ(Json::parse(second).at("asin"), "B0C7654321");
  // No third record: the repeat was not written.
  EXPECT_FALSE(std::getline(kept, third));
}

}  // namespace
}  // namespace ravik::app

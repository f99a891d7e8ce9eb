// Where `ravik seller-sprite export` puts its files, through the built
// command: only regular files are ever replaced (a FIFO, a device, a symlink
// or a directory in the way is refused before anything is written), and a
// CSV set that cannot be written whole leaves the old set as it was.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/cli_test_support.h"
#include "cli/exit_codes.h"
#include "ravik/shared/file_io.h"

namespace ravik::cli {
namespace {

namespace fs = std::filesystem;
using shared::read_file;
using shared::write_file_atomically;
using testing_support::ravik_request;
using testing_support::TempDir;

// A result with two record lists: "frequency" (one short row) and
// "keyword_mining" (`mining_rows` rows of about 100 bytes each).
std::string two_table_result(int mining_rows) {
  Json items = Json::array();
  for (int row = 0; row < mining_rows; ++row) items.push_back({{"keyword", std::string(90, 'k')}, {"rank", row}});
  return Json{{"frequency", {{"data", {{"items", {{{"word", "mat"}}}}}}}},
              {"keyword_mining", {{"data", {{"items", items}}}}}}
      .dump();
}

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ExportOutputTest : public testing::Test {
 protected:
  ExportOutputTest() : run_(temp_.path() / "run") {
    fs::create_directories(run_);
    write_file_atomically(run_ / "result.json", two_table_result(1));
  }

  // The export of the run with `flags`; a command that blocks is ended
  // after a short deadline and reported as -1.
  ProcessResult export_run(const std::vector<std::string>& flags) {
    std::vector<std::string> args{"seller-sprite", "export", run_.string()};
    args.insert(args.end(), flags.begin(), flags.end());
    ProcessRequest request = ravik_request(args, temp_.path() / "config", temp_.path());
    request.deadline = std::chrono::seconds(60);
    return run_process(request);
  }

  TempDir temp_;
  fs::path run_;
};

// What stands at `path`, without following a symlink there.
fs::file_type kind_at(const fs::path& path) { return fs::symlink_status(path).type(); }

TEST_F(ExportOutputTest, AnythingButARegularFileInTheWayIsRefusedAndLeftAsItWas) {
  const fs::path dir = temp_.path() / "out";
  fs::create_directories(dir);
  write_file_atomically(temp_.path() / "target.txt", "keep");
  // A character device of the test's own, so that a command that wrongly
  // replaced it harms nothing else; where the test may not make one (not
  // root), the system's /dev/null, which such a user cannot replace.
  const fs::path own_device = temp_.path() / "null-device";
  std::optional<fs::path> device;
  if (::mknod(own_device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0) {
    device = own_device;
  } else if (::geteuid() != 0) {
    device = "/dev/null";
  }

  struct Case {
    const char* name;
    std::function<fs::path()> make;  // puts the obstacle in place, answers its path
    std::vector<std::string> flags;  // after --out PATH
    fs::file_type kind;
  };
  const std::vector<Case> cases = {
      {"workbook onto a FIFO",
       [&] {
         const fs::path fifo = dir / "book.xlsx";
         EXPECT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
         return fifo;
       },
       {"--format", "xlsx"}, fs::file_type::fifo},
      {"workbook onto a symlink",
       [&] {
         fs::create_symlink(temp_.path() / "target.txt", dir / "book.xlsx");
         return dir / "book.xlsx";
       },
       {"--format", "xlsx"}, fs::file_type::symlink},
      {"workbook onto a dangling symlink",
       [&] {
         fs::create_symlink(temp_.path() / "nowhere.xlsx", dir / "book.xlsx");
         return dir / "book.xlsx";
       },
       {"--format", "xlsx"}, fs::file_type::symlink},
      {"CSV table onto a FIFO",
       [&] {
         EXPECT_EQ(::mkfifo((dir / "frequency.csv").c_str(), 0600), 0);
         return dir;
       },
       {}, fs::file_type::fifo},
      {"CSV table onto a symlink",
       [&] {
         fs::create_symlink(temp_.path() / "target.txt", dir / "frequency.csv");
         return dir;
       },
       {}, fs::file_type::symlink},
      {"CSV table onto a directory",
       [&] {
         fs::create_directories(dir / "frequency.csv");
         return dir;
       },
       {}, fs::file_type::directory},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path out = test.make();
    const fs::path obstacle = out == dir ? dir / "frequency.csv" : out;
    std::vector<std::string> flags{"--out", out.string()};
    flags.insert(flags.end(), test.flags.begin(), test.flags.end());

    const ProcessResult exported = export_run(flags);
    EXPECT_EQ(exported.exit_code, kExitError) << exported.err;
    EXPECT_NE(exported.err.find(obstacle.string() + " 已存在且不是普通文件"), std::string::npos) << exported.err;
    EXPECT_EQ(exported.out, "");
    EXPECT_EQ(kind_at(obstacle), test.kind);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{obstacle.filename().string()}) << "nothing else was written";
    EXPECT_EQ(read_file(temp_.path() / "target.txt"), "keep");
  }

  if (!device) GTEST_SKIP() << "no character device to try: root without the right to make one";
  SCOPED_TRACE(device->string());
  const ProcessResult exported = export_run({"--format", "xlsx", "--out", device->string()});
  EXPECT_EQ(exported.exit_code, kExitError) << exported.err;
  EXPECT_NE(exported.err.find(device->string() + " 已存在且不是普通文件"), std::string::npos) << exported.err;
  EXPECT_EQ(kind_at(*device), fs::file_type::character);
  for (const std::string& name : names_in(device->parent_path())) {
    EXPECT_EQ(name.find(device->filename().string() + "."), std::string::npos) << "a file left beside: " << name;
  }
}

TEST_F(ExportOutputTest, CsvSetThatCannotBeWrittenWholeLeavesTheOldSetUntouched) {
  const fs::path dir = temp_.path() / "out";
  fs::create_directories(dir);
  write_file_atomically(dir / "frequency.csv", "old frequency");
  write_file_atomically(dir / "keyword_mining.csv", "old keyword mining");
  // The first table fits under the file size limit below, the second does
  // not: the command's writes beyond 4 KiB fail (EFBIG, the signal ignored).
  write_file_atomically(run_ / "result.json", two_table_result(100));
  ProcessRequest request =
      ravik_request({"seller-sprite", "export", run_.string(), "--out", dir.string()}, temp_.path() / "config", temp_.path());
  request.argv.insert(request.argv.begin(), {"/bin/bash", "-c", "trap '' XFSZ; ulimit -f 4; exec \"$0\" \"$@\""});
  request.deadline = std::chrono::seconds(60);

  const ProcessResult exported = run_process(request);
  EXPECT_EQ(exported.exit_code, kExitError) << exported.err;
  EXPECT_NE(exported.err.find("无法写入 " + (dir / "keyword_mining.csv").string()), std::string::npos) << exported.err;
  EXPECT_NE(exported.err.find("原有的文件都未改动"), std::string::npos) << exported.err;
  EXPECT_EQ(exported.out, "");
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"frequency.csv", "keyword_mining.csv"}));
  EXPECT_EQ(read_file(dir / "frequency.csv"), "old frequency");
  EXPECT_EQ(read_file(dir / "keyword_mining.csv"), "old keyword mining");
}

}  // namespace
}  // namespace ravik::cli

/*
 * Exercises the file helpers against a fresh temporary directory for each test. The tests cover
 * whole replacement by write_file_atomically, errors that carry errno as std::system_error codes,
 * and a write that replaces nothing when its directory cannot be synced. They also cover pipe
 * reads that grow their buffer, regular-file reads that refuse other kinds of file, and zero
 * padding after a padded read. Several tests count the directory's entries to show that a write,
 * whether it failed or not, leaves no temporary file behind.
 */
#include "ravik/shared/file_io.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <thread>

#include <system_error>

#include "tests/support/temp_dir.h"

namespace ravik::shared {
namespace {

namespace fs = std::filesystem;

class FileIoTest : public ::testing::Test {
 protected:
  // Declared before dir_ so that it exists when dir_ is initialised from its path; swapping the
  // two would read the path of an unconstructed object.
  test_support::TempDir temp_;
  const fs::path dir_ = temp_.path();
};

TEST_F(FileIoTest, ReplacesWholeAndLeavesNoTemporaryFiles) {
  const fs::path file = dir_ / "cache.json";
  write_file_atomically(file, "first, longer content");
  // The second content is shorter than the first and holds an embedded NUL in its 13 bytes, so the
  // read below shows both truncation of the old tail and binary-safe writing.
  write_file_atomically(file, std::string("second\0binary", 13));
  EXPECT_EQ(read_file(file), std::string("second\0binary", 13));
  // One entry, cache.json itself, means no temporary file survived either replacement.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(FileIoTest, FailuresCarryTheErrno) {
  try {
    (void)read_file(dir_ / "missing");
    FAIL();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
  }
  try {
    (void)read_file(dir_);
    FAIL();
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::is_a_directory);
  }
  // Replacing a directory fails and cleans up after itself.
  fs::create_directories(dir_ / "taken" / "child");
  // "taken" is a non-empty directory, so renaming a file over it must fail.
  EXPECT_THROW(write_file_atomically(dir_ / "taken", "x"), std::system_error);
  // The single entry is "taken" itself, so the temporary file made for the failed write was
  // removed.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

// While alive, this process can open just one more file descriptor.
class OneFreeDescriptor {
 public:
  // Finds the lowest free descriptor number and sets the soft limit just above it, so exactly that
  // one slot can still be opened; for example, with 0 to 4 in use, dup returns 5 and the limit
  // becomes 6.
  OneFreeDescriptor() {
    ::getrlimit(RLIMIT_NOFILE, &saved_);
    const int lowest_free = ::dup(0);
    ::close(lowest_free);
    const rlimit limited{.rlim_cur = static_cast<rlim_t>(lowest_free) + 1, .rlim_max = saved_.rlim_max};
    ::setrlimit(RLIMIT_NOFILE, &limited);
  }
  // Puts back the saved soft limit; the hard limit was never lowered, so raising the soft limit
  // again is allowed.
  ~OneFreeDescriptor() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
  // Copying is deleted so that only one destructor restores the limit.
  OneFreeDescriptor(const OneFreeDescriptor&) = delete;
  OneFreeDescriptor& operator=(const OneFreeDescriptor&) = delete;

 private:
  rlimit saved_{};
};

TEST_F(FileIoTest, ADirectoryThatCannotBeSyncedReplacesNothing) {
  const fs::path file = dir_ / "cache.json";
  write_file_atomically(file, "old");
  try {
    // The temporary file takes the last descriptor; the directory gets none.
    const OneFreeDescriptor limit;
    write_file_atomically(file, "new");
    ADD_FAILURE() << "expected the write to fail";
  } catch (const std::system_error& error) {
    EXPECT_EQ(error.code(), std::errc::too_many_files_open);
    // The message must name the directory that could not be opened, not the file.
    EXPECT_NE(std::string(error.what()).find("directory " + dir_.string()), std::string::npos) << error.what();
  }
  // The failed write left the old content in place.
  EXPECT_EQ(read_file(file), "old");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file is left";
}

TEST_F(FileIoTest, ReadsStreamsOfUnknownLengthWhole) {
  // A pipe reports no size, so the buffer has to grow while reading.
  const fs::path fifo = dir_ / "stream";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  std::string expected;
  // About 300000 bytes, far more than a pipe holds at once, so the writer blocks until the reader
  // drains it.
  for (int i = 0; expected.size() < 300000; ++i) expected += std::to_string(i) + ",";
  // Opening a FIFO for writing blocks until a reader opens it, so the writer needs its own thread.
  std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << expected; });
  const MutableBuffer buffer = MutableBuffer::read_file(fifo);
  // Joined after the read, which ends at end of file once the writer's stream closes.
  writer.join();
  EXPECT_EQ(std::string_view(buffer.data(), buffer.size()), expected);
}

TEST_F(FileIoTest, RegularFileReadsRefuseOtherKindsWithoutWaiting) {
  const fs::path regular = dir_ / "regular";
  write_file_atomically(regular, "content");
  EXPECT_EQ(read_regular_file(regular), "content");
  // A FIFO that nobody writes to would block a plain open forever.
  const fs::path fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // The FIFO and /dev/null (a character device) give EINVAL, the directory gives EISDIR and the
  // missing path gives ENOENT.
  const std::pair<fs::path, std::errc> cases[] = {
      {fifo, std::errc::invalid_argument},
      {"/dev/null", std::errc::invalid_argument},
      {dir_, std::errc::is_a_directory},
      {dir_ / "missing", std::errc::no_such_file_or_directory},
  };
  for (const auto& [path, expected] : cases) {
    // Labels any failure with the case's path.
    SCOPED_TRACE(path);
    try {
      (void)MutableBuffer::read_regular_file(path);
      ADD_FAILURE() << "read";
    } catch (const std::system_error& error) {
      EXPECT_EQ(error.code(), expected);
      // The error message must also name the path.
      EXPECT_NE(std::string(error.what()).find(path.string()), std::string::npos) << error.what();
    }
  }
}

TEST_F(FileIoTest, PaddedReadsLeaveZeroBytesAfterTheFile) {
  const fs::path file = dir_ / "padded";
  // Sizes around the 2 MiB blocks that are given huge pages.
  for (const std::size_t size : {std::size_t{0}, std::size_t{5}, std::size_t{2} << 20, (std::size_t{4} << 20) + 3}) {
    SCOPED_TRACE(size);
    const std::string content(size, 'x');
    write_file_atomically(file, content);
    // Asks for 64 padding bytes after the content.
    const MutableBuffer buffer = MutableBuffer::read_regular_file(file, 64);
    ASSERT_EQ(std::string_view(buffer.data(), buffer.size()), content);
    // The 64 bytes past the end must all be zero, even for an empty file.
    EXPECT_EQ(std::string_view(buffer.data() + size, 64), std::string(64, '\0'));
  }
}

}  // namespace
}  // namespace ravik::shared

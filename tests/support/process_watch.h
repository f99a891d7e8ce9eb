// The leak check of the tests that start browsers and drivers: handles
// (pidfds) on the processes a test saw running, taken while they run, and
// the check that every one of them ended. The check fails when it watched
// nothing (it could not have seen a leak), when a process that exists could
// not be watched, and when a watched process still runs after the grace
// period or ended as this program's child without being reaped.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace ravik::test_support {

class ProcessWatch {
 public:
  ProcessWatch() = default;
  ~ProcessWatch();
  ProcessWatch(const ProcessWatch&) = delete;
  ProcessWatch& operator=(const ProcessWatch&) = delete;

  // Takes a handle on `pid` unless one is held. A process that no longer
  // exists counts as seen and ended; one that exists but cannot be watched
  // is remembered, and fails all_ended().
  void watch(pid_t pid);
  void watch(const std::vector<pid_t>& pids);

  // How many processes were seen (watched, or already ended when named).
  [[nodiscard]] std::size_t size() const { return seen_.size(); }

  // The watched processes still running after `grace` (shared by all).
  [[nodiscard]] std::vector<pid_t> still_running(std::chrono::milliseconds grace) const;

  // Success when at least one process was seen, every one could be
  // watched, and every one ended (and, if it was our child, was reaped)
  // within `grace`; otherwise a failure that says which did not.
  [[nodiscard]] ::testing::AssertionResult all_ended(std::chrono::milliseconds grace) const;

 private:
  std::map<pid_t, int> handles_;
  std::vector<std::string> unwatchable_;
  std::set<pid_t> seen_;
};

}  // namespace ravik::test_support

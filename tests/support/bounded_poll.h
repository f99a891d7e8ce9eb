// Waiting, with a time limit, for a condition that another thread makes true
// and that gives no notice of it (a server's request count, say).
#pragma once

#include <chrono>
#include <thread>

namespace ravik::test_support {

// Polls `condition` every millisecond until it holds or `limit` has passed;
// answers whether it held.
template <typename Condition>
bool holds_within(std::chrono::milliseconds limit, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace ravik::test_support

// What the doctor's checks share in filling in a CheckLine: a failure in
// words and the time a check took.
#pragma once

#include <chrono>
#include <exception>
#include <string>

namespace ravik::app {

// The failure's message followed by those of its nested causes, joined by
// "：" on one line, for a check's detail.
std::string failure_detail(std::exception_ptr failure);

// The time from `start` until now, for a check's `elapsed`.
std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start);

}  // namespace ravik::app

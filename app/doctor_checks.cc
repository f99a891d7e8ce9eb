/*
 * Helpers shared by the doctor's checks: one-line text for a failure, and the time a check took.
 */
#include "app/internal/doctor_checks.h"

#include <stdexcept>

namespace ravik::app {

std::string failure_detail(std::exception_ptr failure) {
  std::string text;
  // Walks a chain built with std::throw_with_nested from outer to inner, joining the what() texts
  // with "："; an outer "B" wrapping "A" gives "B：A". A non-standard exception ends the walk, and
  // adds "未知错误" only when nothing came before it.
  while (failure) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& error) {
      text += (text.empty() ? "" : "：") + std::string(error.what());
      try {
        std::rethrow_if_nested(error);
        failure = nullptr;
      } catch (...) {
        failure = std::current_exception();
      }
    } catch (...) {
      text += text.empty() ? "未知错误" : "";
      failure = nullptr;
    }
  }
  return text;
}

std::chrono::milliseconds elapsed_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
}

}  // namespace ravik::app

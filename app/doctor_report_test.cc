// The doctor's checks' words for a failure.
#include <gtest/gtest.h>

#include <stdexcept>

#include "app/internal/doctor_checks.h"

namespace ravik::app {
namespace {

TEST(DoctorReportTest, FailureDetailJoinsTheCauses) {
  std::exception_ptr failure;
  try {
    try {
      throw std::runtime_error("连接被拒绝");
    } catch (...) {
      std::throw_with_nested(std::runtime_error("无法访问"));
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // The outer exception's message comes first, then its nested cause, joined by a full-width
  // colon.
  EXPECT_EQ(failure_detail(failure), "无法访问：连接被拒绝");
  // A thrown value that is not a std::exception, here an int, gets the fixed unknown-error text.
  EXPECT_EQ(failure_detail(std::make_exception_ptr(42)), "未知错误");
}

}  // namespace
}  // namespace ravik::app

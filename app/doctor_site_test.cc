// The doctor's site checks without a browser: the origin points at a
// loopback port where nothing listens, so the visit is never made. The
// front end's runner runs the loop and hears the steps; a cancellation
// leaves the visit unchecked.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "app/internal/doctor_site.h"
#include "ravik/run_sync.h"
#include "tests/support/scoped_environment_variable.h"

namespace ravik::app {
namespace {

using seller_sprite_legacy::scraping::ProgressObserver;
using seller_sprite_legacy::scraping::ProgressStage;
using seller_sprite_legacy::scraping::ProgressStep;

// A loopback port bound but not listening: a connection to it is refused
// at once, and no other program can take the port meanwhile.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot bind a loopback port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

const CheckLine& line_named(const std::vector<CheckLine>& lines, const std::string& name) {
  for (const CheckLine& line : lines) {
    if (line.name == name) return line;
  }
  throw std::runtime_error("no line " + name);
}

TEST(DoctorSiteTest, TheFrontEndsLoopRunsTheChecksAndACancellationLeavesTheVisitUnchecked) {
  const RefusingPort refusing;
  const std::string origin = "http://127.0.0.1:" + std::to_string(refusing.port());
  const test_support::ScopedEnvironmentVariable origin_variable("RAVIK_SELLERSPRITE_ORIGIN", origin);
  const SiteCheckArgs args{.config_dir_known = true, .browser_starts = true, .profile_free = true, .timeout_ms = 5000};
  const struct {
    const char* name;
    bool cancelled;
    std::string login_detail;
  } cases[] = {
      {"not cancelled", false, "站点无法访问"},
      {"cancelled", true, "已取消"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CancellationToken token;
    if (c.cancelled) token.cancel();
    int runs = 0;
    std::vector<ProgressStep> steps;
    const SiteLoopRunner runner = [&](const SiteCheckOperation& operation) {
      ++runs;
      const ProgressObserver progress = [&steps](const ProgressStep& step) { steps.push_back(step); };
      run_sync([&](asio::io_context&) { return operation(nullptr, progress); });
    };
    const std::vector<CheckLine> lines = check_site(args, &token, runner);
    EXPECT_EQ(runs, 1);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(line_named(lines, "站点地址").facts, (Json{{"origin", origin}, {"overridden", true}}));
    EXPECT_EQ(line_named(lines, "站点连通").status, CheckStatus::failed);
    EXPECT_EQ(line_named(lines, "登录状态").status, CheckStatus::not_checked);
    EXPECT_EQ(line_named(lines, "登录状态").detail, c.login_detail);
    EXPECT_EQ(line_named(lines, "页面元素检查").detail, c.login_detail);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].stage, ProgressStage::opening_page);
    EXPECT_EQ(steps[0].detail, origin + "/");
  }
}

}  // namespace
}  // namespace ravik::app

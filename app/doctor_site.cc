/*
 * Runs the site checks in order: the origin, an HTTP reachability request, then a browser visit to
 * the keyword page that yields the login line and one line per page-element finding. check_site
 * makes the origin line itself and hands the rest to the loop runner as a coroutine that appends
 * to the same vector. The visit is skipped, with its two lines left not checked, when a
 * cancellation or an earlier finding rules it out. While the coroutine runs, a CancellationWatch
 * turns a token cancellation into interrupted Playwright calls.
 */
#include "app/internal/doctor_site.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include <fcntl.h>

#include <memory>

#include <asio/co_spawn.hpp>
#include <asio/posix/stream_descriptor.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include "app/internal/doctor_checks.h"
#include "playwright/playwright.h"
#include "ravik/environment.h"
#include "ravik/seller_sprite_legacy/scraping/keyword_page_visit.h"
#include "ravik/seller_sprite_legacy/scraping/site_origin.h"
#include "ravik/shared/http_client.h"

namespace ravik::app {
namespace {

using namespace seller_sprite_legacy::scraping;
using Clock = std::chrono::steady_clock;

const std::string kSiteGroup = "站点";
const std::string kSelectorGroup = "页面元素";
constexpr const char* kOriginVariable = "RAVIK_SELLERSPRITE_ORIGIN";
// check_site uses the smaller of this and the request's timeout: timeout_ms 5000 gives 5 s, 30000
// gives 10 s.
constexpr std::chrono::seconds kReachTimeout{10};
// A status from this one on means the site is there but not working.
constexpr long kServerErrorStatus = 500;
// Why the browser's calls fail after a cancellation, and why what was not
// begun is not checked.
constexpr const char* kCancelledReason = "已取消";

// Fills origin as an out-parameter for the reachability check; when sellersprite_origin throws,
// origin stays empty and the line fails with the cause chain.
CheckLine check_origin(std::optional<std::string>& origin) {
  CheckLine line{.group = kSiteGroup, .name = "站点地址"};
  try {
    origin = sellersprite_origin();
  } catch (...) {
    line.status = CheckStatus::failed;
    line.detail = failure_detail(std::current_exception());
    return line;
  }
  // Only records whether the variable is set; the origin's value itself comes from
  // sellersprite_origin.
  const bool overridden = environment::variable(kOriginVariable).has_value();
  line.status = CheckStatus::ok;
  line.detail = *origin + (overridden ? "（由 " + std::string(kOriginVariable) + " 指定）" : "（默认）");
  line.facts = Json{{"origin", *origin}, {"overridden", overridden}};
  return line;
}

asio::awaitable<shared::HttpResponse> http_get_awaitable(std::string url, std::chrono::milliseconds timeout) {
  co_return shared::http_get(url, timeout);
}

// http_get on a thread of its own, so that the loop, and with it the
// progress line's clock, goes on meanwhile.
asio::awaitable<shared::HttpResponse> http_get_off_loop(const std::string& url, std::chrono::milliseconds timeout) {
  // A one-thread pool made per request, destroyed when this coroutine returns, after the response
  // has arrived.
  asio::thread_pool thread(1);
  asio::awaitable<shared::HttpResponse> getting =
      asio::co_spawn(thread, http_get_awaitable(url, timeout), asio::use_awaitable);
  shared::HttpResponse response = co_await std::move(getting);
  co_return response;
}

asio::awaitable<CheckLine> check_reachable(const std::optional<std::string>& origin, std::chrono::milliseconds timeout,
                                           const ProgressObserver& progress) {
  CheckLine line{.group = kSiteGroup, .name = "站点连通"};
  // Left not checked rather than failed, since the origin line already carries the failure.
  if (!origin) {
    line.detail = "站点地址无法使用";
    co_return line;
  }
  const std::string url = *origin + "/";
  progress({.stage = ProgressStage::opening_page, .detail = url});
  const Clock::time_point start = Clock::now();
  try {
    const shared::HttpResponse response = co_await http_get_off_loop(url, timeout);
    line.facts = Json{{"http_status", response.status}};
    // Any status below 500 counts as reachable, so a 404 passes while a 503 fails.
    line.status = response.status < kServerErrorStatus ? CheckStatus::ok : CheckStatus::failed;
    line.detail = "HTTP " + std::to_string(response.status) +
                  (response.status < kServerErrorStatus ? "" : "：站点出错，请稍后再试");
  } catch (...) {
    line.status = CheckStatus::failed;
    line.detail = "无法访问：" + failure_detail(std::current_exception());
  }
  line.elapsed = elapsed_since(start);
  co_return line;
}

// Names the line by page and element, and keeps the selector and visible count in the facts for
// scripts whatever the status.
CheckLine finding_line(const SelectorFinding& finding) {
  CheckLine line{.group = kSelectorGroup,
                 .name = finding.page + " · " + finding.element,
                 .facts = Json{{"page", finding.page},
                               {"element", finding.element},
                               {"selector", finding.selector},
                               {"visible_count", finding.visible_count}}};
  switch (finding.status) {
    case SelectorStatus::found:
      line.status = CheckStatus::ok;
      line.detail = "可见 " + std::to_string(finding.visible_count) + " 个";
      break;
    case SelectorStatus::missing:
      line.status = CheckStatus::failed;
      line.detail = finding.reason + "（" + finding.selector + "）";
      break;
    // Keeps the default not_checked status, with only the reason as detail.
    case SelectorStatus::not_checked: line.detail = finding.reason; break;
  }
  return line;
}

bool is_cancelled(const CancellationToken* cancellation) {
  return cancellation != nullptr && cancellation->cancelled();
}

// Why the browser visit cannot be made, or nothing when it can.
std::optional<std::string> visit_obstacle(const SiteCheckArgs& args, const CheckLine& reachable,
                                          const CancellationToken* cancellation) {
  // Cancellation is tested first, so a cancelled run reports the cancelled reason even when
  // earlier checks also failed; the site test relies on this order.
  if (is_cancelled(cancellation)) return kCancelledReason;
  if (!args.config_dir_known) return "CONFIG_DIR 未知";
  if (!args.browser_starts) return "浏览器无法启动";
  if (!args.profile_free) return "浏览器配置目录正被占用";
  if (reachable.status != CheckStatus::ok) return "站点无法访问";
  return std::nullopt;
}

// The login line and what the browser visit found, appended to `lines`.
asio::awaitable<void> check_in_browser(const SiteCheckArgs& args, const CancellationToken* cancellation,
                                       const std::shared_ptr<Console>& console, const ProgressObserver& progress,
                                       std::vector<CheckLine>& lines) {
  CheckLine login{.group = kSiteGroup, .name = "登录状态"};
  CheckLine selectors{.group = kSelectorGroup, .name = "页面元素检查"};
  // lines.back() is the reachability line that check_site pushed just before this call, so the
  // call depends on that order.
  if (const std::optional<std::string> obstacle = visit_obstacle(args, lines.back(), cancellation)) {
    login.detail = *obstacle;
    selectors.detail = *obstacle;
    lines.push_back(std::move(login));
    lines.push_back(std::move(selectors));
    co_return;
  }
  const SelectorCheckArgs check_args{.search_keyword = args.search_keyword};
  const Clock::time_point start = Clock::now();
  KeywordPageVisit visit;
  std::exception_ptr failure;
  try {
    // Built inside the try so that a failure to construct the scraper is reported on the login
    // line like a failed visit.
    const SellerSpriteScraper scraper(ScraperSettings{
        .headless = args.headless, .timeout_ms = args.timeout_ms, .console = console, .progress = progress});
    visit = co_await visit_keyword_page(scraper, check_args);
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    login.status = CheckStatus::failed;
    login.detail = "无法打开关键词挖掘页面：" + failure_detail(failure);
    login.elapsed = elapsed_since(start);
    // The selectors line stays not checked: the page never opened, so no element was looked for.
    selectors.detail = "关键词挖掘页面打不开";
    lines.push_back(std::move(login));
    lines.push_back(std::move(selectors));
    co_return;
  }
  login.status = visit.logged_in ? CheckStatus::ok : CheckStatus::failed;
  login.detail = visit.logged_in ? "已登录" : "未登录；请运行 ravik seller-sprite login";
  lines.push_back(std::move(login));
  // Logged out, a single not-checked selectors line stands in for the findings.
  if (!visit.logged_in) {
    selectors.detail = "未登录，数据页面不显示搜索表单";
    lines.push_back(std::move(selectors));
    co_return;
  }
  for (const SelectorFinding& finding : visit.findings) lines.push_back(finding_line(finding));
}

// While it lives on the loop, a cancellation of the token makes every
// Playwright call fail, so that the visit ends by closing its browser. The
// handler holds the shared state, so a completion already queued when the
// watch goes finds it intact (and inactive).
class CancellationWatch {
 public:
  // Waits for the token's notice descriptor to become readable; the handler interrupts all
  // Playwright calls only while the watch is still active.
  CancellationWatch(const asio::any_io_executor& executor, const CancellationToken& token)
      : state_(std::make_shared<State>(executor, token)) {
    state_->notice.async_wait(asio::posix::stream_descriptor::wait_read,
                              [state = state_](const std::error_code& error) {
                                // error is set when the destructor's cancel aborts the wait;
                                // active covers a completion that was already queued before that.
                                if (!error && state->active) playwright::interrupt_all(kCancelledReason);
                              });
  }
  ~CancellationWatch() {
    state_->active = false;
    state_->notice.cancel();
  }
  CancellationWatch(const CancellationWatch&) = delete;
  CancellationWatch& operator=(const CancellationWatch&) = delete;

 private:
  struct State {
    State(const asio::any_io_executor& executor, const CancellationToken& token)
        : notice(executor, ::fcntl(token.notice_fd(), F_DUPFD_CLOEXEC, 0)) {}
    asio::posix::stream_descriptor notice;
    bool active = true;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

// The origin line is made before the loop runs; on_loop captures lines, origin and args by
// reference, so site_loop must finish running it before returning.
std::vector<CheckLine> check_site(const SiteCheckArgs& args, const CancellationToken* cancellation,
                                  const SiteLoopRunner& site_loop) {
  std::vector<CheckLine> lines;
  std::optional<std::string> origin;
  lines.push_back(check_origin(origin));
  const std::chrono::milliseconds reach_timeout =
      std::min<std::chrono::milliseconds>(kReachTimeout, std::chrono::milliseconds(args.timeout_ms));
  const SiteCheckOperation on_loop = [&](std::shared_ptr<Console> console,
                                         ProgressObserver progress) -> asio::awaitable<void> {
    const asio::any_io_executor executor = co_await asio::this_coro::executor;
    std::optional<CancellationWatch> watch;
    // Without a token there is nothing to watch; the watch is destroyed when the coroutine ends,
    // which disarms its handler.
    if (cancellation != nullptr) watch.emplace(executor, *cancellation);
    CheckLine reachable = co_await check_reachable(origin, reach_timeout, progress);
    lines.push_back(std::move(reachable));
    co_await check_in_browser(args, cancellation, console, progress, lines);
  };
  site_loop(on_loop);
  return lines;
}

}  // namespace ravik::app

// The driver's failures in the collector's words: which driver texts are
// recognised and what they become, and how an error is wrapped.
#include "ravik/seller_sprite_legacy/scraping/driver_failure.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "playwright/error.h"
#include "ravik/error.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

// The expected texts below quote this origin and this profile directory word for word. Each case
// depends on them, so changing either means changing the cases too.
const DriverFailureContext kContext{.site_origin = "https://www.sellersprite.com",
                                    .profile_dir = "/home/me/.config/ravik/seller_sprite/browser_profile"};

// This builds the call log the driver appends after a navigation. In the 120000ms case, the quoted
// URL ends up in the collector's message after "：". In the net::ERR_ cases, the log is dropped.
std::string navigation_log(const std::string& url) {
  return "\nCall log:\n  - navigating to \"" + url + "\", waiting until \"domcontentloaded\"\n";
}

TEST(DriverFailureText, TellsTheCommonFailuresInTheCollectorsWords) {
  const std::string miner = "https://www.sellersprite.com/v3/keyword-miner";
  struct Case {
    std::string driver_message;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"Page.goto: net::ERR_CONNECTION_REFUSED at " + miner + navigation_log(miner),
       "无法连接卖家精灵站点 https://www.sellersprite.com：连接被拒绝"},
      {"Page.goto: net::ERR_NAME_NOT_RESOLVED at " + miner,
       "无法连接卖家精灵站点 https://www.sellersprite.com：找不到该主机名"},
      {"Page.goto: net::ERR_CERT_AUTHORITY_INVALID at " + miner,
       "无法连接卖家精灵站点 https://www.sellersprite.com：证书无效"},
      {"Page.goto: net::ERR_CERT_DATE_INVALID at " + miner,
       "无法连接卖家精灵站点 https://www.sellersprite.com：证书无效"},
      {"Page.goto: net::ERR_CONNECTION_TIMED_OUT at " + miner,
       "无法连接卖家精灵站点 https://www.sellersprite.com：连接超时"},
      {"Page.goto: net::ERR_CONNECTION_RESET at " + miner,
       "无法连接卖家精灵站点 https://www.sellersprite.com：连接被重置"},
      {"Page.goto: net::ERR_BLOCKED_BY_CLIENT at " + miner,
       "无法连接卖家精灵站点 https://www.sellersprite.com：网络错误 net::ERR_BLOCKED_BY_CLIENT"},
      {"Page.goto: net::ERR_CONNECTION_REFUSED at HTTPS://WWW.SellerSprite.com/v3/keyword-miner",
       "无法连接卖家精灵站点 https://www.sellersprite.com：连接被拒绝"},
      {"Page.goto: net::ERR_CONNECTION_REFUSED at http://127.0.0.1:8/page", "无法连接 http://127.0.0.1:8：连接被拒绝"},
      {"Page.goto: net::ERR_UNSAFE_PORT at http://127.0.0.1:9/page",
       "无法连接 http://127.0.0.1:9：浏览器不允许访问该端口"},
      {"Page.goto: Timeout 120000ms exceeded." + navigation_log(miner), "页面加载超过 120 秒仍未完成：" + miner},
      {"Page.goto: Timeout 1ms exceeded.", "页面加载超过 1 毫秒仍未完成"},
      {"Page.wait_for_load_state: Timeout 1500ms exceeded.", "页面加载超过 1.5 秒仍未完成"},
      {"Locator.click: Timeout 10000ms exceeded.\nCall log:\n  - waiting for locator(\"button\")",
       "页面操作超过 10 秒仍未完成"},
      {"Locator.count: the browser did not answer within 30 s", "浏览器超过 30 秒没有应答"},
      {"Page.content: the browser did not answer within 250 ms", "浏览器超过 250 毫秒没有应答"},
      {"Page.goto: Target page, context or browser has been closed", "浏览器已关闭或崩溃"},
      {"Locator.click: Target closed", "浏览器已关闭或崩溃"},
      {"Page.goto: Navigation failed because page crashed!", "浏览器页面崩溃了"},
      {"Page.goto: the Playwright driver exited unexpectedly; its last output: ...", "Playwright 驱动意外退出"},
      {"BrowserType.launch_persistent_context: Failed to launch chromium because executable doesn't exist at /x",
       "无法启动 Chromium 浏览器"},
      {"BrowserType.launch_persistent_context: Failed to launch the browser process.\nBrowser logs:\n\n"
       "<launching> /usr/bin/chromium --disable-field-trial-config --user-data-dir=/p\n"
       "[1:1:ERROR:process_singleton_posix.cc] Failed to create a ProcessSingleton for your profile directory.",
       "浏览器配置目录 /home/me/.config/ravik/seller_sprite/browser_profile "
       "正被另一个运行中的任务使用；请等它结束后再试，或设置另一个 RAVIK_CONFIG_DIR"},
      {"Locator.click: Error: strict mode violation: locator(\"a\") resolved to 2 elements", std::nullopt},
      {"Response.json: the body of http://x/ is not JSON", std::nullopt},
      {"Page.goto: Timeout exceeded.", std::nullopt},
      {"Page.goto: the Playwright driver has been stopped", std::nullopt},
  };
  // Every case runs even when an earlier one fails. The trace names the driver text of the case
  // that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver_message);
    EXPECT_EQ(driver_failure_text(c.driver_message, kContext), c.expected);
  }
}

// The messages run from outermost to innermost: the collector's line, which takes the URL "x" from
// the call log, then the driver's whole text. The second call shows that a message that only
// contains ProcessSingleton is enough to give ProfileInUseError.
TEST(InCollectorWords, NestsTheDriversErrorUnderTheCollectorsMessage) {
  const std::string driver = "Page.goto: Timeout 1ms exceeded.\nCall log:\n  - navigating to \"x\"";
  const std::exception_ptr worded =
      in_collector_words(std::make_exception_ptr(playwright::TimeoutError(driver)), kContext);
  EXPECT_EQ(failure_messages(worded), (std::vector<std::string>{"页面加载超过 1 毫秒仍未完成：x", driver}));
  EXPECT_THROW(std::rethrow_exception(worded), BrowserFailureError);

  const std::exception_ptr in_use = in_collector_words(
      std::make_exception_ptr(playwright::Error("BrowserType.launch_persistent_context: ProcessSingleton")), kContext);
  EXPECT_THROW(std::rethrow_exception(in_use), ProfileInUseError);
}

// An interrupt is answered unchanged even though its text would otherwise read as a closed
// browser. A std::runtime_error with a recognised net error is also left alone, because only
// playwright::Error is worded. The comparison checks that the very same exception_ptr comes back.
TEST(InCollectorWords, LeavesWhatItHasNoWordsForAndInterruptsAlone) {
  const std::vector<std::exception_ptr> unchanged = {
      std::make_exception_ptr(
          playwright::InterruptedError("Page.goto: Target page, context or browser has been closed")),
      std::make_exception_ptr(playwright::Error("Locator.click: Error: strict mode violation")),
      std::make_exception_ptr(std::runtime_error("Page.goto: net::ERR_CONNECTION_REFUSED at x")),
  };
  for (const std::exception_ptr& failure : unchanged) {
    // front() is the outermost message, which here is the only one.
    SCOPED_TRACE(failure_messages(failure).front());
    EXPECT_EQ(in_collector_words(failure, kContext), failure);
  }
}

}  // namespace
}  // namespace ravik::seller_sprite_legacy::scraping

// Login: the manual login hand-over, the login status report, the automatic
// login with an account and the test whether anybody is logged in.
#include <chrono>
#include <exception>
#include <functional>
#include <string>

#include "playwright/browser_context.h"
#include "playwright/error.h"
#include "ravik/seller_sprite_legacy/scraping/archiver.h"
#include "ravik/seller_sprite_legacy/scraping/internal/arguments.h"
#include "ravik/seller_sprite_legacy/scraping/internal/navigation.h"
#include "ravik/seller_sprite_legacy/scraping/internal/scraper_steps.h"
#include "ravik/seller_sprite_legacy/scraping/unicode_text.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

constexpr std::string_view kAccountFieldSelector =
    "input[placeholder*='手机号']:visible:not([readonly]):not([disabled]), "
    "input[placeholder*='邮箱']:visible:not([readonly]):not([disabled]), "
    "input[placeholder*='账号']:visible:not([readonly]):not([disabled]), "
    "input[placeholder*='用户名']:visible:not([readonly]):not([disabled]), "
    "input[type='email']:visible:not([readonly]):not([disabled]), "
    "input[type='text']:visible:not([readonly]):not([disabled])";
constexpr std::string_view kPasswordFieldSelector = "input[type='password']:visible";
constexpr std::string_view kLoginButtonSelector =
    "button:visible:has-text('登录'), button:visible:has-text('登 录'), button:visible:has-text('立即登录')";
constexpr std::string_view kLoginPath = "/w/user/login";
// Where a login form says why it refused an account: the form's own error
// line, a form item's error or an error toast.
constexpr std::string_view kLoginErrorSelector =
    ".login-error:visible, .el-form-item__error:visible, .el-message--error:visible";

// Left in the trace where the automatic login is left out of it.
const std::string kLoginLeftOutMark = "自动登录（未记录：账号密码不进入追踪）";

const std::string kManualLoginPrompt = "请在打开的浏览器中完成卖家精灵登录，完成后回到终端按回车继续...";
const std::string kAutomaticLoginPrompt =
    "已自动填写卖家精灵账号密码。如页面需要验证码或二次确认，请在浏览器中完成后回到终端按回车继续...";

constexpr std::chrono::milliseconds kPasswordFieldTimeout{10000};
constexpr std::chrono::milliseconds kNetworkIdleTimeout{10000};
constexpr std::chrono::milliseconds kAfterNetworkIdlePause{1000};
constexpr std::chrono::milliseconds kVisibilityTimeout{1000};

// The account's entry `key` as text; "" when it is missing or empty.
std::string account_text(const Json& account, std::string_view key) {
  return text_form(non_empty_or(account, key, ""));
}

// Throws `error` again, as the same kind of failure, with `secret` masked
// wherever its message holds it (the driver's call log quotes what a fill
// typed).
[[noreturn]] void rethrow_masking(const playwright::Error& error, const std::string& secret) {
  std::string message = error.what();
  if (!secret.empty()) {
    for (std::size_t at = message.find(secret); at != std::string::npos; at = message.find(secret, at)) {
      message.replace(at, secret.size(), "******");
    }
  }
  if (dynamic_cast<const playwright::InterruptedError*>(&error)) throw playwright::InterruptedError(message);
  if (dynamic_cast<const playwright::TimeoutError*>(&error)) throw playwright::TimeoutError(message);
  throw playwright::Error(message);
}

// Runs `steps`, which type the account into `page`, outside the trace when
// one is recorded: the recording pauses before them, leaving a mark, and
// resumes once the page has left the login form for a blank page, so that
// neither the typed password, nor the form's request, nor a snapshot of the
// filled form is recorded. When the steps fail, the recording stays paused
// and the page as it is, for the failure archive.
asio::awaitable<void> run_untraced(const SellerSpriteScraper& scraper, playwright::Page page,
                                   std::function<asio::awaitable<void>()> steps) {
  if (!scraper.trace_path) {
    co_await steps();
    co_return;
  }
  playwright::Tracing tracing = page.context().tracing();
  const playwright::TracingPauseOptions marked{.mark = kLoginLeftOutMark};
  co_await tracing.pause(marked);
  co_await steps();
  co_await page.goto_("about:blank", document_loaded(scraper.timeout_ms));
  co_await tracing.resume();
}

}  // namespace

asio::awaitable<Json> SellerSpriteScraper::login_async() const {
  const SellerSpriteScraperSteps steps(*this);
  co_return co_await steps._run_in_page_context([this, &steps](playwright::Page page) -> asio::awaitable<Json> {
    const playwright::GotoOptions loaded = document_loaded(timeout_ms);
    steps._report_progress({.stage = ProgressStage::opening_page, .detail = LOGIN_URL()});
    co_await page.goto_(LOGIN_URL(), loaded);
    co_await page.wait_for_timeout(std::chrono::milliseconds(DEFAULT_WAIT_MS));
    co_await console->prompt_and_wait_for_enter(kManualLoginPrompt);
    steps._report_progress({.stage = ProgressStage::opening_page, .detail = KEYWORD_MINING_URL()});
    co_await page.goto_(KEYWORD_MINING_URL(), loaded);
    co_await page.wait_for_timeout(std::chrono::milliseconds(DEFAULT_WAIT_MS));
    steps._report_progress({.stage = ProgressStage::checking_login});
    Json result = Json::object();
    result["profile_dir"] = profile_dir.string();
    result["current_url"] = page.url();
    result["logged_in"] = co_await steps._detect_logged_in(page);
    co_return result;
  });
}

asio::awaitable<Json> SellerSpriteScraper::login_status_async(RunArgs args) const {
  const SellerSpriteScraperSteps steps(*this);
  co_return co_await steps._run_in_page_context(
      [this, &steps, &args](playwright::Page page) -> asio::awaitable<Json> {
        const SellerSpriteArchiver archiver(args.run_dir.get());
        steps._report_progress({.stage = ProgressStage::opening_page, .detail = KEYWORD_MINING_URL()});
        co_await page.goto_(KEYWORD_MINING_URL(), document_loaded(timeout_ms));
        co_await page.wait_for_timeout(std::chrono::milliseconds(DEFAULT_WAIT_MS));
        steps._report_progress({.stage = ProgressStage::checking_login});
        const bool captcha_required = co_await steps.captcha_detector.detect(page);
        const SellerSpriteArchiver::SectionArgs archive_section{.section = "login_status"};
        steps._report_progress({.stage = ProgressStage::archiving, .detail = "login_status"});
        Json files = co_await archiver.archive_page(page, archive_section);
        Json result = Json::object();
        result["profile_dir"] = profile_dir.string();
        result["current_url"] = page.url();
        result["logged_in"] = co_await steps._detect_logged_in(page);
        result["files"] = std::move(files);
        result["captcha_required"] = captcha_required;
        co_return result;
      },
      args.run_dir.get());
}

asio::awaitable<std::string> SellerSpriteScraperSteps::_login_with_account(playwright::Page page, Json account) const {
  check_account(account);
  co_await page.goto_(SellerSpriteScraper::LOGIN_URL(), document_loaded(scraper.timeout_ms));
  co_await page.wait_for_timeout(std::chrono::milliseconds(SellerSpriteScraper::DEFAULT_WAIT_MS));
  const bool already_logged_in = co_await _detect_logged_in(page);
  if (already_logged_in) co_return "";
  std::string refusal;
  const std::function<asio::awaitable<void>()> submit_account = [&]() -> asio::awaitable<void> {
    co_await _fill_login_form(page, account);
    co_await page.wait_for_timeout(std::chrono::milliseconds(SellerSpriteScraper::DEFAULT_WAIT_MS));
    // Nobody can act in a browser without a window: the caller's own checks
    // will find the page still blocked.
    if (!scraper.headless) {
      // A captcha always needs the user; otherwise only a login that did not take.
      const bool needs_user = co_await captcha_detector.detect(page) || !co_await _detect_logged_in(page);
      if (needs_user) co_await scraper.console->prompt_and_wait_for_enter(kAutomaticLoginPrompt);
    }
    // Read before the page is left: the form says why only while it shows.
    refusal = co_await _login_refusal(page);
  };
  co_await run_untraced(scraper, page, submit_account);
  co_return refusal;
}

asio::awaitable<void> SellerSpriteScraperSteps::_fill_login_form(playwright::Page page, Json account) const {
  check_account(account);
  const std::string username = account_text(account, "username");
  const std::string password = account_text(account, "password");
  const playwright::Locator password_field = page.locator(kPasswordFieldSelector).first();
  const playwright::WaitForOptions until_visible{.state = "visible", .timeout = kPasswordFieldTimeout};
  co_await password_field.wait_for(until_visible);
  co_await page.locator(kAccountFieldSelector).first().fill(username);
  try {
    co_await password_field.fill(password, {.timeout = kPasswordFieldTimeout});
  } catch (const playwright::Error& error) {
    rethrow_masking(error, password);
  }
  co_await page.locator(kLoginButtonSelector).first().click();
}

asio::awaitable<bool> SellerSpriteScraperSteps::_detect_logged_in(playwright::Page page) const {
  try {
    co_await page.wait_for_load_state("networkidle", {.timeout = kNetworkIdleTimeout});
  } catch (const std::exception&) {
    // A page that never goes quiet is judged as it stands.
  }
  co_await page.wait_for_timeout(kAfterNetworkIdlePause);
  if (page.url().find(kLoginPath) != std::string::npos) co_return false;
  if (co_await _has_visible_text(page, "未登录")) co_return false;
  if (co_await _has_visible_text(page, "游客")) co_return false;
  co_return true;
}

asio::awaitable<std::string> SellerSpriteScraperSteps::_login_refusal(playwright::Page page) const {
  const playwright::Locator message = page.locator(kLoginErrorSelector).first();
  try {
    const bool shown = co_await message.is_visible({.timeout = kVisibilityTimeout});
    if (!shown) co_return "";
    const std::string text = co_await message.inner_text({.timeout = kVisibilityTimeout});
    co_return unicode_text::trim(text);
  } catch (const playwright::InterruptedError&) {
    throw;
  } catch (const playwright::Error&) {
    co_return "";  // the page moved on while it was read
  }
}

asio::awaitable<bool> SellerSpriteScraperSteps::_has_visible_text(playwright::Page page, std::string text) const {
  const playwright::Locator element = page.get_by_text(text).first();
  try {
    co_return co_await element.is_visible({.timeout = kVisibilityTimeout});
  } catch (const std::exception&) {
    co_return false;
  }
}

}  // namespace ravik::seller_sprite_legacy::scraping

#include "ravik/seller_sprite_legacy/scraping/driver_failure.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>

#include "playwright/error.h"
#include "ravik/seller_sprite_legacy/scraping/seller_sprite_scraper.h"
#include "ravik/seller_sprite_legacy/scraping/site_origin.h"

namespace ravik::seller_sprite_legacy::scraping {
namespace {

// Chromium's network error codes (after "net::ERR_") and what they mean
// for the person who ran the collector; a code ending in "_" stands for
// every code it begins.
struct NetErrorWords {
  std::string_view code;
  std::string_view words;
};

constexpr std::array<NetErrorWords, 15> kNetErrors{{
    {"CONNECTION_REFUSED", "连接被拒绝"},
    {"NAME_NOT_RESOLVED", "找不到该主机名"},
    {"NAME_RESOLUTION_FAILED", "找不到该主机名"},
    {"CERT_", "证书无效"},
    {"SSL_", "无法建立安全连接"},
    {"CONNECTION_TIMED_OUT", "连接超时"},
    {"TIMED_OUT", "连接超时"},
    {"CONNECTION_RESET", "连接被重置"},
    {"CONNECTION_CLOSED", "连接被对方关闭"},
    {"EMPTY_RESPONSE", "站点未作应答就关闭了连接"},
    {"INTERNET_DISCONNECTED", "本机没有连接网络"},
    {"ADDRESS_UNREACHABLE", "无法到达该地址"},
    {"PROXY_CONNECTION_FAILED", "无法连接代理服务器"},
    {"TOO_MANY_REDIRECTS", "重定向次数过多"},
    {"UNSAFE_PORT", "浏览器不允许访问该端口"},
}};

// The driver's (and the client's) texts of a browser that is gone.
constexpr std::array<std::string_view, 5> kClosedTexts{{
    "Target page, context or browser has been closed",
    "Target closed",
    "Browser has been closed",
    "Browser closed",
    "browser has disconnected",
}};

constexpr std::array<std::string_view, 3> kCrashTexts{{"Page crashed", "page crashed", "Target crashed"}};

// The calls whose time-out is a page load's.
constexpr std::array<std::string_view, 4> kLoadCalls{{".goto", ".wait_for_load_state", ".reload", ".wait_for_url"}};

std::string_view first_line(std::string_view text) { return text.substr(0, text.find('\n')); }

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

template <std::size_t N>
bool contains_any(std::string_view text, const std::array<std::string_view, N>& parts) {
  return std::any_of(parts.begin(), parts.end(), [text](std::string_view part) { return contains(text, part); });
}

std::string lower(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lowered;
}

// The digits at the start of `text` as a number, or nothing.
std::optional<long long> leading_number(std::string_view text) {
  const auto end = std::find_if(text.begin(), text.end(), [](unsigned char c) { return !std::isdigit(c); });
  if (end == text.begin() || end - text.begin() > 15) return std::nullopt;
  return std::stoll(std::string(text.begin(), end));
}

// "250 毫秒", "30 秒", "1.5 秒".
std::string duration_words(long long milliseconds) {
  if (milliseconds < 1000) return std::to_string(milliseconds) + " 毫秒";
  if (milliseconds % 1000 == 0) return std::to_string(milliseconds / 1000) + " 秒";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f 秒", static_cast<double>(milliseconds) / 1000);
  return seconds;
}

// "scheme://host[:port]" of `url`, or `url` itself when it has no "://".
std::string_view origin_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos) return url;
  return url.substr(0, url.find('/', scheme_end + 3));
}

// "无法连接卖家精灵站点 <origin>：<words>" for a net::ERR_ code in `line`
// ("... net::ERR_<code> at <url>"); another site is named by its origin.
std::optional<std::string> unreachable_text(std::string_view line, const DriverFailureContext& context) {
  constexpr std::string_view kMark = "net::ERR_";
  const std::size_t mark = line.find(kMark);
  if (mark == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(mark + kMark.size());
  const std::string_view code = rest.substr(0, std::find_if(rest.begin(), rest.end(), [](unsigned char c) {
                                                 return !std::isupper(c) && !std::isdigit(c) && c != '_';
                                               }) - rest.begin());
  std::string words = "网络错误 net::ERR_" + std::string(code);
  for (const NetErrorWords& known : kNetErrors) {
    const bool matches = known.code.ends_with('_') ? code.starts_with(known.code) : code == known.code;
    if (matches) {
      words = known.words;
      break;
    }
  }
  std::string target = "卖家精灵站点 " + context.site_origin;
  constexpr std::string_view kAt = " at ";
  if (const std::size_t at = rest.find(kAt); at != std::string_view::npos) {
    const std::string_view url = rest.substr(at + kAt.size());
    const std::string_view origin = origin_of(url.substr(0, url.find(' ')));
    if (lower(origin) != lower(context.site_origin)) target = " " + std::string(origin);
  }
  return "无法连接" + target + "：" + words;
}

// The address in the call log's 'navigating to "<url>"', or the empty text.
std::string_view navigated_url(std::string_view message) {
  constexpr std::string_view kNavigating = "navigating to \"";
  const std::size_t start = message.find(kNavigating);
  if (start == std::string_view::npos) return {};
  const std::string_view url = message.substr(start + kNavigating.size());
  return url.substr(0, url.find('"'));
}

// The words for "Timeout <N>ms exceeded" in the first line: a page load's
// (naming the address the call log says it was loading) or another step's.
std::optional<std::string> timeout_text(std::string_view message, std::string_view line) {
  constexpr std::string_view kTimeout = "Timeout ";
  const std::size_t start = line.find(kTimeout);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(start + kTimeout.size());
  const std::optional<long long> milliseconds = leading_number(rest);
  if (!milliseconds || !contains(rest, "ms exceeded")) return std::nullopt;
  const std::string_view call = line.substr(0, line.find(": "));
  const bool page_load =
      std::any_of(kLoadCalls.begin(), kLoadCalls.end(), [call](std::string_view load) { return call.ends_with(load); });
  if (!page_load) return "页面操作超过 " + duration_words(*milliseconds) + "仍未完成";
  std::string text = "页面加载超过 " + duration_words(*milliseconds) + "仍未完成";
  if (const std::string_view url = navigated_url(message); !url.empty()) text += "：" + std::string(url);
  return text;
}

// The words for the client's own "the browser did not answer within <N> s"
// (or "<N> ms").
std::optional<std::string> unanswered_text(std::string_view line) {
  constexpr std::string_view kUnanswered = "the browser did not answer within ";
  const std::size_t start = line.find(kUnanswered);
  if (start == std::string_view::npos) return std::nullopt;
  const std::string_view rest = line.substr(start + kUnanswered.size());
  const std::optional<long long> amount = leading_number(rest);
  if (!amount) return std::nullopt;
  const long long milliseconds = contains(rest, " ms") ? *amount : *amount * 1000;
  return "浏览器超过 " + duration_words(milliseconds) + "没有应答";
}

bool is_profile_in_use(std::string_view message) {
  return contains(message, "ProcessSingleton") || contains(message, "profile is already in use");
}

std::string profile_in_use_text(const std::filesystem::path& profile_dir) {
  return "浏览器配置目录 " + profile_dir.string() +
         " 正被另一个运行中的任务使用；请等它结束后再试，或设置另一个 RAVIK_CONFIG_DIR";
}

}  // namespace

DriverFailureContext driver_failure_context(const SellerSpriteScraper& scraper) {
  return DriverFailureContext{.site_origin = sellersprite_origin(), .profile_dir = scraper.profile_dir};
}

BrowserFailureError::BrowserFailureError(const std::string& message) : std::runtime_error(message) {}

ProfileInUseError::ProfileInUseError(const std::filesystem::path& profile_dir)
    : BrowserFailureError(profile_in_use_text(profile_dir)) {}

std::optional<std::string> driver_failure_text(std::string_view driver_message, const DriverFailureContext& context) {
  // Chromium's word for a profile in use is in its log, below the first line.
  if (is_profile_in_use(driver_message)) return profile_in_use_text(context.profile_dir);
  const std::string_view line = first_line(driver_message);
  if (std::optional<std::string> text = unreachable_text(line, context)) return text;
  if (std::optional<std::string> text = timeout_text(driver_message, line)) return text;
  if (std::optional<std::string> text = unanswered_text(line)) return text;
  if (contains_any(line, kCrashTexts)) return "浏览器页面崩溃了";
  if (contains_any(line, kClosedTexts)) return "浏览器已关闭或崩溃";
  if (contains(line, "the Playwright driver exited unexpectedly")) return "Playwright 驱动意外退出";
  if (contains(line, "Failed to launch")) return "无法启动 Chromium 浏览器";
  return std::nullopt;
}

std::exception_ptr in_collector_words(std::exception_ptr failure, const DriverFailureContext& context) {
  try {
    std::rethrow_exception(failure);
  } catch (const playwright::InterruptedError&) {
    return failure;
  } catch (const playwright::Error& error) {
    const std::optional<std::string> text = driver_failure_text(error.what(), context);
    if (!text) return failure;
    try {
      if (is_profile_in_use(error.what())) std::throw_with_nested(ProfileInUseError(context.profile_dir));
      std::throw_with_nested(BrowserFailureError(*text));
    } catch (...) {
      return std::current_exception();
    }
  } catch (...) {
    return failure;
  }
}

}  // namespace ravik::seller_sprite_legacy::scraping

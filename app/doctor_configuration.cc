/*
 * Builds the configuration part of the doctor's report. It checks whether CONFIG_DIR can be found
 * and whether the browser profile is a directory with mode 0700. It also checks whether a running
 * browser holds the profile and whether the version cache parses as JSON. check_configuration runs
 * these in that order; without a scraper it adds only placeholder lines for the last three.
 * check_profile_free also writes report.profile_free through its reference parameter.
 */
#include "app/internal/doctor_configuration.h"

#include <unistd.h>

#include <sys/stat.h>
#include <cerrno>
#include <csignal>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>

#include "app/internal/doctor_checks.h"
#include "ravik/config.h"
#include "ravik/shared/file_io.h"
#include "ravik/shared/verwatch.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

const std::string kConfigurationGroup = "配置";

// Chromium's mark of a profile in use: a symbolic link to "<host>-<pid>".
constexpr const char* kSingletonLock = "SingletonLock";

CheckLine check_config_dir() {
  CheckLine line{.group = kConfigurationGroup, .name = "CONFIG_DIR"};
  try {
    const fs::path& dir = config::CONFIG_DIR();
    std::error_code ec;
    line.status = CheckStatus::ok;
    // The directory need not exist yet: a missing one still passes, only marked as not yet
    // created.
    line.detail = dir.string() + (fs::is_directory(dir, ec) ? "" : "（尚未创建）");
    line.facts = Json{{"path", dir.string()}};
  } catch (...) {
    line.status = CheckStatus::failed;
    line.detail = failure_detail(std::current_exception()) + "；可用 RAVIK_CONFIG_DIR 指定";
  }
  return line;
}

std::string octal_mode(fs::perms perms) {
  char text[8];
  // Prints four octal digits of the permission bits; owner_all with group and others read gives
  // "0744".
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(perms & fs::perms::mask));
  return text;
}

CheckLine check_profile_dir(const fs::path& profile) {
  CheckLine line{.group = kConfigurationGroup, .name = "浏览器配置目录", .facts = Json{{"path", profile.string()}}};
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link in place of the profile is reported
  // as not a directory.
  const fs::file_status status = fs::symlink_status(profile, ec);
  if (!fs::is_directory(status)) {
    line.status = CheckStatus::failed;
    line.detail =
        profile.string() + (fs::exists(status) ? " 不是目录" : " 不存在；请先运行 ravik seller-sprite login 登录");
    return line;
  }
  const fs::perms owner_only = fs::perms::owner_all;
  const fs::perms perms = status.permissions() & fs::perms::mask;
  line.facts["mode"] = octal_mode(perms);
  // Any mode other than exactly 0700 fails, 0600 and 0744 alike.
  if (perms != owner_only) {
    line.status = CheckStatus::failed;
    line.detail = profile.string() + " 的权限是 " + octal_mode(perms) +
                  "，应为 0700（其中保存着登录信息）；请运行 chmod 700 " + profile.string();
    return line;
  }
  line.status = CheckStatus::ok;
  line.detail = profile.string() + "（权限 0700）";
  return line;
}

std::string host_name() {
  char name[256] = {};
  // The size passed leaves the last byte of the zeroed buffer untouched, so the name stays
  // terminated even if it is truncated.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

// True when the process `pid` of this machine is running.
bool is_running(pid_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

CheckLine check_profile_free(const fs::path& profile, bool& free) {
  CheckLine line{.group = kConfigurationGroup, .name = "配置目录占用"};
  std::error_code ec;
  const fs::path target = fs::read_symlink(profile / kSingletonLock, ec);
  free = true;
  // A missing SingletonLock, or one that is not a symbolic link, leaves the profile free.
  if (ec) {
    line.status = CheckStatus::ok;
    line.detail = "没有浏览器在使用";
    return line;
  }
  const std::string owner = target.string();
  // The last dash splits host from pid, since host names may themselves contain dashes:
  // "box-1-4242" gives host "box-1" and pid 4242. A pid that does not parse becomes 0, which
  // is_running rejects.
  const auto dash = owner.rfind('-');
  pid_t pid = 0;
  try {
    pid = dash == std::string::npos ? 0 : static_cast<pid_t>(std::stol(owner.substr(dash + 1)));
  } catch (const std::exception&) {
    pid = 0;
  }
  // The profile is busy only when the lock names this host and a live pid. A lock from another
  // machine or from an ended process is treated as stale.
  free = !(dash != std::string::npos && owner.substr(0, dash) == host_name() && is_running(pid));
  line.facts = Json{{"lock_owner", owner}};
  if (free) {
    line.status = CheckStatus::ok;
    line.detail = "没有浏览器在使用（留有已结束进程的锁 " + owner + "）";
    return line;
  }
  line.status = CheckStatus::failed;
  line.detail = "正被进程 " + std::to_string(pid) + " 的浏览器使用；请等那次运行结束后再试";
  return line;
}

CheckLine check_version_cache() {
  CheckLine line{.group = kConfigurationGroup, .name = "版本缓存"};
  fs::path cache;
  try {
    cache = shared::verwatch::CACHE_FILE();
    line.facts = Json{{"path", cache.string()}};
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(cache, ec))) {
      line.status = CheckStatus::ok;
      line.detail = cache.string() + "（尚未创建）";
      return line;
    }
    const std::string text = shared::read_regular_file(cache);
    // Json::accept tests the text without throwing, so a broken cache becomes a failed line with
    // advice rather than an exception.
    if (!Json::accept(text)) {
      line.status = CheckStatus::failed;
      line.detail = cache.string() + " 不是 JSON；删除它即可，下次运行会重新创建";
      return line;
    }
    line.status = CheckStatus::ok;
    line.detail = cache.string();
  } catch (...) {
    line.status = CheckStatus::failed;
    line.detail = "无法读取 " + cache.string() + "：" + failure_detail(std::current_exception());
  }
  return line;
}

}  // namespace

ConfigurationReport check_configuration(const seller_sprite_legacy::scraping::SellerSpriteScraper* scraper) {
  ConfigurationReport report;
  report.lines.push_back(check_config_dir());
  if (scraper == nullptr) {
    for (const char* name : {"浏览器配置目录", "配置目录占用", "版本缓存"}) {
      report.lines.push_back(CheckLine{.group = kConfigurationGroup, .name = name, .detail = "CONFIG_DIR 未知"});
    }
    return report;
  }
  report.lines.push_back(check_profile_dir(scraper->profile_dir));
  report.lines.push_back(check_profile_free(scraper->profile_dir, report.profile_free));
  report.lines.push_back(check_version_cache());
  return report;
}

}  // namespace ravik::app

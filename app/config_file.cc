/*
 * Reads the TOML file of user defaults into ConfigDefaults and turns each problem into a
 * ConfigFileError that names the file and line. read_config_file gets the text through file_text,
 * and a missing file yields empty defaults. It parses the text with toml++ and hands each
 * top-level key to ValueReader. ValueReader dispatches on the key name and writes the checked
 * value into the ConfigDefaults it holds by reference. The first key that is unknown, or whose
 * value is refused, stops the read with an exception.
 */
#include "app/config_file.h"

#include <limits>
#include <sstream>
#include <system_error>

#include <toml++/toml.h>

#include "app/batch_operation.h"
#include "app/text_checks.h"
#include "ravik/config.h"
#include "ravik/environment.h"
#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

// Where a problem of the file was found: "<file> 第 N 行：".
std::string at_line(const fs::path& file, const toml::source_region& where) {
  return file.string() + " 第 " + std::to_string(where.begin.line) + " 行：";
}

// Joins kConfigKeys with "、", giving "site、period、headless、…" for the unknown-key message.
std::string all_keys() {
  std::string keys;
  for (std::string_view key : kConfigKeys) keys += (keys.empty() ? "" : "、") + std::string(key);
  return keys;
}

// Reads one key's value into `defaults`.
class ValueReader {
 public:
  explicit ValueReader(ConfigDefaults& defaults) : defaults_(defaults) {}

  // What is wrong with `value` as `key` (the empty text when nothing is), or
  // none when `key` is not one of kConfigKeys.
  std::optional<std::string> read(std::string_view key, const toml::node& value) {
    if (key == "site") return code(value, defaults_.site, normalize_site);
    if (key == "period") return code(value, defaults_.period, normalize_period);
    if (key == "trend_tabs") return code(value, defaults_.trend_tabs, trend_tabs_problem);
    if (key == "headless") return flag(value, defaults_.headless);
    if (key == "pause") return seconds(value, defaults_.pause_seconds);
    if (key == "trend_limit") return count(value, defaults_.trend_limit);
    if (key == "runs_dir") return folder(value, defaults_.runs_dir);
    return std::nullopt;
  }

 private:
  // The check may change `code`, and the form it leaves is what gets stored; the test expects "JP"
  // to be stored as "jp". A non-string such as 1 or an array is refused before the check runs.
  template <typename Check>
  static std::string code(const toml::node& value, std::optional<std::string>& into, Check check) {
    const std::optional<std::string> text = value.value_exact<std::string>();
    if (!text) return "须为带引号的文本";
    std::string code = *text;
    if (std::string problem = check(code); !problem.empty()) return problem;
    into = std::move(code);
    return "";
  }

  static std::string flag(const toml::node& value, std::optional<bool>& into) {
    into = value.value_exact<bool>();
    return into ? "" : "须为 true 或 false";
  }

  static std::string seconds(const toml::node& value, std::optional<double>& into) {
    if (!value.is_number()) return "须为数字（秒）";
    const double number = *value.value<double>();
    // The range is written as a negation so that NaN, for which both comparisons are false, is
    // refused too. With the test's bounds of 0 and 86400, both -1 and 86400.5 fail.
    if (!(number >= 0 && number <= kLongestBatchPauseSeconds)) {
      std::ostringstream given;
      given << number;
      return "须为 " + seconds_range_text(kLongestBatchPauseSeconds) + "，收到 " + given.str();
    }
    into = number;
    return "";
  }

  static std::string count(const toml::node& value, std::optional<std::int64_t>& into) {
    const std::optional<std::int64_t> number = value.value_exact<std::int64_t>();
    if (!number) return "须为整数";
    // The range is checked on the decimal text by the same helper the flags use. So 3000000000, a
    // valid TOML integer, is refused for exceeding the int range.
    if (std::string problem = integer_problem(std::to_string(*number), 0, std::numeric_limits<int>::max());
        !problem.empty()) {
      return problem;
    }
    into = number;
    return "";
  }

  static std::string folder(const toml::node& value, std::optional<fs::path>& into) {
    const std::optional<std::string> text = value.value_exact<std::string>();
    if (!text) return "须为带引号的路径";
    if (std::string problem = visible_line_problem(*text); !problem.empty()) return problem;
    fs::path folder = *text;
    // Only a "~/" prefix is expanded; "~" alone or "~name" stays as given and then fails the
    // absolute-path test.
    if (text->starts_with("~/")) {
      try {
        folder = environment::home_directory() / text->substr(2);
      } catch (const std::runtime_error& error) {
        return std::string("无法展开 ~：") + error.what();
      }
    }
    if (!folder.is_absolute()) return "须为绝对路径或以 ~/ 开头，收到 " + *text;
    // lexically_normal drops "." and ".." parts but keeps a trailing slash, as the test's
    // "~/ravik-runs/" shows.
    into = folder.lexically_normal();
    return "";
  }

  ConfigDefaults& defaults_;
};

// The file's text, or none when there is no file.
std::optional<std::string> file_text(const fs::path& file) {
  try {
    return shared::read_regular_file(file);
  } catch (const std::system_error& error) {
    // Only a missing file counts as no configuration. Any other read failure, including a
    // directory in place of the file, is reported.
    if (error.code() == std::errc::no_such_file_or_directory) return std::nullopt;
    throw ConfigFileError("无法读取配置文件 " + file.string() + "：" + error.code().message());
  }
}

}  // namespace

ConfigDefaults read_config_file(const fs::path& file) {
  const std::optional<std::string> text = file_text(file);
  if (!text) return {};
  toml::table table;
  try {
    table = toml::parse(*text, file.string());
  } catch (const toml::parse_error& error) {
    throw ConfigFileError(at_line(file, error.source()) + "不是合法的 TOML（" + std::string(error.description()) +
                          "）");
  }
  ConfigDefaults defaults;
  ValueReader reader(defaults);
  for (const auto& [key, value] : table) {
    const std::optional<std::string> problem = reader.read(key.str(), value);
    // A nested table such as [seller-sprite] also arrives here as an unknown key, since
    // ValueReader takes only the known keys.
    if (!problem) {
      throw ConfigFileError(at_line(file, key.source()) + "未知的键 " + std::string(key.str()) + "；可用的键：" +
                            all_keys());
    }
    if (!problem->empty()) throw ConfigFileError(at_line(file, key.source()) + std::string(key.str()) + " " + *problem);
  }
  return defaults;
}

ConfigDefaults read_user_config() {
  fs::path config_dir;
  try {
    config_dir = config::CONFIG_DIR();
  } catch (const std::runtime_error&) {
    return {};
  }
  return read_config_file(config_dir / "config.toml");
}

}  // namespace ravik::app

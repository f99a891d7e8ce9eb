// The user's defaults in config.toml: what each key gives, and a file that
// cannot be used named with its line.
#include <gtest/gtest.h>

#include <string>

#include "app/config_file.h"
#include "ravik/shared/file_io.h"
#include "tests/support/scoped_environment_variable.h"
#include "tests/support/temp_dir.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;
using shared::write_file_atomically;
using test_support::ScopedEnvironmentVariable;
using test_support::TempDir;

// Each test gets a fresh temporary directory. file_of always writes to the same config.toml in it,
// so a later call overwrites an earlier one.
class ConfigFileTest : public testing::Test {
 protected:
  // config.toml holding `text`.
  fs::path file_of(const std::string& text) {
    const fs::path file = temp_.path() / "config.toml";
    write_file_atomically(file, text);
    return file;
  }

  // The message that reading `text` fails with, or "" when it is read.
  std::string error_of(const std::string& text) {
    const fs::path file = file_of(text);
    try {
      // The result is discarded; only whether reading throws matters.
      static_cast<void>(read_config_file(file));
      return "";
    } catch (const ConfigFileError& error) {
      return error.what();
    }
  }

  TempDir temp_;
};

TEST_F(ConfigFileTest, EveryKeyIsReadInTheFormItsFlagTakes) {
  // HOME is set so that "~/ravik-runs/" expands to a known absolute path.
  const ScopedEnvironmentVariable home("HOME", "/home/seller");
  const ConfigDefaults defaults =
      read_config_file(file_of("# defaults of every command\n"
                               "site = \"JP\"\n"
                               "period = \"30D\"\n"
                               "headless = true\n"
                               "pause = 2.5\n"
                               "runs_dir = \"~/ravik-runs/\"\n"
                               "trend_limit = 3\n"
                               "trend_tabs = \"search, aba\"\n"));
  // Site and period come back lower-cased, while trend_tabs is stored exactly as written, spaces
  // included.
  EXPECT_EQ(defaults.site, "jp");
  EXPECT_EQ(defaults.period, "30d");
  EXPECT_EQ(defaults.headless, true);
  EXPECT_EQ(defaults.pause_seconds, 2.5);
  EXPECT_EQ(defaults.runs_dir, fs::path("/home/seller/ravik-runs/"));
  EXPECT_EQ(defaults.trend_limit, 3);
  EXPECT_EQ(defaults.trend_tabs, "search, aba");
}

TEST_F(ConfigFileTest, WhatTheFileLeavesOutIsUnset) {
  const ConfigDefaults only_pause = read_config_file(file_of("pause = 0\n"));
  EXPECT_EQ(only_pause.pause_seconds, 0.0);
  // Only pause is set, and 0 is valid because it is the bottom of the pause range.
  EXPECT_FALSE(only_pause.site || only_pause.period || only_pause.headless || only_pause.runs_dir ||
               only_pause.trend_limit || only_pause.trend_tabs);

  // A file that does not exist reads as all keys unset rather than as an error.
  const ConfigDefaults none = read_config_file(temp_.path() / "missing.toml");
  EXPECT_FALSE(none.site || none.pause_seconds || none.headless);
}

TEST_F(ConfigFileTest, AFileThatCannotBeUsedIsNamedWithItsLine) {
  struct Case {
    std::string text;
    std::string message;  // after "<file> "
  };
  const Case cases[] = {
      {"site = \"us\"\nperiod = 30d\n", "第 2 行：不是合法的 TOML（"},
      {"site = \"us\"\n\n[seller-sprite]\nsite = \"jp\"\n",
       "第 3 行：未知的键 seller-sprite；可用的键：site、period、"},
      {"sitee = \"us\"\n", "第 1 行：未知的键 sitee；"},
      {"headless = \"yes\"\n", "第 1 行：headless 须为 true 或 false"},
      {"\n\npause = \"8\"\n", "第 3 行：pause 须为数字（秒）"},
      {"pause = -1\n", "第 1 行：pause 须为 0 到 86400 之间的秒数（可带小数），收到 -1"},
      {"pause = 86400.5\n", "第 1 行：pause 须为 0 到 86400 之间的秒数（可带小数），收到 86400.5"},
      {"pause = nan\n", "第 1 行：pause 须为 0 到 86400"},
      {"trend_limit = 2.5\n", "第 1 行：trend_limit 须为整数"},
      {"trend_limit = -1\n", "第 1 行：trend_limit 须为 0 到 2147483647 之间的整数，收到 -1"},
      {"trend_limit = 3000000000\n", "第 1 行：trend_limit 须为 0 到 2147483647 之间的整数"},
      {"site = \"mars\"\n", "第 1 行：site 须为 us, jp, "},
      {"site = 1\n", "第 1 行：site 须为带引号的文本"},
      {"period = \"7d\"\n", "第 1 行：period 须为 30d 之一，收到 7d"},
      {"trend_tabs = \"search,tiktok\"\n", "第 1 行：trend_tabs 未知的趋势标签：tiktok"},
      {"trend_tabs = [\"search\"]\n", "第 1 行：trend_tabs 须为带引号的文本"},
      {"runs_dir = \"runs\"\n", "第 1 行：runs_dir 须为绝对路径或以 ~/ 开头，收到 runs"},
      {"runs_dir = \"  \"\n", "第 1 行：runs_dir "},
      {"site = \"us\"\nsite = \"jp\"\n", "第 2 行：不是合法的 TOML（"},
      {"site = \"\xE8\xA4\xD9\"\n", "第 1 行：不是合法的 TOML（"},  // GBK, not UTF-8
  };
  // Every message must start with the full file path, a space and the expected text. find(...) ==
  // 0 checks only that prefix, so the expected texts may stop partway.
  const std::string file = (temp_.path() / "config.toml").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string message = error_of(c.text);
    // Streaming the message lets a failure show the whole text.
    EXPECT_EQ(message.find(file + " " + c.message), 0u) << message;
  }
}

TEST_F(ConfigFileTest, AFileThatCannotBeReadIsAnError) {
  // A directory named config.toml exists but cannot be read as a regular file, so it must raise
  // ConfigFileError rather than read as missing.
  fs::create_directory(temp_.path() / "config.toml");
  try {
    static_cast<void>(read_config_file(temp_.path() / "config.toml"));
    ADD_FAILURE() << "a directory was read as the file";
  } catch (const ConfigFileError& error) {
    EXPECT_EQ(std::string(error.what()).find("无法读取配置文件 " + (temp_.path() / "config.toml").string()), 0u)
        << error.what();
  }
}

}  // namespace
}  // namespace ravik::app

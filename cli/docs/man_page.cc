#include "cli/docs/man_page.h"

#include <string_view>

#include "app/config_file.h"
#include "cli/terminal/exit_codes.h"

namespace ravik::cli::docs {
namespace {

// `text` as roff reads it literally: backslashes and hyphens escaped, and
// no line that starts like a request.
std::string roff(std::string_view text) {
  std::string out;
  bool line_start = true;
  for (const char c : text) {
    if (line_start && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
    line_start = c == '\n';
  }
  return out;
}

// `page` with a break point after every character outside ASCII: lines of
// Chinese text have no spaces for roff to break them at.
std::string breakable(std::string_view page) {
  std::string out;
  for (std::size_t i = 0; i < page.size(); ++i) {
    out += page[i];
    const bool non_ascii = (static_cast<unsigned char>(page[i]) & 0x80) != 0;
    const bool character_ends = i + 1 == page.size() || (static_cast<unsigned char>(page[i + 1]) & 0xC0) != 0x80;
    if (non_ascii && character_ends) out += "\\:";
  }
  return out;
}

// ".TP" paragraph of one flag or positional argument.
std::string option_entry(const OptionOutline& option) {
  std::string label;
  if (option.positional.empty()) {
    for (const std::string& name : option.names) label += (label.empty() ? "" : ", ") + ("\\fB" + roff(name) + "\\fR");
    if (option.takes_value) label += " \\fI值\\fR";
  } else {
    label = "\\fI" + roff(option.positional) + "\\fR";
  }
  std::string text = ".TP\n" + label + "\n" + roff(option.description);
  if (!option.default_value.empty()) text += "（默认：" + roff(option.default_value) + "）";
  return text + "\n";
}

// ".SS" section of `command` and those of the commands below it.
std::string command_sections(const CommandOutline& command) {
  std::string text = ".SS \"" + roff(command_text(command)) + "\"\n" + roff(command.description) + "\n";
  for (const OptionOutline& option : command.options) text += option_entry(option);
  for (const CommandOutline& sub : command.subcommands) text += command_sections(sub);
  return text;
}

std::string config_keys() {
  std::string keys;
  for (std::string_view key : app::kConfigKeys) keys += (keys.empty() ? "" : "、") + ("\\fB" + roff(key) + "\\fR");
  return keys;
}

}  // namespace

std::string man_page(const CommandOutline& root, const std::string& version) {
  // Left-aligned and not hyphenated: lines of Chinese text have no spaces
  // to stretch, and paths are not words.
  std::string page = ".TH RAVIK 1 \"\" \"ravik " + roff(version) + "\" \"ravik 手册\"\n.ad l\n.nh\n";
  page += ".SH 名称\nravik \\- " + roff(root.description) + "\n";
  page += ".SH 用法\n.B ravik\n.I 命令\n.RI [ 选项 ]\n";
  page += ".SH 选项\n";
  for (const OptionOutline& option : root.options) page += option_entry(option);
  page += ".SH 命令\n每个命令都可加 \\fB\\-\\-help\\fR 查看其帮助。\n";
  for (const CommandOutline& command : root.subcommands) page += command_sections(command);
  page +=
      ".SH 配置文件\n"
      "\\fI$RAVIK_CONFIG_DIR/config.toml\\fR（默认 \\fI~/.config/ravik/config.toml\\fR）以 TOML 写下各命令的默认值，键为 " +
      config_keys() +
      "。命令行上给出的选项优先于文件，文件优先于内置默认值；runs_dir 是未给 \\fB\\-\\-run\\-dir\\fR "
      "时新运行目录所在的文件夹。文件有误时命令说明文件与行号，以状态 2 退出。\n";
  page +=
      ".SH 环境变量\n"
      ".TP\n\\fBRAVIK_CONFIG_DIR\\fR\n配置目录（浏览器配置、版本缓存、config.toml）。\n"
      ".TP\n\\fBRAVIK_SELLERSPRITE_USERNAME\\fR, \\fBRAVIK_SELLERSPRITE_PASSWORD\\fR\n自动登录所用的账号。\n"
      ".TP\n\\fBRAVIK_SELLERSPRITE_ORIGIN\\fR\n采集的站点（默认 https://www.sellersprite.com）。\n"
      ".TP\n\\fBRAVIK_NO_UPDATE_CHECK\\fR\n设为非空时不检查新版本。\n";
  page +=
      ".SH 退出状态\n"
      ".TP\n" +
      std::to_string(kExitCompleted) + "\n完成。\n" + ".TP\n" + std::to_string(kExitError) + "\n出错。\n" + ".TP\n" +
      std::to_string(kExitUsage) + "\n命令行或配置文件有误。\n" + ".TP\n" + std::to_string(kExitBlocked) +
      "\n被站点阻挡（验证码或未登录）。\n" + ".TP\n" + std::to_string(kExitIncomplete) + "\n完成，但缺少部分数据。\n" +
      ".TP\n130, 143\n被 Ctrl\\-C（SIGINT）或 SIGTERM 中断。\n";
  return breakable(page);
}

}  // namespace ravik::cli::docs

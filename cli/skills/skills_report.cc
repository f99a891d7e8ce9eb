/*
 * Builds the standard-error lines of `ravik skills`. listing_lines aligns each skill's name in a
 * column and adds its state; change_lines turns each change into an action line plus indented
 * lines for kept and restored files. Every file list is joined with 、.
 */
#include "cli/skills/skills_report.h"

#include <algorithm>

#include "cli/terminal/utf8_text.h"

namespace ravik::cli {
namespace {

using app::SkillAction;
using app::SkillState;

std::string joined(const std::vector<std::string>& texts) {
  std::string result;
  // An empty list gives the empty text; each later item is preceded by 、.
  for (const std::string& text : texts) result += (result.empty() ? "" : "、") + text;
  return result;
}

std::string state_text(const app::SkillListing& listing) {
  std::string text;
  switch (listing.state) {
    // These two states return at once, so they never get the extra-files suffix.
    case SkillState::not_installed: return "未安装";
    case SkillState::occupied: return "无法安装：位置上已有不是文件夹的同名文件或符号链接";
    case SkillState::current: text = "已安装，与随附版本相同"; break;
    case SkillState::changed: text = "已安装，与随附版本不同：" + joined(listing.changed_files); break;
  }
  // The user's own files are added after the current and changed states only.
  if (!listing.extra_files.empty()) text += "；另有自己的文件：" + joined(listing.extra_files);
  return text;
}

std::string action_text(const app::SkillChange& change) {
  const std::string& name = change.name;
  switch (change.action) {
    case SkillAction::installed: return "已安装 " + name + " → " + change.path.string();
    case SkillAction::reinstalled: return "已重新安装 " + name + " → " + change.path.string();
    case SkillAction::upgraded: return "已升级 " + name + " → " + change.path.string();
    case SkillAction::already_installed:
      return name + " 已安装，未改动（重新安装用 --force，升级用 ravik skills upgrade " + name + "）";
    case SkillAction::up_to_date: return name + " 与随附版本相同，无需升级";
    case SkillAction::not_installed: return name + " 未安装，跳过（安装用 ravik skills install " + name + "）";
  }
  // Reached only for an action value outside the listed cases.
  return name;
}

}  // namespace

std::vector<std::string> listing_lines(const std::vector<app::SkillListing>& listings,
                                       const std::filesystem::path& skills_dir) {
  std::size_t name_width = 0;
  // display_width sets the column width to the widest name as shown, not its byte length.
  for (const app::SkillListing& listing : listings) name_width = std::max(name_width, display_width(listing.name));
  std::vector<std::string> lines;
  for (const app::SkillListing& listing : listings) {
    // Padding is the widest width minus this name's width plus two. With widths 18 and 19, the
    // names get 3 and 2 spaces. It never goes negative because name_width is the maximum.
    lines.push_back(listing.name + std::string(name_width - display_width(listing.name) + 2, ' ') +
                    state_text(listing));
  }
  lines.push_back("技能目录：" + skills_dir.string());
  return lines;
}

std::vector<std::string> change_lines(const std::vector<app::SkillChange>& changes) {
  std::vector<std::string> lines;
  for (const app::SkillChange& change : changes) {
    lines.push_back(action_text(change));
    // Kept and restored files follow their skill's line, indented two spaces.
    if (!change.kept_files.empty()) lines.push_back("  保留了自己的文件：" + joined(change.kept_files));
    if (!change.restored_files.empty()) lines.push_back("  恢复为随附版本：" + joined(change.restored_files));
  }
  return lines;
}

}  // namespace ravik::cli

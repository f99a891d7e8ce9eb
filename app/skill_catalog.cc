/*
 * Reads the skills shipped with the program and compares an installed copy against them.
 * read_front_matter takes the name and description from the header of a SKILL.md, which is
 * enclosed by "---" lines. read_bundled_skills reads each visible folder under the bundled
 * directory into a BundledSkill, sorted by name, and requires each folder's name to equal its
 * front-matter name. compare_with_shipped walks the shipped tree once. It reports shipped files
 * whose copy differs or is missing, and entries in the copy that the shipped tree lacks.
 */
#include "app/internal/skill_catalog.h"

#include <algorithm>
#include <exception>
#include <set>
#include <stdexcept>
#include <system_error>

#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r";
  const std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  // For example, "  a b \r" gives "a b". The carriage return is trimmed so that files with CRLF
  // line ends parse.
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::string unquoted(std::string_view value) {
  // Strips only a matching pair of quotes. A lone quote character, or 'x" with mismatched quotes,
  // is kept as it is.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// The next line of `text` from `offset` on, without its line end; moves
// `offset` past it.
std::string_view next_line(std::string_view text, std::size_t& offset) {
  // find returns npos past the last line end, and min clamps it to the size. For "a\n" the first
  // call returns "a" with offset 2. The second returns "" with offset 3, which is past the size
  // and ends the loop in read_front_matter.
  const std::size_t end = std::min(text.find('\n', offset), text.size());
  const std::string_view line = text.substr(offset, end - offset);
  offset = end + 1;
  return line;
}

// The shipped skill in `folder`, read from its SKILL.md.
BundledSkill read_bundled_skill(const fs::path& folder) {
  const fs::path skill_file = folder / "SKILL.md";
  SkillFrontMatter front_matter;
  try {
    front_matter = read_front_matter(shared::read_regular_file(skill_file));
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("随附的技能 " + skill_file.string() + " 无法读取"));
  }
  const std::string folder_name = folder.filename().string();
  // A folder whose SKILL.md names another skill is refused, so each name is also the folder it
  // lives in.
  if (front_matter.name != folder_name) {
    throw std::runtime_error("随附的技能 " + skill_file.string() + " 的 name 是 " + front_matter.name +
                             "，与文件夹名 " + folder_name + " 不符");
  }
  return {.name = front_matter.name, .description = front_matter.description, .folder = folder};
}

// The regular files and folders under `root`, as relative paths with "/".
struct ShippedTree {
  std::set<std::string> files;
  std::set<std::string> folders;
};

ShippedTree shipped_tree(const fs::path& root) {
  ShippedTree tree;
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    // generic_string gives "/" separators, so these keys match the paths that
    // collect_extra_entries builds.
    const std::string relative = entry.path().lexically_relative(root).generic_string();
    if (entry.is_directory()) {
      tree.folders.insert(relative);
    } else {
      tree.files.insert(relative);
    }
  }
  return tree;
}

// Whether `copy` is a regular file (not through a symlink) with the bytes of
// the regular file `shipped`.
bool same_file(const fs::path& shipped, const fs::path& copy) {
  std::error_code error;
  // symlink_status makes a symlink at the copy's path count as changed even when its target
  // matches. Any error gives a status that is not a regular file, so the result is false.
  if (!fs::is_regular_file(fs::symlink_status(copy, error))) return false;
  try {
    return shared::read_regular_file(copy) == shared::read_regular_file(shipped);
  } catch (const std::system_error&) {
    return false;  // unreadable: not as shipped
  }
}

// Adds to `extra` the entries of `copy`/`folder` (a shipped folder) whose
// names the shipped tree has not, and looks into the shipped folders among
// them.
void collect_extra_entries(const fs::path& copy, const std::string& folder, const ShippedTree& tree,
                           std::vector<std::string>& extra) {
  for (const fs::directory_entry& entry : fs::directory_iterator(folder.empty() ? copy : copy / folder)) {
    const std::string relative = (folder.empty() ? "" : folder + "/") + entry.path().filename().string();
    // Recursion happens only into a real directory. A file or symlink standing where a folder is
    // shipped is neither entered nor reported as extra, but the shipped files inside that folder
    // still show as changed.
    if (tree.folders.contains(relative)) {
      if (entry.is_directory() && !entry.is_symlink()) collect_extra_entries(copy, relative, tree, extra);
    } else if (!tree.files.contains(relative)) {
      extra.push_back(relative);
    }
  }
}

}  // namespace

SkillFrontMatter read_front_matter(std::string_view text) {
  std::size_t offset = 0;
  // The very first line must be "---", ignoring blanks around it.
  if (trimmed(next_line(text, offset)) != "---")
    throw std::invalid_argument("SKILL.md 不以 --- 开头的 front matter 开始");
  SkillFrontMatter front_matter;
  bool closed = false;
  // The loop runs until offset passes the end. A header that never closes leaves closed false.
  while (offset <= text.size()) {
    const std::string_view line = next_line(text, offset);
    if (trimmed(line) == "---") {
      closed = true;
      break;
    }
    const std::size_t colon = line.find(':');
    // Indented lines belong to a value of several lines, which is not read.
    if (colon == std::string_view::npos || line.starts_with(' ') || line.starts_with('#')) continue;
    const std::string_view key = trimmed(line.substr(0, colon));
    // A later duplicate key overwrites an earlier one. The key is split at the first colon, so
    // "description: a: b" gives "a: b".
    if (key == "name") front_matter.name = unquoted(trimmed(line.substr(colon + 1)));
    if (key == "description") front_matter.description = unquoted(trimmed(line.substr(colon + 1)));
  }
  if (!closed) throw std::invalid_argument("SKILL.md 的 front matter 没有以 --- 结束");
  if (front_matter.name.empty()) throw std::invalid_argument("SKILL.md 的 front matter 缺少 name");
  if (front_matter.description.empty()) throw std::invalid_argument("SKILL.md 的 front matter 缺少 description");
  return front_matter;
}

std::vector<BundledSkill> read_bundled_skills(const fs::path& bundled_dir) {
  std::error_code error;
  if (!fs::is_directory(bundled_dir, error)) {
    throw std::runtime_error("找不到随附的技能：" + bundled_dir.string() + " 不是文件夹（ravik 安装不完整？）");
  }
  std::vector<BundledSkill> skills;
  for (const fs::directory_entry& entry : fs::directory_iterator(bundled_dir)) {
    // Hidden entries are skipped. Any other entry that is not a folder is an error.
    if (entry.path().filename().string().starts_with('.')) continue;
    if (!entry.is_directory()) {
      throw std::runtime_error("随附的技能文件夹中有不是文件夹的 " + entry.path().string());
    }
    skills.push_back(read_bundled_skill(entry.path()));
  }
  // Sorted by name, so the order does not depend on directory iteration order.
  std::sort(skills.begin(), skills.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  return skills;
}

CopyComparison compare_with_shipped(const fs::path& shipped, const fs::path& copy) {
  const ShippedTree tree = shipped_tree(shipped);
  CopyComparison comparison;
  for (const std::string& file : tree.files) {
    // A file that is missing from the copy counts as changed.
    if (!same_file(shipped / file, copy / file)) comparison.changed_files.push_back(file);
  }
  collect_extra_entries(copy, "", tree, comparison.extra_files);
  // changed_files is already ordered because tree.files is a std::set. extra_files follows
  // directory order, so it is sorted here.
  std::sort(comparison.extra_files.begin(), comparison.extra_files.end());
  return comparison;
}

}  // namespace ravik::app

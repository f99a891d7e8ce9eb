/*
 * Path helpers that reject names escaping their parent, and a wrapper around the shared atomic
 * writer that adds directory creation and an error naming the path.
 */
#include "ravik/seller_sprite_legacy/scraping/run_files.h"

#include <stdexcept>
#include <string>
#include <system_error>

#include "ravik/shared/file_io.h"

namespace ravik::seller_sprite_legacy::scraping {

std::filesystem::path child_path(const std::filesystem::path& parent, std::string_view name) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would stop at it.
  const bool plain = !name.empty() && name != "." && name != ".." &&
                     name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
  if (!plain) {
    throw std::invalid_argument("名称 \"" + std::string(name) + "\" 不是单一的文件名，会离开运行目录");
  }
  return parent / std::filesystem::path(std::string(name));
}

void write_file_atomically(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  try {
    shared::write_file_atomically(path, content);
  } catch (const std::system_error& failure) {
    // Rethrown as filesystem_error so callers see which path failed, with the original error code.
    throw std::filesystem::filesystem_error("无法写入文件", path, failure.code());
  }
}

}  // namespace ravik::seller_sprite_legacy::scraping

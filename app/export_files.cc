/*
 * Writes a set of export files so that either all old files stay unchanged or the error says which
 * ones were replaced. put_in_place first writes each content to a staging path beside its target,
 * then renames the staged files into place one by one, and finally syncs each directory it
 * touched. StagedFiles deletes any staged file not yet renamed when put_in_place ends, normally or
 * by an exception. check_replaceable refuses an existing target that is not a regular file.
 */
#include "app/internal/export_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <set>
#include <stdexcept>
#include <system_error>

#include "ravik/shared/file_io.h"

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

std::string kind_name(fs::file_type type) {
  switch (type) {
    case fs::file_type::directory: return "目录";
    case fs::file_type::symlink: return "符号链接";
    case fs::file_type::fifo: return "命名管道";
    case fs::file_type::character: return "字符设备";
    case fs::file_type::block: return "块设备";
    case fs::file_type::socket: return "套接字";
    default: return "特殊文件";
  }
}

// Where a file's new content waits beside its place until the whole set is
// written.
fs::path staging_path(const fs::path& path) {
  fs::path staged = path;
  // The process id keeps two processes exporting to the same place from sharing a staging file:
  // a.csv stages as a.csv.export.1234.
  staged += ".export." + std::to_string(::getpid());
  return staged;
}

// Removes the staged files that were not put in place when it goes.
class StagedFiles {
 public:
  StagedFiles() = default;
  ~StagedFiles() {
    for (const fs::path& path : paths_) {
      // A cleared path marks a file that has already been renamed into place.
      if (!path.empty()) ::unlink(path.c_str());
    }
  }
  StagedFiles(const StagedFiles&) = delete;
  StagedFiles& operator=(const StagedFiles&) = delete;

  void add(fs::path path) { paths_.push_back(std::move(path)); }
  const fs::path& operator[](std::size_t index) const { return paths_[index]; }
  // The staged file `index` has taken its place: nothing to remove.
  void placed(std::size_t index) { paths_[index].clear(); }

 private:
  std::vector<fs::path> paths_;
};

std::string joined(const std::vector<std::string>& texts) {
  std::string result;
  for (const std::string& text : texts) result += (result.empty() ? "" : "、") + text;
  return result;
}

// Makes the renames into `dir` last through a crash.
void sync_directory(const fs::path& dir) {
  const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // errno is taken before close, so close cannot overwrite it.
  const int error = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  if (error != 0) {
    throw std::system_error(error, std::generic_category(), "无法把目录 " + dir.string() + " 同步到磁盘");
  }
}

}  // namespace

void check_replaceable(const fs::path& path) {
  std::error_code error;
  // symlink_status does not follow links, so a symlink at the target is refused rather than
  // written through.
  const fs::file_type type = fs::symlink_status(path, error).type();
  if (type == fs::file_type::not_found || type == fs::file_type::regular) return;
  if (error) throw std::runtime_error("无法检查导出位置 " + path.string() + "：" + error.message());
  throw std::runtime_error("导出位置 " + path.string() + " 已存在且不是普通文件（" + kind_name(type) +
                           "），不会替换它");
}

void put_in_place(const std::vector<ExportFile>& files) {
  StagedFiles staged;
  for (const ExportFile& file : files) {
    const fs::path staging = staging_path(file.path);
    try {
      shared::write_file_atomically(staging, file.content);
    } catch (const std::exception&) {
      std::throw_with_nested(std::runtime_error("无法写入 " + file.path.string() + "，原有的文件都未改动"));
    }
    staged.add(staging);
  }

  std::vector<std::string> replaced;
  std::set<fs::path> directories;
  for (std::size_t i = 0; i < files.size(); ++i) {
    const fs::path& path = files[i].path;
    try {
      // Checked again just before the rename, since the target may have changed after the caller's
      // check.
      check_replaceable(path);
      if (std::rename(staged[i].c_str(), path.c_str()) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot replace " + path.string());
      }
    } catch (const std::exception&) {
      // The message lists the files already replaced, so the user knows which old contents are
      // gone.
      std::throw_with_nested(std::runtime_error(
          "无法写入 " + path.string() +
          (replaced.empty() ? "，原有的文件都未改动" : "；已换成新内容的只有：" + joined(replaced))));
    }
    staged.placed(i);
    replaced.push_back(path.string());
    directories.insert(path.has_parent_path() ? path.parent_path() : fs::path("."));
  }
  for (const fs::path& dir : directories) sync_directory(dir);
}

}  // namespace ravik::app

/*
 * Installs a shipped skill folder at a place, replacing any copy already there. put_skill_folder
 * builds the new copy in a hidden temporary folder beside the place. It copies in the shipped
 * tree, then the entries of the old copy that are to be kept, syncs the result to disk, and
 * renames or swaps it into place. FolderRemoval deletes whichever temporary folder is left over.
 * Swapping uses renameat2 with RENAME_EXCHANGE and falls back to two renames when the filesystem
 * refuses the exchange.
 */
#include "app/internal/skill_folder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <exception>
#include <stdexcept>
#include <system_error>

namespace ravik::app {
namespace {

namespace fs = std::filesystem;

// Throws the failure of a system call, "<message>: <the system's reason>".
[[noreturn]] void throw_system_failure(const std::string& message, int error) {
  throw std::system_error(error, std::generic_category(), message);
}

// A new empty folder beside `place`, named ".<name of place>.<purpose>-XXXXXX".
fs::path new_folder_beside(const fs::path& place, const std::string& purpose) {
  // The folder is made in the place's parent so the later rename stays on one filesystem. For
  // place /skills/ravik and purpose "new", mkdtemp fills in the XXXXXX of
  // /skills/.ravik.new-XXXXXX.
  std::string pattern = (place.parent_path() / ("." + place.filename().string() + "." + purpose + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw_system_failure("无法在 " + place.parent_path().string() + " 中建立临时文件夹", errno);
  }
  return pattern;
}

// Removes the folder it holds when it goes, unless released.
class FolderRemoval {
 public:
  explicit FolderRemoval(fs::path folder) : folder_(std::move(folder)) {}
  ~FolderRemoval() {
    // An error_code is used so the destructor never throws, even while an exception is unwinding.
    std::error_code ignored;
    if (!folder_.empty()) fs::remove_all(folder_, ignored);
  }
  FolderRemoval(const FolderRemoval&) = delete;
  FolderRemoval& operator=(const FolderRemoval&) = delete;
  void release() { folder_.clear(); }

 private:
  fs::path folder_;
};

void sync_to_disk(const fs::path& path) {
  // errno is captured before close, which could overwrite it. O_NOFOLLOW makes a symlink at the
  // path fail instead of syncing its target.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  const int error = fd < 0 || ::fsync(fd) != 0 ? errno : 0;
  if (fd >= 0) ::close(fd);
  if (error != 0) throw_system_failure("无法把 " + path.string() + " 同步到磁盘", error);
}

// Copies the folders and regular files under `from` into the existing
// folder `to`.
void copy_shipped_tree(const fs::path& from, const fs::path& to) {
  // The top folder takes the shipped folder's permissions. Each subfolder copies its attributes
  // through create_directory's second argument.
  fs::permissions(to, fs::status(from).permissions());
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(from)) {
    const fs::path target = to / entry.path().lexically_relative(from);
    if (entry.is_directory()) {
      fs::create_directory(target, entry.path());
    } else if (entry.is_regular_file()) {
      // copy_file fails on an existing target. The folder is new, so only shipped names are
      // present at this point.
      fs::copy_file(entry.path(), target);
    } else {
      throw std::runtime_error("随附的技能中有不是普通文件的 " + entry.path().string());
    }
  }
}

// Syncs every file and folder under `root`, and `root`, to disk (symlinks
// are left as they are).
void sync_tree(const fs::path& root) {
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_symlink()) continue;
    if (entry.is_directory() || entry.is_regular_file()) sync_to_disk(entry.path());
  }
  sync_to_disk(root);
}

// Builds the new copy for `place` in a new folder beside it.
void build_copy(const fs::path& shipped, const fs::path& place, const std::vector<std::string>& kept,
                const fs::path& copy) {
  try {
    copy_shipped_tree(shipped, copy);
  } catch (const std::exception&) {
    std::throw_with_nested(std::runtime_error("无法复制随附的技能 " + shipped.string()));
  }
  // Kept entries are copied after the shipped tree, with symlinks copied as links.
  for (const std::string& entry : kept) {
    try {
      fs::copy(place / entry, copy / entry, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    } catch (const std::exception&) {
      std::throw_with_nested(std::runtime_error("无法保留自己的文件 " + (place / entry).string()));
    }
  }
  // The whole copy is synced before it is renamed into place.
  sync_tree(copy);
}

bool cannot_swap_here(int error) { return error == EINVAL || error == ENOSYS || error == ENOTSUP; }

}  // namespace

fs::path swap_in_two_renames(const fs::path& replacement, const fs::path& place) {
  const fs::path aside = new_folder_beside(place, "old");
  if (::rename(place.c_str(), aside.c_str()) != 0) {
    const int error = errno;
    ::rmdir(aside.c_str());
    throw_system_failure("无法移开旧的 " + place.string(), error);
  }
  if (::rename(replacement.c_str(), place.c_str()) != 0) {
    const int error = errno;
    ::rename(aside.c_str(), place.c_str());
    throw_system_failure("无法把新的副本换到 " + place.string(), error);
  }
  // Returns where the old copy now is, for the caller to remove.
  return aside;
}

fs::path swap_into_place(const fs::path& replacement, const fs::path& place) {
  // After a successful exchange, the replacement's path holds the old copy, and it is returned for
  // removal.
  if (::renameat2(AT_FDCWD, replacement.c_str(), AT_FDCWD, place.c_str(), RENAME_EXCHANGE) == 0) return replacement;
  const int error = errno;
  // These errors mean the exchange is unsupported here. Any other error is thrown.
  if (cannot_swap_here(error)) return swap_in_two_renames(replacement, place);
  throw_system_failure("无法把新的副本换到 " + place.string(), error);
}

void put_skill_folder(const fs::path& shipped, const fs::path& place, const std::vector<std::string>& kept) {
  const fs::path copy = new_folder_beside(place, "new");
  FolderRemoval built(copy);
  build_copy(shipped, place, kept, copy);
  std::error_code error;
  // Nothing is at place, not even a dangling symlink. A plain rename is enough, and release stops
  // the new copy, now at place, from being removed.
  if (!fs::exists(fs::symlink_status(place, error))) {
    if (::rename(copy.c_str(), place.c_str()) != 0) throw_system_failure("无法把新的副本放到 " + place.string(), errno);
    built.release();
  } else {
    // After the swap the old copy is what `built` or `old_copy` removes.
    const FolderRemoval old_copy(swap_into_place(copy, place));
  }
  // The parent is synced so that the renames are recorded on disk.
  sync_to_disk(place.parent_path());
}

}  // namespace ravik::app

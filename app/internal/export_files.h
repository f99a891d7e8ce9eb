// Putting an export's files in place without harming what stands there:
// only a regular file is ever replaced (never a FIFO, a device, a socket, a
// symlink or a directory), and a set of files is written whole beside their
// places before any of them takes its place, so that a failure while
// writing leaves every old file as it was.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace ravik::app {

// A file to write and what it holds.
struct ExportFile {
  std::filesystem::path path;
  std::string content;
};

// Throws std::runtime_error in plain words when something other than a
// regular file stands at `path` (a symlink is not followed), or when that
// cannot be found out. Nothing at `path` is fine.
void check_replaceable(const std::filesystem::path& path);

// Puts every file of `files` in its place: first each is written and synced
// beside its place (whose directory must exist); only when all are, each is
// renamed over its place, which is checked with check_replaceable just
// before. A failure while writing removes what was written and leaves every
// place as it was; a failure while renaming (a place that changed meanwhile)
// says which places already hold their new file. Throws std::runtime_error
// naming the file, with the system's reason as its cause.
void put_in_place(const std::vector<ExportFile>& files);

}  // namespace ravik::app

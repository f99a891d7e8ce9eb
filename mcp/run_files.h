// The files of the runs made through this server, served as MCP resources
// by file:// URI. Only those: a URI that leads anywhere else (also through
// a symlink, or with "..") is unknown, so an agent cannot read other files
// of the machine through the server.
#pragma once

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ravik/json.h"

namespace ravik::mcp {

// The most files resources/list names, the largest file resources/read
// serves.
inline constexpr std::size_t kMaxListedFiles = 500;
inline constexpr std::uintmax_t kMaxResourceBytes = 8u << 20;

// resources/read of a URI that names no file of the server's runs.
class ResourceNotFound : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "file:///abs/path", each byte outside the unreserved ones and '/'
// percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// The absolute path a file:// URI names (percent-decoded); none for any
// other URI, a relative path or a NUL byte.
std::optional<std::filesystem::path> path_of_file_uri(std::string_view uri);

class RunFiles {
 public:
  // Serves the files under `run_dir` from now on.
  void add_run(const std::filesystem::path& run_dir);

  // Whether `run_dir` (symlinks resolved) is one of the runs served.
  bool serves_run(const std::filesystem::path& run_dir) const;

  // {"resources": [{"uri", "name", "mimeType", "size"}, ...]}: the runs'
  // regular files, newest run first, at most kMaxListedFiles.
  Json list() const;

  // {"contents": [{"uri", "mimeType", "text" or "blob"}]}: the file `uri`
  // names, as text when it is UTF-8 text, else base64. Throws
  // ResourceNotFound.
  Json read(std::string_view uri) const;

 private:
  std::vector<std::filesystem::path> runs_;  // canonical, in the order made
};

}  // namespace ravik::mcp

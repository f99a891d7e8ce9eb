#include "mcp/run_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/run_layout.h"
#include "app/text_checks.h"
#include "ravik/shared/file_io.h"

namespace ravik::mcp {
namespace {

namespace fs = std::filesystem;

// '/' is kept so path separators stay readable, while every other byte outside this set, including
// each byte of a multibyte character, is percent-encoded.
bool unreserved(unsigned char byte) {
  return std::isalnum(byte) != 0 || byte == '-' || byte == '.' || byte == '_' || byte == '~' || byte == '/';
}

// Returns -1 for a non-hex character, which lets the caller reject the whole URI.
int hex_value(char digit) {
  if (digit >= '0' && digit <= '9') return digit - '0';
  if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
  if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
  return -1;
}

// Matching is by exact extension, so ".JSON" falls through to application/octet-stream.
std::string mime_type(const fs::path& path) {
  const std::string extension = path.extension().string();
  if (extension == ".json") return "application/json";
  if (extension == ".jsonl") return "application/jsonl";
  if (extension == ".html") return "text/html";
  if (extension == ".txt") return "text/plain";
  if (extension == ".csv") return "text/csv";
  if (extension == ".png") return "image/png";
  if (extension == ".zip") return "application/zip";
  if (extension == ".xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  return "application/octet-stream";
}

std::string base64(std::string_view bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t left = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t j = 0; j < 3; ++j) {
      // Packs up to three bytes big-endian into 24 bits, zero-filling past the end of the input.
      group = (group << 8) | (j < left ? static_cast<unsigned char>(bytes[i + j]) : 0u);
    }
    for (std::size_t j = 0; j < 4; ++j) {
      // With left bytes present, the first left + 1 sextets carry data and the rest are '=', so a
      // single final byte gives two digits and "==".
      text += j <= left ? kDigits[(group >> (18 - 6 * j)) & 0x3f] : '=';
    }
  }
  return text;
}

}  // namespace

std::string file_uri(const fs::path& path) {
  std::string uri = "file://";
  static constexpr char kHex[] = "0123456789ABCDEF";
  // Each byte of the native path string is encoded on its own; for example, a space becomes "%20".
  for (const unsigned char byte : path.string()) {
    if (unreserved(byte)) {
      uri += static_cast<char>(byte);
    } else {
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    }
  }
  return uri;
}

std::optional<fs::path> path_of_file_uri(std::string_view uri) {
  constexpr std::string_view kScheme = "file://";
  if (!uri.starts_with(kScheme)) return std::nullopt;
  uri.remove_prefix(kScheme.size());
  if (!uri.starts_with('/')) return std::nullopt;  // a host, or a relative path
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    // A '%' needs two following characters, so "%4" at the end fails because i + 2 reaches the
    // size.
    if (i + 2 >= uri.size()) return std::nullopt;
    const int high = hex_value(uri[i + 1]);
    const int low = hex_value(uri[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" decodes to '/', so a decoded path may still hold "..", which read resolves before its
    // containment check.
    path += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // A decoded "%00" would cut the path short in system calls, so it is refused.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return fs::path(path);
}

void RunFiles::add_run(const fs::path& run_dir) {
  std::error_code error;
  // The canonical form resolves symlinks and "..", so two spellings of one folder are stored once
  // and containment checks compare like with like.
  fs::path canonical = fs::canonical(run_dir, error);
  if (error) return;  // a run whose folder is gone has nothing to serve
  if (std::find(runs_.begin(), runs_.end(), canonical) == runs_.end()) runs_.push_back(std::move(canonical));
}

bool RunFiles::serves_run(const fs::path& run_dir) const {
  std::error_code error;
  const fs::path canonical = fs::canonical(run_dir, error);
  return !error && std::find(runs_.begin(), runs_.end(), canonical) != runs_.end();
}

Json RunFiles::list() const {
  Json resources = Json::array();
  // Runs are appended in the order made, so walking backwards lists the newest run first.
  for (auto run = runs_.rbegin(); run != runs_.rend(); ++run) {
    std::error_code error;
    std::vector<fs::path> files;
    for (fs::recursive_directory_iterator entry(*run, error), end; !error && entry != end; entry.increment(error)) {
      // is_regular_file follows links, so the is_symlink test is what keeps linked files out of
      // the list.
      if (entry->is_regular_file(error) && !entry->is_symlink(error) &&
          entry->path().filename() != app::run_layout::kLockFile) {
        files.push_back(entry->path());
      }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // The cap counts across all runs, so once it is reached, older runs are left out entirely.
      if (resources.size() == kMaxListedFiles) return Json{{"resources", std::move(resources)}};
      std::error_code size_error;
      const std::uintmax_t size = fs::file_size(file, size_error);
      // For run "r1" and file "r1/out/a.csv", the name is "r1/out/a.csv"; a size that cannot be
      // read shows as 0.
      resources.push_back({{"uri", file_uri(file)},
                           {"name", (run->filename() / file.lexically_relative(*run)).string()},
                           {"mimeType", mime_type(file)},
                           {"size", size_error ? 0 : size}});
    }
  }
  return Json{{"resources", std::move(resources)}};
}

Json RunFiles::read(std::string_view uri) const {
  const std::string named(uri);
  const std::optional<fs::path> path = path_of_file_uri(uri);
  if (!path) throw ResourceNotFound("不是本服务器运行目录中的文件：" + named);
  std::error_code error;
  // Canonicalizing before the containment test stops a URI from escaping through symlinks or "..";
  // a missing file fails here.
  const fs::path canonical = fs::canonical(*path, error);
  const bool served = !error && std::any_of(runs_.begin(), runs_.end(), [&canonical](const fs::path& run) {
    return shared::lies_inside(canonical, run);
  });
  if (!served || !fs::is_regular_file(canonical, error) || canonical.filename() == app::run_layout::kLockFile) {
    throw ResourceNotFound("不是本服务器运行目录中的文件：" + named);
  }
  const std::uintmax_t size = fs::file_size(canonical, error);
  // The limit is 8 << 20 bytes, which the message shows as kMaxResourceBytes >> 20, that is 8 MiB.
  if (error || size > kMaxResourceBytes) {
    throw ResourceNotFound("文件超过 " + std::to_string(kMaxResourceBytes >> 20) + " MiB，不经本服务器读取：" + named);
  }
  std::ifstream in(canonical, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Reaching the end sets eofbit, so only a stream that stopped without it counts as a read
  // failure.
  if (!in.good() && !in.eof()) throw ResourceNotFound("无法读取文件：" + named);
  const std::string type = mime_type(canonical);
  // The answer echoes the URI exactly as the client sent it, not the canonical path.
  Json content{{"uri", named}, {"mimeType", type}};
  // application/jsonl also counts as textual, because it starts with application/json.
  const bool textual = type.starts_with("text/") || type.starts_with("application/json");
  if (textual && app::utf8_problem(bytes).empty()) {
    content["text"] = std::move(bytes);
  } else {
    content["blob"] = base64(bytes);
  }
  return Json{{"contents", Json::array({std::move(content)})}};
}

}  // namespace ravik::mcp

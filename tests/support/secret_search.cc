/*
 * Builds the byte strings a secret may turn into when stored, then searches files for them.
 * stored_forms gives the plain, form-encoded, JSON-escaped and UTF-16LE spellings; files_holding
 * reads every regular file under a path and reports each form it contains. unzip_into runs the
 * system unzip, so archives can be searched as plain files afterwards.
 */
#include "tests/support/secret_search.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <fstream>
#include <iterator>
#include <stdexcept>

// Passed to posix_spawnp so unzip inherits this process's environment, PATH included.
extern char** environ;

namespace ravik::test_support {
namespace {

namespace fs = std::filesystem;

std::string form_encoded(std::string_view text, std::string_view space) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += space;
    } else {
      // Other bytes become %XX in uppercase hex: '&' (0x26) gives 2 and 6, so "%26".
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

std::string json_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    // Only quotes and backslashes get a backslash: a"b becomes a\"b.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

// UTF-16LE of UTF-8 `text`, for the characters of the Basic Multilingual Plane.
std::string utf16le(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = text[i];
    unsigned code = lead;
    std::size_t length = 1;
    if (lead >= 0xE0) {
      code = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xC0) {
      code = lead & 0x1F;
      length = 2;
    }
    // Continuation bytes add six bits each: "é" (C3 A9) gives 0x03 << 6 | 0x29 = 0xE9, written as
    // E9 00.
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) code = code << 6 | (text[i + k] & 0x3F);
    out += static_cast<char>(code & 0xFF);
    out += static_cast<char>(code >> 8);
    i += length;
  }
  return out;
}

std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

std::vector<std::string> stored_forms(std::string_view secret) {
  std::vector<std::string> forms = {std::string(secret), form_encoded(secret, "+"), form_encoded(secret, "%20"),
                                    json_escaped(secret), utf16le(secret)};
  // An empty form would match every file, since find("") succeeds at 0; an empty secret yields no
  // forms at all.
  std::erase_if(forms, [&](const std::string& form) { return form.empty(); });
  return forms;
}

std::vector<std::string> files_holding(const fs::path& dir, const std::vector<std::string>& forms) {
  std::vector<fs::path> files;
  // A path that is neither a file nor a directory, or does not exist, yields no hits.
  if (fs::is_regular_file(dir)) files.push_back(dir);
  if (fs::is_directory(dir)) {
    for (const auto& entry : fs::recursive_directory_iterator(dir, fs::directory_options::skip_permission_denied)) {
      // is_regular_file follows links, so links are dropped separately and only files actually
      // below `dir` are read.
      if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path());
    }
  }
  std::vector<std::string> hits;
  for (const fs::path& file : files) {
    // A file that cannot be opened reads as empty and reports nothing.
    const std::string bytes = file_bytes(file);
    for (const std::string& form : forms) {
      if (bytes.find(form) != std::string::npos) hits.push_back(file.string() + ": " + form);
    }
  }
  return hits;
}

void unzip_into(const fs::path& archive, const fs::path& dir) {
  const std::string archive_arg = archive.string();
  const std::string dir_arg = dir.string();
  // The const_casts fit the char* const argv of posix_spawnp; -o overwrites without asking and -qq
  // silences output.
  char* argv[] = {const_cast<char*>("unzip"),
                  const_cast<char*>("-qq"),
                  const_cast<char*>("-o"),
                  const_cast<char*>(archive_arg.c_str()),
                  const_cast<char*>("-d"),
                  const_cast<char*>(dir_arg.c_str()),
                  nullptr};
  pid_t pid = 0;
  if (::posix_spawnp(&pid, "unzip", nullptr, nullptr, argv, environ) != 0) {
    throw std::runtime_error("cannot start unzip");
  }
  int status = 0;
  // Failing to wait, a signal death or a nonzero exit all count as a failed extraction.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("unzip could not extract " + archive_arg);
  }
}

}  // namespace ravik::test_support

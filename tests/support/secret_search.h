// Looking for a secret where it must never be: in files (binary ones too)
// and in zip archives, in every form it takes when software stores it.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ravik::test_support {

// `secret` as it is, form-encoded (space as "+" and as "%20"), JSON-escaped
// and in UTF-16LE: how browsers, servers and loggers write text down.
std::vector<std::string> stored_forms(std::string_view secret);

// One "path: form" line per file below `dir` (itself a file, or a directory
// searched recursively) and per form of `forms` that the file holds.
std::vector<std::string> files_holding(const std::filesystem::path& dir, const std::vector<std::string>& forms);

// Extracts every entry of the zip `archive` into `dir` with the system's
// unzip; throws std::runtime_error when it cannot.
void unzip_into(const std::filesystem::path& archive, const std::filesystem::path& dir);

}  // namespace ravik::test_support

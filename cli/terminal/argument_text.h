// The command line must be UTF-8 text: a value typed or pasted in another
// encoding (GBK from a Chinese Windows console or editor) would otherwise
// reach the site, the run's files and its record as replacement characters.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ravik::cli {

// The complaint about the first of `arguments` (the command line without
// the program's name) that is not valid UTF-8, naming the flag whose value
// it is ("命令行参数 --keyword 的值不是有效的 UTF-8 文本..."), or its place;
// the empty text when all of them are valid.
std::string command_line_encoding_problem(const std::vector<std::string_view>& arguments);

}  // namespace ravik::cli

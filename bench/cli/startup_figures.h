// Figures of a `ravik` run that starts no browser: the bare process start
// (`ravik --version`, answered before the version notice runs) and a cheap
// command with the version notice on and off.
#pragma once

#include <filesystem>

namespace ravik::bench {

void print_process_start(const std::filesystem::path& work_dir);
void print_version_notice(const std::filesystem::path& work_dir);

}  // namespace ravik::bench

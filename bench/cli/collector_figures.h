// Figures of `ravik` runs that drive the browser through the stand-in site:
// one collect against the floor of the collector's fixed pauses, and a batch
// of ten keywords against ten collect commands beside a measured browser
// start.
#pragma once

#include <filesystem>

namespace ravik::bench {

void print_collect(const std::filesystem::path& work_dir);

// Opens the collector's browser once in this process: call it at most once.
void print_batch(const std::filesystem::path& work_dir);

}  // namespace ravik::bench

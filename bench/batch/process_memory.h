// The resident memory of a running `ravik` and of the processes it started,
// read from /proc: its own, its Playwright driver's (node) and Chromium's
// (every other process below it, summed).
#pragma once

#include <sys/types.h>

#include <cstddef>

namespace ravik::bench {

struct TreeMemory {
  double ravik_mib = 0;
  double driver_mib = 0;
  double chromium_mib = 0;
  std::size_t chromium_processes = 0;
};

// The figures of `ravik_pid` and everything below it at this moment; a
// process that ends while it is read counts as nothing.
TreeMemory tree_memory(pid_t ravik_pid);

}  // namespace ravik::bench

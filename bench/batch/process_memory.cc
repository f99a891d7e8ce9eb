/*
 * Sums resident memory over a process tree read from /proc: tree_memory takes the root's VmRSS,
 * gathers descendants through each thread's children file, and files each one by its argv[0] file
 * name under the driver (node…) or Chromium figure.
 */
#include "bench/batch/process_memory.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ravik::bench {
namespace {

namespace fs = std::filesystem;

std::string proc_text(pid_t pid, const char* file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// VmRSS of `pid` in MiB; 0 when it is gone.
double resident_mib(pid_t pid) {
  std::istringstream status(proc_text(pid, "status"));
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) != 0) continue;
    // The rest of a line like "VmRSS:   12345 kB"; >> skips the blanks and stops at "kB", giving
    // 12345 KiB, about 12.1 MiB.
    std::istringstream fields(line.substr(6));
    double kib = 0;
    fields >> kib;
    return kib / 1024.0;
  }
  return 0;
}

// The program name (argv[0] without its directory) of `pid`.
std::string program_name(pid_t pid) {
  const std::string command_line = proc_text(pid, "cmdline");
  return fs::path(command_line.substr(0, command_line.find('\0'))).filename().string();
}

void collect_descendants(pid_t pid, std::vector<pid_t>& found) {
  std::error_code ignored;
  // Children are listed per thread, so every task is read; a process already gone leaves the error
  // code set and adds nothing.
  for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ignored)) {
    std::ifstream children(task.path() / "children");
    for (pid_t child; children >> child;) {
      found.push_back(child);
      collect_descendants(child, found);
    }
  }
}

}  // namespace

TreeMemory tree_memory(pid_t ravik_pid) {
  TreeMemory memory;
  memory.ravik_mib = resident_mib(ravik_pid);
  std::vector<pid_t> below;
  collect_descendants(ravik_pid, below);
  for (pid_t pid : below) {
    const double mib = resident_mib(pid);
    if (program_name(pid).starts_with("node")) {
      memory.driver_mib += mib;
    } else if (mib > 0) {
      memory.chromium_mib += mib;
      ++memory.chromium_processes;
    }
  }
  return memory;
}

}  // namespace ravik::bench

// The completions and the manual page that the build wrote: bash completes
// commands, flags and values with them, groff reads the page without a
// warning, and every command of the tree is on the page.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/docs/command_outline.h"
#include "process/process_runner.h"
#include "ravik/shared/file_io.h"

namespace ravik::cli::docs {
namespace {

namespace fs = std::filesystem;
using process::ProcessResult;

const fs::path kFiles = RAVIK_SHELL_FILES_DIR;

ProcessResult run(std::vector<std::string> argv) {
  process::ProcessRequest request;
  request.argv = std::move(argv);
  request.deadline = std::chrono::seconds(30);
  return process::run_process(request);
}

// The path of the program `name` on PATH, or "" when there is none.
std::string program_path(const std::string& name) {
  const ProcessResult found = run({"/bin/sh", "-c", "command -v \"$1\"", "sh", name});
  return found.exit_code == 0 ? found.out.substr(0, found.out.find('\n')) : "";
}

std::vector<std::string> sorted_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  return lines;
}

// The words bash offers for `line` (the cursor at its end), after sourcing
// the completion alone, as an interactive shell would.
ProcessResult bash_completions(const std::string& line) {
  return run({"/bin/bash", "--norc", "--noprofile", "-c",
              "source \"$1\" && read -ra COMP_WORDS <<<\"$2\" && { [[ $2 != *' ' ]] || COMP_WORDS+=(''); } && "
              "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _ravik && printf '%s\\n' \"${COMPREPLY[@]}\"",
              "bash", (kFiles / "ravik.bash").string(), line});
}

void collect_commands(const CommandOutline& command, std::vector<std::string>& texts) {
  for (const CommandOutline& sub : command.subcommands) {
    texts.push_back(command_text(sub));
    collect_commands(sub, texts);
  }
}

TEST(ShellFilesTest, BashRegistersTheFunctionForRavik) {
  const ProcessResult registered = run(
      {"/bin/bash", "--norc", "-c", "source \"$1\" && complete -p ravik", "bash", (kFiles / "ravik.bash").string()});
  ASSERT_EQ(registered.exit_code, 0) << registered.err;
  EXPECT_EQ(registered.out, "complete -o default -F _ravik ravik\n");
}

TEST(ShellFilesTest, BashCompletesCommandsFlagsAndLeavesValuesToFileNames) {
  struct Case {
    std::string line;
    std::vector<std::string> offered;  // sorted; none: bash falls back to file names
  };
  const Case cases[] = {
      {"ravik seller-sprite col", {"collect"}},
      {"ravik sel", {"seller-sprite"}},
      {"ravik ", {"mcp", "rufus", "seller-sprite", "skills", "trace"}},
      {"ravik seller-sprite scenarios ", {"payload", "show"}},
      {"ravik seller-sprite collect --tr", {"--trace", "--trend-limit", "--trend-tabs"}},
      {"ravik seller-sprite collect --site ", {}},
      {"ravik seller-sprite collect --site us --keyw", {"--keyword"}},
      {"ravik seller-sprite export ", {}},
      {"ravik seller-sprite export runs/x --fo", {"--format"}},
      {"ravik rufus questions ", {"--help", "--skills-dir", "-h"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const ProcessResult offered = bash_completions(c.line);
    ASSERT_EQ(offered.exit_code, 0) << offered.err;
    std::vector<std::string> words = sorted_lines(offered.out);
    words.erase(std::remove(words.begin(), words.end(), ""), words.end());
    EXPECT_EQ(words, c.offered);
  }
}

TEST(ShellFilesTest, ZshReadsItsCompletionAndOffersTheCommandsAfterTheWordsBefore) {
  const std::string zsh = program_path("zsh");
  if (zsh.empty()) GTEST_SKIP() << "zsh is not installed";
  const std::string script = (kFiles / "_ravik").string();
  const ProcessResult checked = run({zsh, "-n", script});
  EXPECT_EQ(checked.exit_code, 0) << checked.err;
  // zsh's completion system stood in for by functions that print what
  // they are given.
  const ProcessResult offered = run({zsh, "-f", "-c",
                                     "_describe() { print -rl -- \"${(@P)4}\"; }; _files() { print files; }; "
                                     "words=(ravik seller-sprite col); CURRENT=3; PREFIX=col; source \"$1\"; "
                                     "words=(ravik seller-sprite collect --site ''); CURRENT=5; PREFIX=; _ravik",
                                     "zsh", script});
  ASSERT_EQ(offered.exit_code, 0) << offered.err;
  EXPECT_NE(offered.out.find("\ncollect:采集关键词搜索的词频与关键词列表\n"), std::string::npos) << offered.out;
  EXPECT_TRUE(offered.out.ends_with("\nfiles\n")) << offered.out;
}

TEST(ShellFilesTest, TheManualPageReadsWithoutWarningsAndHasEveryCommand) {
  const std::string page = shared::read_file(kFiles / "ravik.1");
  EXPECT_TRUE(page.starts_with(".TH RAVIK 1 ")) << page.substr(0, 80);
  CommandAction unused_action;
  std::vector<std::string> commands;
  collect_commands(outline_of(*make_command_line(unused_action)), commands);
  ASSERT_GT(commands.size(), 10u);
  for (const std::string& command : commands) {
    std::string escaped;
    for (const char c : command) escaped += c == '-' ? std::string("\\-") : std::string(1, c);
    EXPECT_NE(page.find(".SS \"" + escaped + "\"\n"), std::string::npos) << command;
  }

  const std::string groff = program_path("groff");
  if (groff.empty()) GTEST_SKIP() << "groff is not installed";
  // As wide as a terminal usually is, and narrower: Chinese lines still break.
  for (const char* line_length : {"-rLL=78n", "-rLL=50n"}) {
    SCOPED_TRACE(line_length);
    const ProcessResult rendered =
        run({groff, "-k", "-man", "-Tutf8", "-ww", "-z", line_length, (kFiles / "ravik.1").string()});
    EXPECT_EQ(rendered.exit_code, 0);
    EXPECT_EQ(rendered.err, "");
  }
}

}  // namespace
}  // namespace ravik::cli::docs

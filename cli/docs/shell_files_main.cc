// ravik_shell_files OUT_DIR: writes the bash completion (ravik.bash), the
// zsh completion (_ravik) and the manual page (ravik.1) of the `ravik`
// command into OUT_DIR, from the same command tree the command parses with.
// Run by the build; not installed.
#include <exception>
#include <filesystem>
#include <iostream>

#include "cli/command_line.h"
#include "cli/docs/command_outline.h"
#include "cli/docs/completion_scripts.h"
#include "cli/docs/man_page.h"
#include "ravik/shared/file_io.h"
#include "ravik/version.h"

int main(int argc, char** argv) {
  namespace docs = ravik::cli::docs;
  if (argc != 2) {
    std::cerr << "用法：ravik_shell_files 输出目录\n";
    return 2;
  }
  try {
    const std::filesystem::path out_dir = argv[1];
    ravik::cli::CommandAction unused_action;
    const docs::CommandOutline root = docs::outline_of(*ravik::cli::make_command_line(unused_action));
    std::filesystem::create_directories(out_dir);
    ravik::shared::write_file_atomically(out_dir / "ravik.bash", docs::bash_completion(root));
    ravik::shared::write_file_atomically(out_dir / "_ravik", docs::zsh_completion(root));
    ravik::shared::write_file_atomically(out_dir / "ravik.1", docs::man_page(root, ravik::version::get_version()));
    return 0;
  } catch (const std::exception& error) {
    std::cerr << "ravik_shell_files：" << error.what() << '\n';
    return 1;
  }
}

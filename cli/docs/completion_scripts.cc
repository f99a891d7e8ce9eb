/*
 * Builds the bash and zsh completion scripts for ravik. Each script is a header, then a generated
 * `_ravik_words` function, then a fixed driver. add_words walks the outline recursively and fills
 * a table keyed by "kind:command words". words_function turns that table into case arms. Each
 * driver walks the words before the cursor to find the current command, then asks `_ravik_words`
 * which names to offer.
 */
#include "cli/docs/completion_scripts.h"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string_view>

namespace ravik::cli::docs {
namespace {

// The words both scripts look up, by "<kind>:<command words>": kinds
// "commands" and "flags" (names, one a line, "name:description" in the
// described-* kinds), "values" (the flags that take a value) and
// "arguments" (present when the command takes positional arguments).
using WordTable = std::map<std::string, std::vector<std::string>>;

// A name goes into the scripts unquoted, so it may hold nothing a shell reads.
const std::string& plain_name(const std::string& name) {
  // Only non-empty names made of ASCII letters, digits, '-' and '_' pass. Any other name throws
  // invalid_argument, so no script is written that a shell would misread.
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
  if (!plain) throw std::invalid_argument("命令或选项名不能直接写进补全脚本：" + name);
  return name;
}

// One line of the description: zsh's _describe reads "name:text" lines.
std::string one_line(std::string text) {
  // Each table line is one entry, so a newline inside a description would split it into a bogus
  // extra entry.
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

void add_words(const CommandOutline& command, WordTable& table) {
  std::string key;
  // The key joins the words with single spaces, the same form the drivers build with
  // ${command:+$command }$word. For example, {"seller-sprite", "collect"} gives
  // "flags:seller-sprite collect", and the root gives "commands:".
  for (const std::string& word : command.words) key += (key.empty() ? "" : " ") + plain_name(word);
  for (const CommandOutline& sub : command.subcommands) {
    table["commands:" + key].push_back(plain_name(sub.words.back()));
    table["described-commands:" + key].push_back(sub.words.back() + ":" + one_line(sub.description));
    add_words(sub, table);
  }
  for (const OptionOutline& option : command.options) {
    // One "yes" marks the command whatever the number of positional arguments, because the drivers
    // only test whether the lookup prints anything.
    if (!option.positional.empty()) table["arguments:" + key] = {"yes"};
    for (const std::string& name : option.names) {
      table["flags:" + key].push_back(plain_name(name));
      table["described-flags:" + key].push_back(name + ":" + one_line(option.description));
      // Every name of a value-taking option is listed, so the drivers skip the word after either
      // its short or its long form.
      if (option.takes_value) table["values:" + key].push_back(name);
    }
  }
}

// `text` in single quotes for either shell.
std::string single_quoted(std::string_view text) {
  std::string out = "'";
  // A single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  for (const char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The function `_ravik_words KIND COMMAND` that prints the table's lines.
std::string words_function(const CommandOutline& root) {
  WordTable table;
  add_words(root, table);
  // The arms match "$1:$2", which is KIND and COMMAND joined by a colon, the same shape as the
  // table keys. An unknown pair matches no arm and prints nothing, which the drivers read as
  // empty.
  std::string text = "_ravik_words() {\n  case \"$1:$2\" in\n";
  // std::map iterates its keys in sorted order, so the same tree always produces the same script.
  for (const auto& [key, lines] : table) {
    std::string joined;
    for (const std::string& line : lines) joined += (joined.empty() ? "" : "\n") + line;
    text += "    " + single_quoted(key) + ") printf '%s\\n' " + single_quoted(joined) + " ;;\n";
  }
  return text + "  esac\n}\n";
}

// The loop passes over any word that is neither a command nor a value flag, such as a positional
// path. If the word just before the cursor takes a value, the skip pushes i to COMP_CWORD + 1. The
// function then returns with COMPREPLY empty, and -o default falls back to file names.
constexpr const char* kBashDriver = R"SH(
# The command words before the cursor, flags' values skipped, say which
# command's words to offer.
_ravik() {
  local cur=${COMP_WORDS[COMP_CWORD]} command="" word i
  COMPREPLY=()
  for ((i = 1; i < COMP_CWORD; i++)); do
    word=${COMP_WORDS[i]}
    if [[ $'\n'$(_ravik_words values "$command")$'\n' == *$'\n'"$word"$'\n'* ]]; then
      ((i++))
      continue
    fi
    if [[ $'\n'$(_ravik_words commands "$command")$'\n' == *$'\n'"$word"$'\n'* ]]; then
      command=${command:+$command }$word
    fi
  done
  # A flag's value, or a positional argument: file names (complete -o default).
  ((i > COMP_CWORD)) && return 0
  local kind=commands
  if [[ $cur == -* ]]; then
    kind=flags
  elif [[ -z $(_ravik_words commands "$command") ]]; then
    [[ -n $(_ravik_words arguments "$command") ]] && return 0
    kind=flags
  fi
  local IFS=$'\n'
  COMPREPLY=($(compgen -W "$(_ravik_words "$kind" "$command")" -- "$cur"))
}
complete -o default -F _ravik ravik
)SH";

// zsh's words array starts at 1, so index 2 is the first word after ravik, and CURRENT is the
// cursor's index. _files is called directly where bash relied on -o default. The nested
// substitution turns the tag into Chinese labels for _describe. The final line runs _ravik when
// zsh loads the file as a function.
constexpr const char* kZshDriver = R"SH(
# The command words before the cursor, flags' values skipped, say which
# command's words to offer.
_ravik() {
  local command="" word i kind=commands
  local -a described
  for ((i = 2; i < CURRENT; i++)); do
    word=${words[i]}
    if [[ $'\n'$(_ravik_words values "$command")$'\n' == *$'\n'"$word"$'\n'* ]]; then
      ((i++))
      continue
    fi
    if [[ $'\n'$(_ravik_words commands "$command")$'\n' == *$'\n'"$word"$'\n'* ]]; then
      command=${command:+$command }$word
    fi
  done
  if ((i > CURRENT)); then
    _files
    return
  fi
  if [[ $PREFIX == -* ]]; then
    kind=flags
  elif [[ -z $(_ravik_words commands "$command") ]]; then
    if [[ -n $(_ravik_words arguments "$command") ]]; then
      _files
      return
    fi
    kind=flags
  fi
  described=("${(@f)$(_ravik_words described-$kind "$command")}")
  _describe -t $kind ${${kind/commands/命令}/flags/选项} described
}

_ravik "$@"
)SH";

}  // namespace

std::string bash_completion(const CommandOutline& root) {
  return "# bash completion of ravik, written by the build from the command's own definitions.\n\n" +
         words_function(root) + kBashDriver;
}

std::string zsh_completion(const CommandOutline& root) {
  // The #compdef line must come first so that compinit binds this file to ravik.
  return "#compdef ravik\n# zsh completion of ravik, written by the build from the command's own definitions.\n\n" +
         words_function(root) + kZshDriver;
}

}  // namespace ravik::cli::docs

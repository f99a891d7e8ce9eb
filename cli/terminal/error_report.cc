/*
 * Formats a failure and its nested causes as labelled lines, either whole or with each message cut
 * at its first line and a closing hint to rerun with --verbose.
 */
#include "cli/terminal/error_report.h"

#include "ravik/error.h"

namespace ravik::cli {

std::string describe_failure(std::exception_ptr failure, FailureDetail detail) {
  if (detail == FailureDetail::whole) return failure_report(failure);
  std::string text;
  bool cut = false;
  const char* prefix = "错误：";
  for (const std::string& message : failure_messages(failure)) {
    const std::size_t line_end = message.find('\n');
    cut = cut || line_end != std::string::npos;
    text += prefix + message.substr(0, line_end) + '\n';
    prefix = "  原因：";
  }
  if (cut) text += "  （其余内容已省略，加 --verbose 重新运行可看到全文）\n";
  return text;
}

}  // namespace ravik::cli

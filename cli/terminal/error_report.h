// Turning a failure into the lines shown to the user: its message, then the
// message of each cause it carries, never a stack trace. A browser command
// shows the messages by their first lines unless asked for the whole of
// them (--verbose): a cause from the Playwright driver goes on with its
// call log, and with Chromium's whole command line when the browser would
// not start.
#pragma once

#include <exception>
#include <string>

namespace ravik::cli {

enum class FailureDetail {
  whole,        // every message as it is
  first_lines,  // every message by its first line, and how to see the rest
};

// "错误：<message>" followed by one "  原因：<message>" line per nested
// cause, outermost first. Each line ends with a line end. With
// FailureDetail::first_lines a message of several lines is cut after its
// first, and when one was, a last line says that --verbose shows them whole.
std::string describe_failure(std::exception_ptr failure, FailureDetail detail = FailureDetail::whole);

// How much of a failure a browser command shows: the whole with --verbose.
constexpr FailureDetail failure_detail(bool verbose) {
  return verbose ? FailureDetail::whole : FailureDetail::first_lines;
}

}  // namespace ravik::cli

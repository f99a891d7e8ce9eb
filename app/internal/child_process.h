// A child process owned by one object: started in a process group of its
// own with its standard output and error on one pipe, whose last few
// hundred bytes are kept for an error message; its pidfd tells an event
// loop when it has exited. The owner's end() (or the destructor) ends the
// whole group and reaps the child, whether it already exited or not.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ravik::app::detail {

class ChildProcess {
 public:
  // Starts `argv` with `environment` ("NAME=value", the whole of it) and no
  // standard input. The child gets SIGTERM should this thread end first.
  // Throws std::system_error when it cannot be started.
  ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment);
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  [[nodiscard]] pid_t pid() const { return pid_; }
  // Turns readable once the child has exited.
  [[nodiscard]] int exit_fd() const { return pidfd_; }
  // Turns readable when the child wrote something or closed its output;
  // -1 (which poll passes over) once read_output() met the end.
  [[nodiscard]] int output_fd() const { return output_ended_ ? -1 : output_fd_; }
  [[nodiscard]] bool output_ended() const { return output_ended_; }

  // Reads what the child wrote so far without waiting; answers the bytes
  // read. The tail of everything read is kept.
  std::string read_output();
  // The last line of what was read that holds more than spaces, or "".
  [[nodiscard]] std::string last_output_line() const;

  [[nodiscard]] bool has_exited() const;

  // Ends the group: SIGTERM to the child, then SIGKILL to whatever of the
  // group is left once the child exited or `grace` passed; reaps the child. Answers the child's
  // wait status (as waitpid reports it); later calls answer the same.
  int end(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int output_fd_ = -1;
  bool output_ended_ = false;
  std::string tail_;
  bool reaped_ = false;
  int wait_status_ = 0;
};

}  // namespace ravik::app::detail

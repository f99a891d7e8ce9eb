// A cancellation token: the caller of an operation keeps one copy and may
// cancel it from any thread, or from a signal handler; the operation polls
// it between steps and watches its descriptor while it waits. Copies share
// one state, so the operation and its caller hold the same token.
#pragma once

#include <memory>
#include "ravik/export/app_export.h"

namespace ravik::app {

class RAVIK_APP_EXPORT CancellationToken {
 public:
  // Throws std::system_error when the descriptor cannot be made.
  CancellationToken();

  // Asks the operations that hold this token to stop. Safe in a signal
  // handler and from any thread; the first call counts, later ones do
  // nothing.
  void cancel() const noexcept;

  // True once cancel() was called.
  [[nodiscard]] bool cancelled() const noexcept;

  // A descriptor that turns readable at the first cancel() and stays so;
  // for an event loop to wait on. Nobody reads it.
  [[nodiscard]] int notice_fd() const noexcept;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace ravik::app

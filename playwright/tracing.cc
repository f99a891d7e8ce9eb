/*
 * Forwards each public Tracing call to the shared TracingImpl, which holds the recording state.
 * Copies of a Tracing share that impl, and with it one recording.
 */
#include "playwright/tracing.h"

#include "playwright/internal/tracing_impl.h"

namespace playwright {

Tracing::Tracing(std::shared_ptr<detail::TracingImpl> impl) : impl_(std::move(impl)) {}

asio::awaitable<void> Tracing::start(TracingStartOptions options) { co_await impl_->start(options); }

asio::awaitable<void> Tracing::pause(TracingPauseOptions options) { co_await impl_->pause(options); }

asio::awaitable<void> Tracing::resume(TracingResumeOptions options) { co_await impl_->resume(options); }

asio::awaitable<void> Tracing::stop(const std::filesystem::path& path, TracingStopOptions options) {
  co_await impl_->stop(path, options);
}

}  // namespace playwright

// TracingImpl: a browser context's "Tracing" object in the driver.
//
// A recording is made of parts. Pausing ends the driver's recording session
// (its network log spans a whole session, whatever its chunks, so ending
// only a chunk would still record the gap) and resuming starts a new one.
// Each part's files stay in the driver's working directory until the
// context closes; stop() has the driver's LocalUtils zip every part into one
// archive, which the trace viewer reads part by part ("<name>.trace" with
// its "<name>.network", the resources shared).
#pragma once

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

#include "playwright/internal/remote_object.h"
#include "playwright/tracing.h"

namespace playwright::detail {

class TracingImpl : public RemoteObject {
 public:
  using RemoteObject::RemoteObject;

  // See Tracing.
  asio::awaitable<void> start(const TracingStartOptions& options);
  asio::awaitable<void> pause(const TracingPauseOptions& options);
  asio::awaitable<void> resume(const TracingResumeOptions& options);
  asio::awaitable<void> stop(const std::filesystem::path& path, const TracingStopOptions& options);

 private:
  enum class State { idle, recording, paused };

  // Starts a driver session and its chunk with the options start() was
  // given; a session whose chunk did not start is ended again.
  asio::awaitable<void> begin_part(std::string_view api, std::chrono::milliseconds timeout);
  // Ends the chunk, keeping its files as the next part, then the session;
  // the session ends also when the chunk could not be ended.
  asio::awaitable<void> end_part(std::string_view api, std::chrono::milliseconds timeout);
  // Keeps a chunk's files (`entries`: {"name", "value": driver's file}) under
  // the names they get in the archive.
  void keep_part(const nlohmann::json& entries);
  // Zips the kept parts at `path`; see Tracing::stop.
  asio::awaitable<void> save_archive(const std::filesystem::path& path, std::chrono::milliseconds timeout) const;
  // The driver's LocalUtils object, which writes zip files.
  std::shared_ptr<RemoteObject> local_utils(std::string_view api) const;

  State state_ = State::idle;
  TracingStartOptions options_;
  int parts_ = 0;
  nlohmann::json kept_ = nlohmann::json::array();  // {"name": in the archive, "value": driver's file}
  std::set<std::string> kept_names_;               // a resource shared by parts is zipped once
};

}  // namespace playwright::detail

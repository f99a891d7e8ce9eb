/*
 * Drives a context's trace recording through the driver, with three states: idle, recording and
 * paused. Each recorded stretch is a part: begin_part starts driver tracing and a chunk, while
 * end_part stops the chunk, keeps its file entries under part-numbered names and stops tracing.
 * stop() ends any open part and has the driver's LocalUtils zip every kept entry into a staging
 * directory beside the target; the archive is then made owner-only and renamed into place, and the
 * parts are forgotten whatever the outcome. start and resume change the state only after their
 * driver calls succeed, while pause and stop change it before.
 */
#include "playwright/internal/tracing_impl.h"

#include <cerrno>
#include <string>
#include <system_error>

#include <stdlib.h>
#include <sys/stat.h>

#include "playwright/error.h"
#include "playwright/internal/connection.h"
#include "playwright/internal/frame_impl.h"
#include "playwright/run_then.h"

namespace playwright::detail {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kStartApi = "Tracing.start";
constexpr std::string_view kPauseApi = "Tracing.pause";
constexpr std::string_view kResumeApi = "Tracing.resume";
constexpr std::string_view kStopApi = "Tracing.stop";

// Every message starts with the API name, e.g. "Tracing.stop: the context is not tracing".
[[noreturn]] void fail_tracing(std::string_view api, const std::string& why) {
  throw Error(std::string(api) + ": " + why);
}

[[noreturn]] void fail_to_save(const fs::path& path, const std::string& why) {
  fail_tracing(kStopApi, "cannot save the trace at " + path.string() + ": " + why);
}

// A fresh owner-only (0700) directory beside `target`, where the driver
// writes the archive before it is made owner-only and moved into place.
fs::path make_staging_dir(const fs::path& target) {
  // Missing parent directories are created first, because mkdtemp needs its parent to exist.
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) fail_to_save(target, ec.message());
  // mkdtemp replaces the six X's in place and creates the directory with mode 0700, so the buffer
  // becomes the returned path. Staging beside the target keeps the final rename on one filesystem.
  std::string pattern = (target.parent_path() / ".trace-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) fail_to_save(target, std::generic_category().message(errno));
  return pattern;
}

// The text member `key` of `object`, or "" when there is none.
std::string entry_text(const json& object, const char* key) {
  // Answers "" for non-objects and non-string members, and keep_part skips such entries.
  if (!object.is_object()) return "";
  const auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

}  // namespace

asio::awaitable<void> TracingImpl::start(const TracingStartOptions& options) {
  // Also refuses while paused, since paused is not idle.
  if (state_ != State::idle) fail_tracing(kStartApi, "the context is already tracing");
  // Kept for resume(), so that later parts record with the same snapshot and screencast settings.
  options_ = options;
  co_await begin_part(kStartApi, timeout_or_default(options.timeout));
  // Set only after begin_part succeeds, so a failed start leaves the state idle and can be tried
  // again.
  state_ = State::recording;
}

asio::awaitable<void> TracingImpl::pause(const TracingPauseOptions& options) {
  if (state_ != State::recording) fail_tracing(kPauseApi, "the context is not recording");
  const std::chrono::milliseconds timeout = timeout_or_default(options.timeout);
  // An empty mark sends nothing. Otherwise a group named by the mark is opened and closed at once,
  // leaving a marker at the end of the part being closed.
  if (!options.mark.empty()) {
    json group = {{"name", options.mark}};
    co_await call(kPauseApi, "tracingGroup", std::move(group), timeout);
    co_await call(kPauseApi, "tracingGroupEnd", json::object(), timeout);
  }
  // The session ends even when the chunk could not be saved: paused, it
  // records nothing either way.
  state_ = State::paused;
  // The state is already paused when this runs, so a failure here still leaves pause() done and
  // resume() allowed.
  co_await end_part(kPauseApi, timeout);
}

asio::awaitable<void> TracingImpl::resume(const TracingResumeOptions& options) {
  if (state_ != State::paused) fail_tracing(kResumeApi, "the recording is not paused");
  co_await begin_part(kResumeApi, timeout_or_default(options.timeout));
  state_ = State::recording;
}

asio::awaitable<void> TracingImpl::stop(const fs::path& path, const TracingStopOptions& options) {
  // A paused recording is accepted: its parts are already kept and only need saving.
  if (state_ == State::idle) fail_tracing(kStopApi, "the context is not tracing");
  const std::chrono::milliseconds timeout = timeout_or_default(options.timeout);
  // Whether a chunk is open must be read before the state is reset, because a paused recording has
  // no chunk to end.
  const bool recording = state_ == State::recording;
  // Reset first, so any failure below still leaves the context idle and start() works again.
  state_ = State::idle;
  const auto end_and_save = [&]() -> asio::awaitable<void> {
    if (recording) co_await end_part(kStopApi, timeout);
    co_await save_archive(path, timeout);
  };
  // The next recording starts afresh, also after a failure.
  const auto forget_parts = [this] {
    parts_ = 0;
    kept_ = json::array();
    kept_names_.clear();
  };
  // forget_parts runs after end_and_save whether it succeeds or throws. A failure of end_and_save
  // wins over one of forget_parts.
  co_await run_then(end_and_save, forget_parts);
}

asio::awaitable<void> TracingImpl::begin_part(std::string_view api, std::chrono::milliseconds timeout) {
  // The flags come from options_, which start() set, so resumed parts match the first part.
  json params = json::object();
  params["snapshotDom"] = options_.snapshots;
  params["screencast"] = options_.screenshots;
  co_await call(api, "tracingStart", std::move(params), timeout);
  // If the chunk cannot start, tracing is stopped again so the driver is not left tracing without
  // a chunk. The chunk's failure is what gets thrown, not the undo's.
  co_await undo_on_failure([&] { return call(api, "tracingStartChunk", json::object(), timeout); },
                           [&] { return call(api, "tracingStop", json::object(), timeout); });
}

asio::awaitable<void> TracingImpl::end_part(std::string_view api, std::chrono::milliseconds timeout) {
  const auto end_chunk = [&]() -> asio::awaitable<void> {
    // The result's "entries" member lists the chunk's files. When it is missing, an empty array is
    // kept, which counts as a part with no files.
    json params = {{"mode", "entries"}};
    const json result = co_await call(api, "tracingStopChunk", std::move(params), timeout);
    keep_part(result.value("entries", json::array()));
  };
  // tracingStop runs even when stopping the chunk fails. The chunk's failure is then the one
  // thrown.
  co_await run_then(end_chunk, [&] { return call(api, "tracingStop", json::object(), timeout); });
}

void TracingImpl::keep_part(const json& entries) {
  // A non-array answer keeps no part and does not advance the part numbering.
  if (!entries.is_array()) return;
  ++parts_;
  // The driver names a chunk's own files "trace.trace", "trace.network", ...:
  // the first part keeps these names, later parts are numbered.
  const std::string part = parts_ == 1 ? "trace" : "trace-" + std::to_string(parts_);
  for (const json& entry : entries) {
    std::string name = entry_text(entry, "name");
    const std::string file = entry_text(entry, "value");
    if (name.empty() || file.empty()) continue;
    // E.g. in the second part "trace.network" becomes "trace-2.network". Names not starting with
    // "trace." are kept as they are.
    if (name.starts_with("trace.")) name = part + name.substr(std::string_view("trace").size());
    // The first entry under a name is kept and later entries with that name are dropped, so the
    // archive holds one file per name.
    if (kept_names_.insert(name).second) kept_.push_back({{"name", name}, {"value", file}});
  }
}

asio::awaitable<void> TracingImpl::save_archive(const fs::path& path, std::chrono::milliseconds timeout) const {
  // Fails before touching the filesystem when no part left any entry.
  if (kept_.empty()) fail_tracing(kStopApi, "the driver answered no trace files");
  const std::shared_ptr<RemoteObject> utils = local_utils(kStopApi);
  // Made absolute so that the staged path sent to the driver is absolute as well.
  const fs::path target = fs::absolute(path);
  const fs::path staging_dir = make_staging_dir(target);
  const fs::path staged = staging_dir / target.filename();
  const auto save = [&]() -> asio::awaitable<void> {
    // The driver writes to the staged path, not to `path`, so a failed zip never leaves a partial
    // file at the target.
    json params = {{"zipFile", staged.string()}, {"entries", kept_}, {"mode", "write"}, {"includeSources", false}};
    co_await utils->call(kStopApi, "zip", std::move(params), timeout);
    // Owner-only mode is set before the rename, so the archive never appears at the target with
    // wider permissions.
    if (::chmod(staged.c_str(), 0600) != 0) fail_to_save(target, std::generic_category().message(errno));
    std::error_code ec;
    // Within one filesystem, rename replaces an existing target in one step, so `path` holds
    // either the old file or the whole new archive.
    fs::rename(staged, target, ec);
    if (ec) fail_to_save(target, ec.message());
  };
  const auto clean_up = [&] {
    std::error_code ignored;
    fs::remove_all(staging_dir, ignored);
  };
  // The staging directory is removed after success or failure. Removal errors are ignored, so they
  // never replace the save's own outcome.
  co_await run_then(save, clean_up);
}

std::shared_ptr<RemoteObject> TracingImpl::local_utils(std::string_view api) const {
  const std::shared_ptr<Connection> live = connection(api);
  const std::shared_ptr<RemoteObject> root = live->playwright_object();
  // Without a root object the lookup yields nullptr. Otherwise the "utils" reference in the root's
  // initializer is resolved by its guid.
  std::shared_ptr<RemoteObject> utils =
      root ? live->find(guid_of(root->initializer().value("utils", json()))) : nullptr;
  if (!utils) fail_tracing(api, "the driver offers no LocalUtils to write the archive with");
  return utils;
}

}  // namespace playwright::detail

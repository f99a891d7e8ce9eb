/*
 * Speaks the Playwright driver protocol over the driver process's pipes, framing each JSON object
 * with a 4-byte little-endian length. start() spawns a stdout reader, a stderr drainer and a start
 * timer, then sends initialize to the root object. call() registers a PendingCall under a fresh
 * id, queues its frame through the single write loop and waits on its Waiter with a bound. The
 * reader hands each frame to dispatch(), which resolves answers or applies __create__, __adopt__,
 * __dispose__ and events to the guid-keyed object tree. close() fails pending calls and disposes
 * every object once, while interrupt() fails pending calls but keeps the connection open for
 * closing calls.
 */
#include "playwright/internal/connection.h"

#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "playwright/error.h"
#include "playwright/internal/driver_process.h"
#include "playwright/internal/remote_object_factory.h"
#include "playwright/internal/waiter.h"

namespace playwright::detail {

namespace {

using nlohmann::json;

// How long the driver may take to close its browsers after its input closed.
constexpr std::chrono::milliseconds kStopGrace{15000};
// Larger frames are taken for a corrupted stream. The largest real messages
// carry screenshots and response bodies as base64 text: a full-page
// screenshot of a 1440 x 13,800 pixel result list is about 5 MB; node cannot
// build a text beyond 512 MiB at all.
constexpr std::uint32_t kMaxMessageBytes = 256u << 20;
// How much of the driver's standard error is kept for error messages.
constexpr std::size_t kStderrTailBytes = 4096;
constexpr std::string_view kSdkLanguage = "python";

// Byte 0 is least significant, so the header {0x10, 0x01, 0x00, 0x00} gives 272.
std::uint32_t read_le32(const std::array<unsigned char, 4>& bytes) {
  return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
         static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The text member `key` of `object`, or "" when it is absent or no text.
std::string text_member(const json& object, const char* key) {
  // Accepts any JSON: a non-object, a missing key or a non-string member all yield "", which
  // callers treat as absent.
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : "";
}

// "Timeout 30000ms exceeded." and the call log the driver sent with it.
std::string driver_error_text(const json& message) {
  // Prefers error.error.message, dumps an error that only carries a value as JSON, and falls back
  // to "unknown error"; any string lines of the driver's log follow under "Call log:".
  const json& error = message["error"];
  std::string text;
  if (error.is_object() && error.contains("error") && error["error"].is_object()) {
    text = text_member(error["error"], "message");
    if (text.empty()) text = "unknown error";
  } else if (error.is_object() && error.contains("value")) {
    text = error["value"].dump();
  } else {
    text = "unknown error";
  }
  auto log = message.find("log");
  if (log != message.end() && log->is_array() && !log->empty()) {
    text += "\nCall log:";
    for (const auto& line : *log) {
      if (line.is_string()) text += "\n" + line.get<std::string>();
    }
  }
  return text;
}

bool is_timeout_error(const json& message) {
  const json& error = message["error"];
  // Only an inner error named TimeoutError becomes a TimeoutError, so callers can tell a timeout
  // from other driver failures.
  return error.is_object() && error.contains("error") && text_member(error["error"], "name") == "TimeoutError";
}

// "30 s" or "250 ms".
std::string duration_text(std::chrono::milliseconds duration) {
  // For example, 30000 gives "30 s" and 1500 gives "1500 ms".
  if (duration.count() % 1000 == 0) return std::to_string(duration.count() / 1000) + " s";
  return std::to_string(duration.count()) + " ms";
}

// The connections of this process that may still be alive, for
// interrupt_all(). Used on the io_context's thread only.
std::vector<std::weak_ptr<Connection>>& live_connections() {
  // Holds weak pointers, so the registry never keeps a connection alive.
  static std::vector<std::weak_ptr<Connection>> connections;
  return connections;
}

void register_live_connection(const std::shared_ptr<Connection>& connection) {
  auto& connections = live_connections();
  // Pruning on each registration keeps the list bounded by the connections alive at the last
  // registration.
  std::erase_if(connections, [](const std::weak_ptr<Connection>& weak) { return weak.expired(); });
  connections.push_back(connection);
}

}  // namespace

// Shared by call(), which waits on it, and by resolve(), close() and interrupt(), which set result
// or failure before notifying; the shared_ptr keeps it alive after it leaves pending_.
struct Connection::PendingCall {
  PendingCall(const asio::any_io_executor& executor, std::string_view api) : waiter(executor), api_name(api) {}
  Waiter waiter;
  std::string api_name;
  json result;
  std::exception_ptr failure;
};

asio::awaitable<std::shared_ptr<Connection>> Connection::start(DriverLocation location,
                                                               std::filesystem::path temp_dir) {
  // Builds the driver process and uses default limits.
  auto driver = std::make_unique<DriverProcess>(location, temp_dir);
  const ConnectionLimits limits;
  co_return co_await start(std::move(driver), limits);
}

asio::awaitable<std::shared_ptr<Connection>> Connection::start(std::unique_ptr<DriverEndpoint> driver,
                                                               ConnectionLimits limits) {
  auto executor = co_await asio::this_coro::executor;
  auto connection = std::make_shared<Connection>(executor, std::move(driver), limits);
  // The root object has the empty guid; the first __create__ messages name it as parent, and
  // adopt()'s ancestor walk stops at it.
  connection->objects_.emplace("", std::make_shared<RemoteObject>(connection, "", "Root", json::object()));
  register_live_connection(connection);
  const std::weak_ptr<Connection> weak = connection;
  // The reader holds only a weak pointer, so it does not keep the connection alive; if it throws,
  // the connection closes with the error and the stderr tail.
  asio::co_spawn(executor, read_loop(weak, connection->input_), [weak](std::exception_ptr failure) {
    if (!failure) return;
    auto self = weak.lock();
    if (!self) return;
    try {
      std::rethrow_exception(failure);
    } catch (const std::exception& e) {
      self->close(self->with_stderr_tail(std::string("reading the Playwright driver's output failed: ") + e.what()));
    } catch (...) {
      self->close(self->with_stderr_tail("reading the Playwright driver's output failed"));
    }
  });
  asio::co_spawn(executor, read_stderr(weak, connection->errors_), asio::detached);

  // If initialize is not answered within start_timeout, the timer closes the connection, which
  // fails the pending call with that reason; the cancel after the answer makes the handler see an
  // error code and return.
  asio::steady_timer start_timer(executor, limits.start_timeout);
  start_timer.async_wait([weak, limits](const asio::error_code& ec) {
    auto self = weak.lock();
    if (ec || !self) return;
    self->close(self->with_stderr_tail("the Playwright driver did not answer within " +
                                       duration_text(limits.start_timeout) + " of its start"));
  });
  const std::string root_guid;
  const CallOptions options{.api_name = "Playwright.start"};
  json params = {{"sdkLanguage", kSdkLanguage}};
  // Sent to the root guid ""; the answer names the Playwright object.
  const json result = co_await connection->call(root_guid, "initialize", std::move(params), options);
  start_timer.cancel();
  // The object must already be in the tree, since the driver creates it with __create__ before
  // answering.
  connection->playwright_ = connection->find(guid_of(result.value("playwright", json())));
  if (!connection->playwright_) throw Error("Playwright.start: the driver answered no Playwright object");
  co_return connection;
}

// input_ and errors_ are shared pointers so the reader coroutines can keep the descriptors while
// holding only a weak connection.
Connection::Connection(const asio::any_io_executor& executor, std::unique_ptr<DriverEndpoint> driver,
                       ConnectionLimits limits)
    : executor_(executor),
      limits_(limits),
      process_(std::move(driver)),
      output_(executor, asio::local::stream_protocol(), process_->take_stdin()),
      input_(std::make_shared<asio::posix::stream_descriptor>(executor, process_->take_stdout())),
      errors_(std::make_shared<asio::posix::stream_descriptor>(executor, process_->take_stderr())),
      stderr_end_(executor) {
  asio::error_code ignored;
  // Non-blocking because read_available_stderr() calls ::read() directly until it gets EAGAIN.
  errors_->non_blocking(true, ignored);
}

// Closing the descriptors makes any pending asynchronous reads and writes complete with an error,
// so the coroutines end.
Connection::~Connection() {
  asio::error_code ignored;
  output_.close(ignored);
  input_->close(ignored);
  errors_->close(ignored);
  // process_ ends and reaps the driver.
}

// dump() throws on strings that are not valid UTF-8, which is reported as an Error naming the API.
// The length goes least-significant byte first: a 300-byte body gets the header 2C 01 00 00.
std::string Connection::frame_message(const json& message, std::string_view api_name) const {
  std::string body;
  try {
    body = message.dump();
  } catch (const json::exception&) {
    throw Error(std::string(api_name) + ": the call holds text that is not valid UTF-8");
  }
  const auto size = static_cast<std::uint32_t>(body.size());
  std::string frame;
  frame.reserve(4 + body.size());
  for (int shift = 0; shift < 32; shift += 8) frame.push_back(static_cast<char>((size >> shift) & 0xFF));
  frame += body;
  return frame;
}

asio::awaitable<json> Connection::call(const std::string& guid, std::string_view method, json params,
                                       CallOptions options) {
  const std::string api_name(options.api_name);
  // Checks run in order: a closed connection always fails, an interruption fails every call except
  // closing ones, and a stopping connection fails too.
  if (closed_) throw Error(api_name + ": " + close_reason_);
  if (interruption_ && !options.closes) throw InterruptedError(api_name + ": " + *interruption_);
  if (stopping_) throw Error(api_name + ": " + std::string(kConnectionGone));
  const int id = next_call_id();
  json message = {{"id", id},
                  {"guid", guid},
                  {"method", method},
                  {"params", params.is_null() ? json::object() : std::move(params)},
                  {"metadata", {{"timeout", options.timeout.count()}}}};
  // Framing happens before registration, so a UTF-8 failure leaves no pending entry behind.
  std::string frame = frame_message(message, api_name);
  auto self = shared_from_this();
  auto pending = std::make_shared<PendingCall>(executor_, api_name);
  // Registered before the frame is queued, so the answer always finds its entry.
  pending_.emplace(id, pending);
  enqueue(std::move(frame));
  const std::chrono::milliseconds wait = answer_wait(options);
  // The wait returns false when the deadline passes or the caller's coroutine is cancelled.
  const bool answered = co_await pending->waiter.wait(Waiter::Clock::now() + wait);
  if (!answered) {
    // Cut short by the bound, or cancelled by the caller: the answer that
    // may still come is dropped.
    if (pending_.erase(id) != 0) unawaited_.insert(id);
    throw TimeoutError(api_name + ": the browser did not answer within " + duration_text(wait));
  }
  if (pending->failure) std::rethrow_exception(pending->failure);
  co_return std::move(pending->result);
}

std::chrono::milliseconds Connection::answer_wait(const CallOptions& options) const {
  // Uses the larger of the driver-side timeout and the expected duration, plus answer_grace: with
  // timeout 30000 ms, lasts 0 and an answer_grace of 5000 ms, the bound is 35000 ms. With neither
  // set, answer_limit applies.
  const std::chrono::milliseconds own = std::max(options.timeout, options.lasts);
  if (own > std::chrono::milliseconds::zero()) return own + limits_.answer_grace;
  return limits_.answer_limit;
}

void Connection::post(const std::string& guid, std::string_view method, json params) {
  // A fire-and-forget message: it is dropped once the connection is closed or stopping, and
  // otherwise its id goes to unawaited_ so the answer is consumed silently.
  if (closed_ || stopping_) return;
  const int id = next_call_id();
  json message = {
      {"id", id}, {"guid", guid}, {"method", method}, {"params", std::move(params)}, {"metadata", {{"timeout", 0}}}};
  std::string frame = frame_message(message, method);
  unawaited_.insert(id);
  enqueue(std::move(frame));
}

void Connection::enqueue(std::string frame) {
  outbox_.push_back(std::move(frame));
  // Only one write loop runs at a time; frames queued while it runs are sent by it, in order.
  if (writing_) return;
  writing_ = true;
  asio::co_spawn(executor_, write_loop(shared_from_this()), asio::detached);
}

asio::awaitable<void> Connection::write_loop(std::shared_ptr<Connection> self) {
  // The front frame stays in outbox_ until its write completes, so the buffer outlives
  // async_write.
  while (!self->outbox_.empty()) {
    asio::error_code ec;
    co_await asio::async_write(self->output_, asio::buffer(self->outbox_.front()),
                               asio::redirect_error(asio::use_awaitable, ec));
    // A write error means the driver's input is gone: the queue is dropped and the connection
    // closes once the driver's end is seen.
    if (ec) {
      self->outbox_.clear();
      self->writing_ = false;
      co_await self->close_after_driver_end();
      co_return;
    }
    self->outbox_.pop_front();
  }
  self->writing_ = false;
}

asio::awaitable<void> Connection::read_loop(std::weak_ptr<Connection> weak,
                                            std::shared_ptr<asio::posix::stream_descriptor> input) {
  std::array<unsigned char, 4> header{};
  std::string body;
  for (;;) {
    asio::error_code ec;
    co_await asio::async_read(*input, asio::buffer(header), asio::redirect_error(asio::use_awaitable, ec));
    const std::uint32_t size = read_le32(header);
    // An announced size above the limit skips the body read, so a corrupt header never allocates;
    // errors from either read are checked only after the connection is locked again.
    if (!ec && size <= kMaxMessageBytes) {
      body.resize(size);
      co_await asio::async_read(*input, asio::buffer(body), asio::redirect_error(asio::use_awaitable, ec));
    }
    auto self = weak.lock();
    // The connection may have been destroyed or closed while the read was pending; the loop then
    // just ends.
    if (!self || self->closed_) co_return;
    if (ec) {
      co_await self->close_after_driver_end();
      co_return;
    }
    if (size > kMaxMessageBytes) {
      self->close(self->with_stderr_tail("the Playwright driver's output is corrupt (a message of " +
                                         std::to_string(size) + " bytes announced)"));
      co_return;
    }
    if (!self->take_frame(body)) co_return;
  }
}

bool Connection::take_frame(const std::string& body) {
  // Parsed without exceptions; text that is not JSON closes the connection as corrupt, while other
  // failures in dispatch close it as malformed.
  const json message = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (message.is_discarded()) {
    close(with_stderr_tail("the Playwright driver's output is corrupt (a message that is not JSON)"));
    return false;
  }
  try {
    if (!message.is_object()) throw Error("not a JSON object");
    dispatch(message);
  } catch (const std::exception& e) {
    close(std::string("the Playwright driver sent a malformed message: ") + e.what());
  }
  // Returning false ends read_loop once a frame has closed the connection.
  return !closed_;
}

asio::awaitable<void> Connection::close_after_driver_end() {
  // driver_ending_ lets only the first of the reader and the writer run this.
  if (driver_ending_ || closed_) co_return;
  driver_ending_ = true;
  auto self = shared_from_this();
  // Waits up to stderr_drain for stderr to reach its end, so the exit reason carries the driver's
  // last output; this is skipped while stopping or once stderr has ended.
  if (!stopping_ && !stderr_ended_) {
    stderr_end_.reset();
    co_await stderr_end_.wait(Waiter::Clock::now() + limits_.stderr_drain);
  }
  close(driver_exit_reason());
}

asio::awaitable<void> Connection::read_stderr(std::weak_ptr<Connection> weak,
                                              std::shared_ptr<asio::posix::stream_descriptor> errors) {
  // Waits for readiness and reads itself, so that bytes are never held in a
  // completed read that has not run yet: with_stderr_tail() sees them all.
  for (;;) {
    asio::error_code ec;
    co_await errors->async_wait(asio::posix::stream_descriptor::wait_read,
                                asio::redirect_error(asio::use_awaitable, ec));
    auto self = weak.lock();
    if (!self) co_return;
    // False from read_available_stderr() means end of file or a read error; the end is then
    // signalled to close_after_driver_end().
    if (ec || !self->read_available_stderr()) {
      self->stderr_ended_ = true;
      self->stderr_end_.notify();
      co_return;
    }
  }
}

bool Connection::read_available_stderr() {
  const int fd = errors_->native_handle();
  if (fd < 0) return false;
  std::array<char, 4096> chunk{};
  // A bounded number of reads, so that a flood cannot hold the loop.
  for (int reads = 0; reads < 64; ++reads) {
    const ssize_t got = ::read(fd, chunk.data(), chunk.size());
    if (got > 0) {
      stderr_tail_.append(chunk.data(), static_cast<std::size_t>(got));
      // Only the last kStderrTailBytes are kept.
      if (stderr_tail_.size() > kStderrTailBytes) stderr_tail_.erase(0, stderr_tail_.size() - kStderrTailBytes);
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      // A return of 0 (end of file) or a real error gives false; EAGAIN means drained for now and
      // gives true.
      return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

std::string Connection::with_stderr_tail(std::string reason) {
  read_available_stderr();  // what the driver wrote just before, read or not
  std::string tail = stderr_tail_;
  // A tail of exactly kStderrTailBytes may begin in the middle of a line.
  if (tail.size() == kStderrTailBytes) {
    // Only whole lines: drop the cut first one.
    const auto first_break = tail.find('\n');
    if (first_break != std::string::npos) tail.erase(0, first_break + 1);
  }
  while (!tail.empty() && std::isspace(static_cast<unsigned char>(tail.back()))) tail.pop_back();
  if (!tail.empty()) reason += ":\n" + tail;
  return reason;
}

void Connection::dispatch(const json& message) {
  // Answers carry an id; events instead need a string guid and method.
  if (message.contains("id")) {
    resolve(message);
    return;
  }
  auto guid_it = message.find("guid");
  auto method_it = message.find("method");
  if (guid_it == message.end() || !guid_it->is_string()) throw Error("an event without a guid");
  if (method_it == message.end() || !method_it->is_string()) throw Error("an event without a method");
  const std::string& guid = guid_it->get_ref<const std::string&>();
  const std::string& method = method_it->get_ref<const std::string&>();
  static const json kNoParams = json::object();
  auto params_it = message.find("params");
  // Absent or null params count as an empty object; any other non-object is rejected.
  if (params_it != message.end() && !params_it->is_object() && !params_it->is_null()) {
    throw Error("the parameters of \"" + method + "\" are not a JSON object");
  }
  const json& params = params_it != message.end() && params_it->is_object() ? *params_it : kNoParams;
  if (method == "__create__") {
    // For __create__, the message guid names the parent, and the new object's guid is inside
    // params.
    create_object(guid, params);
    return;
  }
  auto object = find(guid);
  // This check also proves that the parent named by __adopt__ exists.
  if (!object) throw Error("\"" + method + "\" for the unknown object \"" + guid + "\"");
  if (method == "__adopt__") {
    adopt(guid, params);
  } else if (method == "__dispose__") {
    dispose(guid);
  } else {
    try {
      object->on_event(method, params);
    } catch (const json::exception& e) {
      // JSON errors from handlers become an Error naming the event; other exceptions pass to
      // take_frame(), which closes the connection.
      throw Error("\"" + method + "\" for " + object->type() + " \"" + guid + "\": " + e.what());
    }
  }
}

void Connection::resolve(const json& message) {
  const json& id_value = message["id"];
  if (!id_value.is_number_integer()) throw Error("an answer whose id is not an integer");
  const int id = id_value.get<int>();
  auto it = pending_.find(id);
  if (it == pending_.end()) {
    // An id found neither in pending_ nor in unawaited_ is a protocol error; one in unawaited_
    // (timed out, interrupted or posted) is consumed exactly once.
    if (unawaited_.erase(id) == 0) throw Error("an answer to call " + id_value.dump() + ", which was never made");
    return;
  }
  auto result = message.find("result");
  if (result != message.end() && !result->is_object()) {
    throw Error("an answer to call " + id_value.dump() + " whose result is not a JSON object");
  }
  auto pending = it->second;
  pending_.erase(it);
  // An error counts only when the answer has no result; a missing result on success gives an empty
  // object.
  if (message.contains("error") && result == message.end()) {
    const std::string text = pending->api_name + ": " + driver_error_text(message);
    pending->failure =
        is_timeout_error(message) ? std::make_exception_ptr(TimeoutError(text)) : std::make_exception_ptr(Error(text));
  } else {
    pending->result = result != message.end() ? *result : json::object();
  }
  pending->waiter.notify();
}

void Connection::create_object(const std::string& parent_guid, const json& params) {
  const std::string guid = text_member(params, "guid");
  const std::string type = text_member(params, "type");
  if (guid.empty()) throw Error("\"__create__\" without a guid");
  if (type.empty()) throw Error("\"__create__\" of \"" + guid + "\" without a type");
  auto initializer = params.find("initializer");
  if (initializer == params.end() || !initializer->is_object()) {
    throw Error("\"__create__\" of " + type + " \"" + guid + "\" without an initializer");
  }
  auto parent = find(parent_guid);
  if (!parent)
    throw Error("\"__create__\" of " + type + " \"" + guid + "\" under the unknown object \"" + parent_guid + "\"");
  if (find(guid)) throw Error("\"__create__\" of " + type + " \"" + guid + "\", which exists already");
  // The object is registered only once it is complete: one that fails
  // here is dropped as if it had never come.
  std::shared_ptr<RemoteObject> object;
  try {
    object = make_remote_object(weak_from_this(), guid, type, *initializer);
    // parent_guid_ is set before on_created() so the handler can see it.
    object->parent_guid_ = parent_guid;
    object->on_created(*this);
  } catch (const json::exception& e) {
    throw Error("\"__create__\" of " + type + " \"" + guid + "\": " + e.what());
  }
  // The parent link is made only after construction succeeds.
  parent->children_.insert(guid);
  objects_.emplace(guid, std::move(object));
}

void Connection::adopt(const std::string& parent_guid, const json& params) {
  const std::string child_guid = text_member(params, "guid");
  auto child = find(child_guid);
  if (!child) throw Error("\"__adopt__\" of the unknown object \"" + child_guid + "\"");
  // The tree stays a tree: nothing moves under itself or its descendants.
  for (auto ancestor = find(parent_guid); ancestor; ancestor = find(ancestor->parent_guid_)) {
    if (ancestor == child) throw Error("\"__adopt__\" of \"" + child_guid + "\" under itself");
    if (ancestor->guid_.empty()) break;
  }
  if (auto old_parent = find(child->parent_guid_)) old_parent->children_.erase(child_guid);
  find(parent_guid)->children_.insert(child_guid);
  child->parent_guid_ = parent_guid;
}

void Connection::dispose(const std::string& guid) {
  auto object = find(guid);
  if (!object) return;
  // The set is copied because each recursive dispose() erases from it; children go first, depth
  // first.
  const auto children = object->children_;
  for (const auto& child : children) dispose(child);
  if (auto parent = find(object->parent_guid_)) parent->children_.erase(guid);
  // Removed from the map before on_dispose() runs; an unknown guid is ignored, so a repeated
  // dispose is harmless.
  objects_.erase(guid);
  object->on_dispose();
}

std::shared_ptr<RemoteObject> Connection::find(const std::string& guid) const {
  auto it = objects_.find(guid);
  return it == objects_.end() ? nullptr : it->second;
}

void Connection::close(const std::string& reason) {
  // Runs once. Pending calls are moved out before they are notified, so nothing iterates a map
  // that handlers might change. unawaited_ is cleared because read_loop reads nothing after
  // closing.
  if (closed_) return;
  closed_ = true;
  close_reason_ = reason;
  auto pending = std::move(pending_);
  pending_.clear();
  unawaited_.clear();
  for (auto& [id, call] : pending) {
    call->failure = std::make_exception_ptr(Error(call->api_name + ": " + reason));
    call->waiter.notify();
  }
  // Every remaining object, not only the roots, gets on_dispose(), and the map is already empty
  // when the handlers run.
  auto objects = std::move(objects_);
  objects_.clear();
  for (auto& [guid, object] : objects) object->on_dispose();
}

void Connection::interrupt(const std::string& reason) {
  // Runs once per connection. Interrupted ids go to unawaited_ because the driver may still answer
  // them, and later calls fail unless they set closes.
  if (closed_ || interruption_) return;
  interruption_ = reason;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, call] : pending) {
    unawaited_.insert(id);
    call->failure = std::make_exception_ptr(InterruptedError(call->api_name + ": " + reason));
    call->waiter.notify();
  }
  // Waits that the client keeps itself (load states) end too.
  const auto objects = objects_;
  for (const auto& [guid, object] : objects) object->on_interrupt();
}

void Connection::interrupt_all(const std::string& reason) {
  // A copy, so a connection registered during the loop does not disturb it.
  const auto connections = live_connections();
  for (const auto& weak : connections) {
    if (auto connection = weak.lock()) connection->interrupt(reason);
  }
}

std::string Connection::driver_exit_reason() {
  // During stop() the driver's exit is expected, so no stderr tail is added.
  if (stopping_) return std::string(kConnectionGone);
  return with_stderr_tail("the Playwright driver exited unexpectedly");
}

// Closing the driver's input tells it to end. stopping_ makes new calls fail and turns the read
// and write errors that follow into kConnectionGone rather than an unexpected exit. The connection
// closes after the exit or after kStopGrace.
asio::awaitable<void> Connection::stop() {
  if (stopping_) co_return;
  stopping_ = true;
  auto self = shared_from_this();
  asio::error_code ignored;
  output_.close(ignored);
  co_await process_->wait_for_exit(executor_, kStopGrace);
  close(std::string(kConnectionGone));
}

}  // namespace playwright::detail

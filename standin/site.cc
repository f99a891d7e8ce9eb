// Site: owns the HTTP server of one stand-in site and its serving thread.
#include "standin/site.h"

#include <thread>

#include <httplib.h>

#include "standin/internal/routes.h"
#include "standin/internal/site_state.h"

namespace standin {
namespace {

// Size of the worker pool each server gets. A handler held by `unresponsive` or by the never or
// late answer modes keeps its worker busy until it is released, so this many requests at most can
// be in progress at once.
constexpr std::size_t kWorkerThreads = 64;
constexpr time_t kKeepAliveSeconds = 1;

}  // namespace

// Holds what start() and stop() share. `server` is non-null exactly while the site is started, and
// both methods test it to decide what to do.
struct Site::Impl {
  explicit Impl(Switches switches) : state(std::move(switches)) {}

  SiteState state;
  std::unique_ptr<httplib::Server> server;
  std::thread serving;
  std::string origin;
  // Guards `origin`, so that origin() can be called from any thread while start() or stop()
  // changes it.
  mutable std::mutex origin_mutex;
};

Site::Site(Switches switches) : impl_(std::make_unique<Impl>(std::move(switches))) {}

Site::~Site() { stop(); }

std::string Site::start(std::uint16_t port) {
  // A running site refuses a second start() instead of replacing its server and serving thread.
  if (impl_->server) throw SiteError("站点已在运行：" + origin());
  auto server = std::make_unique<httplib::Server>();
  // The library's default socket options include SO_REUSEPORT, which would let
  // a second site share a port that is already taken; only reuse TIME_WAIT ports.
  server->set_socket_options([](socket_t sock) {
    const int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  // Idle keep-alive connections hold a worker; a short timeout keeps stop() quick.
  server->set_keep_alive_timeout(kKeepAliveSeconds);
  // Runs before any route, reading the switches afresh for each request. With `unresponsive` set,
  // it blocks the worker in wait_for_stop() and then reports Handled, so no route answers the
  // request.
  server->set_pre_routing_handler([&state = impl_->state](const httplib::Request&, httplib::Response&) {
    if (!state.switches().unresponsive) return httplib::Server::HandlerResponse::Unhandled;
    state.wait_for_stop();
    return httplib::Server::HandlerResponse::Handled;
  });
  add_page_routes(*server, impl_->state);
  add_login_routes(*server, impl_->state);
  add_api_routes(*server, impl_->state);
  // Sets the text only when no route has written a body, so a route's own error answer reaches the
  // client unchanged.
  server->set_error_handler([](const httplib::Request&, httplib::Response& response) {
    if (response.body.empty()) response.set_content("页面不存在", "text/plain; charset=utf-8");
  });

  const int bound =
      port == 0 ? server->bind_to_any_port("127.0.0.1") : (server->bind_to_port("127.0.0.1", port) ? port : -1);
  if (bound <= 0) throw SiteError("无法监听 127.0.0.1:" + std::to_string(port));
  // Clears the stop signal left by a previous stop(), so that a restarted site holds requests
  // again instead of releasing them at once.
  impl_->state.reset_stop();
  // Captures the raw pointer because the unique_ptr is moved into `impl_` below; the server object
  // itself stays where it is.
  impl_->serving = std::thread([raw = server.get()] { raw->listen_after_bind(); });
  // stop() only takes effect once the server runs; wait for that here.
  while (!server->is_running()) std::this_thread::yield();
  impl_->server = std::move(server);
  std::lock_guard lock(impl_->origin_mutex);
  impl_->origin = "http://127.0.0.1:" + std::to_string(bound);
  return impl_->origin;
}

void Site::stop() {
  if (!impl_->server) return;
  // The stop signal comes first. It wakes held handlers so their workers finish, which lets the
  // server stop and the join below return.
  impl_->state.signal_stop();
  impl_->server->stop();
  impl_->serving.join();
  // Cleared only after the join, so the next start() sees a stopped site and can bind again.
  impl_->server.reset();
  std::lock_guard lock(impl_->origin_mutex);
  impl_->origin.clear();
}

std::string Site::origin() const {
  std::lock_guard lock(impl_->origin_mutex);
  return impl_->origin;
}

Switches Site::switches() const { return impl_->state.switches(); }

void Site::set_switches(Switches switches) { impl_->state.set_switches(std::move(switches)); }

void Site::update_switches(const std::function<void(Switches&)>& change) { impl_->state.update_switches(change); }

std::vector<RecordedRequest> Site::requests() const { return impl_->state.requests(); }

// requests() returns its own vector, so moving matching entries out of it does not touch the
// recorded list.
std::vector<RecordedRequest> Site::requests_to(std::string_view path) const {
  std::vector<RecordedRequest> matching;
  for (auto& request : impl_->state.requests()) {
    if (request.path == path) matching.push_back(std::move(request));
  }
  return matching;
}

void Site::clear_requests() { impl_->state.clear_requests(); }

}  // namespace standin

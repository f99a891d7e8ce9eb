/*
 * Sends a request of the server's own to the client and suspends until a per-question timer is
 * cancelled or expires. The timer is cancelled when take_answer finds the question's id or when
 * the call's cancellation notice becomes readable. Each question sits in waiting_ under its id's
 * JSON text from before it is sent until whichever side ends the wait erases it. The shared
 * Waiting keeps the timer and the answer alive for both ask and take_answer.
 */
#include "mcp/client_requests.h"

#include <fcntl.h>

#include <cerrno>
#include <system_error>

#include <utility>

#include <asio/posix/stream_descriptor.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace ravik::mcp {

struct ClientRequests::Waiting {
  explicit Waiting(const asio::any_io_executor& executor) : timer(executor) {}
  asio::steady_timer timer;
  std::optional<Json> answer{};
};

asio::awaitable<std::optional<Json>> ClientRequests::ask(const std::string& method, Json params, const Json& about,
                                                         const app::CancellationToken& token,
                                                         std::chrono::milliseconds wait) {
  if (token.cancelled()) co_return std::nullopt;
  const auto executor = co_await asio::this_coro::executor;
  // Ids come from a per-instance counter, so the first question is "ravik-1" and the next
  // "ravik-2".
  const Json id = "ravik-" + std::to_string(next_id_++);
  const auto waiting = std::make_shared<Waiting>(executor);
  waiting_[id.dump()] = waiting;
  // The call's cancellation wakes the wait as its answer would.
  const int notice = ::fcntl(token.notice_fd(), F_DUPFD_CLOEXEC, 0);
  if (notice < 0) throw std::system_error(errno, std::generic_category(), "无法复制取消通知的描述符");
  // The stream_descriptor owns the duplicate and closes it with itself, leaving the token's own
  // descriptor open.
  asio::posix::stream_descriptor cancelled(executor, notice);
  cancelled.async_wait(asio::posix::stream_descriptor::wait_read, [waiting](const asio::error_code& error) {
    if (!error) waiting->timer.cancel();
  });
  const bool sent = outbox_.send_about(
      about, Json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", std::move(params)}});
  // A question that reached nobody ends the wait at once.
  waiting->timer.expires_after(sent ? wait : std::chrono::milliseconds(0));
  asio::error_code woken;
  // Every wake ends here: woken holds operation_aborted after a cancel and no error on expiry, and
  // neither is thrown.
  co_await waiting->timer.async_wait(asio::redirect_error(asio::use_awaitable, woken));
  cancelled.cancel();
  // When take_answer has already removed the entry, this erase by key does nothing.
  waiting_.erase(id.dump());
  co_return std::move(waiting->answer);
}

void ClientRequests::take_answer(const Json& message) {
  const auto found = waiting_.find(message.value("id", Json()).dump());
  if (found == waiting_.end()) return;
  const std::shared_ptr<Waiting> waiting = found->second;
  waiting_.erase(found);
  // An error answer leaves answer empty, so ask returns none for it.
  if (message.contains("result")) waiting->answer = message["result"];
  waiting->timer.cancel();
}

}  // namespace ravik::mcp

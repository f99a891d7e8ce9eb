// Asking the client's user during a login hand-over: the request the
// console sends, and that every way its wait can end ends it, without a
// browser.
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <optional>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "mcp/eliciting_console.h"
#include "mcp/exchange_outbox.h"
#include "mcp/json_rpc.h"

namespace ravik::mcp {
namespace {

using std::chrono::milliseconds;

// Records each message and each call id a question is sent about. reachable is what send_about
// reports, and stands for whether the call's client stream is still open.
class CollectingOutbox : public Outbox {
 public:
  void send(const Json& message) override { sent.push_back(message); }
  // Sends even when unreachable, so every case, the unreachable one too, leaves exactly one
  // message in sent.
  bool send_about(const Json& request_id, const Json& message) override {
    about.push_back(request_id);
    send(message);
    return reachable;
  }
  bool reachable = true;
  std::vector<Json> sent;
  std::vector<Json> about;
};

TEST(ElicitingConsoleTest, AsksTheUserAndEndsEveryWayTheWaitCanEnd) {
  enum class Ending { accepted, declined, cancelled_by_user, error_answer, call_cancelled, no_answer, unreachable };
  struct Case {
    const char* name;
    Ending ending;
  };
  const std::vector<Case> cases = {
      {"accepted", Ending::accepted},
      {"declined", Ending::declined},
      {"cancelled by the user", Ending::cancelled_by_user},
      {"an error answer", Ending::error_answer},
      {"the call cancelled", Ending::call_cancelled},
      {"no answer in time", Ending::no_answer},
      {"the client's stream already gone", Ending::unreachable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context loop;
    CollectingOutbox outbox;
    outbox.reachable = c.ending != Ending::unreachable;
    ClientRequests requests(outbox);
    const app::CancellationToken token;
    // Only the no-answer case gets a 100 ms wait, so its timeout fires within the loop below. The
    // others wait 60 s, so only the chosen ending can end them.
    const milliseconds wait = c.ending == Ending::no_answer ? milliseconds(100) : milliseconds(60000);
    ElicitingConsole console(requests, Json("call-1"), token, wait);
    bool done = false;
    std::exception_ptr failure;
    asio::co_spawn(loop, console.prompt_and_wait_for_enter("按回车继续"), [&](std::exception_ptr error) {
      failure = error;
      done = true;
    });
    // poll runs only the handlers that are ready now, so the coroutine sends its question and then
    // suspends on the wait.
    loop.poll();
    ASSERT_EQ(outbox.sent.size(), 1u);
    // An unreachable question may end the wait at once, so only the other cases must still be
    // waiting.
    if (c.ending != Ending::unreachable) {
      EXPECT_FALSE(done) << "the console waits for the user";
    }
    const Json& asked = outbox.sent[0];
    EXPECT_EQ(asked["method"], "elicitation/create");
    EXPECT_EQ(outbox.about, std::vector<Json>{"call-1"});
    EXPECT_EQ(asked["params"], hand_over_elicitation());
    EXPECT_EQ(asked["params"]["requestedSchema"]["properties"]["done"]["type"], "boolean");
    // The question's own id, which each answer below must carry to be matched to it.
    const Json id = asked["id"];
    switch (c.ending) {
      case Ending::accepted:
        requests.take_answer(json_rpc::result(id, {{"action", "accept"}, {"content", {{"done", true}}}}));
        break;
      case Ending::declined: requests.take_answer(json_rpc::result(id, {{"action", "decline"}})); break;
      case Ending::cancelled_by_user: requests.take_answer(json_rpc::result(id, {{"action", "cancel"}})); break;
      case Ending::error_answer: requests.take_answer(json_rpc::error(id, json_rpc::kInvalidRequest, "no")); break;
      case Ending::call_cancelled: token.cancel(); break;
      case Ending::no_answer:
      case Ending::unreachable: break;
    }
    // An answer to another request changes nothing.
    requests.take_answer(json_rpc::result("ravik-999", {{"action", "accept"}}));
    const auto start = std::chrono::steady_clock::now();
    // Bounded at 10 s so a console that never finishes fails the test instead of hanging it.
    while (!done && std::chrono::steady_clock::now() - start < std::chrono::seconds(10)) {
      loop.run_one_for(milliseconds(100));
    }
    EXPECT_TRUE(done);
    // Declines, error answers and timeouts end the wait without an exception, just as an accepted
    // answer does.
    EXPECT_FALSE(failure);
  }
}

// With the token cancelled before the prompt, the console finishes without sending any question.
TEST(ElicitingConsoleTest, AsksNothingForACallAlreadyCancelled) {
  asio::io_context loop;
  CollectingOutbox outbox;
  ClientRequests requests(outbox);
  const app::CancellationToken token;
  token.cancel();
  ElicitingConsole console(requests, Json(1), token);
  bool done = false;
  asio::co_spawn(loop, console.prompt_and_wait_for_enter(""), [&](const std::exception_ptr&) { done = true; });
  loop.run_for(std::chrono::seconds(5));
  EXPECT_TRUE(done);
  EXPECT_TRUE(outbox.sent.empty());
}

TEST(ElicitingConsoleTest, TheQuestionTravelsWithItsCallOverHttp) {
  ExchangeOutbox outbox;
  const auto call = std::make_shared<Exchange>();
  // Registers the exchange as call 3 with no progress token. After finish_handling the call stays
  // open, so messages about it still reach its exchange.
  outbox.start_handling(call, Json(3), std::nullopt);
  outbox.finish_handling();
  const Json question = Json{{"jsonrpc", "2.0"}, {"id", "ravik-1"}, {"method", "elicitation/create"}};
  EXPECT_TRUE(outbox.send_about(Json(3), question));
  EXPECT_FALSE(outbox.send_about(Json(4), question));  // no such call
  // A zero wait returns at once with the queued question; over being false shows the call is still
  // open.
  const Exchange::Next next = call->next(milliseconds(0));
  ASSERT_TRUE(next.message);
  EXPECT_EQ(*next.message, question);
  EXPECT_FALSE(next.over);
  // Each queued message is handed out once, so the second read finds nothing.
  EXPECT_FALSE(call->next(milliseconds(0)).message);
  // The client's stream closed: a question about the call reaches nobody.
  call->close();
  EXPECT_FALSE(outbox.send_about(Json(3), question));
}

}  // namespace
}  // namespace ravik::mcp

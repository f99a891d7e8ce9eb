// The connection against a stand-in driver: whatever the driver sends or
// fails to send (corrupt frames, malformed messages, an early end, silence at
// the start), the connection closes with an Error that says what happened and
// fails every call; nothing crashes or hangs. And the host's interrupt.
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/this_coro.hpp>

#include "playwright/error.h"
#include "playwright/fake_driver.h"
#include "playwright/internal/connection.h"
#include "playwright/internal/frame_impl.h"
#include "playwright/internal/waiter.h"
#include "playwright/playwright.h"

namespace playwright {
namespace {

using detail::Connection;
using detail::ConnectionLimits;
using nlohmann::json;
using std::chrono::milliseconds;
using testing::FakeDriver;
using testing::frame;

// Generous: only a case that is about them comes near.
const ConnectionLimits kLimits{.start_timeout = milliseconds(20000), .stderr_drain = milliseconds(20000)};

// Runs the coroutine of `make_operation()` on `loop` until it completes
// (the connection's reader may still wait on the driver); rethrows its
// failure.
template <typename MakeOperation>
void run(asio::io_context& loop, MakeOperation&& make_operation) {
  // Both locals are captured by reference in the completion handler; that is sound only because
  // this function keeps stepping the loop until the handler has set `done`.
  std::exception_ptr failure;
  bool done = false;
  asio::co_spawn(loop, make_operation(), [&](std::exception_ptr e) {
    failure = e;
    done = true;
  });
  // The loop is stepped one handler at a time rather than run to the end, because the connection's
  // reader keeps waiting on the driver and run() would not return; a zero from run_one means no
  // work is left, which the assertion below reports.
  while (!done && loop.run_one() > 0) {
  }
  // A fatal assertion only returns from this function, so a caller such as error_of goes on and
  // adds its own "no Error" failure as well.
  ASSERT_TRUE(done) << "the loop ran out of work before the operation ended";
  // Rethrowing the stored pointer keeps the coroutine's own exception type, so callers can catch
  // TimeoutError, InterruptedError or Error apart.
  if (failure) std::rethrow_exception(failure);
}

// The text of the Error that `operation` fails with; fails the test when it
// fails otherwise or not at all. A time-out or interrupt is not taken for
// the plain Error.
std::string error_of(asio::io_context& loop, const std::function<asio::awaitable<void>()>& operation) {
  // Catch clauses are tried in order, so a TimeoutError or InterruptedError is reported as a
  // failure here instead of being returned as plain Error text below.
  try {
    run(loop, operation);
  } catch (const TimeoutError& e) {
    ADD_FAILURE() << "a TimeoutError: " << e.what();
  } catch (const InterruptedError& e) {
    ADD_FAILURE() << "an InterruptedError: " << e.what();
  } catch (const Error& e) {
    return e.what();
  }
  // Reached when the operation ended without throwing or run stopped on its assertion; the empty
  // text then also fails any prefix check that follows.
  ADD_FAILURE() << "no Error";
  return "";
}

// Builds the "__create__" message that announces a new object of `type` named `guid` under
// `parent`, in the shape the connection parses: guid of the parent, method, then params with type,
// guid and initializer.
json create(const std::string& parent, const std::string& type, const std::string& guid, json initializer) {
  return {{"guid", parent},
          {"method", "__create__"},
          {"params", {{"type", type}, {"guid", guid}, {"initializer", std::move(initializer)}}}};
}

// A call started apart: the test awaits its end later.
class StartedCall {
 public:
  // The operation starts at once; the test awaits its end later through failure(), so several
  // calls can be pending together.
  StartedCall(const asio::any_io_executor& executor, asio::awaitable<void> operation)
      : state_(std::make_shared<State>(executor)) {
    // The handler holds its own copy of the shared state, so the state stays alive until both the
    // handler has run and this object is gone, in either order.
    asio::co_spawn(executor, std::move(operation), [state = state_](std::exception_ptr e) {
      // The failure is stored before the notification, so a waiter woken by it always finds the
      // result in place.
      state->failure = e;
      state->done.notify();
    });
  }
  // Awaits the end; answers its failure, null for success.
  asio::awaitable<std::exception_ptr> failure() {
    // Returns the stored result after `done` is notified; a null pointer means the operation
    // succeeded.
    co_await state_->done.wait();
    co_return state_->failure;
  }

 private:
  // State shared between the completion handler and failure(): the waiter that signals the end and
  // the exception it ended with.
  struct State {
    explicit State(const asio::any_io_executor& executor) : done(executor) {}
    detail::Waiter done;
    std::exception_ptr failure;
  };
  std::shared_ptr<State> state_;
};

// Makes one driver call with empty parameters and drops its answer; `api_name` starts every error
// text, as in "Page.goto: ...", and `closes` marks a call that still goes through after an
// interrupt.
asio::awaitable<void> call(std::shared_ptr<Connection> connection, std::string guid, std::string method,
                           std::string api_name, bool closes = false) {
  const detail::CallOptions options{.api_name = api_name, .closes = closes};
  json params = json::object();
  co_await connection->call(guid, method, std::move(params), options);
}

// A named coroutine so StartedCall can take the start as an operation; the connection it yields is
// dropped.
asio::awaitable<void> start_connection(FakeDriver& driver) { co_await Connection::start(driver.endpoint(), kLimits); }

// Null gives empty text, which lets EXPECT_EQ(what(f), "") check for success; an exception not
// derived from std::exception is not caught here.
std::string what(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// False for null and for any exception of another type, so the check fails instead of throwing.
template <typename E>
bool is_a(const std::exception_ptr& failure) {
  try {
    if (failure) std::rethrow_exception(failure);
  } catch (const E&) {
    return true;
  } catch (...) {
  }
  return false;
}

// One fault the driver commits before the start finishes, with the text the start must fail with.
struct StartCase {
  const char* name;
  // What the driver writes before it goes silent.
  std::function<void(FakeDriver&)> driver;
  // The start's failure begins with "Playwright.start: " and this.
  std::string expected;
  // Only the cases about draining the error output or the start's time-out set their own limits.
  ConnectionLimits limits = kLimits;
};

TEST(ConnectionStartTest, EveryFaultOfTheDriverFailsTheStartWithItsReason) {
  // Shared starts of the expected texts; each case appends what the connection found.
  const std::string corrupt = "the Playwright driver's output is corrupt";
  const std::string malformed = "the Playwright driver sent a malformed message: ";
  const std::string exited = "the Playwright driver exited unexpectedly";
  // The form in which an initializer names another object: an object holding its guid.
  const json frame_ref = {{"guid", "frame@1"}};
  const std::vector<StartCase> cases = {
      {"stray text on the output announces a huge frame",
       [](FakeDriver& d) {
         // Written to the error output first: the corrupt-output text ends with the error output
         // read so far.
         d.write_stderr("(node:12) Warning: something\n");
         // Stray text where a frame is expected: its first bytes are taken as the length prefix,
         // and the start fails on the announced size instead of waiting for that many bytes.
         d.send_raw("abc warning: something\n");
       },
       corrupt + " (a message of 543384161 bytes announced):\n(node:12) Warning: something"},
      {"a frame just over the cap", [](FakeDriver& d) { d.send_raw(frame("").replace(0, 4, "\x01\x00\x00\x10", 4)); },
       corrupt + " (a message of 268435457 bytes announced)"},
      {"a frame that is not JSON", [](FakeDriver& d) { d.send_raw(frame("{\"id\": 1, ")); },
       corrupt + " (a message that is not JSON)"},
      {"JSON that is not an object", [](FakeDriver& d) { d.send_raw(frame("[1, 2]")); },
       malformed + "not a JSON object"},
      {"an event without a guid",
       [](FakeDriver& d) {
         // No guid key at all.
         d.send({{"method", "navigated"}, {"params", json::object()}});
       },
       malformed + "an event without a guid"},
      {"a guid that is a number",
       [](FakeDriver& d) {
         // A guid that is not text counts as missing and gives the same text as no guid.
         d.send({{"guid", 5}, {"method", "navigated"}});
       },
       malformed + "an event without a guid"},
      {"an event without a method",
       [](FakeDriver& d) {
         // The guid is there, only the method is missing.
         d.send({{"guid", ""}});
       },
       malformed + "an event without a method"},
      {"parameters that are a list",
       [](FakeDriver& d) {
         // The parameters are checked to be an object before any field in them is read.
         d.send({{"guid", ""}, {"method", "__create__"}, {"params", json::array()}});
       },
       malformed + "the parameters of \"__create__\" are not a JSON object"},
      {"__create__ without a guid",
       [](FakeDriver& d) {
         // The three checks run in the order guid, type, initializer; each case drops one field,
         // and the text names as much as was read before it, so "x" and then Frame "x" appear in
         // the next cases.
         d.send({{"guid", ""},
                 {"method", "__create__"},
                 {"params", {{"type", "Frame"}, {"initializer", json::object()}}}});
       },
       malformed + "\"__create__\" without a guid"},
      {"__create__ without a type",
       [](FakeDriver& d) {
         // Has a guid, so the text names "x" but no type.
         d.send({{"guid", ""}, {"method", "__create__"}, {"params", {{"guid", "x"}, {"initializer", json::object()}}}});
       },
       malformed + "\"__create__\" of \"x\" without a type"},
      {"__create__ without an initializer",
       [](FakeDriver& d) {
         // Has guid and type, so the text names Frame "x".
         d.send({{"guid", ""}, {"method", "__create__"}, {"params", {{"guid", "x"}, {"type", "Frame"}}}});
       },
       malformed + "\"__create__\" of Frame \"x\" without an initializer"},
      {"__create__ under an unknown parent",
       [](FakeDriver& d) { d.send(create("context@9", "Page", "page@1", json::object())); },
       malformed + "\"__create__\" of Page \"page@1\" under the unknown object \"context@9\""},
      {"__create__ of an object that exists",
       [](FakeDriver& d) {
         // The same guid twice: the second creation is rejected even with the same type and
         // initializer.
         d.send(create("", "Frame", "frame@1", json::object()));
         d.send(create("", "Frame", "frame@1", json::object()));
       },
       malformed + "\"__create__\" of Frame \"frame@1\", which exists already"},
      {"a page without a main frame, then the answer to initialize",
       [](FakeDriver& d) {
         // A page whose initializer has no main frame; the fault is reported although the answer
         // to initialize follows it.
         d.send(create("", "Page", "page@1", json::object()));
         // Comes after the bad message, so the start reports the earlier fault rather than
         // succeeding.
         d.send_handshake();
       },
       malformed + "Page \"page@1\" names no known main frame"},
      {"a page whose main frame is unknown",
       [&](FakeDriver& d) {
         // The named frame was never created, which gives the same text as naming none.
         d.send(create("", "Page", "page@1", {{"mainFrame", frame_ref}}));
       },
       malformed + "Page \"page@1\" names no known main frame"},
      {"a frame whose address is a number",
       [](FakeDriver& d) {
         // A type error from the JSON library is passed on after the context, so the expected text
         // stops part way into it.
         d.send(create("", "Frame", "frame@1", {{"url", 5}}));
       },
       malformed + "\"__create__\" of Frame \"frame@1\": [json.exception.type_error"},
      {"an event of a frame with a wrong type",
       [](FakeDriver& d) {
         // The frame is created correctly; only the event that follows carries a wrong type.
         d.send(create("", "Frame", "frame@1", json::object()));
         // The text names the event, the object's type and its guid.
         d.send({{"guid", "frame@1"}, {"method", "navigated"}, {"params", {{"url", json::array()}}}});
       },
       malformed + "\"navigated\" for Frame \"frame@1\": [json.exception.type_error"},
      {"__adopt__ of an unknown object",
       [](FakeDriver& d) {
         // Adopting an object that was never created.
         d.send({{"guid", ""}, {"method", "__adopt__"}, {"params", {{"guid", "page@7"}}}});
       },
       malformed + "\"__adopt__\" of the unknown object \"page@7\""},
      {"__adopt__ by an unknown object",
       [](FakeDriver& d) {
         // The adoptee exists; the adopting object does not.
         d.send(create("", "Frame", "frame@1", json::object()));
         d.send({{"guid", "page@7"}, {"method", "__adopt__"}, {"params", {{"guid", "frame@1"}}}});
       },
       malformed + "\"__adopt__\" for the unknown object \"page@7\""},
      {"__adopt__ under its own descendant",
       [](FakeDriver& d) {
         // frame@2 is created under frame@1, so adopting frame@1 under frame@2 would put it below
         // its own child; the text calls this adoption under itself.
         d.send(create("", "Frame", "frame@1", json::object()));
         d.send(create("frame@1", "Frame", "frame@2", json::object()));
         d.send({{"guid", "frame@2"}, {"method", "__adopt__"}, {"params", {{"guid", "frame@1"}}}});
       },
       malformed + "\"__adopt__\" of \"frame@1\" under itself"},
      {"__dispose__ of an unknown object",
       [](FakeDriver& d) {
         // Dispose of an object that was never created.
         d.send({{"guid", "page@7"}, {"method", "__dispose__"}});
       },
       malformed + "\"__dispose__\" for the unknown object \"page@7\""},
      {"an event of an unknown object",
       [](FakeDriver& d) {
         // Any event for an unknown guid closes the start, whatever its method.
         d.send({{"guid", "page@7"}, {"method", "close"}, {"params", json::object()}});
       },
       malformed + "\"close\" for the unknown object \"page@7\""},
      {"an answer to a call never made",
       [](FakeDriver& d) {
         // No call with id 7 exists; the start's only call so far is the one the next case answers
         // as call 1.
         d.send({{"id", 7}, {"result", json::object()}});
       },
       malformed + "an answer to call 7, which was never made"},
      {"an answer whose result is a number",
       [](FakeDriver& d) {
         // Call 1 does exist, so this answer is matched and fails only on its result.
         d.send({{"id", 1}, {"result", 5}});
       },
       malformed + "an answer to call 1 whose result is not a JSON object"},
      {"an id that is text",
       [](FakeDriver& d) {
         // An id given as text is rejected before any call is looked up.
         d.send({{"id", "1"}, {"result", json::object()}});
       },
       malformed + "an answer whose id is not an integer"},
      {"the end in the middle of a frame",
       [](FakeDriver& d) {
         // Only the first 10 bytes of a frame arrive before the output closes: an end in the
         // middle of a frame is reported as an exit, not as corrupt output.
         d.send_raw(frame(R"({"id": 1, "result": {}})").substr(0, 10));
         // The error output follows the exit text after a newline, with its trailing newline
         // dropped.
         d.write_stderr("Error: Cannot find module 'x'\n    at node:internal\n");
         d.close_stdout();
         // With both streams closed, reading the error output ends at once and no drain limit is
         // needed.
         d.close_stderr();
       },
       exited + ":\nError: Cannot find module 'x'\n    at node:internal"},
      {"an end whose last words come after the output closed",
       [](FakeDriver& d) {
         // The output closes first; lines written to the error output afterwards are still
         // gathered into the message.
         d.close_stdout();
         d.write_stderr("first line\n");
         d.write_stderr("last line\n");
         d.close_stderr();
       },
       exited + ":\nfirst line\nlast line"},
      {"an end while something still holds the error output",
       [](FakeDriver& d) {
         // The error output is never closed: the 50 ms stderr_drain bounds the wait, and the text
         // read by then is still reported.
         d.write_stderr("killed by the OOM killer\n");
         d.close_stdout();
       },
       exited + ":\nkilled by the OOM killer",
       {.start_timeout = milliseconds(20000), .stderr_drain = milliseconds(50)}},
      {"a long error output keeps its whole last lines",
       [](FakeDriver& d) {
         // 1000 noise lines: the message keeps only a tail, but that tail starts on a whole line
         // and ends with the last one, as checked below.
         for (int i = 0; i < 1000; ++i) d.write_stderr("noise noise noise\n");
         d.write_stderr("the cause\n");
         d.close_stdout();
         d.close_stderr();
       },
       exited + ":\nnoise noise noise\n"},
      {"silence after the start",
       [](FakeDriver& d) { d.write_stderr("still loading\n"); },
       "the Playwright driver did not answer within 100 ms of its start:\nstill loading",
       {.start_timeout = milliseconds(100), .stderr_drain = milliseconds(20000)}},
  };
  // A new loop and driver for each case, so no state passes from one case to the next.
  for (const StartCase& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context loop;
    FakeDriver driver(loop.get_executor());
    // The driver's output is queued before the start, which reads it as soon as it runs.
    c.driver(driver);
    const std::string error =
        error_of(loop, [&]() -> asio::awaitable<void> { co_await Connection::start(driver.endpoint(), c.limits); });
    // rfind with position 0 returns 0 only when the error starts with the expected text, so this
    // is a prefix check.
    EXPECT_EQ(error.rfind("Playwright.start: " + c.expected, 0), 0u) << error;
    // The long case also checks that its message ends with the last line written.
    if (std::string_view(c.name).starts_with("a long")) {
      EXPECT_TRUE(error.ends_with("\nthe cause")) << error;
    }
  }
}

TEST(ConnectionTest, AMalformedMessageFailsEveryPendingCallAndEveryLaterOne) {
  asio::io_context loop;
  FakeDriver driver(loop.get_executor());
  // The answer to initialize is queued in advance, so the start completes.
  driver.send_handshake();
  run(loop, [&]() -> asio::awaitable<void> {
    auto connection = co_await Connection::start(driver.endpoint(), kLimits);
    auto executor = co_await asio::this_coro::executor;
    // Takes the start's own request off the driver's input, so the next receives return the test's
    // calls.
    co_await driver.receive();  // "initialize"
    StartedCall first(executor, call(connection, "Playwright", "waitForSelector", "Locator.wait_for"));
    StartedCall second(executor, call(connection, "Playwright", "goto", "Page.goto"));
    // Waiting until both requests have reached the driver ensures both calls are pending when the
    // bad message arrives.
    co_await driver.receive();
    co_await driver.receive();
    // A page without a main frame is malformed and closes the connection while both calls wait.
    driver.send(create("", "Page", "page@1", json::object()));

    const std::string reason =
        "the Playwright driver sent a malformed message: Page \"page@1\" names no known main frame";
    const std::exception_ptr first_failure = co_await first.failure();
    const std::exception_ptr second_failure = co_await second.failure();
    // Each pending call fails with its own api_name in front of the same reason.
    EXPECT_EQ(what(first_failure), "Locator.wait_for: " + reason);
    EXPECT_EQ(what(second_failure), "Page.goto: " + reason);
    EXPECT_TRUE(connection->closed());
    try {
      // A call after the close fails with the same reason; the driver is never asked.
      co_await call(connection, "Playwright", "content", "Page.content");
      ADD_FAILURE() << "a call after the close was made";
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), "Page.content: " + reason);
    }
    // stop is still awaited after the connection closed on its own.
    co_await connection->stop();
  });
}

TEST(ConnectionTest, InterruptFailsWaitingCallsAndLaterOnesButLetsClosingCallsThrough) {
  asio::io_context loop;
  FakeDriver driver(loop.get_executor());
  // Queued before the handshake, so the frame is known by the time the start returns.
  driver.send(create("", "Frame", "frame@1", {{"url", "about:blank"}, {"loadStates", json::array()}}));
  driver.send_handshake();
  run(loop, [&]() -> asio::awaitable<void> {
    auto connection = co_await Connection::start(driver.endpoint(), kLimits);
    auto executor = co_await asio::this_coro::executor;
    // find_as takes an object reference in the form the driver uses and returns null when the guid
    // is unknown or not a frame.
    auto frame = connection->find_as<detail::FrameImpl>({{"guid", "frame@1"}});
    EXPECT_TRUE(frame);
    if (!frame) co_return;

    co_await driver.receive();  // "initialize"
    // One call waits for the driver, one wait is kept by the client.
    StartedCall driver_wait(executor, call(connection, "frame@1", "waitForSelector", "Locator.wait_for"));
    // The frame's load states are empty, so "networkidle" is never reached and this wait lasts
    // until it is interrupted; its text carries Page.wait_for_load_state.
    StartedCall load_wait(executor, frame->wait_for_load_state("networkidle", milliseconds(0)));
    // The request for waitForSelector; its id is kept so a late answer can be sent after the
    // interrupt.
    const json abandoned = co_await driver.receive();
    // Fails both waits: the one for the driver and the one kept by the client alike.
    interrupt_all("已中断");
    const std::exception_ptr driver_wait_failure = co_await driver_wait.failure();
    const std::exception_ptr load_wait_failure = co_await load_wait.failure();
    EXPECT_TRUE(is_a<InterruptedError>(driver_wait_failure));
    EXPECT_EQ(what(driver_wait_failure), "Locator.wait_for: 已中断");
    EXPECT_TRUE(is_a<InterruptedError>(load_wait_failure));
    EXPECT_EQ(what(load_wait_failure), "Page.wait_for_load_state: 已中断");

    // A later call fails at once without reaching the driver; a closing
    // call still goes, and the abandoned call's late answer is let be.
    EXPECT_THROW(co_await call(connection, "frame@1", "goto", "Page.goto"), InterruptedError);
    // A call marked as closing still goes to the driver after the interrupt.
    StartedCall close(executor, call(connection, "context@1", "close", "BrowserContext.close", /*closes=*/true));
    const json close_message = co_await driver.receive();
    EXPECT_EQ(close_message.value("method", ""), "close");
    // The abandoned call is answered first; that late answer must not be taken as an answer to a
    // call never made, which would close the connection.
    driver.send({{"id", abandoned["id"]}, {"result", json::object()}});
    driver.send({{"id", close_message["id"]}, {"result", json::object()}});
    const std::exception_ptr close_failure = co_await close.failure();
    EXPECT_EQ(what(close_failure), "");
    // The interrupt closed nothing: only stop closes the connection.
    EXPECT_FALSE(connection->closed());
    co_await connection->stop();
    EXPECT_TRUE(connection->closed());
  });
}

TEST(ConnectionTest, DisposingATabLetsGoOfEveryRequestAndResponseBelowIt) {
  // Enough requests that a count off by any of them shows in the total below.
  constexpr int kRequests = 50;
  asio::io_context loop;
  FakeDriver driver(loop.get_executor());
  driver.send(create("", "Tab", "tab@1", json::object()));
  driver.send(create("", "Tab", "tab@2", json::object()));
  for (int i = 0; i < kRequests; ++i) {
    const std::string request = "request@" + std::to_string(i);
    // Each request sits under tab@1 and has a response under it, two levels deep.
    driver.send(create("tab@1", "Request", request, {{"resourceType", "image"}}));
    driver.send(create(request, "Response", "response@" + std::to_string(i),
                       {{"url", "http://127.0.0.1/"}, {"status", 200}, {"request", {{"guid", request}}}}));
  }
  // A request that moved to the tab from another one goes with it too.
  driver.send(create("tab@2", "Request", "request@moved", json::object()));
  // request@moved was created under tab@2 and is now adopted by tab@1, so it must go when tab@1 is
  // disposed.
  driver.send({{"guid", "tab@1"}, {"method", "__adopt__"}, {"params", {{"guid", "request@moved"}}}});
  driver.send_handshake();
  run(loop, [&]() -> asio::awaitable<void> {
    auto connection = co_await Connection::start(driver.endpoint(), kLimits);
    auto executor = co_await asio::this_coro::executor;
    co_await driver.receive();  // "initialize"
    // Counted after the start, so every object sent above is included.
    const std::size_t before = connection->object_count();

    driver.send({{"guid", "tab@1"}, {"method", "__dispose__"}, {"params", {{"reason", "closed"}}}});
    // A call answered after the dispose: the client has taken it in by then.
    StartedCall round_trip(executor, call(connection, "tab@2", "title", "Page.title"));
    const json message = co_await driver.receive();
    driver.send({{"id", message["id"]}, {"result", json::object()}});
    const std::exception_ptr failure = co_await round_trip.failure();
    EXPECT_EQ(what(failure), "");
    // The dispose removes tab@1, 50 requests, 50 responses and request@moved: 1 + 2 * 50 + 1 = 102
    // objects.
    EXPECT_EQ(connection->object_count(), before - (1 + 2 * kRequests + 1));
    EXPECT_FALSE(connection->find("response@7"));
    EXPECT_FALSE(connection->find("request@moved"));
    // The other tab stays.
    EXPECT_TRUE(connection->find("tab@2"));
    co_await connection->stop();
  });
}

TEST(ConnectionTest, InterruptDuringTheStartFailsIt) {
  asio::io_context loop;
  FakeDriver driver(loop.get_executor());
  // No answer to initialize is queued, so the start stays waiting.
  run(loop, [&]() -> asio::awaitable<void> {
    auto executor = co_await asio::this_coro::executor;
    StartedCall start(executor, start_connection(driver));
    // The start's request has reached the driver, so it now waits on the answer.
    co_await driver.receive();  // "initialize"
    interrupt_all("已中断");
    const std::exception_ptr failure = co_await start.failure();
    EXPECT_TRUE(is_a<InterruptedError>(failure));
    EXPECT_EQ(what(failure), "Playwright.start: 已中断");
  });
}

// A driver that never answers a call: the call fails with TimeoutError once
// its bound has passed (its own time-out or length plus the grace, else the
// answer limit), the late answer is dropped, and the connection goes on.
TEST(ConnectionTest, UnansweredCallsFailAtTheirBoundAndLateAnswersAreDropped) {
  struct BoundCase {
    const char* name;
    milliseconds timeout;
    milliseconds lasts;
    milliseconds bound;
  };
  // The two limits give every bound in the cases below.
  const ConnectionLimits limits{.start_timeout = milliseconds(20000),
                                .stderr_drain = milliseconds(20000),
                                .answer_limit = milliseconds(300),
                                .answer_grace = milliseconds(200)};
  // With no time-out and no length the bound is answer_limit, 300 ms; a time-out of 100 ms plus
  // the 200 ms grace also makes 300 ms; a length of 400 ms plus the grace makes 600 ms.
  const std::vector<BoundCase> cases = {
      {"no time-out of its own", milliseconds(0), milliseconds(0), milliseconds(300)},
      {"a time-out", milliseconds(100), milliseconds(0), milliseconds(300)},
      {"a length", milliseconds(0), milliseconds(400), milliseconds(600)},
  };
  asio::io_context loop;
  FakeDriver driver(loop.get_executor());
  driver.send_handshake();
  run(loop, [&]() -> asio::awaitable<void> {
    auto connection = co_await Connection::start(driver.endpoint(), limits);
    co_await driver.receive();  // "initialize"
    for (const BoundCase& bound_case : cases) {
      SCOPED_TRACE(bound_case.name);
      const detail::CallOptions options{
          .api_name = "Locator.count", .timeout = bound_case.timeout, .lasts = bound_case.lasts};
      const auto started = std::chrono::steady_clock::now();
      std::string failure;
      try {
        // The driver never answers, so only the bound ends this call.
        co_await connection->call("frame@1", "queryCount", json::object(), options);
      } catch (const TimeoutError& e) {
        failure = e.what();
      }
      const auto waited = std::chrono::steady_clock::now() - started;
      EXPECT_EQ(failure,
                "Locator.count: the browser did not answer within " + std::to_string(bound_case.bound.count()) + " ms");
      // Never before the bound; the upper limit is loose so a slow machine does not fail the test.
      EXPECT_GE(waited, bound_case.bound);
      EXPECT_LT(waited, bound_case.bound + std::chrono::seconds(10));
      // The request is taken off only now and answered late; the connection must drop that answer.
      const json unanswered = co_await driver.receive();
      driver.send({{"id", unanswered["id"]}, {"result", {{"value", 1}}}});
    }
    // The late answers closed nothing: the next call is answered.
    StartedCall answered(co_await asio::this_coro::executor,
                         call(connection, "frame@1", "queryCount", "Locator.count"));
    // A call made after the late answers is answered normally.
    const json message = co_await driver.receive();
    driver.send({{"id", message["id"]}, {"result", {{"value", 1}}}});
    const std::exception_ptr answered_failure = co_await answered.failure();
    EXPECT_EQ(what(answered_failure), "");
    EXPECT_FALSE(connection->closed());
    co_await connection->stop();
  });
}

}  // namespace
}  // namespace playwright

/*
 * Exercises LoopbackServer with real HTTP clients. The tests cover routing by exact path with the
 * fallback for every other path, and held requests that answer only on release. They also check
 * that destroying the server returns promptly while a request is still held.
 */
#include "tests/support/loopback_server.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "tests/support/bounded_poll.h"

namespace ravik::test_support {
namespace {

httplib::Result get(const LoopbackServer& server, const std::string& path) {
  httplib::Client client(server.origin());
  // A long read timeout keeps the client from giving up on a held request before it is released.
  client.set_read_timeout(std::chrono::seconds(60));
  return client.Get(path);
}

TEST(LoopbackServerTest, RoutesAnswerTheirPathAndTheHandlerEveryOther) {
  LoopbackServer server;
  // With no routes and no fallback, every path answers 404.
  EXPECT_EQ(get(server, "/anything")->status, 404);

  server.page("/page", "<p>页</p>");
  server.json("/data", R"({"a": 1})");
  server.set_handler([](const httplib::Request& request, httplib::Response& response) {
    response.set_content("fallback " + request.path, "text/plain");
  });
  const struct {
    std::string path;
    std::string content_type;
    std::string body;
  } cases[] = {
      {"/page", "text/html; charset=utf-8", html_document("<p>页</p>")},
      {"/data", "application/json", R"({"a": 1})"},
      {"/page/deeper", "text/plain", "fallback /page/deeper"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto result = get(server, c.path);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
    EXPECT_EQ(result->get_header_value("Content-Type"), c.content_type);
    EXPECT_EQ(result->body, c.body);
  }
  // Four requests: the 404 above plus the three cases.
  EXPECT_EQ(server.request_count(), 4);
  EXPECT_EQ(server.url("/x"), server.origin() + "/x");
}

TEST(LoopbackServerTest, HeldRequestsAnswerOnRelease) {
  LoopbackServer server;
  server.hold("/hold");
  auto held = std::async(std::launch::async, [&] { return get(server, "/hold"); });
  // No answer within 100 ms shows that the request is being held.
  EXPECT_EQ(held.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  server.release_held();
  const auto result = held.get();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->body, "released");
}

TEST(LoopbackServerTest, StopsAtOnceWithARequestStillHeld) {
  auto server = std::make_unique<LoopbackServer>();
  server->hold("/hold");
  httplib::Client client(server->origin());
  auto held = std::async(std::launch::async, [&] { return client.Get("/hold"); });
  // Stopping releases the request whether or not it arrived in time.
  const bool arrived = holds_within(std::chrono::seconds(30), [&] { return server->request_count() > 0; });
  EXPECT_TRUE(arrived) << "the held request never reached the server";
  const auto started = std::chrono::steady_clock::now();
  // Destroying the server releases the held request and stops it; finishing well under kMaxHold
  // shows it did not wait out the hold.
  server.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  held.get();
}

}  // namespace
}  // namespace ravik::test_support

/*
 * Runs http_get against a local loopback server. The tests check that a redirect is followed to
 * the final status, that a failure status is returned rather than thrown, and that an oversized
 * body, a refused connection and a non-HTTP scheme all throw HttpError. They also check that a
 * slow answer is abandoned at the time limit.
 */
#include "ravik/shared/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "tests/support/loopback_server.h"

namespace ravik::shared {
namespace {

using namespace std::chrono_literals;

TEST(HttpClientTest, ReturnsStatusAndBody) {
  test_support::LoopbackServer server;
  server.set_handler([](const httplib::Request& request, httplib::Response& response) {
    // Sends a redirect to /ok, so the first call's final status is 200.
    if (request.path == "/moved") return response.set_redirect("/ok");
    response.status = request.path == "/ok" ? 200 : 503;
    response.set_content(R"({"info": {"version": "1.2.3"}})", "application/json");
  });
  const HttpResponse ok = http_get(server.origin() + "/moved", 5s);
  EXPECT_EQ(ok.status, 200);
  EXPECT_NO_THROW(ok.raise_for_status());
  EXPECT_EQ(ok.json()["info"]["version"], "1.2.3");
  // A 503 arrives as a normal response; only raise_for_status throws.
  const HttpResponse failed = http_get(server.origin() + "/down", 5s);
  EXPECT_EQ(failed.status, 503);
  EXPECT_THROW(failed.raise_for_status(), HttpError);
}

TEST(HttpClientTest, OversizedBodiesAndUnreachableHostsFail) {
  test_support::LoopbackServer server;
  server.set_handler([](const httplib::Request&, httplib::Response& response) {
    // One byte over the cap.
    response.set_content(std::string(MAX_BODY_BYTES + 1, 'x'), "text/plain");
  });
  EXPECT_THROW(http_get(server.origin() + "/big", 5s), HttpError);
  // Nothing is expected to listen on port 1 of the loopback address.
  EXPECT_THROW(http_get("http://127.0.0.1:1/", 5s), HttpError);
  EXPECT_THROW(http_get("file:///etc/hostname", 5s), HttpError);
}

TEST(HttpClientTest, GivesUpAtTheTimeLimit) {
  test_support::LoopbackServer server;
  std::promise<void> release;
  // Shared so that each copy of the handler can wait on the same release.
  std::shared_future<void> released = release.get_future().share();
  // The answer comes after 20 s at the latest, so that a request that ignores
  // its limit ends with an answer instead of holding up the test.
  server.set_handler([released](const httplib::Request&, httplib::Response& response) {
    released.wait_for(20s);
    response.set_content("late", "text/plain");
  });
  const auto start = std::chrono::steady_clock::now();
  try {
    const HttpResponse answer = http_get(server.origin() + "/slow", 200ms);
    ADD_FAILURE() << "answered " << answer.status << " " << answer.body << " after the time limit";
  } catch (const HttpError& e) {
    // The "timed out" text comes from libcurl's error buffer.
    EXPECT_NE(std::string(e.what()).find("timed out"), std::string::npos) << e.what();
  }
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Released before the checks so that the pending handler finishes and the server can stop.
  release.set_value();
  EXPECT_GE(elapsed, 200ms);
  // A generous upper bound that still shows the 200 ms limit ended the wait and not the 20 s
  // answer.
  EXPECT_LT(elapsed, 10s);
}

}  // namespace
}  // namespace ravik::shared

// The HTTP transport's pieces without sockets: the addresses and headers
// it lets in, and the routing of one session's messages to the requests
// they belong to.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "mcp/exchange_outbox.h"
#include "mcp/http_exchange.h"
#include "mcp/http_guard.h"
#include "mcp/json_rpc.h"

namespace ravik::mcp {
namespace {

using std::chrono::milliseconds;

TEST(HttpGuardTest, ListensOnlyOnTheLoopback) {
  struct Case {
    const char* text;
    std::optional<std::string> host;  // none: refused
    int port = 0;
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:0", "127.0.0.1", 0},
      {"127.0.0.1:8765", "127.0.0.1", 8765},
      {"localhost:80", "127.0.0.1", 80},
      {"LOCALHOST:80", "127.0.0.1", 80},
      {"[::1]:9000", "::1", 9000},
      {"0.0.0.0:8080", std::nullopt},
      {"192.168.1.2:8080", std::nullopt},
      {"example.com:80", std::nullopt},
      {"[::]:80", std::nullopt},
      {"127.0.0.2:80", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1:80x", std::nullopt},
      {"::1:80", std::nullopt},
      {"", std::nullopt},
      {"localhost.attacker.example:80", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    if (!c.host) {
      EXPECT_THROW(parse_listen_address(c.text), std::invalid_argument);
      continue;
    }
    const ListenAddress address = parse_listen_address(c.text);
    EXPECT_EQ(address.host, *c.host);
    EXPECT_EQ(address.port, c.port);
  }
}

TEST(HttpGuardTest, AdmitsOnlyLoopbackHostsAndOrigins) {
  struct Case {
    std::string header;
    bool host_admitted;
    bool origin_admitted;  // the same text after "http://"
  };
  const std::vector<Case> cases = {
      {"127.0.0.1:8765", true, true},
      {"localhost", true, true},
      {"[::1]:80", true, true},
      {"LocalHost:3000", true, true},
      {"attacker.example", false, false},
      {"attacker.example:8765", false, false},
      {"localhost.attacker.example", false, false},
      {"127.0.0.1.nip.io:80", false, false},
      {"10.0.0.1:8765", false, false},
      {"", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    EXPECT_EQ(is_loopback_host_header(c.header), c.host_admitted);
    EXPECT_EQ(is_allowed_origin("http://" + c.header), c.origin_admitted);
  }
  EXPECT_TRUE(is_allowed_origin(std::nullopt));
  EXPECT_TRUE(is_allowed_origin("https://localhost:8443"));
  EXPECT_FALSE(is_allowed_origin("null"));
  EXPECT_FALSE(is_allowed_origin("file://"));
  EXPECT_FALSE(is_allowed_origin("localhost:3000"));
}

TEST(HttpGuardTest, ChecksTheBearerToken) {
  struct Case {
    const char* authorization;
    bool admitted;
  };
  const std::vector<Case> cases = {
      {"Bearer s3cret", true},   {"bearer s3cret", true},  {"Bearer s3cre", false},
      {"Bearer s3cretx", false}, {"Bearer S3cret", false}, {"s3cret", false},
      {"Basic s3cret", false},   {"Bearer ", false},       {"", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.authorization);
    EXPECT_EQ(carries_bearer_token(c.authorization, "s3cret"), c.admitted);
  }
}

Json progress(const Json& token, int value) {
  return json_rpc::notification("notifications/progress", {{"progressToken", token}, {"progress", value}});
}

// Everything the exchange holds now.
std::vector<Json> drain(Exchange& exchange) {
  std::vector<Json> messages;
  while (std::optional<Json> message = exchange.next(milliseconds(0)).message) messages.push_back(*message);
  return messages;
}

TEST(ExchangeOutboxTest, RoutesAnswersAndProgressToTheirRequests) {
  ExchangeOutbox outbox;
  // A lookup: answered while it is handled.
  const auto lookup = std::make_shared<Exchange>();
  outbox.start_handling(lookup, Json(1), std::nullopt);
  outbox.send(json_rpc::result(1, {{"lookup", true}}));
  outbox.finish_handling();
  EXPECT_TRUE(lookup->answered());
  EXPECT_EQ(drain(*lookup), std::vector<Json>{json_rpc::result(1, {{"lookup", true}})});

  // Two browser tools queued: their progress and answers come later, each
  // to its own request, even with the ids in another order.
  const auto first = std::make_shared<Exchange>();
  const auto second = std::make_shared<Exchange>();
  outbox.start_handling(first, Json("a"), Json("p-a"));
  outbox.finish_handling();
  outbox.start_handling(second, Json(2), Json(7));
  outbox.finish_handling();
  outbox.send(progress(7, 1));
  outbox.send(progress("p-a", 1));
  outbox.send(progress("unknown", 1));
  outbox.send(json_rpc::result(2, {{"second", true}}));
  outbox.send(progress(7, 2));  // after the answer: its token is no longer known
  outbox.send(json_rpc::result("a", {{"first", true}}));
  outbox.send(json_rpc::result(99, {}));  // no request of that id is open
  EXPECT_EQ(drain(*first), (std::vector<Json>{progress("p-a", 1), json_rpc::result("a", {{"first", true}})}));
  EXPECT_EQ(drain(*second), (std::vector<Json>{progress(7, 1), json_rpc::result(2, {{"second", true}})}));
  EXPECT_TRUE(first->answered() && second->answered());
}

TEST(ExchangeOutboxTest, AnswersADuplicateIdOnItsOwnRequest) {
  ExchangeOutbox outbox;
  const auto running = std::make_shared<Exchange>();
  outbox.start_handling(running, Json(5), std::nullopt);
  outbox.finish_handling();
  // The same id again is refused at once; the refusal goes to the new
  // request, the running one still waits for its answer.
  const auto again = std::make_shared<Exchange>();
  outbox.start_handling(again, Json(5), std::nullopt);
  outbox.send(json_rpc::error(5, json_rpc::kInvalidRequest, "duplicate"));
  outbox.finish_handling();
  EXPECT_TRUE(again->answered());
  EXPECT_FALSE(running->answered());
  outbox.send(json_rpc::result(5, {}));
  EXPECT_TRUE(running->answered());
}

TEST(ExchangeOutboxTest, ClosingEndsTheOpenRequestsAndDropsLaterMessages) {
  ExchangeOutbox outbox;
  const auto pending = std::make_shared<Exchange>();
  outbox.start_handling(pending, Json(1), Json(1));
  outbox.finish_handling();
  outbox.send(progress(1, 1));
  outbox.close();
  outbox.send(json_rpc::result(1, {}));
  const Exchange::Next note = pending->next(milliseconds(0));
  ASSERT_TRUE(note.message);
  EXPECT_EQ(*note.message, progress(1, 1));
  EXPECT_TRUE(note.over);
  EXPECT_FALSE(pending->answered());
  // A waiting reader is not held for its whole wait once it is over.
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(pending->next(std::chrono::seconds(30)).over);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
}  // namespace ravik::mcp

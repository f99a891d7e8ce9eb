// The protocol core without a browser: lines and their bound, the version
// negotiation, and the session's answers to requests good and bad.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>

#include <asio/io_context.hpp>

#include "mcp/browser_calls.h"
#include "mcp/line_splitter.h"
#include "mcp/outbox.h"
#include "mcp/protocol_version.h"
#include "mcp/session.h"
#include "tests/support/temp_dir.h"

namespace ravik::mcp {
namespace {

// A bound of 8 keeps the cases short. An over-long line appears as one marker entry and never as
// its bytes.
TEST(LineSplitterTest, SplitsAndBoundsLines) {
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::vector<std::string> lines;  // "<too long>" for an over-long line
  };
  const std::string too_long = "<too long>";
  // With bound 8, a piece may reach 9 bytes before dropping starts. "12345678\r" is 9 bytes and is
  // kept, then its CR is stripped, leaving 8. "123456789" is 9 bytes and is kept, but 9 > 8 marks
  // it too long. "123456789\r" is 10 bytes, so it is dropped as it comes. The pieces 4 + 4 + 4 =
  // 12 pass 9 on the third chunk.
  const std::vector<Case> cases = {
      {"lines in one chunk", {"a\nbb\n"}, {"a", "bb"}},
      {"a line across chunks", {"ab", "c", "d\ne"}, {"abcd", "e"}},
      {"CRLF ends", {"ab\r\ncd\r\n"}, {"ab", "cd"}},
      {"exactly the bound", {"12345678\n"}, {"12345678"}},
      {"the bound with CR", {"12345678\r\n"}, {"12345678"}},
      {"one byte over", {"123456789\n"}, {too_long}},
      {"over-long in pieces, then a good line", {"1234", "5678", "9abc", "def\nok\n"}, {too_long, "ok"}},
      {"over-long CRLF line", {"123456789\r\nok\n"}, {too_long, "ok"}},
      {"last line without end", {"a\nlast"}, {"a", "last"}},
      {"over-long last line without end", {"a\n", "0123456789abc"}, {"a", too_long}},
      {"empty lines", {"\n\n"}, {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LineSplitter splitter(8);
    std::vector<std::string> seen;
    const auto note = [&](const InputLine& line) { seen.push_back(line.too_long ? too_long : line.text); };
    for (const std::string& chunk : c.chunks) {
      for (const InputLine& line : splitter.feed(chunk)) note(line);
    }
    // finish hands over the tail that had no line end, including an over-long one still being
    // dropped.
    if (const auto last = splitter.finish()) note(*last);
    EXPECT_EQ(seen, c.lines);
  }
}

// The asked version is echoed only when the server speaks it. An older, unknown, null or non-text
// version gets the newest.
TEST(ProtocolVersionTest, AnswersAskedVersionWhenSpokenElseNewest) {
  const std::vector<std::pair<Json, std::string>> cases = {
      {"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
      {"2024-11-05", "2025-11-25"}, {"2099-01-01", "2025-11-25"}, {nullptr, "2025-11-25"},
      {42, "2025-11-25"},
  };
  for (const auto& [asked, answered] : cases) {
    SCOPED_TRACE(asked.dump());
    EXPECT_EQ(negotiate_protocol_version(asked), answered);
  }
}

class RecordingOutbox : public Outbox {
 public:
  void send(const Json& message) override { sent.push_back(message); }
  std::vector<Json> sent;
};

// A session as the server runs it, its answers recorded.
class SessionTest : public testing::Test {
 protected:
  // The messages `line` was answered with.
  std::vector<Json> answers(const std::string& line) {
    // Cleared first so that only the answers to this one line are returned.
    outbox_.sent.clear();
    session_.handle(InputLine{.text = line});
    return outbox_.sent;
  }
  Json only_answer(const std::string& line) {
    const std::vector<Json> sent = answers(line);
    EXPECT_EQ(sent.size(), 1u) << line;
    return sent.empty() ? Json() : sent.front();
  }
  void initialize() {
    // The client asks for an older version the server speaks, and the answer must echo it.
    const Json answer =
        only_answer(R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"protocolVersion":"2025-06-18"}})");
    ASSERT_EQ(answer["result"]["protocolVersion"], "2025-06-18");
  }

  // Members are built in declaration order, so the loop, outbox, run files and temporary runs
  // folder exist before browser_calls_ and session_, which take them.
  asio::io_context loop_;
  RecordingOutbox outbox_;
  RunFiles run_files_;
  test_support::TempDir runs_;
  BrowserCalls browser_calls_{loop_.get_executor(), run_files_, runs_.path()};
  Session session_{outbox_, browser_calls_, run_files_};
};

TEST_F(SessionTest, RefusesRequestsBeforeInitializeButAnswersPing) {
  // Before initialize, any request but ping is refused with -32600, the JSON-RPC invalid-request
  // code.
  const Json refused = only_answer(R"({"jsonrpc":"2.0","id":1,"method":"tools/list"})");
  EXPECT_EQ(refused["id"], 1);
  EXPECT_EQ(refused["error"]["code"], -32600);
  const Json ping = only_answer(R"({"jsonrpc":"2.0","id":"p","method":"ping"})");
  EXPECT_EQ(ping["result"], Json::object());
  initialize();
  EXPECT_TRUE(only_answer(R"({"jsonrpc":"2.0","id":2,"method":"tools/list"})")["result"]["tools"].is_array());
}

TEST_F(SessionTest, AnswersEveryFaultWithItsErrorAndGoesOn) {
  initialize();
  struct Case {
    const char* name;
    std::string line;
    int code;
    Json id;
  };
  // Unparsable text and invalid UTF-8 give -32700. A batch, a bare number or an unreadable id give
  // -32600 with a null id, while a readable id is echoed. Bad params give -32602, an unknown
  // method -32601, a second initialize -32600, and a file outside the runs -32002. Nesting 200
  // arrays deep is refused as an invalid request with a null id.
  const std::vector<Case> cases = {
      {"not JSON", "{\"jsonrpc\":", -32700, nullptr},
      {"invalid UTF-8", "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"\xff\"}", -32700, nullptr},
      {"a batch", R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", -32600, nullptr},
      {"a number", "42", -32600, nullptr},
      {"no jsonrpc", R"({"id":3,"method":"ping"})", -32600, 3},
      {"an id that is an object", R"({"jsonrpc":"2.0","id":{},"method":"ping"})", -32600, nullptr},
      {"a method that is no text", R"({"jsonrpc":"2.0","id":4,"method":7})", -32600, 4},
      {"params that are no object", R"({"jsonrpc":"2.0","id":5,"method":"ping","params":[1]})", -32602, 5},
      {"an unknown method", R"({"jsonrpc":"2.0","id":6,"method":"tools/destroy"})", -32601, 6},
      {"initialize again", R"({"jsonrpc":"2.0","id":7,"method":"initialize","params":{}})", -32600, 7},
      {"an unknown tool", R"({"jsonrpc":"2.0","id":8,"method":"tools/call","params":{"name":"rm"}})", -32602, 8},
      {"a tool call without name", R"({"jsonrpc":"2.0","id":9,"method":"tools/call","params":{}})", -32602, 9},
      {"a file of no run",
       R"({"jsonrpc":"2.0","id":10,"method":"resources/read","params":{"uri":"file:///etc/passwd"}})", -32002, 10},
      {"deep nesting",
       R"({"jsonrpc":"2.0","id":11,"method":"ping","params":{"a":)" + std::string(200, '[') + std::string(200, ']') +
           "}}",
       -32600, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json answer = only_answer(c.line);
    EXPECT_EQ(answer["jsonrpc"], "2.0");
    EXPECT_EQ(answer["error"]["code"], c.code);
    EXPECT_EQ(answer["id"], c.id);
    EXPECT_TRUE(answer["error"]["message"].is_string());
  }
  outbox_.sent.clear();
  // An over-long line has no readable id but is still answered, with one -32600 error.
  session_.handle(InputLine{.too_long = true});
  ASSERT_EQ(outbox_.sent.size(), 1u);
  EXPECT_EQ(outbox_.sent[0]["error"]["code"], -32600);
  // Empty lines, notifications and responses are never answered.
  EXPECT_TRUE(answers("").empty());
  EXPECT_TRUE(answers(R"({"jsonrpc":"2.0","method":"notifications/initialized"})").empty());
  EXPECT_TRUE(answers(R"({"jsonrpc":"2.0","id":99,"result":{}})").empty());
  // After every one of these faults, the session still answers normally.
  EXPECT_EQ(only_answer(R"({"jsonrpc":"2.0","id":12,"method":"ping"})")["result"], Json::object());
}

TEST_F(SessionTest, BadBrowserArgumentsAreToolErrorsAnsweredAtOnce) {
  initialize();
  // A browser tool's bad arguments are answered at once as a tool result with isError, not as a
  // JSON-RPC error.
  const Json answer = only_answer(
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"seller_sprite_collect","arguments":{"keyword":"  "}}})");
  EXPECT_EQ(answer["result"]["isError"], true);
  EXPECT_NE(answer["result"]["content"][0]["text"].get<std::string>().find("参数 keyword"), std::string::npos);
  // A good call waits for the browser: nothing is answered yet.
  EXPECT_TRUE(
      answers(
          R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"seller_sprite_collect","arguments":{"keyword":"yoga mat"}}})")
          .empty());
  // Running calls are keyed by the client's outbox together with the request id.
  EXPECT_TRUE(browser_calls_.has(outbox_, 2));
  // Reusing id 2 while that call runs is refused with -32600, even for another tool.
  const Json duplicate = only_answer(
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"seller_sprite_frequency","arguments":{"keyword":"x"}}})");
  EXPECT_EQ(duplicate["error"]["code"], -32600);
  // The cancellation is a notification, so it gets no answer, but it removes the running call.
  EXPECT_TRUE(answers(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})").empty());
  EXPECT_FALSE(browser_calls_.has(outbox_, 2));
}

// Two sessions share one browser_calls_, so a request id clashes only with the same client's own
// requests.
TEST_F(SessionTest, ClientsSharingTheBrowserKeepTheirOwnRequestIds) {
  initialize();
  RecordingOutbox other_outbox;
  Session other{other_outbox, browser_calls_, run_files_};
  other.handle(InputLine{.text = R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{}})"});
  const std::string call =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"name":"seller_sprite_collect","arguments":{"keyword":"x"}}})";
  EXPECT_TRUE(answers(call).empty());
  other_outbox.sent.clear();
  other.handle(InputLine{.text = call});
  EXPECT_TRUE(other_outbox.sent.empty()) << other_outbox.sent.front().dump();  // no duplicate: another client's id
  // A cancellation from the other client removes only that client's call 2.
  other.handle(InputLine{.text = R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":2}})"});
  EXPECT_FALSE(browser_calls_.has(other_outbox, 2));
  EXPECT_TRUE(browser_calls_.has(outbox_, 2));
  // cancel_all ends the remaining call of this client.
  browser_calls_.cancel_all(outbox_);
  EXPECT_FALSE(browser_calls_.has(outbox_, 2));
}

TEST(DescriptorOutboxTest, GivesUpOnAClientThatReadsNothingOrWentAway) {
  std::signal(SIGPIPE, SIG_IGN);  // as the command does: a closed pipe is a failed write
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const Json message{{"jsonrpc", "2.0"}, {"method", "x"}, {"params", {{"text", std::string(1 << 20, 'a')}}}};
  {
    // With a 200 ms limit, the send gives up instead of blocking on the full pipe, and the outbox
    // reports itself broken.
    DescriptorOutbox outbox(ends[1], std::chrono::milliseconds(200));
    outbox.send(message);  // more than the pipe holds, and nobody reads
    EXPECT_TRUE(outbox.broken());
  }
  EXPECT_EQ(::fcntl(ends[1], F_GETFL) & O_NONBLOCK, 0);  // the flags as they were
  ::close(ends[0]);
  // With the read end closed, a write fails at once because SIGPIPE is ignored, so this outbox
  // with the default limit is broken too.
  DescriptorOutbox closed(ends[1]);
  closed.send(Json{{"jsonrpc", "2.0"}});
  EXPECT_TRUE(closed.broken());
  ::close(ends[1]);
}

}  // namespace
}  // namespace ravik::mcp

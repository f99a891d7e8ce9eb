/*
 * Turns the collector's wait for Enter into an elicitation/create request about the current call,
 * and returns once it has an answer or none.
 */
#include "mcp/eliciting_console.h"

#include <iostream>
#include <optional>

namespace ravik::mcp {

Json hand_over_elicitation() {
  return Json{
      {"mode", "form"},
      {"message",
       "卖家精灵需要你在 ravik 打开的浏览器窗口中操作：完成验证码或登录的二次确认，"
       "然后在这里确认已完成。拒绝或取消时，本次运行报告为受阻。"},
      {"requestedSchema",
       {{"type", "object"},
        {"properties", {{"done", {{"type", "boolean"}, {"title", "已在浏览器窗口中完成"}, {"default", true}}}}}}}};
}

asio::awaitable<void> ElicitingConsole::prompt_and_wait_for_enter(std::string /*prompt*/) {
  const std::optional<Json> answer =
      co_await requests_.ask("elicitation/create", hand_over_elicitation(), call_id_, call_token_, wait_);
  // Anything but an accept action, no answer included, is only logged to stderr. The method
  // returns either way and leaves the collector to check the page again.
  const std::string action = answer && answer->is_object() ? answer->value("action", "") : "";
  if (action != "accept") {
    std::cerr << "ravik mcp：用户未确认浏览器中的操作（" << (action.empty() ? "无回应" : action) << "）\n"
              << std::flush;
  }
}

}  // namespace ravik::mcp

// ravik-standin: serves the local stand-in for the SellerSprite web pages
// until SIGINT or SIGTERM, printing its origin on one line first.
#include <csignal>
#include <iostream>
#include <string>

#include <CLI/CLI.hpp>

#include "standin/site.h"

int main(int argc, char** argv) {
  CLI::App app{"卖家精灵页面的本地替身站点"};
  app.footer("登录页接受的演示账号：" + std::string(standin::kDemoUsername) + "，密码 " +
             std::string(standin::kDemoPassword));
  std::uint16_t port = 0;
  app.add_option("--port", port, "监听端口（0 表示自动选择空闲端口）")->capture_default_str();
  bool captcha_at_login = false;
  app.add_flag("--captcha-at-login", captcha_at_login, "正确的登录先显示滑块验证码");
  CLI11_PARSE(app, argc, argv);

  // Block the stop signals before any thread starts, so that every thread
  // inherits the mask and only sigwait below receives them.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  standin::Site site;
  site.update_switches(
      [captcha_at_login](standin::Switches& switches) { switches.captcha_at_login = captcha_at_login; });
  try {
    std::cout << site.start(port) << std::endl;
  } catch (const standin::SiteError& error) {
    std::cerr << error.what() << std::endl;
    return 1;
  }
  int received = 0;
  sigwait(&stop_signals, &received);
  site.stop();
  return 0;
}

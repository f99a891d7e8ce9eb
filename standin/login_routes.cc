// The login page and what follows a submitted account: the login cookie and
// redirect, or a captcha, or the second-confirmation page; and logout.
#include <httplib.h>

#include "standin/internal/routes.h"

namespace standin {
namespace {

// Registers the login and logout routes on top of SiteState's switches and tickets. A POST with
// the demo username and the password set in the switches either logs in at once or hands out a
// ticket, through a captcha on the login page or through a redirect to the confirmation page.
// handle_ticket later redeems that ticket and sets the session cookie. Every callback passes
// through safe_callback before it is used as a redirect target.
constexpr std::string_view kCaptchaPath = "/w/user/login/captcha";

// The session cookie has a fixed name and value, lasts kSessionMaxAgeSeconds, is sent for every
// path, and HttpOnly keeps it away from page scripts.
std::string session_cookie() {
  return std::string(kSessionCookie) + "=" + std::string(kSessionValue) +
         "; Max-Age=" + std::to_string(kSessionMaxAgeSeconds) + "; Path=/; HttpOnly; SameSite=Lax";
}

// The callback of a login request: from its form fields, else its query.
std::string callback_of(const httplib::Request& request) { return safe_callback(request.get_param_value("callback")); }

// Renders login.html with the last typed username and the error, plus the two switches that change
// how the form is drawn.
void send_login_page(httplib::Response& response, const Switches& switches, const std::string& callback,
                     const std::string& username, const std::string& error, const std::string& captcha_ticket) {
  send_page(response, "login.html",
            ravik::Json{{"callback", callback},
                        {"username", username},
                        {"error", error},
                        {"captchaTicket", captcha_ticket},
                        {"qrCodeOnly", switches.qr_code_login_only},
                        {"passwordReadOnly", switches.password_field_read_only}});
}

// The cookie is set on the same 302 response, so the browser reaches the callback already logged
// in.
void log_in_and_redirect(httplib::Response& response, const std::string& callback) {
  response.set_header("Set-Cookie", session_cookie());
  send_redirect(response, callback);
}

void handle_login_form(const httplib::Request& request, httplib::Response& response, SiteState& state) {
  state.record(record_of(request));
  const std::string callback = callback_of(request);
  const std::string username = request.get_param_value("username");
  const Switches switches = state.switches();
  // A wrong username or password renders the page again and keeps the typed username; the password
  // is not sent back.
  if (username != kDemoUsername || request.get_param_value("password") != switches.demo_password) {
    send_login_page(response, switches, callback, username, "账号或密码错误", "");
    return;
  }
  // The captcha wins over the second confirmation when both are set; each of these issues a fresh
  // ticket that handle_ticket must redeem before the cookie is set.
  if (switches.captcha_at_login) {
    send_login_page(response, switches, callback, username, "", state.issue_ticket());
  } else if (switches.second_confirmation) {
    // The callback is query-encoded because it travels as a parameter inside another URL.
    send_redirect(response, std::string(kConfirmPath) + "?callback=" + httplib::detail::encode_query_param(callback) +
                                "&ticket=" + state.issue_ticket());
  } else {
    log_in_and_redirect(response, callback);
  }
}

// Finishes a login held by a captcha or a confirmation: a valid ticket logs
// in, anything else goes back to the login page.
void handle_ticket(const httplib::Request& request, httplib::Response& response, SiteState& state) {
  state.record(record_of(request));
  const std::string callback = callback_of(request);
  if (state.redeem_ticket(request.get_param_value("ticket"))) {
    log_in_and_redirect(response, callback);
  } else {
    // A ticket that is not redeemed starts over at the login page with the same checked callback.
    send_redirect(response, std::string(kLoginPath) + "?callback=" + callback);
  }
}

}  // namespace

void add_login_routes(httplib::Server& server, SiteState& state) {
  // A visitor who is already logged in skips the form and goes straight to the callback.
  server.Get(std::string(kLoginPath), [&state](const httplib::Request& request, httplib::Response& response) {
    state.record(record_of(request));
    const std::string callback = callback_of(request);
    const Switches switches = state.switches();
    if (is_logged_in(request, switches)) {
      send_redirect(response, callback);
    } else {
      send_login_page(response, switches, callback, "", "", "");
    }
  });
  server.Post(std::string(kLoginPath), [&state](const httplib::Request& request, httplib::Response& response) {
    handle_login_form(request, response, state);
  });
  server.Post(std::string(kCaptchaPath), [&state](const httplib::Request& request, httplib::Response& response) {
    handle_ticket(request, response, state);
  });
  server.Get(std::string(kConfirmPath), [&state](const httplib::Request& request, httplib::Response& response) {
    state.record(record_of(request));
    // The ticket from the query is passed to the page unchecked; it is checked only when the page
    // posts back.
    send_page(response, "confirm.html",
              ravik::Json{{"callback", callback_of(request)}, {"ticket", request.get_param_value("ticket")}});
  });
  server.Post(std::string(kConfirmPath), [&state](const httplib::Request& request, httplib::Response& response) {
    handle_ticket(request, response, state);
  });
  server.Get(std::string(kLogoutPath), [&state](const httplib::Request& request, httplib::Response& response) {
    state.record(record_of(request));
    // Max-Age=0 with the same Path clears the session cookie.
    response.set_header("Set-Cookie", std::string(kSessionCookie) + "=; Max-Age=0; Path=/; HttpOnly; SameSite=Lax");
    send_redirect(response, std::string(kLoginUrlPath));
  });
}

}  // namespace standin

// The research pages (keyword mining and keyword reverse), the page files,
// and the answering helpers shared by all routes.
#include <httplib.h>

#include "standin/internal/embedded_pages.h"
#include "standin/internal/routes.h"

namespace standin {
namespace {

// Serves the two research pages, the page files under /static/, the subresources under
// kAssetPrefix and the root redirect, and defines the helpers that every route file uses:
// record_of, send_page, send_redirect and safe_callback. send_page takes an embedded HTML file and
// replaces its state marker with a script that sets window.STANDIN. That script is how the
// switches and the login status reach the page.
constexpr std::string_view kStateMarker = "<!--STATE-->";
constexpr std::string_view kStaticPrefix = "/static/";

// Any name that does not end in .css or .js is served as HTML.
std::string content_type_of(std::string_view name) {
  if (name.ends_with(".css")) return "text/css; charset=utf-8";
  if (name.ends_with(".js")) return "application/javascript; charset=utf-8";
  return "text/html; charset=utf-8";
}

// The JSON text of `value`, safe inside an HTML <script> element.
std::string script_json(const ravik::Json& value) {
  std::string text = value.dump();
  std::string safe;
  safe.reserve(text.size());
  for (char c : text) {
    if (c == '<') {
      safe += "\\u003c";
    } else {
      safe += c;
    }
  }
  return safe;
}

// The name of `frame` as the research page's script knows it; "" for none.
std::string_view captcha_frame_name(CaptchaFrame frame) {
  switch (frame) {
    case CaptchaFrame::none: return "";
    case CaptchaFrame::badge: return "badge";
    case CaptchaFrame::hidden: return "hidden";
    case CaptchaFrame::challenge: return "challenge";
  }
  return "";
}

// A subresource named `name` (see Switches::subresources_per_search): the
// smallest body of its kind, never cached.
void send_asset(std::string_view name, httplib::Response& response) {
  static constexpr unsigned char kOnePixelGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                                   0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04,
                                                   0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                                   0x00, 0x01, 0x00, 0x00, 0x02, 0x01, 0x44, 0x00, 0x3b};
  response.set_header("Cache-Control", "no-store");
  // name is the whole request path, so only its ending decides the kind; any name not ending in
  // .gif or .js gets a minimal JSON OK body.
  if (name.ends_with(".gif")) {
    response.set_content(reinterpret_cast<const char*>(kOnePixelGif), sizeof kOnePixelGif, "image/gif");
  } else if (name.ends_with(".js")) {
    // Each loaded script raises window.standinAssets by one, so a page can count how many
    // subresources ran.
    response.set_content("window.standinAssets = (window.standinAssets || 0) + 1;\n", content_type_of(name));
  } else {
    response.set_content(R"({"code":"OK","data":{}})", "application/json; charset=utf-8");
  }
}

// Both research pages share one template: page says which one to draw, and user is empty when the
// visitor is not logged in.
void send_research_page(const httplib::Request& request, httplib::Response& response, SiteState& state,
                        std::string_view page) {
  state.record(record_of(request));
  const Switches switches = state.switches();
  const bool logged_in = is_logged_in(request, switches);
  send_page(response, "research.html",
            ravik::Json{{"page", page},
                        {"loggedIn", logged_in},
                        {"guest", switches.guest},
                        {"captcha", switches.captcha},
                        {"neverIdle", switches.network_never_idle},
                        {"subresources", switches.subresources_per_search},
                        {"hideQueryButton", switches.hide_query_button},
                        {"brokenKeyword", switches.broken_keyword},
                        {"closeButtonClass", switches.rename_drawer_close_button ? "drawer-close" : "close-btn"},
                        {"captchaFrame", captcha_frame_name(switches.captcha_frame)},
                        {"user", logged_in ? std::string(kDemoUsername) : std::string()}});
}

}  // namespace

RecordedRequest record_of(const httplib::Request& request) {
  // The query is the raw text after the first '?' of the target, kept undecoded; a target without
  // '?' gives the empty text.
  const auto question = request.target.find('?');
  return RecordedRequest{
      .method = request.method,
      .path = request.path,
      .query = question == std::string::npos ? std::string() : request.target.substr(question + 1),
      .body = request.body,
      .form = std::nullopt,
  };
}

void send_page(httplib::Response& response, std::string_view name, const ravik::Json& page_state) {
  // The named page must be embedded. Only the first state marker is replaced, and a page without
  // one is sent unchanged.
  std::string html(embedded_page(name).value());
  const auto marker = html.find(kStateMarker);
  if (marker != std::string::npos) {
    html.replace(marker, kStateMarker.size(), "<script>window.STANDIN = " + script_json(page_state) + ";</script>");
  }
  response.set_header("Cache-Control", "no-store");
  response.set_content(html, "text/html; charset=utf-8");
}

// A 302 with no body; no-store keeps browsers from caching the redirect.
void send_redirect(httplib::Response& response, const std::string& location) {
  response.status = 302;
  response.set_header("Location", location);
  response.set_header("Cache-Control", "no-store");
}

std::string safe_callback(const std::string& callback) {
  // Only a local path passes: it must begin with one '/' but not '//', and hold no backslash, CR
  // or LF. Anything else, such as "//host/x" or the empty text, falls back to kKeywordMinerPath.
  const bool local_path = callback.starts_with('/') && !callback.starts_with("//") &&
                          callback.find('\\') == std::string::npos &&
                          callback.find_first_of("\r\n") == std::string::npos;
  return local_path ? callback : std::string(kKeywordMinerPath);
}

void add_page_routes(httplib::Server& server, SiteState& state) {
  server.Get(std::string(kKeywordMinerPath), [&state](const httplib::Request& request, httplib::Response& response) {
    send_research_page(request, response, state, "miner");
  });
  server.Get(std::string(kKeywordReversePath), [&state](const httplib::Request& request, httplib::Response& response) {
    send_research_page(request, response, state, "reverse");
  });
  server.Get("/", [&state](const httplib::Request& request, httplib::Response& response) {
    state.record(record_of(request));
    send_redirect(response, std::string(kKeywordMinerPath));
  });
  // The regex group is not read; send_asset looks at the full path.
  server.Get(std::string(kAssetPrefix) + "(.*)",
             [&state](const httplib::Request& request, httplib::Response& response) {
               state.record(record_of(request));
               send_asset(request.path, response);
             });
  server.Get("/static/(.*)", [&state](const httplib::Request& request, httplib::Response& response) {
    state.record(record_of(request));
    const std::string name = request.path.substr(kStaticPrefix.size());
    // HTML files are refused here, so pages are only served through send_page with their state
    // filled in; they and unknown names give 404.
    const auto content = name.ends_with(".html") ? std::nullopt : embedded_page(name);
    if (!content) {
      response.status = 404;
      response.set_content("页面不存在", "text/plain; charset=utf-8");
      return;
    }
    response.set_content(std::string(*content), content_type_of(name));
  });
}

}  // namespace standin

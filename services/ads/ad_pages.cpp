#include "ad_pages.h"

#include <glib.h>

#include <vector>

namespace ad_service::pages {

namespace {

// With no reserved characters allowed and UTF-8 not allowed, every character except the unreserved
// ones is percent-encoded. So "a=1&b" becomes "a%3D1%26b" and stays a single query value inside
// the outer admsg or adcmd link.
std::string escapeComponent(const std::string& text) {
  char* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out(e);
  g_free(e);
  return out;
}

}  // namespace

// Receives the app's messages and reports each to the server (as an image
// request, which is no navigation); also answers the orientation call.
std::string messageScript(const std::string& origin, const std::string& ticket) {
  // origin and ticket go between double quotes in the script as they are. sent numbers the reports
  // from 1 per page. An undefined params is reported as an empty string; anything else is reported
  // as JSON. An orientation change is reported as the message "orientation" with the current
  // angle.
  return R"(<script>
(function () {
  var origin = ")" +
         origin + R"(", ticket = ")" + ticket + R"(", sent = 0;
  window.adReceived = [];
  function report(name, params) {
    new Image().src = origin + "/report/received?ai=" + ticket + "&n=" + (++sent) +
        "&name=" + encodeURIComponent(name) +
        "&params=" + encodeURIComponent(params === undefined ? "" : JSON.stringify(params));
  }
  window.ADSDK_ReceiveMessage = function (name, params) {
    window.adReceived.push({ name: name, params: params });
    report(name, params);
  };
  window.onorientationchange = function () { report("orientation", { angle: window.orientation }); };
})();
</script>)";
}

// The base style zeroes margins and hides overflow, and the caller's style follows it so it can
// override. banner calls this with three arguments, so width takes its declared default there.
std::string page(const std::string& title, const std::string& style, const std::string& body,
                 const std::string& width) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=" +
         width + ", user-scalable=no\"><title>" + title +
         "</title><style>html,body{margin:0;padding:0;overflow:hidden}" + style +
         "</style></head><body>" + body + "</body></html>\n";
}

namespace {

// One banner's fixed content. landing is a word that clickUrl puts in the to parameter, not a full
// URL.
struct Creative {
  const char* title;
  const char* background;  // CSS
  const char* ink;
  const char* art;  // SVG elements in a 40x40 box
  const char* line1;
  const char* line2;
  const char* action;
  const char* landing;  // where the click-through leads
};

// Built once. Its order decides which index picks which creative.
const std::vector<Creative>& creatives() {
  static const std::vector<Creative> list = {
      {"Nimbus Weather", "linear-gradient(90deg,#4aa3df,#8fd3fe)", "#06324f",
       "<circle cx='15' cy='14' r='8' fill='#ffd54a'/>"
       "<path d='M10 32a7 7 0 0 1 4-13 9 9 0 0 1 17 3 6 6 0 0 1 1 10z' fill='#fff'/>",
       "Nimbus Weather", "Hour-by-hour forecasts", "Get it", "links"},
      {"Pixel Pastry", "linear-gradient(90deg,#f08a4b,#f6c28b)", "#4a2106",
       "<path d='M4 28c6-16 26-16 32 0c-5 4-27 4-32 0z' fill='#c8742c'/>"
       "<path d='M12 22l3 8M20 19v10M28 22l-3 8' stroke='#7a3f12' stroke-width='2'/>",
       "Pixel Pastry", "Fresh every morning, near you", "Order", "plain"},
      {"Trailhead Shoes", "linear-gradient(90deg,#2e7d4f,#7bc47f)", "#ffffff",
       "<path d='M2 34l12-20 8 12 5-7 11 15z' fill='#e8f5e9'/>"
       "<path d='M14 14l3 5h-6z' fill='#fff'/>",
       "Trailhead Shoes", "Built for the long way up", "Shop", "store"},
      {"Orbit Chess", "linear-gradient(90deg,#1d1b38,#3f3a7a)", "#f1efff",
       "<circle cx='20' cy='20' r='15' fill='none' stroke='#9d97ff' stroke-width='2'/>"
       "<path d='M15 31h10l-2-4h-6zM17 27l1-8h4l1 8zM16 13a4 4 0 1 1 8 0 4 4 0 0 1-8 0z' "
       "fill='#fff'/>",
       "Orbit Chess", "Play the galaxy's best", "Play", "links"},
  };
  return list;
}

// For origin O, ticket T and landing "store" the result is O + "/click?ai=T&to=store". landing is
// not escaped.
std::string clickUrl(const AdContext& c, const std::string& landing) {
  return c.origin + "/click?ai=" + c.ticket + "&to=" + landing;
}

}  // namespace

// With the list above this is 4.
int creativeCount() { return int(creatives().size()); }

std::string banner(const AdContext& c, int creative) {
  // The index wraps around the list: creative 5 with four entries picks index 1, Pixel Pastry.
  const Creative& k = creatives()[size_t(creative) % creatives().size()];
  // A fixed 320x50 box in the creative's background and ink colours: art at the left, two text
  // lines filling the middle, and the action button at the right.
  std::string style = std::string(
                          ".ad{display:flex;align-items:center;box-sizing:border-box;width:320px;"
                          "height:50px;padding:0 8px;text-decoration:none;font-family:sans-serif;"
                          "background:") +
                      k.background + ";color:" + k.ink +
                      "}.ad svg{flex:none}.ad .t{flex:1;margin-left:8px;line-height:1.15}"
                      ".ad b{display:block;font-size:15px}.ad span{font-size:11px;opacity:.85}"
                      ".ad .cta{flex:none;padding:5px 10px;border-radius:12px;font-size:12px;"
                      "font-weight:bold;background:rgba(255,255,255,.9);color:#222}";
  // The whole banner is one link with id ad-link, the same id the panel and the interstitial give
  // their click-through.
  std::string body = "<a id=\"ad-link\" class=\"ad\" href=\"" + clickUrl(c, k.landing) +
                     "\"><svg width=\"40\" height=\"40\" viewBox=\"0 0 40 40\">" + k.art +
                     "</svg><div class=\"t\"><b>" + k.line1 + "</b><span>" + k.line2 +
                     "</span></div><div class=\"cta\">" + k.action + "</div></a>" +
                     messageScript(c.origin, c.ticket);
  return page(k.title, style, body);
}

// Fourteen cells plus the closing ad link make 15 links. The grid has eight 40px columns and 25px
// rows, so two rows hold 16 cells and the panel fits the 320x50 banner.
std::string actionPanel(const AdContext& c) {
  const std::string o = c.origin, t = c.ticket;
  const std::string landing = clickUrl(c, "links");
  const std::string html = "<p>Full-screen offer</p><a href='admsg://ad/close'>Close</a>";
  struct Cell {
    const char* id;
    const char* label;
    std::string href;
  };
  // Each nested URL or text is escaped as a single parameter value. The touch, vibrate,
  // closecanvas and custom cells carry only fixed parameters and need no escaping.
  const std::vector<Cell> cells = {
      {"act-click", "click", "admsg://ad/click?u=" + escapeComponent(o + "/track/click?ai=" + t)},
      {"act-browser", "brws", "admsg://ad/open?a=browser&o=p&u=" + escapeComponent(landing)},
      {"act-webapp", "wapp",
       "admsg://ad/open?a=webapp&o=l&u=" + escapeComponent(o + "/webapp?ai=" + t)},
      {"act-webapp-html", "html", "admsg://ad/open?a=webapp&html=" + escapeComponent(html)},
      {"act-app", "app", "admsg://ad/open?a=app&u=" + escapeComponent(storeLink())},
      {"act-track", "trak", "admsg://ad/httpTrack?u=" + escapeComponent(o + "/track/http?ai=" + t)},
      {"act-log", "log", "admsg://ad/log?string=" + escapeComponent("ad says hello")},
      {"act-touch", "tch", "admsg://ad/touch?tx=12&ty=34&td=150"},
      {"act-vibrate", "vib", "admsg://ad/vibrate"},
      {"act-canopen", "can",
       "admsg://ad/canOpenURLs?urls=" +
           escapeComponent(o + "/landing/plain,mailto:hello@example.com," + storeLink())},
      {"act-launch", "lnch", "adcmd://launch?url=" + escapeComponent(landing)},
      {"act-close", "cls", "adcmd://closecanvas"},
      {"act-mailto", "mail", "mailto:hello@example.com?subject=" + escapeComponent("Ad offer")},
      {"act-custom", "cust", "admsg://ad/adPing?from=panel"},
  };
  std::string body = "<div class=\"grid\">";
  for (const Cell& cell : cells)
    body +=
        std::string("<a id=\"") + cell.id + "\" href=\"" + cell.href + "\">" + cell.label + "</a>";
  // The plain landing link comes last in the grid, followed by the message script.
  body +=
      "<a id=\"ad-link\" href=\"" + landing + "\">ad</a></div>" + messageScript(c.origin, c.ticket);
  std::string style =
      ".grid{display:grid;grid-template-columns:repeat(8,40px);grid-auto-rows:25px;width:320px;"
      "height:50px;font:10px sans-serif}.grid a{display:flex;align-items:center;"
      "justify-content:center;box-sizing:border-box;border:1px solid #fff;background:#455a64;"
      "color:#fff;text-decoration:none}";
  return page("Ad actions", style, body);
}

// A full-screen page: a device-width viewport and a 100vh body. It has a click-through link and a
// closecanvas link.
std::string interstitial(const AdContext& c) {
  std::string style =
      "body{font-family:sans-serif;background:linear-gradient(#1d1b38,#3f3a7a);color:#fff;"
      "text-align:center;height:100vh}h1{margin:0;padding-top:80px;font-size:28px}"
      "a{display:inline-block;margin:16px;padding:10px 18px;border-radius:18px;"
      "background:#fff;color:#1d1b38;text-decoration:none;font-weight:bold}";
  std::string body = "<h1>Orbit Chess</h1><p>Play the galaxy's best.</p><a id=\"ad-link\" href=\"" +
                     clickUrl(c, "links") +
                     "\">Play now</a><br><a id=\"ad-close\" href=\"adcmd://closecanvas\">"
                     "Close</a>" +
                     messageScript(c.origin, c.ticket);
  return page("Orbit Chess", style, body, "device-width");
}

// Offers one link of each kind: http back to the origin, https, mailto, tel and the store link.
// Each link has its own id.
std::string landingLinks(const std::string& origin) {
  std::string style = "body{font-family:sans-serif;margin:16px}a{display:block;margin:10px 0}";
  std::string body =
      "<h1>Nimbus Weather</h1><p>Forecasts that fit in your pocket.</p>"
      "<a id=\"http-link\" href=\"" +
      origin +
      "/landing/plain\">Read more</a>"
      "<a id=\"https-link\" href=\"https://127.0.0.1/nimbus\">Secure sign-up</a>"
      "<a id=\"mailto-link\" href=\"mailto:hello@example.com?subject=Nimbus\">Mail us</a>"
      "<a id=\"tel-link\" href=\"tel:+15555550123\">Call us</a>"
      "<a id=\"store-link\" href=\"" +
      storeLink() + "\">Install</a>";
  return page("Nimbus Weather", style, body, "device-width");
}

std::string landingPlain() {
  return page("Landing page", "body{font-family:sans-serif;margin:16px}",
              "<h1>Thanks for visiting</h1><p>This is where the ad leads.</p>", "device-width");
}

// The same store link is used by the panel's app and canOpenURLs cells and by the landing links
// page.
std::string storeLink() { return "appstream://org.flumora.NimbusWeather"; }

// Its links use the app host instead of ad. messageScript gets the fixed ticket "webapp", so the
// reports from this page carry ai=webapp.
std::string webApp(const std::string& origin) {
  std::string style =
      "body{font-family:sans-serif;margin:16px}a{display:block;margin:12px 0;padding:10px;"
      "background:#455a64;color:#fff;text-decoration:none;text-align:center}";
  std::string body =
      "<h1>Orbit Chess</h1>"
      "<a id=\"wa-close\" href=\"admsg://app/close\">Close</a>"
      "<a id=\"wa-settings\" href=\"admsg://app/settings?section=ads\">Settings</a>"
      "<a id=\"wa-eval\" href=\"admsg://app/evalInOpener?js=" +
      escapeComponent("document.title") + "\">Ask the opener</a>" + messageScript(origin, "webapp");
  return page("Orbit Chess", style, body, "device-width");
}

}  // namespace ad_service::pages

/*
 * Builds the service's HTML pages as strings and holds the Like button's page script. Every page
 * goes through `page`, which adds the doctype, the viewport, the shared style and the header bar.
 * Text that comes from requests is passed through escapeHtml before insertion, while the markup
 * built here is inserted as it is. Forms post back to /dialog/oauth, /dialog/<action> or
 * /login.php and carry the request's parameters as hidden inputs, so the handler receives them
 * again on submit.
 */
#include "social_pages.h"

namespace social_service::pages {

using flumora::escapeHtml;

namespace {

// One style block shared by every page; `page` inserts it into each head.
const char* kStyle = R"(<style>
body { font-family: sans-serif; margin: 0; background: #f3f4f7; color: #1c1e21; }
header { background: #4a62a3; color: #fff; padding: 8px 12px; font-weight: bold; }
main { padding: 12px; }
label { display: block; margin: 8px 0 4px; }
input[type=email], input[type=password], input[type=text] { width: 100%; box-sizing: border-box;
  padding: 8px; font-size: 16px; }
button { margin: 12px 8px 0 0; padding: 8px 16px; font-size: 15px; }
.problem { color: #b00020; }
dl { background: #fff; padding: 8px; }
</style>)";

// Only the title is escaped here; `body` goes in unescaped, so callers must escape any request
// text they put into it.
std::string page(const std::string& title, const std::string& body) {
  return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
         "<title>" +
         escapeHtml(title) + "</title>" + kStyle +
         "</head>\n<body><header>Socialnet</header><main>" + body + "</main></body></html>\n";
}

// Each pair becomes a hidden input, with key and value escaped so that a quote cannot end the
// attribute; std::map emits them sorted by key.
std::string hidden(const std::map<std::string, std::string>& fields) {
  std::string out;
  for (const auto& [k, v] : fields)
    out += "<input type=\"hidden\" name=\"" + escapeHtml(k) + "\" value=\"" + escapeHtml(v) + "\">";
  return out;
}

// An empty problem adds nothing; otherwise the paragraph carries id "problem", so it can be found
// on the page.
std::string problemLine(const std::string& problem) {
  return problem.empty() ? ""
                         : "<p class=\"problem\" id=\"problem\">" + escapeHtml(problem) + "</p>";
}

}  // namespace


std::string home() {
  return page("Socialnet",
              "<p>The social network's stand-in service.</p>"
              "<p><a href=\"/login.php\">Log in</a></p>");
}

std::string message(const std::string& title, const std::string& text) {
  return page(title, "<p>" + escapeHtml(text) + "</p>");
}

std::string loginForm(const std::map<std::string, std::string>& carried,
                      const std::string& signedInName, const std::string& problem) {
  // The carried fields come first, so client_id, redirect_uri and the others return with whichever
  // button is pressed.
  std::string form =
      "<form method=\"post\" action=\"/dialog/oauth\" id=\"login\">" + hidden(carried);
  // For a signed-in user, only "Continue as" is shown and there are no credential fields, so that
  // POST carries "continue" and no e-mail.
  if (!signedInName.empty()) {
    form += "<p>You are logged in as <b>" + escapeHtml(signedInName) +
            "</b>.</p>"
            "<button type=\"submit\" name=\"continue\" value=\"1\">Continue as " +
            escapeHtml(signedInName) + "</button>";
  } else {
    form += problemLine(problem) +
            "<label for=\"email\">E-mail</label>"
            "<input type=\"email\" id=\"email\" name=\"email\" autocomplete=\"username\">"
            "<label for=\"pass\">Password</label>"
            "<input type=\"password\" id=\"pass\" name=\"pass\" autocomplete=\"current-password\">"
            "<button type=\"submit\" name=\"login\" value=\"1\">Log In</button>";
  }
  // Cancel appears in both variants. formnovalidate lets it submit even when the e-mail field
  // holds text the browser rejects.
  form +=
      "<button type=\"submit\" name=\"cancel\" value=\"1\" formnovalidate>Cancel</button></form>";
  return page("Log In", form);
}

std::string actionDialog(const std::string& action,
                         const std::map<std::string, std::string>& carried,
                         const std::string& userName) {
  // "feed" gives "Post to Your Wall", "apprequests" gives "Send Requests", and any other action,
  // such as "share", gives "Socialnet share".
  std::string title = action == "feed"          ? "Post to Your Wall"
                      : action == "apprequests" ? "Send Requests"
                                                : "Socialnet " + action;
  std::string body;
  if (!userName.empty()) body += "<p>As <b>" + escapeHtml(userName) + "</b></p>";
  body += "<dl>";
  // access_token is left out of the visible list but still travels in the hidden fields, so the
  // POST still carries it.
  for (const auto& [k, v] : carried)
    if (k != "access_token") body += "<dt>" + escapeHtml(k) + "</dt><dd>" + escapeHtml(v) + "</dd>";
  // Both buttons post to the same dialog URL; the handler tells them apart by the presence of
  // "cancel". The label is "Publish" only for feed.
  body += "</dl><form method=\"post\" action=\"/dialog/" + escapeHtml(action) + "\">" +
          hidden(carried) + "<button type=\"submit\" name=\"ok\" value=\"1\">" +
          (action == "feed" ? "Publish" : "Send") +
          "</button><button type=\"submit\" name=\"cancel\" value=\"1\">Skip</button></form>";
  return page(title, body);
}

std::string loginSitePage(const std::string& userName, const std::string& next,
                          const std::string& problem) {
  // A signed-in user gets only the Log Out form, and `next` is not used.
  if (!userName.empty())
    return page("Socialnet", "<p>You are logged in as <b>" + escapeHtml(userName) +
                                 "</b>.</p><form method=\"post\" action=\"/login.php\">"
                                 "<button type=\"submit\" name=\"logout\" value=\"1\">Log Out"
                                 "</button></form>");
  // `next` travels as a hidden field, so the POST handler can redirect to it after a successful
  // login.
  return page("Log In",
              problemLine(problem) + "<form method=\"post\" action=\"/login.php\">" +
                  hidden({{"next", next}}) +
                  "<label for=\"email\">E-mail</label><input type=\"email\" id=\"email\" "
                  "name=\"email\"><label for=\"pass\">Password</label><input type=\"password\" "
                  "id=\"pass\" name=\"pass\"><button type=\"submit\">Log In</button></form>");
}

// The script is built once, on the first call, and returned by reference for each request of
// like.js.
const std::string& likeScript() {
  // The script reads its origin and locale from its own src URL, so it must be loaded through a
  // script element from this service. It fetches the state, create and remove answers by adding
  // script elements named __snLikeAnswer1, __snLikeAnswer2 and so on as callbacks; these names
  // pass the service's callback check.
  static const std::string script =
      R"JS(// Draws the Like button into every element of class "sn-like" and reports
// what happens by navigating to "event:<name>": "widget.render" once a button
// is drawn, "like.create" and "like.remove" when the user changes it. A user
// who is not logged in is sent to the login site's "login.php" instead.
(function () {
  "use strict";
  var self = document.currentScript;
  var origin = self ? new URL(self.src).origin : "";
  var locale = (self && new URL(self.src).searchParams.get("locale")) || "en_US";
  var calls = 0;

  function report(name) { window.location.href = "event:" + name; }
  function toLogin() { window.location.href = origin + "/login.php"; }

  // Asks the service through a script element (works from any page origin).
  function call(what, href, done) {
    var name = "__snLikeAnswer" + (++calls);
    var s = document.createElement("script");
    window[name] = function (state) { delete window[name]; s.remove(); done(state); };
    s.onerror = function () { delete window[name]; s.remove(); };
    s.src = origin + "/plugins/like/" + what + ".js?href=" + encodeURIComponent(href) +
        "&callback=" + name;
    (document.head || document.documentElement).appendChild(s);
  }

  function number(text, fallback) {
    var n = parseFloat(text);
    return isFinite(n) && n > 0 ? n : fallback;
  }

  function options(el) {
    var d = el.dataset;
    return {
      href: d.href || window.location.href,
      layout: d.layout || "standard",
      showFaces: d.showFaces === "true",
      width: number(d.width, 300),
      height: number(d.height, 80),
      action: d.action === "recommend" ? "recommend" : "like",
      colorscheme: d.colorscheme === "dark" ? "dark" : "light",
      font: d.font || "arial"
    };
  }

  function sentence(o, state) {
    var verb = o.action, others = state.count - (state.liked ? 1 : 0);
    if (state.liked && others === 0) return "You " + verb + " this.";
    if (state.liked) return "You and " + others + " other" + (others === 1 ? "" : "s") + " " + verb + " this.";
    if (state.count === 0) return "Be the first of your friends to " + verb + " this.";
    return state.count + (state.count === 1 ? " person " + verb + "s" : " people " + verb) + " this.";
  }

  function draw(el, o, state) {
    var dark = o.colorscheme === "dark";
    var label = o.action === "recommend" ? "Recommend" : "Like";
    el.textContent = "";
    el.lang = locale.replace("_", "-");
    el.className = "sn-like sn-like-" + o.layout + " sn-like-" + o.colorscheme;
    el.setAttribute("data-liked", state.liked ? "true" : "false");
    el.style.cssText = "box-sizing:border-box;overflow:hidden;font-size:11px;" +
        "width:" + o.width + "px;height:" + o.height + "px;font-family:" + o.font + ";" +
        "color:" + (dark ? "#e4e6eb" : "#1c1e21") + ";background:" + (dark ? "#242526" : "transparent");

    var button = document.createElement("button");
    button.className = "sn-like-button";
    button.textContent = (state.liked ? "\u2713 " : "+ ") + label;
    button.style.cssText = "font:inherit;font-weight:bold;border:1px solid #3b5593;border-radius:3px;" +
        "padding:2px 6px;cursor:pointer;color:#fff;background:" + (state.liked ? "#5b74a8" : "#4a62a3");
    button.addEventListener("click", function () { press(el, o, state); });

    var count = document.createElement("span");
    count.className = "sn-like-count";
    count.textContent = String(state.count);
    count.style.cssText = "display:inline-block;border:1px solid #c4cde0;padding:1px 5px;margin:0 4px;" +
        "background:" + (dark ? "#3a3b3c" : "#fff");

    if (o.layout === "box_count") {
      count.style.display = "block";
      count.style.textAlign = "center";
      count.style.margin = "0 0 4px 0";
      el.appendChild(count);
      el.appendChild(button);
    } else if (o.layout === "button_count") {
      el.appendChild(button);
      el.appendChild(count);
    } else {
      el.appendChild(button);
      var text = document.createElement("span");
      text.className = "sn-like-text";
      text.textContent = " " + sentence(o, state);
      el.appendChild(text);
      if (o.showFaces && state.others.length) {
        var faces = document.createElement("div");
        faces.className = "sn-like-faces";
        state.others.slice(0, 5).forEach(function (name) {
          var face = document.createElement("span");
          face.title = name;
          face.textContent = name.charAt(0);
          face.style.cssText = "display:inline-block;width:24px;height:24px;line-height:24px;" +
              "margin:4px 4px 0 0;text-align:center;border-radius:12px;color:#fff;background:#8a9bc4";
          faces.appendChild(face);
        });
        el.appendChild(faces);
      }
    }
  }

  function press(el, o, state) {
    if (!state.loggedIn) return toLogin();
    call(state.liked ? "remove" : "create", o.href, function (next) {
      if (!next.loggedIn) return toLogin();
      draw(el, o, next);
      report(next.liked ? "like.create" : "like.remove");
    });
  }

  function render(el) {
    var o = options(el);
    call("state", o.href, function (state) {
      draw(el, o, state);
      report("widget.render");
    });
  }

  function renderAll() {
    Array.prototype.forEach.call(document.querySelectorAll(".sn-like"), render);
  }

  window.SNLike = { render: render, renderAll: renderAll };
  if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", renderAll);
  else renderAll();
})();
)JS";
  return script;
}

}  // namespace social_service::pages

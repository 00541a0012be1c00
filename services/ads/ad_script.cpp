#include "ad_script.h"

namespace ad_service {

namespace {

// Replaced before serving: %AD_SERVER% and %ANSWER% (both JSON string bodies
// made of URL characters, so no escaping is needed).
constexpr const char* kScript = R"JS(/* Ad-building script, version 40. */
(function () {
  "use strict";
  var AD_SERVER = "%AD_SERVER%";
  var DEFAULT_ANSWER = "%ANSWER%";
  // Counters of earlier requests and clicks, passed on to the ad server.
  var STATISTICS = ["prl", "pcl", "pai", "ppcl", "pcrl", "plpl", "plpd", "pcbo", "preqs",
                    "ptime", "pclb", "plpnc", "plpsnc", "pit", "pcc", "session_id",
                    "aoi_timedout", "aoi_nofill"];
  // Facts of the device and the request, passed on unchanged.
  var FACTS = ["js", "net", "hl", "platform", "submodel", "app_name", "isu", "u_w", "u_h",
               "u_audio", "u_so", "u_sd", "cap_bs", "ios_tabc", "ios_jb", "adtest",
               "testing", "cust_gender", "cust_age", "uloc", "gdpr", "gdpr_consent",
               "tag_for_child_directed_treatment", "limit_ad_tracking"];
  // Extras that steer the stand-in's ad server for this one request.
  var SERVER_SWITCHES = ["fail", "delay", "creative", "refresh", "orientation", "timeout"];

  function enc(v) { return encodeURIComponent(String(v)); }

  function message(action, params) {
    var q = [];
    for (var k in params) {
      if (Object.prototype.hasOwnProperty.call(params, k)) q.push(enc(k) + "=" + enc(params[k]));
    }
    window.location.href = "admsg://sdk/" + action + (q.length ? "?" + q.join("&") : "");
  }

  function scalar(v) {
    return typeof v === "string" || typeof v === "number" || typeof v === "boolean";
  }

  function box(f) {
    if (!f || typeof f !== "object") return null;
    var n = function (v) { return Math.round(Number(v) || 0); };
    return { x: n(f.x), y: n(f.y), w: n(f.w), h: n(f.h) };
  }

  function adUrl(p, extras, type) {
    var q = [];
    var add = function (k, v) {
      if (v !== undefined && v !== null && v !== "") q.push(enc(k) + "=" + enc(v));
    };
    add("slotname", p.slotname);
    var frame = box(p.ad_frame), bounds = box(p.ad_bounds);
    var format = p.format;
    if (!format && frame) format = frame.w + "x" + frame.h + "_mb";
    add("format", format || "320x50_mb");
    if (frame) add("frame", [frame.x, frame.y, frame.w, frame.h].join(","));
    if (bounds) add("sz", bounds.w + "x" + bounds.h);
    if (Array.isArray(p.kw)) add("kw", p.kw.filter(scalar).join(" "));
    FACTS.forEach(function (k) { if (scalar(p[k])) add(k, p[k]); });
    STATISTICS.forEach(function (k) { if (scalar(p[k])) add(k, p[k]); });
    SERVER_SWITCHES.forEach(function (k) { if (scalar(extras[k])) add(k, extras[k]); });
    add("type", type);
    return AD_SERVER + "/ads/ad?" + q.join("&");
  }

  window.ADSDK_buildAdURL = function (parameters) {
    var p = parameters && typeof parameters === "object" ? parameters : {};
    var extras = p.extras && typeof p.extras === "object" ? p.extras : {};
    var answer = scalar(extras.answer) ? String(extras.answer) : DEFAULT_ANSWER;
    var reply = function () {
      if (answer === "none") return;
      if (answer === "unableToServe") {
        message("unableToServe", { reason: "no ad to serve", slotname: p.slotname || "" });
      } else if (answer === "invalidRequest" || !p.slotname) {
        message("invalidRequest", { reason: p.slotname ? "rejected" : "missing slotname" });
      } else if (answer === "errors") {
        message("loadAdURL", { url: adUrl(p, extras, "mobile"), type: "mobile",
                               errors: "no fill" });
      } else {
        var type = /^(exchange|content|mediation)$/.test(answer) ? answer : "mobile";
        message("loadAdURL", { url: adUrl(p, extras, type), type: type });
      }
    };
    var delay = Number(extras.answerDelay);
    if (delay > 0) window.setTimeout(reply, delay); else reply();
  };
})();
)JS";

// Replaces every occurrence in place. The next search starts just past the inserted text, so a
// replacement that contains `from` is not scanned again. For example, "a%X%b" with "%X%" replaced
// by "Y" becomes "aYb", and the next search starts at offset 2. An empty `from` would be found at
// every offset, so callers pass only the fixed placeholders.
void replaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

// Works on a fresh copy of the template each call, so a change to the origin or answer shows up in
// the very next request without any cached text.
std::string buildScript(const std::string& adServerOrigin, const std::string& defaultAnswer) {
  std::string text = kScript;
  replaceAll(text, "%AD_SERVER%", adServerOrigin);
  // An empty default becomes "ok". The script has no branch for "ok", so it falls through to a
  // "loadAdURL" of type "mobile", the same as "mobile" itself.
  replaceAll(text, "%ANSWER%", defaultAnswer.empty() ? "ok" : defaultAnswer);
  return text;
}

}  // namespace ad_service

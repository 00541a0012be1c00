/*
 * Serves an ad network's endpoints from one catch-all libsoup handler. handle() turns each message
 * into a Request carrying the method, path, raw query, decoded parameters and an origin built from
 * the local port. dispatch() routes it by path to the script, ad, control, tracking, click,
 * landing, stall or hostile handlers, and every request outside /control/ is logged afterwards.
 * /control/ endpoints change the state that other handlers read: queued_ failures are used up by
 * ad(), and scriptAnswer_ and scriptModified_ shape script(). received_ collects /report/received
 * calls. Answers that come later pause the message and hold a reference until a GLib timer or
 * socket source unpauses and releases it.
 */
#include "ad_service.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>

#include "ad_pages.h"
#include "ad_script.h"
#include "broken_answers.h"
#include "hostile_pages.h"

namespace ad_service {

using Json = nlohmann::ordered_json;

namespace {

constexpr const char* kScriptPath = "/ads/sdk-core-v40.js";
// Used by "slow" when no delay is given, or when the given delay lies outside 0 to 600 seconds.
constexpr double kDefaultSlowSeconds = 3;

// The answers /control/script accepts; each one is a branch or type the script recognises, except
// "ok" and "mobile", which both give a mobile ad.
const std::set<std::string> kScriptAnswers = {"ok",      "mobile",        "exchange",
                                              "content", "mediation",     "errors",
                                              "none",    "unableToServe", "invalidRequest"};
// The failures /control/ad may queue. A "fail" value sent in an ad request's own query is not
// checked against this set.
const std::set<std::string> kAdFailures = {
    "400",       "500",  "empty",        "redirect", "slow",    "loop",        "reset",
    "truncated", "huge", "huge-chunked", "trickle",  "garbage", "stalled-page"};
// How long /stall keeps a request waiting, in seconds.
constexpr guint kStallSeconds = 120;

// Formats with a literal "GMT", so it is only right for UTC times; both dates it gets here are
// built from UTC Unix seconds.
std::string httpDate(GDateTime* t) {
  gchar* s = g_date_time_format(t, "%a, %d %b %Y %H:%M:%S GMT");
  std::string out(s);
  g_free(s);
  return out;
}

// The If-Modified-Since date, or null when absent or unreadable.
GDateTime* ifModifiedSince(SoupMessageHeaders* headers) {
  const char* v = soup_message_headers_get_one(headers, "If-Modified-Since");
  return v ? soup_date_time_new_from_http_string(v) : nullptr;
}

// True when the resource is no newer than the client's copy. For example, modified at 10:00:00
// with If-Modified-Since 10:00:00 compares to 0 and gives a 304. A missing or unreadable header
// gives false, which means a full answer.
bool notModifiedSince(SoupMessageHeaders* headers, GDateTime* modified) {
  GDateTime* since = ifModifiedSince(headers);
  if (!since) return false;
  bool fresh = g_date_time_compare(modified, since) <= 0;
  g_date_time_unref(since);
  return fresh;
}

// Now, to the whole second, as HTTP dates carry it.
GDateTime* nowInSeconds() {
  // Dropping the microseconds keeps stored dates equal to what a client echoes back from
  // Last-Modified. Otherwise 10:00:00.4 would compare later than 10:00:00, and a 304 would never
  // be sent.
  return g_date_time_new_from_unix_utc(g_get_real_time() / G_USEC_PER_SEC);
}

std::string header(SoupMessageHeaders* h, const char* name) {
  const char* v = soup_message_headers_get_one(h, name);
  return v ? v : "";
}

}  // namespace

// Lives on handle()'s stack only while dispatch runs and does not own msg; handlers that answer
// later take their own reference to the message.
struct AdService::Request {
  SoupServerMessage* msg = nullptr;
  std::string method;
  std::string path;
  std::string query;   // as sent, still encoded
  std::string origin;  // of the listener that took it
  std::map<std::string, std::string> params;

  // Gives "" both for a missing key and for an empty value; has() tells the two apart.
  std::string param(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
  }
  bool has(const std::string& key) const { return params.count(key) != 0; }
  SoupMessageHeaders* in() const { return soup_server_message_get_request_headers(msg); }
  SoupMessageHeaders* out() const { return soup_server_message_get_response_headers(msg); }
  void setHeader(const char* name, const std::string& value) const {
    soup_message_headers_replace(out(), name, value.c_str());
  }
  // The body is copied into the message, so a temporary string may be passed.
  void answer(int status, const std::string& contentType, const std::string& body) const {
    soup_server_message_set_status(msg, guint(status), nullptr);
    soup_server_message_set_response(msg, contentType.c_str(), SOUP_MEMORY_COPY, body.data(),
                                     body.size());
  }
  void html(int status, const std::string& body) const {
    answer(status, "text/html; charset=utf-8", body);
  }
  void json(const Json& value) const { answer(200, "application/json", value.dump()); }
  void status(int code) const { soup_server_message_set_status(msg, guint(code), nullptr); }
  // A bare 302 with no body; the client follows the Location header.
  void redirect(const std::string& location) const {
    status(SOUP_STATUS_FOUND);
    setHeader("Location", location);
  }
};

// Both dates start at the same whole second. The script's date is a separate reference so that
// /control/ can replace it without touching started_.
AdService::AdService() {
  started_ = nowInSeconds();
  scriptModified_ = g_date_time_ref(started_);
}

AdService::~AdService() {
  g_date_time_unref(scriptModified_);
  g_date_time_unref(started_);
}

// The catch-all handler has no path prefix, so it sees every request. The WebSocket route exists
// only if setHostile(true) came before this call.
void AdService::attach(SoupServer* server) {
  soup_server_add_handler(server, nullptr, handle, this, nullptr);
  if (!hostile_) return;
  // A socket that says hello and then sends on and on while it is open.
  soup_server_add_websocket_handler(
      server, "/hostile/ws", nullptr, nullptr,
      [](SoupServer*, SoupServerMessage*, const char*, SoupWebsocketConnection* socket, gpointer) {
        // Every 50 ms sends 64 KiB, about 1.25 MiB a second, until the socket leaves the open
        // state. The timer holds a reference on the connection, which is dropped when the source
        // is removed.
        g_timeout_add_full(
            G_PRIORITY_DEFAULT, 50,
            [](gpointer data) -> gboolean {
              auto* socket = static_cast<SoupWebsocketConnection*>(data);
              if (soup_websocket_connection_get_state(socket) != SOUP_WEBSOCKET_STATE_OPEN)
                return G_SOURCE_REMOVE;
              static const std::string chunk(64 * 1024, 'w');
              soup_websocket_connection_send_binary(socket, chunk.data(), chunk.size());
              return G_SOURCE_CONTINUE;
            },
            g_object_ref(socket), g_object_unref);
      },
      nullptr, nullptr);
}

void AdService::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                       gpointer self) {
  auto* service = static_cast<AdService*>(self);
  Request r;
  r.msg = msg;
  r.method = soup_server_message_get_method(msg);
  r.path = path;
  GUri* uri = soup_server_message_get_uri(msg);
  if (const char* q = g_uri_get_query(uri)) r.query = q;
  GSocketAddress* local = soup_server_message_get_local_address(msg);
  guint16 port = local ? g_inet_socket_address_get_port(G_INET_SOCKET_ADDRESS(local)) : 0;
  r.origin = "http://127.0.0.1:" + std::to_string(port);
  if (query) {
    GHashTableIter it;
    gpointer k, v;
    g_hash_table_iter_init(&it, query);
    while (g_hash_table_iter_next(&it, &k, &v))
      r.params[static_cast<const char*>(k)] = v ? static_cast<const char*>(v) : "";
  }

  // The log entry is written after dispatch, so it records the status set by the handler; for
  // answers that pause, it is the status set before the pause.
  const bool logged = !g_str_has_prefix(path, "/control/");
  service->dispatch(r);
  if (!logged) return;
  SoupMessageHeaders* in = r.in();
  service->log_.push_back(Json{{"method", r.method},
                               {"path", r.path},
                               {"query", r.query},
                               {"userAgent", header(in, "User-Agent")},
                               {"referer", header(in, "Referer")},
                               {"cookie", header(in, "Cookie")},
                               {"ifModifiedSince", header(in, "If-Modified-Since")},
                               {"port", port},
                               {"status", soup_server_message_get_status(msg)}});
}

void AdService::dispatch(Request& r) {
  const std::string& p = r.path;
  // HEAD and POST are routed exactly like GET.
  if (r.method != "GET" && r.method != "HEAD" && r.method != "POST")
    return r.html(405, "method not allowed");
  if (p == kScriptPath) return script(r);
  if (p == "/ads/ad") return ad(r);
  // Strips the 9-character "/control/" prefix, so "/control/log" becomes "log".
  if (g_str_has_prefix(p.c_str(), "/control/")) return control(r, p.substr(9));
  // /report/received also records the raw "ai", "name" and "params" strings, with "" for any that
  // are missing, before answering with the pixel.
  if (g_str_has_prefix(p.c_str(), "/track/") || p == "/report/received") {
    if (p == "/report/received")
      received_.push_back(
          Json{{"ai", r.param("ai")}, {"name", r.param("name")}, {"params", r.param("params")}});
    // A transparent 1x1 GIF, as tracking pixels answer.
    static const unsigned char gif[] = {
        0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00,
        0x00, 0xff, 0xff, 0xff, 0x21, 0xf9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00,
        0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return r.answer(200, "image/gif", std::string(reinterpret_cast<const char*>(gif), sizeof gif));
  }
  if (p == "/click") {
    // An unknown or missing "to" goes to "links". "ai" is passed on as decoded, without
    // re-encoding: /click?ai=CA3x12&to=store redirects to ORIGIN/landing/store?ai=CA3x12.
    std::string to = r.param("to");
    if (to != "links" && to != "store" && to != "plain") to = "links";
    return r.redirect(r.origin + "/landing/" + to + "?ai=" + r.param("ai"));
  }
  // Pauses the message and keeps a reference for 120 seconds, then answers 204 with no body.
  if (p == "/stall") {
    // Answers long after any page's patience has run out.
    soup_server_message_pause(r.msg);
    g_timeout_add_seconds_full(
        G_PRIORITY_DEFAULT, kStallSeconds,
        [](gpointer m) -> gboolean {
          auto* msg = static_cast<SoupServerMessage*>(m);
          soup_server_message_set_status(msg, SOUP_STATUS_NO_CONTENT, nullptr);
          soup_server_message_unpause(msg);
          return G_SOURCE_REMOVE;
        },
        g_object_ref(r.msg), g_object_unref);
    return;
  }
  if (p == "/landing/links") return r.html(200, pages::landingLinks(r.origin));
  if (p == "/landing/plain") return r.html(200, pages::landingPlain());
  if (p == "/landing/store") return r.redirect(pages::storeLink());
  if (p == "/webapp") return r.html(200, pages::webApp(r.origin));
  if (hostile_ && g_str_has_prefix(p.c_str(), "/hostile/")) return hostile(r);
  r.html(404, "not found");
}

// Sends Last-Modified and no-cache on every fetch, so clients revalidate. They get a 304 until
// /control/script or /control/reset moves scriptModified_.
void AdService::script(Request& r) {
  r.setHeader("Last-Modified", httpDate(scriptModified_));
  r.setHeader("Cache-Control", "no-cache");
  if (notModifiedSince(r.in(), scriptModified_)) return r.status(SOUP_STATUS_NOT_MODIFIED);
  // With no origin set, ad URLs point back at the listener that served the script.
  std::string origin = adServerOrigin_.empty() ? r.origin : adServerOrigin_;
  r.answer(200, "application/javascript; charset=utf-8", buildScript(origin, scriptAnswer_));
}

// How the failure is chosen: a "hop" request has "redirect" cleared, so the second leg is served
// normally. A queued failure is used only when the query names none and the request is not a hop,
// and the query's delay wins over the queued one. For example, with the queue [{slow, "2"}],
// /ads/ad?slotname=a gets fail=slow and delay=2 and empties the queue.
void AdService::ad(Request& r) {
  std::string fail = r.param("fail");
  std::string delay = r.param("delay");
  if (r.has("hop") && fail == "redirect") fail.clear();
  // A redirect's second leg is served normally; the query's switch wins over a queued one.
  if (fail.empty() && !r.has("hop") && !queued_.empty()) {
    fail = queued_.front().fail;
    if (delay.empty()) delay = queued_.front().delay;
    queued_.pop_front();
  }
  // Status failures come before the slotname check, so a "400" or "500" is answered even without a
  // slotname.
  if (fail == "400") return r.html(400, "bad ad parameters");
  if (fail == "500") return r.html(500, "ad server error");
  if (!r.has("slotname") || r.param("slotname").empty()) return r.html(400, "no slotname");

  // The counter makes each ticket unique within a run, e.g. "CA7x48213"; the random part lies
  // below 1000000.
  const std::string ticket =
      "CA" + std::to_string(++ticketCounter_) + "x" + std::to_string(g_random_int() % 1000000);
  if (fail == "redirect") {
    // The redirect carries its own tracking URLs; the final answer adds its own.
    r.setHeader("X-Ads-Tracking-Urls",
                r.origin + "/track/impression?ai=" + ticket + "&via=redirect");
    r.setHeader("X-Ads-Click-Tracking-Urls",
                r.origin + "/track/click?ai=" + ticket + "&via=redirect");
    r.setHeader("X-Ads-Refresh-Rate", "45");
    // Forwards the whole original query after hop=1. The second leg still carries fail=redirect,
    // but the hop clears it.
    std::string rest = r.query;
    return r.redirect(r.origin + "/ads/ad?hop=1" + (rest.empty() ? "" : "&" + rest));
  }
  // A failure taken from the queue is not in the query, so "fail=loop" is added to keep each hop
  // failing. No hop is added, so the loop never ends.
  if (fail == "loop") {
    // Back to itself, for ever: the switch travels in the query.
    return r.redirect(r.origin + "/ads/ad?" + (r.has("fail") ? r.query : "fail=loop&" + r.query));
  }
  // Only delays sending; the page is still built below. A delay of "2.5" waits 2500 ms, a negative
  // or larger-than-600 delay waits 3 s, and a non-number parses as 0, which answers at once.
  if (fail == "slow") {
    double seconds = delay.empty() ? kDefaultSlowSeconds : std::atof(delay.c_str());
    if (seconds < 0 || seconds > 600) seconds = kDefaultSlowSeconds;
    soup_server_message_pause(r.msg);
    g_object_ref(r.msg);
    g_timeout_add(
        guint(seconds * 1000),
        [](gpointer m) -> gboolean {
          auto* msg = static_cast<SoupServerMessage*>(m);
          soup_server_message_unpause(msg);
          g_object_unref(msg);
          return G_SOURCE_REMOVE;
        },
        r.msg);
  }

  r.setHeader("Last-Modified", httpDate(started_));
  const bool interstitial = r.param("format") == "interstitial_mb";
  // "refresh=none" leaves out the header; with no refresh in the query, the default is used ("30"
  // unless set).
  const std::string refresh = r.has("refresh") ? r.param("refresh") : defaultRefresh_;
  if (refresh != "none") r.setHeader("X-Ads-Refresh-Rate", refresh);
  // Two tracking URLs separated by one space, numbered n=1 and n=2, both carrying the same ticket.
  r.setHeader("X-Ads-Tracking-Urls", r.origin + "/track/impression?ai=" + ticket + "&n=1 " +
                                         r.origin + "/track/impression?ai=" + ticket + "&n=2");
  r.setHeader("X-Ads-Click-Tracking-Urls", r.origin + "/track/click?ai=" + ticket + "&n=1 " +
                                               r.origin + "/track/click?ai=" + ticket + "&n=2");
  r.setHeader("X-Ads-Orientation", r.has("orientation") ? r.param("orientation") : "any");
  // The timeout is sent for interstitials or whenever the query names one; it defaults to "5".
  if (interstitial || r.has("timeout"))
    r.setHeader("X-Ads-Interstitial-Timeout", r.has("timeout") ? r.param("timeout") : "5");
  // Checked after the headers are set, so a 304 still carries the tracking and refresh headers,
  // and it has used up a ticket.
  if (notModifiedSince(r.in(), started_)) return r.status(SOUP_STATUS_NOT_MODIFIED);
  if (fail == "empty") return r.html(200, "");

  pages::AdContext c{r.origin, ticket};
  std::string creative = r.param("creative");
  // "hostile-X-once": X the first time, then the ordinary ads, so that a
  // test sees the banner go on after the attack.
  if (hostile_ && g_str_has_suffix(creative.c_str(), "-once")) {
    if (servedOnce_.insert(creative).second)
      creative.resize(creative.size() - 5);
    else
      creative.clear();
  }
  std::string page;
  // An interstitial format wins over any creative named in the query.
  if (interstitial) {
    page = pages::interstitial(c);
  } else if (hostile_ && g_str_has_prefix(creative.c_str(), "hostile-")) {
    std::string scriptOrigin = scriptOrigin_.empty() ? r.origin : scriptOrigin_;
    // Strips the 8-character "hostile-" prefix. The page is given the script's full URL, and an
    // empty page means the name is unknown.
    page = pages::hostileBanner(creative.substr(8), c, scriptOrigin + kScriptPath);
    if (page.empty()) return r.html(400, "unknown creative");
  } else if (creative == "actions") {
    page = pages::actionPanel(c);
  } else {
    // A numeric creative does not advance the rotation, and a non-number parses as 0. Without one,
    // the banners rotate modulo their count: with 3 creatives, 0, 1, 2, 0.
    int index = nextCreative_;
    if (!creative.empty())
      index = std::atoi(creative.c_str());
    else
      nextCreative_ = (nextCreative_ + 1) % pages::creativeCount();
    page = pages::banner(c, index);
  }
  // A failure that names a breakage gets the finished page, the message and its response headers,
  // and answerBroken takes over the answer.
  if (const Breakage* how = breakageNamed(fail)) return answerBroken(r.msg, *how, r.out(), page);
  if (fail == "stalled-page") {
    // The ad arrives whole, but its page never finishes loading.
    page.insert(page.rfind("</body>"), "<img src=\"" + r.origin + "/stall\" alt=\"\">");
  }
  r.html(200, page);
}

void AdService::hostile(Request& r) {
  const std::string& p = r.path;
  if (p == "/hostile/thief") return r.html(200, pages::hostileThief(r.origin));
  if (p == "/hostile/phish") return r.html(200, pages::hostilePhish(r.origin));
  if (p == "/hostile/hop") return r.html(200, pages::hostileHop());
  // A type no web view shows: only another program would take it.
  if (p == "/hostile/payload")
    return r.answer(200, "application/x-flumora-hostile", "#!/bin/sh\necho owned\n");
  if (p == "/hostile/slow") return slowPing(r);
  if (p == "/hostile/stream") return stream(r);
  if (p == "/hostile/big") return r.answer(200, "image/png", std::string(5 * 1024 * 1024, 'a'));
  if (p == "/hostile/signin") {
    // A sign-in the engine would ask for in the application's own chrome,
    // with the attacker's words.
    r.setHeader("WWW-Authenticate", "Basic realm=\"Socialnet sign-in\"");
    return r.html(401, "sign in");
  }
  r.html(404, "not found");
}

namespace {

// Whether the client has closed the connection of a message that waits
// unanswered (the server reads nothing meanwhile, so it would not notice).
bool clientGone(SoupServerMessage* msg) {
  GSocket* socket = soup_server_message_get_socket(msg);
  if (!socket) return true;
  GIOCondition ready =
      g_socket_condition_check(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR));
  if (ready & (G_IO_HUP | G_IO_ERR)) return true;
  if (!(ready & G_IO_IN)) return false;
  char byte;
  return recv(g_socket_get_fd(socket), &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

// One /hostile/slow request, open until answered or until the client goes,
// as a real server counts its connections: the close is seen when it comes
// (a poll alone would count a burst of short-lived connections as open
// together).
struct AdService::SlowPing {
  AdService* service;
  SoupServerMessage* msg;
  GSource* watch = nullptr;
  guint timer = 0;
  int waited = 0;  // tenths of a second

  void end() {
    --service->slowOpen_;
    if (watch) {
      g_source_destroy(watch);
      g_source_unref(watch);
    }
    // poll() zeroes timer before calling end(), so end() never removes the source that is still
    // running.
    if (timer) g_source_remove(timer);
    g_object_unref(msg);
    delete this;
  }
  // Runs when the client writes or closes. If data arrives instead of a close, the watch is
  // dropped so it does not fire again for the unread bytes, and a later close is seen by the poll
  // within 100 ms.
  static gboolean socketReady(GSocket*, GIOCondition, gpointer data) {
    auto* p = static_cast<SlowPing*>(data);
    if (clientGone(p->msg)) {
      p->end();
      return G_SOURCE_REMOVE;
    }
    // More to read from a client that stays: left to the poll.
    g_source_unref(p->watch);
    p->watch = nullptr;
    return G_SOURCE_REMOVE;
  }
  // Answers after a minute, unless the client gives up first.
  static gboolean poll(gpointer data) {
    auto* p = static_cast<SlowPing*>(data);
    if (!clientGone(p->msg) && ++p->waited < 600) return G_SOURCE_CONTINUE;
    if (p->waited >= 600) {
      soup_server_message_set_status(p->msg, SOUP_STATUS_NO_CONTENT, nullptr);
      soup_server_message_unpause(p->msg);
    }
    p->timer = 0;
    p->end();
    return G_SOURCE_REMOVE;
  }
};

// One /hostile/stream request: a chunked answer that goes on, 64 KiB every
// 50 ms, until the client goes (or after ten minutes).
struct Stream {
  SoupServerMessage* msg;
  int chunks = 0;

  static gboolean next(gpointer data) {
    auto* s = static_cast<Stream*>(data);
    SoupMessageBody* body = soup_server_message_get_response_body(s->msg);
    bool over = ++s->chunks > 12000;
    if (!clientGone(s->msg)) {
      if (over) {
        soup_message_body_complete(body);
      } else {
        static const std::string chunk(64 * 1024, 's');
        // A static buffer lives as long as the program, so libsoup may point at it without
        // copying.
        soup_message_body_append(body, SOUP_MEMORY_STATIC, chunk.data(), chunk.size());
      }
      soup_server_message_unpause(s->msg);
      if (!over) return G_SOURCE_CONTINUE;
    }
    g_object_unref(s->msg);
    delete s;
    return G_SOURCE_REMOVE;
  }
};

// Chunked encoding lets the body go on without a length. Turning off accumulation keeps sent
// chunks from piling up in the message.
void AdService::stream(Request& r) {
  soup_server_message_set_status(r.msg, SOUP_STATUS_OK, nullptr);
  SoupMessageHeaders* out = soup_server_message_get_response_headers(r.msg);
  soup_message_headers_set_encoding(out, SOUP_ENCODING_CHUNKED);
  soup_message_headers_set_content_type(out, "application/octet-stream", nullptr);
  soup_message_body_set_accumulate(soup_server_message_get_response_body(r.msg), FALSE);
  soup_server_message_pause(r.msg);
  g_timeout_add(50, Stream::next, new Stream{SOUP_SERVER_MESSAGE(g_object_ref(r.msg))});
}

void AdService::slowPing(Request& r) {
  ++slowTotal_;
  // slowMostOpen_ is the high-water mark of pings open at once.
  slowMostOpen_ = std::max(slowMostOpen_, ++slowOpen_);
  auto* ping = new SlowPing{this, SOUP_SERVER_MESSAGE(g_object_ref(r.msg))};
  soup_server_message_pause(r.msg);
  if (GSocket* socket = soup_server_message_get_socket(r.msg)) {
    ping->watch =
        g_socket_create_source(socket, GIOCondition(G_IO_IN | G_IO_HUP | G_IO_ERR), nullptr);
    g_source_set_callback(ping->watch, G_SOURCE_FUNC(SlowPing::socketReady), ping, nullptr);
    g_source_attach(ping->watch, nullptr);
  }
  ping->timer = g_timeout_add(100, SlowPing::poll, ping);
}

// All answers are JSON except errors. Every path here is left out of the request log.
void AdService::control(Request& r, const std::string& what) {
  if (what == "log") return r.json(log_);
  if (what == "slow")
    return r.json(Json{{"open", slowOpen_}, {"mostOpen", slowMostOpen_}, {"total", slowTotal_}});
  if (what == "received") return r.json(received_);
  if (what == "info")
    return r.json(Json{{"scriptOrigin", scriptOrigin_.empty() ? r.origin : scriptOrigin_},
                       {"adServerOrigin", adServerOrigin_.empty() ? r.origin : adServerOrigin_},
                       {"scriptAnswer", scriptAnswer_},
                       {"queuedAdFailures", queued_.size()}});
  if (what == "reset") {
    log_ = Json::array();
    received_ = Json::array();
    queued_.clear();
    servedOnce_.clear();
    // The high-water mark restarts from the pings still open, not from zero, since those are still
    // counted in slowOpen_.
    slowMostOpen_ = slowOpen_;
    slowTotal_ = 0;
    nextCreative_ = 0;
    // The date moves only when the answer changes back to "ok", so a client's cached "ok" text
    // stays valid.
    if (scriptAnswer_ != "ok") {
      scriptAnswer_ = "ok";
      g_date_time_unref(scriptModified_);
      scriptModified_ = nowInSeconds();
    }
    return r.json(Json{{"ok", true}});
  }
  if (what == "script") {
    std::string answer = r.param("answer");
    if (!kScriptAnswers.count(answer)) return r.html(400, "unknown answer");
    // A new text needs a newer date, or a conditional fetch would keep the old one.
    GDateTime* now = nowInSeconds();
    // The new date must be strictly later than the old one, or a 304 would keep the old text. Two
    // changes within the same second get the old date plus one second.
    if (g_date_time_to_unix(now) <= g_date_time_to_unix(scriptModified_)) {
      g_date_time_unref(now);
      now = g_date_time_add_seconds(scriptModified_, 1);
    }
    g_date_time_unref(scriptModified_);
    scriptModified_ = now;
    scriptAnswer_ = answer;
    return r.json(Json{{"scriptAnswer", scriptAnswer_}, {"lastModified", httpDate(now)}});
  }
  if (what == "ad") {
    std::string fail = r.param("fail");
    if (!kAdFailures.count(fail)) return r.html(400, "unknown failure");
    // A missing count means 1. A non-number parses as 0 and is rejected, and each of the count
    // entries carries the same delay.
    long count = r.has("count") ? std::atol(r.param("count").c_str()) : 1;
    if (count < 1 || count > 1000) return r.html(400, "bad count");
    for (long i = 0; i < count; ++i) queued_.push_back({fail, r.param("delay")});
    return r.json(Json{{"queuedAdFailures", queued_.size()}});
  }
  r.html(404, "unknown control");
}

}  // namespace ad_service

/*
 * Runs the social network's API, login dialogs, login site and Like plugin in memory behind one
 * libsoup handler. `handle` turns each message into a Request (query, cookies, and form or
 * multipart fields), and `dispatch` routes it by path prefix: /method/ to REST, /dialog/ to the
 * dialogs, /login.php to the login site, /plugins/ to the Like plugin, and anything else to the
 * graph API. The shared state is the users by e-mail, sessions from cookie value to user id,
 * tokens from value to user id and expiry, likes from href to user ids, and one object counter;
 * all of it lasts only as long as the process. A login creates a session cookie and, in the
 * dialog, an access token; the API calls need the token, and the Like plugin needs the session.
 */
#include "social_service.h"

#include <openssl/rand.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "social_pages.h"

namespace social_service {

using Json = nlohmann::ordered_json;

namespace {

// Name of the session cookie, which is set by both login paths and read by sessionUser.
constexpr const char* kSessionCookie = "sn_session";
// An e-mail address whose login always fails, both in the dialog and on the login site.
constexpr const char* kErrorEmail = "error@example.com";

// Each random byte becomes two lowercase hex digits, so 24 bytes give a 48-character token.
std::string randomHex(size_t bytes) {
  std::vector<unsigned char> raw(bytes);
  RAND_bytes(raw.data(), int(raw.size()));
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (unsigned char c : raw) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// With no reserved characters allowed, everything outside the unreserved set is percent-escaped;
// for example, a space becomes %20.
std::string escapeComponent(const std::string& text) {
  char* e = g_uri_escape_string(text.c_str(), nullptr, FALSE);
  std::string out(e);
  g_free(e);
  return out;
}

// Later calls overwrite existing keys, so form fields added after the query win on a shared name;
// a null value is stored as "".
void addAll(std::map<std::string, std::string>& into, GHashTable* table) {
  if (!table) return;
  GHashTableIter it;
  gpointer k, v;
  g_hash_table_iter_init(&it, table);
  while (g_hash_table_iter_next(&it, &k, &v))
    into[static_cast<const char*>(k)] = v ? static_cast<const char*>(v) : "";
}

// Part of a parsed multipart body.
struct ReceivedPart {
  // These fields are optional, so a missing header parameter can be told apart from an empty one,
  // and the graph answer writes null for it.
  std::optional<std::string> name;
  std::optional<std::string> filename;
  std::optional<std::string> contentType;
  std::string body;
};

}  // namespace

struct SocialService::Request {
  SoupServerMessage* msg = nullptr;
  std::string method;
  std::string path;
  std::map<std::string, std::string> params;  // query, then form fields
  std::map<std::string, std::string> cookies;
  bool multipart = false;
  // `multipart` set with `multipartParsed` unset means the body was declared multipart but could
  // not be split; the graph API answers that with code 324.
  bool multipartParsed = false;
  std::vector<ReceivedPart> parts;

  // A missing key yields an empty string, just as an empty value does; use has() to tell them
  // apart.
  std::string param(const std::string& key) const {
    auto it = params.find(key);
    return it == params.end() ? std::string() : it->second;
  }
  bool has(const std::string& key) const { return params.count(key) != 0; }

  void answer(int status, const std::string& contentType, const std::string& body) {
    soup_server_message_set_status(msg, guint(status), nullptr);
    // SOUP_MEMORY_COPY copies the body, so the caller's string may go away after this returns.
    soup_server_message_set_response(msg, contentType.c_str(), SOUP_MEMORY_COPY, body.data(),
                                     body.size());
  }
  void json(int status, const Json& value) { answer(status, "application/json", value.dump()); }
  // A bare body as the API writes "true" and "false".
  void text(int status, const std::string& body) { answer(status, "text/javascript", body); }
  void html(int status, const std::string& body) {
    answer(status, "text/html; charset=utf-8", body);
  }
  // 302 with only a Location header and no body.
  void redirect(const std::string& location) {
    soup_server_message_set_status(msg, SOUP_STATUS_FOUND, nullptr);
    soup_message_headers_replace(soup_server_message_get_response_headers(msg), "Location",
                                 location.c_str());
  }
  void setCookie(const std::string& value, bool clear) {
    // Host-only and not secure: it belongs to the login site whatever its scheme.
    std::string header = std::string(kSessionCookie) + "=" + value + "; Path=/; HttpOnly";
    // Max-Age=0 tells the browser to drop the cookie at once.
    if (clear) header += "; Max-Age=0";
    soup_message_headers_append(soup_server_message_get_response_headers(msg), "Set-Cookie",
                                header.c_str());
  }
};

void SocialService::attach(SoupServer* server) {
  // A null path registers one handler for every path, so all routing happens in dispatch.
  soup_server_add_handler(server, nullptr, handle, this, nullptr);
}

void SocialService::handle(SoupServer*, SoupServerMessage* msg, const char* path, GHashTable* query,
                           gpointer self) {
  Request r;
  r.msg = msg;
  r.method = soup_server_message_get_method(msg);
  r.path = path;
  addAll(r.params, query);

  SoupMessageHeaders* headers = soup_server_message_get_request_headers(msg);
  // The header is split on ';' and each piece is trimmed. Pieces without '=' are skipped and later
  // duplicates win, so "a=1; sn_session=ab" gives a → 1 and sn_session → ab.
  if (const char* cookie = soup_message_headers_get_one(headers, "Cookie")) {
    gchar** pieces = g_strsplit(cookie, ";", -1);
    for (gchar** p = pieces; *p; ++p) {
      std::string piece = g_strstrip(*p);
      size_t eq = piece.find('=');
      if (eq != std::string::npos) r.cookies[piece.substr(0, eq)] = piece.substr(eq + 1);
    }
    g_strfreev(pieces);
  }

  if (r.method == "POST") {
    GBytes* body = soup_message_body_flatten(soup_server_message_get_request_body(msg));
    const char* type = soup_message_headers_get_content_type(headers, nullptr);
    // The content type is read without its parameters, so the boundary does not disturb this exact
    // comparison.
    if (type && g_ascii_strcasecmp(type, "multipart/form-data") == 0) {
      r.multipart = true;
      if (SoupMultipart* m = soup_multipart_new_from_message(headers, body)) {
        r.multipartParsed = true;
        for (int i = 0; i < soup_multipart_get_length(m); ++i) {
          SoupMessageHeaders* ph = nullptr;
          GBytes* pb = nullptr;
          // A part that cannot be fetched is skipped rather than failing the request.
          if (!soup_multipart_get_part(m, i, &ph, &pb)) continue;
          ReceivedPart part;
          char* disposition = nullptr;
          GHashTable* dparams = nullptr;
          if (soup_message_headers_get_content_disposition(ph, &disposition, &dparams)) {
            if (auto* n = static_cast<const char*>(g_hash_table_lookup(dparams, "name")))
              part.name = n;
            if (auto* f = static_cast<const char*>(g_hash_table_lookup(dparams, "filename")))
              part.filename = f;
            g_free(disposition);
            g_hash_table_destroy(dparams);
          }
          if (const char* ct = soup_message_headers_get_content_type(ph, nullptr))
            part.contentType = ct;
          gsize n = 0;
          const char* data = static_cast<const char*>(g_bytes_get_data(pb, &n));
          // An empty part can give null data, hence the fallback to "".
          part.body.assign(data ? data : "", n);
          // String fields count as parameters, as in a form.
          if (part.name && !part.filename) r.params[*part.name] = part.body;
          r.parts.push_back(std::move(part));
        }
        soup_multipart_free(m);
      }
    } else {
      gsize n = 0;
      const char* data = static_cast<const char*>(g_bytes_get_data(body, &n));
      std::string form(data ? data : "", n);
      // URL-encoded fields are decoded into a table and merged over the query parameters.
      if (GHashTable* fields = soup_form_decode(form.c_str())) {
        addAll(r.params, fields);
        g_hash_table_destroy(fields);
      }
    }
    g_bytes_unref(body);
  }
  // Routing runs to the end inside this call, so every answer is set before the handler returns.
  static_cast<SocialService*>(self)->dispatch(r);
}

void SocialService::dispatch(Request& r) {
  const std::string& p = r.path;
  auto startsWith = [&](const char* prefix) { return g_str_has_prefix(p.c_str(), prefix); };
  // The prefix lengths are cut off: "/method/" and "/dialog/" are 8 characters and "/plugins/" is
  // 9, so "/dialog/feed" passes on "feed".
  if (startsWith("/method/")) return rest(r);
  if (startsWith("/dialog/")) return dialog(r, p.substr(8));
  if (p == "/login.php") return loginPage(r);
  if (startsWith("/plugins/")) return likePlugin(r, p.substr(9));
  if (p == "/" || p == "/favicon.ico") return r.html(200, pages::home());
  // Every other path goes to the graph API, which answers 404 for what it does not know.
  graph(r);
}

// ---------------------------------------------------------------- users

const SocialService::User& SocialService::userFor(const std::string& email) {
  // A user is created on its first login and found again by the same e-mail later.
  auto it = usersByEmail_.find(email);
  if (it != usersByEmail_.end()) return it->second;
  // The name is the part before '@' with its first letter raised, so "ann@x" gives "Ann" and "@x"
  // gives "User". Ids count up from 100000000000001.
  std::string local = email.substr(0, email.find('@'));
  if (local.empty()) local = "user";
  local[0] = g_ascii_toupper(local[0]);
  User u{std::to_string(100000000000000L + long(usersByEmail_.size()) + 1), local, email};
  return usersByEmail_.emplace(email, u).first->second;
}

std::string SocialService::issueToken(const User& user) {
  std::string token = randomHex(24);
  // The expiry is on the monotonic clock in microseconds: with expiresIn 3600 it is now plus
  // 3,600,000,000. Zero or less stores 0, which means the token never expires.
  gint64 expires =
      settings_.expiresIn > 0 ? g_get_monotonic_time() + settings_.expiresIn * G_USEC_PER_SEC : 0;
  tokens_[token] = {user.id, expires};
  return token;
}

std::string SocialService::startSession(const User& user) {
  // 16 random bytes give a 32-character cookie value; the session lasts until logout or until the
  // process ends.
  std::string value = randomHex(16);
  sessions_[value] = user.id;
  return value;
}

namespace {
template <class Users>
const SocialService::User* byId(const Users& users, const std::string& id) {
  for (const auto& [email, u] : users)
    if (u.id == id) return &u;
  return nullptr;
}
}  // namespace

// Gives null when there is no cookie, when the session is unknown, or when the session's user
// cannot be found.
const SocialService::User* SocialService::sessionUser(const Request& r) const {
  auto c = r.cookies.find(kSessionCookie);
  if (c == r.cookies.end()) return nullptr;
  auto s = sessions_.find(c->second);
  return s == sessions_.end() ? nullptr : byId(usersByEmail_, s->second);
}

// ---------------------------------------------------------------- API

namespace {

Json graphError(const std::string& message, const std::string& type, int code) {
  return Json{{"error", {{"message", message}, {"type", type}, {"code", code}}}};
}

Json restError(int code, const std::string& message) {
  return Json{{"error_code", code}, {"error_msg", message}};
}

const Json kFriends = Json::array({
    {{"id", "100000000000101"}, {"name", "Ann Example"}},
    {{"id", "100000000000102"}, {"name", "Bob Example"}},
    {{"id", "100000000000103"}, {"name", "Cid Example"}},
});

}  // namespace

bool SocialService::checkApiParams(Request& r, bool graphStyle) {
  // The three parameters are checked in order, and only the first mismatch is reported.
  std::string problem;
  if (r.param("format") != "json")
    problem = "format must be json";
  else if (r.param("sdk") != "ios")
    problem = "sdk must be ios";
  else if (r.param("sdk_version") != "2")
    problem = "sdk_version must be 2";
  if (problem.empty()) return true;
  // Graph style answers 400 with an error object; REST style answers 200 with error_code 100.
  if (graphStyle)
    r.json(400, graphError("Invalid parameter: " + problem, "InvalidRequestException", 100));
  else
    r.json(200, restError(100, "Invalid parameter: " + problem));
  return false;
}

const SocialService::User* SocialService::requireToken(Request& r, bool graphStyle) {
  // A missing token (2500, or 102 for REST) is reported apart from a present but unusable one
  // (190).
  if (!r.has("access_token")) {
    if (graphStyle)
      r.json(400, graphError("An active access token must be used to query information about "
                             "the current user.",
                             "OAuthException", 2500));
    else
      r.json(200, restError(102, "Requires user session"));
    return nullptr;
  }
  auto t = tokens_.find(r.param("access_token"));
  // A token whose expiry is 0 never lapses. An expired token is erased when it is first used, so
  // it then counts as unknown.
  if (t != tokens_.end() && t->second.expires && t->second.expires <= g_get_monotonic_time()) {
    tokens_.erase(t);
    t = tokens_.end();
  }
  const User* user = t == tokens_.end() ? nullptr : byId(usersByEmail_, t->second.userId);
  if (!user) {
    if (graphStyle)
      r.json(400, graphError("Invalid OAuth access token.", "OAuthException", 190));
    else
      r.json(200, restError(190, "Invalid OAuth 2.0 Access Token"));
  }
  return user;
}

void SocialService::graph(Request& r) {
  // The leading '/' is dropped, so "/me/feed" is compared as "me/feed".
  std::string path = r.path.substr(1);
  // Fixed answers of every kind the client must understand; no token needed.
  if (g_str_has_prefix(path.c_str(), "answers/")) {
    if (!checkApiParams(r, true)) return;
    // "answers/" is 8 characters; a kind not listed below falls through to the 404 at the end.
    std::string kind = path.substr(8);
    if (kind == "true" || kind == "false") return r.text(200, kind);
    if (kind == "object") return r.json(200, Json{{"id", "42"}, {"name", "Answer"}});
    if (kind == "array") return r.json(200, Json::array({1, "two", Json{{"three", 3}}}));
    if (kind == "error") return r.json(400, graphError("Something went wrong.", "Exception", 1));
    if (kind == "error_code") {
      // `code` is read with atoi, so a non-numeric value gives 0; without the parameter the code
      // is 190.
      int code = r.has("code") ? std::atoi(r.param("code").c_str()) : 190;
      return r.json(200, restError(code, "Error " + std::to_string(code)));
    }
    if (kind == "error_msg")
      return r.json(200, Json{{"id", "42"}, {"error_msg", "Partly failed."}});
    if (kind == "error_reason")
      return r.json(200, Json{{"error_reason", "user_denied"},
                              {"error_description", "The user denied your request."}});
    if (kind == "html") return r.html(200, "<html><body><p>Not an API answer</p></body></html>");
    if (kind == "number") return r.text(200, "42");
  }
  if (path == "me" || path == "me/friends" || path == "me/photos" || path == "me/feed" ||
      path == "me/likes") {
    if (!checkApiParams(r, true)) return;
    const User* user = requireToken(r, true);
    if (!user) return;
    if (path == "me")
      return r.json(200, Json{{"id", user->id}, {"name", user->name}, {"email", user->email}});
    if (path == "me/friends") return r.json(200, kFriends);
    if (path == "me/likes") {
      Json liked = Json::array();
      for (const auto& [href, ids] : likes_)
        if (ids.count(user->id)) liked.push_back({{"href", href}});
      return r.json(200, liked);
    }
    // After the three read paths, only me/photos and me/feed are left, and both require POST.
    if (r.method != "POST")
      return r.json(400,
                    graphError("Unsupported method: " + r.method, "GraphMethodException", 100));
    if (r.multipart && !r.multipartParsed)
      return r.json(
          400, graphError("The multipart body could not be read.", "InvalidRequestException", 324));
    // Uploads answer with what arrived, part by part.
    Json parts = Json::array();
    // File parts report their size but not their contents; string parts also include their value.
    for (const ReceivedPart& p : r.parts) {
      Json j;
      j["name"] = p.name ? Json(*p.name) : Json(nullptr);
      j["filename"] = p.filename ? Json(*p.filename) : Json(nullptr);
      j["content_type"] = p.contentType ? Json(*p.contentType) : Json(nullptr);
      j["size"] = p.body.size();
      if (!p.filename) j["value"] = p.body;
      parts.push_back(j);
    }
    // Ids take the form "<user id>_<n>", where n comes from the counter shared with the dialogs.
    std::string id = user->id + "_" + std::to_string(nextObjectId_++);
    return r.json(200, Json{{"id", id}, {"parts", parts}});
  }
  r.json(404, graphError("Unknown path components: /" + path, "OAuthException", 2500));
}

void SocialService::rest(Request& r) {
  // "/method/" is 8 characters, so "/method/friends.get" gives "friends.get".
  std::string method = r.path.substr(8);
  if (!checkApiParams(r, false)) return;
  if (method == "auth.expireSession") {
    // The token must be valid before it is erased, so an unknown token gets error 190 rather than
    // "true".
    if (!requireToken(r, false)) return;
    tokens_.erase(r.param("access_token"));
    return r.text(200, "true");
  }
  if (method == "users.getLoggedInUser") {
    const User* user = requireToken(r, false);
    if (!user) return;
    return r.text(200, user->id);
  }
  if (method == "friends.get") {
    if (!requireToken(r, false)) return;
    Json ids = Json::array();
    for (const Json& f : kFriends) ids.push_back(f["id"]);
    return r.json(200, ids);
  }
  // Unknown methods answer status 200 with error_code 3, as REST errors do.
  r.json(200, restError(3, "Unknown method"));
}

// ---------------------------------------------------------------- dialogs

namespace {

bool isConnectRedirect(const std::string& uri) {
  return g_str_has_prefix(uri.c_str(), "snconnect:");
}

std::string withQuery(const std::string& base, const std::string& query) {
  return base + (base.find('?') == std::string::npos ? "?" : "&") + query;
}

}  // namespace

void SocialService::dialog(Request& r, const std::string& action) {
  // An empty action, or one with a further '/', such as "oauth/x", is answered with 404.
  if (action.empty() || action.find('/') != std::string::npos)
    return r.html(404, pages::message("Not Found", "There is no such dialog."));
  if (action == "oauth") return loginDialog(r);
  otherDialog(r, action);
}

void SocialService::loginDialog(Request& r) {
  std::string redirectUri = r.has("redirect_uri") ? r.param("redirect_uri") : "snconnect://success";
  if (r.param("client_id").empty())
    return r.html(400, pages::message("Error", "The application is not known (client_id)."));

  // The fields that come back with the form.
  std::map<std::string, std::string> carried;
  // Only these keys are carried back with the form; any other parameter is dropped after the first
  // view.
  for (const char* key :
       {"client_id", "redirect_uri", "type", "display", "sdk", "scope", "local_client_id"})
    if (r.has(key)) carried[key] = r.param(key);

  const User* signedIn = sessionUser(r);
  if (r.method != "POST")
    return r.html(200, pages::loginForm(carried, signedIn ? signedIn->name : "", ""));

  // Cancel is checked before the credentials, so it works whatever the fields hold.
  if (r.has("cancel")) {
    if (isConnectRedirect(redirectUri)) return r.redirect("snconnect://cancel");
    return r.redirect(withQuery(redirectUri,
                                "error_reason=user_denied&error=access_denied&"
                                "error_description=The%20user%20denied%20your%20request."));
  }

  const User* user = nullptr;
  // "continue" without a session falls through to the credential path, where an empty e-mail shows
  // the form with the problem line.
  if (r.has("continue") && signedIn) {
    user = signedIn;
  } else {
    std::string email = r.param("email");
    if (email == kErrorEmail) {
      std::string failure =
          "error_code=1&error_msg=" + escapeComponent("This account cannot log in right now.");
      if (isConnectRedirect(redirectUri)) return r.redirect("snconnect://cancel?" + failure);
      return r.redirect(withQuery(redirectUri, "error=login_failed&" + failure));
    }
    // Any e-mail address is accepted with the configured password; each new address creates a
    // user.
    if (email.empty() || r.param("pass") != settings_.password)
      return r.html(200, pages::loginForm(carried, "", "Incorrect e-mail address or password."));
    user = &userFor(email);
    // The session cookie goes out on the same redirect that carries the token.
    r.setCookie(startSession(*user), false);
  }
  std::string token = issueToken(*user);
  // The token travels in the fragment. expires_in repeats the setting, where 0 means that the
  // token does not expire.
  r.redirect(redirectUri + "#access_token=" + token +
             "&expires_in=" + std::to_string(settings_.expiresIn));
}

void SocialService::otherDialog(Request& r, const std::string& action) {
  std::string redirectUri = r.has("redirect_uri") ? r.param("redirect_uri") : "snconnect://success";
  // Any POST without "cancel" counts as success, and the result id comes from the counter shared
  // with the graph uploads.
  if (r.method == "POST") {
    if (r.has("cancel")) {
      if (isConnectRedirect(redirectUri)) return r.redirect("snconnect://cancel");
      return r.redirect(withQuery(redirectUri, "error_reason=user_denied"));
    }
    std::string id = std::to_string(nextObjectId_++);
    return r.redirect(withQuery(redirectUri, (action == "feed" ? "post_id=" : "request=") + id));
  }
  // On a GET, every parameter is shown and carried, unlike the fixed list of the login dialog.
  std::map<std::string, std::string> carried = r.params;
  const User* user = nullptr;
  // An unknown token just leaves the user's name out; the dialog is still shown.
  if (r.has("access_token")) {
    auto t = tokens_.find(r.param("access_token"));
    if (t != tokens_.end()) user = byId(usersByEmail_, t->second.userId);
  }
  r.html(200, pages::actionDialog(action, carried, user ? user->name : ""));
}

// ---------------------------------------------------------------- login site

void SocialService::loginPage(Request& r) {
  std::string next = r.param("next");
  if (r.method == "POST") {
    // Logout forgets the session on the server and also tells the browser to drop the cookie.
    if (r.has("logout")) {
      auto c = r.cookies.find(kSessionCookie);
      if (c != r.cookies.end()) sessions_.erase(c->second);
      r.setCookie("", true);
      return r.redirect("/login.php");
    }
    std::string email = r.param("email");
    // The error address is rejected in the same way as a wrong password.
    if (email.empty() || r.param("pass") != settings_.password || email == kErrorEmail)
      return r.html(200, pages::loginSitePage("", next, "Incorrect e-mail address or password."));
    r.setCookie(startSession(userFor(email)), false);
    // Only paths of this site: an open redirect has no place here.
    return r.redirect(g_str_has_prefix(next.c_str(), "/") ? next : "/login.php");
  }
  const User* user = sessionUser(r);
  r.html(200, pages::loginSitePage(user ? user->name : "", next, ""));
}

// ---------------------------------------------------------------- Like button

namespace {

// A callback name is limited to 1 to 64 letters, digits, '_', '.' and '$', because it is written
// straight into the JavaScript answer.
bool safeCallback(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name)
    if (!g_ascii_isalnum(c) && c != '_' && c != '.' && c != '$') return false;
  return true;
}

}  // namespace

std::string SocialService::likeState(const Request& r, const std::string& href) const {
  const User* user = sessionUser(r);
  auto it = likes_.find(href);
  // The count includes the current user, while `others` below leaves that user out; the page
  // script's sentence relies on this.
  size_t count = it == likes_.end() ? 0 : it->second.size();
  bool liked = user && it != likes_.end() && it->second.count(user->id);
  Json names = Json::array();
  if (it != likes_.end())
    for (const std::string& id : it->second)
      if (!user || id != user->id)
        if (const User* u = byId(usersByEmail_, id)) names.push_back(u->name);
  Json state{{"loggedIn", user != nullptr},
             {"user", user ? user->name : ""},
             {"liked", liked},
             {"count", count},
             {"others", names}};
  return state.dump();
}

void SocialService::likePlugin(Request& r, const std::string& name) {
  // like.js is the page script itself; it needs neither a callback nor an href.
  if (name == "like.js") return r.answer(200, "application/javascript", pages::likeScript());
  // like/state.js, like/create.js and like/remove.js answer the page script
  // with a call of its callback, so that they work from any page.
  std::string callback = r.param("callback");
  std::string href = r.param("href");
  bool known = name == "like/state.js" || name == "like/create.js" || name == "like/remove.js";
  if (!known) return r.html(404, pages::message("Not Found", "There is no such plugin."));
  // The plugin name is checked first, so an unknown name gets 404 even when its parameters are
  // missing.
  if (!safeCallback(callback) || href.empty())
    return r.answer(400, "application/javascript", "/* callback and href are required */");
  // create and remove change anything only with a session; otherwise the answer shows loggedIn
  // false, which sends the page script to the login site.
  if (const User* user = sessionUser(r)) {
    if (name == "like/create.js") likes_[href].insert(user->id);
    if (name == "like/remove.js") {
      likes_[href].erase(user->id);
      // An href with no likers is removed, so it no longer appears in me/likes.
      if (likes_[href].empty()) likes_.erase(href);
    }
  }
  // The answer is a call such as `cb({"loggedIn":true,...});`, which runs the callback registered
  // by the page script.
  r.answer(200, "application/javascript", callback + "(" + likeState(r, href) + ");");
}

}  // namespace social_service

#include "platform/gtk/web_engine_gtk.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <algorithm>

#include "platform/core/files.h"
#include "platform/ui/web_view.h"

namespace flumora::gtk {

namespace {

ui::WebRequest requestFrom(WebKitURIRequest* r, WebKitWebView* view) {
  ui::WebRequest out =
      ui::WebRequest::withURL(webkit_uri_request_get_uri(r) ? webkit_uri_request_get_uri(r) : "");
  if (const char* m = webkit_uri_request_get_http_method(r)) out.method = m;
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r)) {
    SoupMessageHeadersIter it;
    const char *name, *value;
    soup_message_headers_iter_init(&it, h);
    while (soup_message_headers_iter_next(&it, &name, &value))
      out.headers.emplace_back(name, value);
  }
  // The engine adds its user agent after the decision; the delegate sees it here.
  if (!out.header("User-Agent")) {
    const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view));
    if (ua && *ua) out.headers.emplace_back("User-Agent", ua);
  }
  return out;
}

// The URL-loading domain's codes for the network failures a page can meet.
long urlErrorCode(const GError* e) {
  if (e->domain == G_IO_ERROR) {
    switch (e->code) {
      case G_IO_ERROR_TIMED_OUT:
        return -1001;
      case G_IO_ERROR_CONNECTION_REFUSED:
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return -1004;
      case G_IO_ERROR_CANCELLED:
        return ui::kWebLoadCancelledCode;
      case G_IO_ERROR_NOT_FOUND:
        return -1100;
      default:
        return -1005;
    }
  }
  if (e->domain == G_RESOLVER_ERROR) return -1003;
  if (e->domain == G_TLS_ERROR) return -1200;
  if (e->domain == WEBKIT_NETWORK_ERROR) {
    switch (e->code) {
      case WEBKIT_NETWORK_ERROR_CANCELLED:
        return ui::kWebLoadCancelledCode;
      case WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL:
        return -1002;
      case WEBKIT_NETWORK_ERROR_FILE_DOES_NOT_EXIST:
        return -1100;
      default:
        return -1;
    }
  }
  return -1;
}

}  // namespace

struct GtkWebEngine::Signals {
  static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* r = webkit_navigation_action_get_request(action);
    ui::WebRequest request = requestFrom(r, view);
    // WebKit's navigation types have the platform's numbers.
    auto navType = ui::NavigationType(
        std::clamp(int(webkit_navigation_action_get_navigation_type(action)), 0, 5));
    if (!self->autoAllow_.empty() && self->autoAllow_ == request.url) {
      self->autoAllow_.clear();
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    bool allowed = self->client_.engineShouldStartLoad(request, navType);
    if (!allowed) {
      webkit_policy_decision_ignore(decision);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // One window: a page's new window opens in this view.
      webkit_policy_decision_ignore(decision);
      self->autoAllow_ = request.url;
      webkit_web_view_load_request(view, r);
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }

  static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    if (event == WEBKIT_LOAD_STARTED) {
      self->failed_ = false;
      self->stopping_ = false;
      const char* uri = webkit_web_view_get_uri(view);
      self->client_.engineDidStartLoad(ui::WebRequest::withURL(uri ? uri : ""));
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      const char* uri = webkit_web_view_get_uri(view);
      self->client_.engineDidCommitLoad(ui::WebRequest::withURL(uri ? uri : ""));
    } else if (event == WEBKIT_LOAD_FINISHED && !self->failed_) {
      if (self->settings_.scalesPageToFit) self->fitPage();
      self->client_.engineDidFinishLoad();
    }
  }

  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                             gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    self->failed_ = true;
    if (self->stopping_) {
      // However far the load had got, stopping it is cancelling it.
      self->stopping_ = false;
      GError cancelled{WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, error->message};
      self->client_.engineDidFailLoad(mapError(&cancelled, uri ? uri : ""));
      return TRUE;
    }
    self->client_.engineDidFailLoad(mapError(error, uri ? uri : ""));
    return TRUE;  // no error page: the delegate decides what the user sees
  }
};

ErrorPtr GtkWebEngine::mapError(const GError* e, const std::string& failingURL) {
  Dictionary details;
  details.set(Error::kDescriptionKey, Value(e && e->message ? e->message : "load failed"));
  details.set("NSErrorFailingURLStringKey", Value(failingURL));
  if (!e) return Error::make(std::string(ui::kWebLoadCancelledDomain), -1, std::move(details));
  details.set("EngineErrorDomain", Value(g_quark_to_string(e->domain)));
  details.set("EngineErrorCode", Value(e->code));
  if (e->domain == WEBKIT_POLICY_ERROR) {
    return Error::make(std::string(ui::kWebKitErrorDomain), e->code, std::move(details));
  }
  return Error::make(std::string(ui::kWebLoadCancelledDomain), urlErrorCode(e), std::move(details));
}

std::string GtkWebEngine::cookieFilePath() {
  auto docs = documentsDirectory();  // <data>/<application id>/Documents
  std::string base = docs ? docs->substr(0, docs->rfind('/')) : std::string(g_get_tmp_dir());
  return base + "/cookies.txt";
}

WebKitNetworkSession* GtkWebEngine::networkSession() {
  static WebKitNetworkSession* session = nullptr;
  if (!session) {
    std::string cookies = cookieFilePath();
    std::string base = cookies.substr(0, cookies.rfind('/'));
    createDirectories(base);
    auto caches = cachesDirectory();
    std::string cache = (caches ? *caches : base) + "/webkit";
    session = webkit_network_session_new((base + "/webkit").c_str(), cache.c_str());
    WebKitCookieManager* cm = webkit_network_session_get_cookie_manager(session);
    webkit_cookie_manager_set_persistent_storage(cm, cookies.c_str(),
                                                 WEBKIT_COOKIE_PERSISTENT_STORAGE_TEXT);
    webkit_cookie_manager_set_accept_policy(cm, WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
  }
  return session;
}

GtkWebEngine::GtkWebEngine(ui::WebEngineClient& client) : client_(client) {
  view_ = WEBKIT_WEB_VIEW(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", networkSession(), nullptr));
  g_object_ref_sink(view_);
  WebKitSettings* s = webkit_web_view_get_settings(view_);
  webkit_settings_set_hardware_acceleration_policy(s, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(s, TRUE);
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
}

GtkWebEngine::~GtkWebEngine() {
  g_signal_handlers_disconnect_by_data(view_, this);
  webkit_web_view_stop_loading(view_);
  g_object_unref(view_);
}

GtkWidget* GtkWebEngine::widget() const { return GTK_WIDGET(view_); }

void GtkWebEngine::loadRequest(const ui::WebRequest& request) {
  WebKitURIRequest* r = webkit_uri_request_new(request.url.c_str());
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r)) {
    for (auto& [k, v] : request.headers) soup_message_headers_replace(h, k.c_str(), v.c_str());
  }
  webkit_web_view_load_request(view_, r);
  g_object_unref(r);
}

void GtkWebEngine::loadHTMLString(const std::string& html, const std::string& baseURL) {
  webkit_web_view_load_html(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void GtkWebEngine::evaluateScript(const std::string& script,
                                  std::function<void(std::string)> completion) {
  auto* fn = new std::function<void(std::string)>(std::move(completion));
  webkit_web_view_evaluate_javascript(
      view_, script.c_str(), gssize(script.size()), nullptr, nullptr, nullptr,
      [](GObject* src, GAsyncResult* res, gpointer p) {
        std::unique_ptr<std::function<void(std::string)>> done(
            static_cast<std::function<void(std::string)>*>(p));
        GError* e = nullptr;
        JSCValue* v = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(src), res, &e);
        std::string out;
        if (v) {
          if (!jsc_value_is_undefined(v) && !jsc_value_is_null(v)) {
            char* t = jsc_value_to_string(v);
            out = t ? t : "";
            g_free(t);
          }
          g_object_unref(v);
        }
        if (e) g_error_free(e);
        if (*done) (*done)(out);
      },
      fn);
}

void GtkWebEngine::fitPage() {
  std::weak_ptr<bool> alive = alive_;
  evaluateScript("document.documentElement.scrollWidth", [this, alive](std::string width) {
    if (!alive.lock()) return;
    double page = g_ascii_strtod(width.c_str(), nullptr);
    int view = gtk_widget_get_width(GTK_WIDGET(view_));
    if (page > 0 && view > 0 && page > view) webkit_web_view_set_zoom_level(view_, view / page);
  });
}

void GtkWebEngine::goBack() { webkit_web_view_go_back(view_); }
void GtkWebEngine::goForward() { webkit_web_view_go_forward(view_); }
void GtkWebEngine::reload() { webkit_web_view_reload(view_); }
void GtkWebEngine::stopLoading() {
  if (!webkit_web_view_is_loading(view_)) return;
  stopping_ = true;
  webkit_web_view_stop_loading(view_);
}
bool GtkWebEngine::canGoBack() const { return webkit_web_view_can_go_back(view_); }
bool GtkWebEngine::canGoForward() const { return webkit_web_view_can_go_forward(view_); }
bool GtkWebEngine::isLoading() const { return webkit_web_view_is_loading(view_); }

void GtkWebEngine::applySettings(const ui::WebViewSettings& settings) {
  bool scrollChanged = settings.scrollEnabled != settings_.scrollEnabled;
  settings_ = settings;
  WebKitSettings* s = webkit_web_view_get_settings(view_);
  webkit_settings_set_media_playback_allows_inline(s, settings.allowsInlineMediaPlayback);
  webkit_settings_set_media_playback_requires_user_gesture(
      s, settings.mediaPlaybackRequiresUserAction);
  // Data detectors and the streaming switch have no counterpart in the engine: kept only.
  if (scrollChanged) {
    WebKitUserContentManager* m = webkit_web_view_get_user_content_manager(view_);
    webkit_user_content_manager_remove_all_style_sheets(m);
    if (!settings.scrollEnabled) {
      WebKitUserStyleSheet* sheet = webkit_user_style_sheet_new(
          "html, body { overflow: hidden !important; overscroll-behavior: none; }",
          WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
      webkit_user_content_manager_add_style_sheet(m, sheet);
      webkit_user_style_sheet_unref(sheet);
    }
  }
}

}  // namespace flumora::gtk

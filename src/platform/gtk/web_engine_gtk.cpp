#include "platform/gtk/web_engine_gtk.h"

#include <libsoup/soup.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <map>
#include <optional>
#include <utility>

#include "platform/core/clock.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/gtk/page_process_messages.h"
#include "platform/net/cookie_store.h"
#include "platform/net/tls_database.h"
#include "platform/net/url_cache.h"
#include "platform/ui/web_view.h"

namespace flumora::gtk {

namespace {

// How long after a real press or key a navigation the engine calls a gesture
// still counts as the user's (a link click decides within milliseconds).
constexpr gint64 kUserGestureWindowUs = 1000 * 1000;
// How long a load waits for the clearing of the ad compartment's stores.
constexpr guint kClearingWaitSeconds = 3;

net::UrlRequest requestWithURI(const char* uri) { return net::UrlRequest::withURL(uri ? uri : ""); }

net::UrlRequest requestFrom(WebKitURIRequest* r, WebKitWebView* view) {
  net::UrlRequest out = requestWithURI(webkit_uri_request_get_uri(r));
  if (const char* m = webkit_uri_request_get_http_method(r)) out.setHttpMethod(m);
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r)) {
    SoupMessageHeadersIter it;
    const char *name, *value;
    soup_message_headers_iter_init(&it, h);
    while (soup_message_headers_iter_next(&it, &name, &value))
      out.addValueForHttpHeaderField(value, name);
  }
  // The engine adds its user agent after the decision; the delegate sees it here.
  if (!out.valueForHttpHeaderField("User-Agent")) {
    const char* ua = webkit_settings_get_user_agent(webkit_web_view_get_settings(view));
    if (ua && *ua) out.setValueForHttpHeaderField(std::string_view(ua), "User-Agent");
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

// What to do about a page whose certificate the engine refused. Our own TLS
// database (the system's authorities and the configured extra one) decides;
// a certificate it trusts for the page's host is allowed for that host in
// that network session only (what one session allowed the other has not).
// Now and then the engine checks the load again before it has taken in the
// allowance: the same refusal once more is loaded once more, and after that
// it stands (a certificate that still fails must not reload forever).
enum class CertificateStep { Refuse, Allow, LoadAgain };
CertificateStep certificateStep(const char* uri, GTlsCertificate* certificate,
                                WebKitNetworkSession* session, std::string& host) {
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr);
  if (!parsed) return CertificateStep::Refuse;
  host = g_uri_get_host(parsed) ? g_uri_get_host(parsed) : "";
  int port = g_uri_get_port(parsed);
  g_uri_unref(parsed);
  if (host.empty()) return CertificateStep::Refuse;

  static GTlsDatabase* database = net::newTlsDatabase(net::extraCertificateAuthorityPath());
  if (!database) return CertificateStep::Refuse;
  GSocketConnectable* identity = g_network_address_new(host.c_str(), port > 0 ? port : 443);
  GTlsCertificateFlags flags =
      g_tls_database_verify_chain(database, certificate, G_TLS_DATABASE_PURPOSE_AUTHENTICATE_SERVER,
                                  identity, nullptr, G_TLS_DATABASE_VERIFY_NONE, nullptr, nullptr);
  g_object_unref(identity);
  if (flags != 0) return CertificateStep::Refuse;

  char* pem = nullptr;
  g_object_get(certificate, "certificate-pem", &pem, nullptr);
  std::string key =
      std::to_string(reinterpret_cast<uintptr_t>(session)) + "\n" + host + "\n" + (pem ? pem : "");
  g_free(pem);
  static std::map<std::string, int> refusals;
  switch (++refusals[key]) {
    case 1:
      return CertificateStep::Allow;
    case 2:
      return CertificateStep::LoadAgain;
    default:
      return CertificateStep::Refuse;
  }
}

// The engine's throttling of timers in pages that cannot be seen (a web
// view in no window or an unmapped one runs its timers about once a second).
void throttleTimersWhenHidden(WebKitSettings* settings, bool throttle) {
  static WebKitFeature* feature = [] {
    WebKitFeature* found = nullptr;
    WebKitFeatureList* all = webkit_settings_get_all_features();
    for (gsize i = 0; i < webkit_feature_list_get_length(all); ++i) {
      WebKitFeature* f = webkit_feature_list_get(all, i);
      if (g_strcmp0(webkit_feature_get_identifier(f), "HiddenPageDOMTimerThrottling") == 0)
        found = webkit_feature_ref(f);
    }
    webkit_feature_list_unref(all);
    return found;
  }();
  if (feature && bool(webkit_settings_get_feature_enabled(settings, feature)) != throttle) {
    webkit_settings_set_feature_enabled(settings, feature, throttle);
  }
}

struct PendingRetry {
  GtkWebEngine* engine;
  std::weak_ptr<bool> alive;
};

void deleteFromEngine(WebKitCookieManager* manager, const net::HttpCookie& c) {
  SoupCookie* cookie =
      soup_cookie_new(c.name.c_str(), c.value.c_str(), c.domain.c_str(), c.path.c_str(), -1);
  webkit_cookie_manager_delete_cookie(
      manager, cookie, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        webkit_cookie_manager_delete_cookie_finish(WEBKIT_COOKIE_MANAGER(source), result, nullptr);
      },
      nullptr);
  soup_cookie_free(cookie);
}

// The engine's cookies join the shared store, so that what the store is asked
// for (and deletes) includes the cookies that pages in web views were given.
void copyEngineCookiesToStore(WebKitCookieManager* manager) {
  webkit_cookie_manager_get_all_cookies(
      manager, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        GList* cookies = webkit_cookie_manager_get_all_cookies_finish(WEBKIT_COOKIE_MANAGER(source),
                                                                      result, nullptr);
        net::CookieStore& store = net::CookieStore::shared();
        std::vector<net::HttpCookie> known = store.cookies();
        for (GList* l = cookies; l; l = l->next) {
          net::HttpCookie c = net::HttpCookie::fromSoupCookie(static_cast<SoupCookie*>(l->data));
          if (std::find(known.begin(), known.end(), c) == known.end()) store.setCookie(c);
        }
        g_list_free_full(cookies, reinterpret_cast<GDestroyNotify>(soup_cookie_free));
      },
      nullptr);
}

}  // namespace

struct GtkWebEngine::Signals {
  static gboolean decidePolicy(WebKitWebView* view, WebKitPolicyDecision* decision,
                               WebKitPolicyDecisionType type, gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE)
      return self->decideResponse(WEBKIT_RESPONSE_POLICY_DECISION(decision));
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    WebKitURIRequest* r = webkit_navigation_action_get_request(action);
    net::UrlRequest request = requestFrom(r, view);
    // WebKit's navigation types have the platform's numbers.
    ui::NavigationAction navigation{
        ui::NavigationType(
            std::clamp(int(webkit_navigation_action_get_navigation_type(action)), 0, 5)),
        false, bool(webkit_navigation_action_is_redirect(action))};
    // The engine also counts any script the program runs in the page as a
    // gesture; it is a user's only right after a real press or key on the
    // page. A redirect belongs to the navigation it redirects.
    navigation.userGesture =
        navigation.isRedirect
            ? self->gestureUnderWay_
            : webkit_navigation_action_is_user_gesture(action) && self->lastInput_ != 0 &&
                  g_get_monotonic_time() - self->lastInput_ < kUserGestureWindowUs;
    if (!self->autoAllow_.empty() && self->autoAllow_ == request.urlString()) {
      self->autoAllow_.clear();
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    bool allowed = self->client_.engineShouldStartLoad(request, navigation);
    if (allowed && !navigation.isRedirect) self->gestureUnderWay_ = navigation.userGesture;
    if (!allowed) {
      webkit_policy_decision_ignore(decision);
    } else if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      // One window: a page's new window opens in this view.
      webkit_policy_decision_ignore(decision);
      self->autoAllow_ = request.urlString();
      webkit_web_view_load_request(view, r);
    } else {
      webkit_policy_decision_use(decision);
    }
    return TRUE;
  }

  // Every resource of an outside view's page counts its bytes once it has
  // come: its declared length, or the length of its data when it declared none.
  static void resourceLoadStarted(WebKitWebView*, WebKitWebResource* resource, WebKitURIRequest*,
                                  gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    // A resource is open from its start until it ends, fails or goes.
    (*self->loading_)[resource] = currentClock().monotonicSeconds();
    using Loading = std::weak_ptr<std::map<const void*, double>>;
    auto ended = +[](WebKitWebResource* r, gpointer c) {
      if (auto loading = static_cast<Loading*>(c)->lock()) loading->erase(r);
    };
    auto* gone = new Loading(self->loading_);
    g_object_weak_ref(
        G_OBJECT(resource),
        +[](gpointer c, GObject* resource) {
          std::unique_ptr<Loading> loading(static_cast<Loading*>(c));
          if (auto map = loading->lock()) map->erase(resource);
        },
        gone);
    g_signal_connect_data(
        resource, "finished", G_CALLBACK(ended), new Loading(self->loading_),
        +[](gpointer c, GClosure*) { delete static_cast<Loading*>(c); }, GConnectFlags(0));
    g_signal_connect_data(
        resource, "failed", G_CALLBACK(+[](WebKitWebResource* r, GError*, gpointer c) {
          if (auto loading = static_cast<Loading*>(c)->lock()) loading->erase(r);
        }),
        new Loading(self->loading_),
        +[](gpointer c, GClosure*) { delete static_cast<Loading*>(c); }, GConnectFlags(0));
    g_signal_connect_data(
        resource, "finished", G_CALLBACK(+[](WebKitWebResource* r, gpointer c) {
          auto counter = *static_cast<std::weak_ptr<uint64_t>*>(c);
          WebKitURIResponse* response = webkit_web_resource_get_response(r);
          guint64 length = response ? webkit_uri_response_get_content_length(response) : 0;
          // An unknown length (media say G_MAXUINT64) is no number: the
          // data's own length counts then.
          if (length > 0 && length != G_MAXUINT64) {
            if (auto bytes = counter.lock()) *bytes += length;
            return;
          }
          webkit_web_resource_get_data(
              r, nullptr,
              +[](GObject* source, GAsyncResult* result, gpointer c) {
                std::unique_ptr<std::weak_ptr<uint64_t>> counter(
                    static_cast<std::weak_ptr<uint64_t>*>(c));
                gsize size = 0;
                guchar* data = webkit_web_resource_get_data_finish(WEBKIT_WEB_RESOURCE(source),
                                                                   result, &size, nullptr);
                g_free(data);
                if (auto bytes = counter->lock()) *bytes += size;
              },
              new std::weak_ptr<uint64_t>(counter));
        }),
        new std::weak_ptr<uint64_t>(self->networkBytes_),
        +[](gpointer c, GClosure*) { delete static_cast<std::weak_ptr<uint64_t>*>(c); },
        GConnectFlags(0));
  }

  // A press's window runs from its end: a finger held on a link for two
  // seconds makes a click when it lets go, as the page's click comes then.
  // Enter and Space on the focused page are a press of their own, as the
  // keyboard and assistive technology make them.
  static gboolean inputEvent(GtkEventControllerLegacy*, GdkEvent* event, gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    std::optional<ui::UserInput> input;
    switch (gdk_event_get_event_type(event)) {
      case GDK_BUTTON_PRESS:
      case GDK_TOUCH_BEGIN:
        self->lastInput_ = g_get_monotonic_time();
        break;
      case GDK_BUTTON_RELEASE:
        if (gdk_button_event_get_button(event) == GDK_BUTTON_PRIMARY)
          input = ui::UserInput::Release;
        break;
      case GDK_TOUCH_END:
        input = ui::UserInput::Release;
        break;
      case GDK_KEY_PRESS:
        self->lastInput_ = g_get_monotonic_time();
        switch (gdk_key_event_get_keyval(event)) {
          case GDK_KEY_Return:
          case GDK_KEY_KP_Enter:
          case GDK_KEY_ISO_Enter:
          case GDK_KEY_space:
          case GDK_KEY_KP_Space:
            input = ui::UserInput::ActivationKey;
            break;
          default:
            break;
        }
        break;
      default:
        break;
    }
    if (input) {
      self->lastInput_ = g_get_monotonic_time();
      self->client_.engineDidReceiveUserInput(*input);
    }
    return FALSE;  // the page gets every event as before
  }

  static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    if (event == WEBKIT_LOAD_STARTED) {
      self->failed_ = false;
      self->handedOff_ = false;
      self->stopping_ = false;
      const char* started = webkit_web_view_get_uri(view);
      self->loadingUri_ = started ? started : "";
      // The load again after its certificate was allowed: already reported as started.
      if (self->retrying_) {
        self->retrying_ = false;
        return;
      }
      self->client_.engineDidStartLoad(requestWithURI(started));
    } else if (event == WEBKIT_LOAD_COMMITTED) {
      self->cancelTimeout();  // the server has answered in time
      const char* uri = webkit_web_view_get_uri(view);
      self->client_.engineDidCommitLoad(requestWithURI(uri));
    } else if (event == WEBKIT_LOAD_FINISHED && !self->failed_ && !self->retrying_) {
      self->cancelTimeout();
      if (self->settings_.scalesPageToFit) self->fitPage();
      self->client_.engineDidFinishLoad();
    }
  }

  static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error,
                             gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    // The load whose certificate was just allowed ends here, cancelled when
    // the load again replaces it: that one reports for both.
    if (self->retrying_) return TRUE;
    // Now and then the engine's network side gives up on an https page with a
    // bare cancellation instead of reporting its certificate (about one load
    // in ten with a certificate of the extra authority). When nobody stopped
    // it and it is still the view's load under way, it is loaded again, at
    // most twice; a load the view replaced ends with the engine's own
    // cancellation, not this one.
    if (!self->stopping_ && uri && g_str_has_prefix(uri, "https:") && self->loadingUri_ == uri &&
        g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) && self->cancelledAgain_ < 2) {
      ++self->cancelledAgain_;
      loadAgain(self, uri);
      return TRUE;
    }
    self->failed_ = true;
    self->cancelTimeout();
    if (std::exchange(self->handedOff_, false)) {
      // The response went to another application: for this view the load is done.
      self->client_.engineDidFinishLoad();
      return TRUE;
    }
    if (std::exchange(self->timedOut_, false)) {
      self->stopping_ = false;
      GError timedOut{G_IO_ERROR, G_IO_ERROR_TIMED_OUT,
                      const_cast<char*>("The request timed out.")};
      self->client_.engineDidFailLoad(mapError(&timedOut, uri ? uri : ""));
      return TRUE;
    }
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

  // The engine trusts only the system's authorities; a certificate that our
  // own connections trust is allowed for its host and the page loaded again.
  // Anything else falls through to load-failed.
  static gboolean loadFailedWithTlsErrors(WebKitWebView* view, char* uri,
                                          GTlsCertificate* certificate, GTlsCertificateFlags,
                                          gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    if (!uri || !certificate || self->stopping_) return FALSE;
    WebKitNetworkSession* session = webkit_web_view_get_network_session(view);
    std::string host;
    CertificateStep step = certificateStep(uri, certificate, session, host);
    if (step == CertificateStep::Refuse) return FALSE;
    if (step == CertificateStep::Allow)
      webkit_network_session_allow_tls_certificate_for_host(session, certificate, host.c_str());
    loadAgain(self, uri);
    return TRUE;
  }

  // The engine's doors that open interface over or beside the page. An
  // outside view gets none of them, whatever the page does or claims a
  // gesture for: a dialog in the application's chrome with a page's text
  // (a sign-in realm, an alert) is a phishing form, and a full screen, a
  // locked pointer, a print dialog or a file chooser is the page taking the
  // user's device. The application's own pages keep the engine's behaviour.
  static gboolean scriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    if (!self->outside_) return FALSE;
    // Answered at once and unseen: alert returns, confirm and prompt say
    // no, and a page that asks before it is left is left.
    if (webkit_script_dialog_get_dialog_type(dialog) == WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM)
      webkit_script_dialog_confirm_set_confirmed(dialog, TRUE);
    self->refusedOnce("script dialog");
    return TRUE;
  }
  static gboolean refuseOutside(GtkWebEngine* self, const char* what) {
    if (!self->outside_) return FALSE;
    self->refusedOnce(what);
    return TRUE;
  }
  static gboolean print(WebKitWebView*, WebKitPrintOperation*, gpointer p) {
    return refuseOutside(static_cast<GtkWebEngine*>(p), "print");
  }
  static gboolean enterFullscreen(WebKitWebView*, gpointer p) {
    return refuseOutside(static_cast<GtkWebEngine*>(p), "full screen");
  }
  static gboolean authenticate(WebKitWebView*, WebKitAuthenticationRequest* request, gpointer p) {
    if (!refuseOutside(static_cast<GtkWebEngine*>(p), "sign-in dialog")) return FALSE;
    webkit_authentication_request_cancel(request);
    return TRUE;
  }
  static gboolean runFileChooser(WebKitWebView*, WebKitFileChooserRequest* request, gpointer p) {
    if (!refuseOutside(static_cast<GtkWebEngine*>(p), "file chooser")) return FALSE;
    webkit_file_chooser_request_cancel(request);
    return TRUE;
  }
  // Notifications, location, camera and microphone, pointer lock, reading
  // the clipboard, device motion and orientation, media keys: all refused.
  static gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer p) {
    if (!refuseOutside(static_cast<GtkWebEngine*>(p), G_OBJECT_TYPE_NAME(request))) return FALSE;
    webkit_permission_request_deny(request);
    return TRUE;
  }

  static void processTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                gpointer p) {
    auto* self = static_cast<GtkWebEngine*>(p);
    self->cancelTimeout();
    self->processTime_->asking = false;
    bool tooMuchMemory = std::exchange(self->processTime_->endedForMemory, false) ||
                         reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT;
    ui::PageProcessEnd why = reason == WEBKIT_WEB_PROCESS_CRASHED ? ui::PageProcessEnd::Crashed
                             : tooMuchMemory ? ui::PageProcessEnd::ExceededMemory
                                             : ui::PageProcessEnd::Terminated;
    self->client_.enginePageProcessDidEnd(why);
  }

  // Loads `uri` again once the engine has finished the failed load; the
  // failed load's end and the new load's start are not reported (the
  // delegate already heard of the start and allowed the page).
  static void loadAgain(GtkWebEngine* self, const char* uri) {
    self->retrying_ = true;
    self->retryUri_ = uri;
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
          auto* retry = static_cast<PendingRetry*>(data);
          if (!retry->alive.lock()) return G_SOURCE_REMOVE;
          GtkWebEngine* engine = retry->engine;
          if (engine->retryUri_.empty()) return G_SOURCE_REMOVE;  // stopped or replaced
          std::string again = std::exchange(engine->retryUri_, {});
          engine->autoAllow_ = again;  // the delegate allowed it already
          webkit_web_view_load_uri(engine->view_, again.c_str());
          return G_SOURCE_REMOVE;
        },
        new PendingRetry{self, self->alive_},
        [](gpointer data) { delete static_cast<PendingRetry*>(data); });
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
    // The engine keeps its own jar in memory; what the shared store gains from
    // it and deletes must reach that jar too.
    g_signal_connect(cm, "changed", G_CALLBACK(copyEngineCookiesToStore), nullptr);
    copyEngineCookiesToStore(cm);
    net::CookieStore::shared().addDeletionObserver(
        [cm](const net::HttpCookie& cookie) { deleteFromEngine(cm, cookie); });
  }
  return session;
}

WebKitNetworkSession* GtkWebEngine::outsideNetworkSession() {
  static WebKitNetworkSession* session = [] {
    WebKitNetworkSession* s = webkit_network_session_new_ephemeral();
    webkit_cookie_manager_set_accept_policy(webkit_network_session_get_cookie_manager(s),
                                            WEBKIT_COOKIE_POLICY_ACCEPT_NO_THIRD_PARTY);
    // Nothing from outside content is saved on the user's behalf.
    g_signal_connect(
        s, "download-started",
        G_CALLBACK(+[](WebKitNetworkSession*, WebKitDownload* download, gpointer) {
          WebKitURIRequest* r = webkit_download_get_request(download);
          const char* uri = r ? webkit_uri_request_get_uri(r) : nullptr;
          logLine(std::string("Refused a download from outside content: ") + (uri ? uri : ""));
          webkit_download_cancel(download);
        }),
        nullptr);
    return s;
  }();
  return session;
}

namespace {
// The view holding the page process started early, until a view takes it.
WebKitWebView* earlyView = nullptr;

// Where our page processes' module is: in the build tree for code of the
// build tree, else in <prefix>/<libdir>/flumora/page-process, found from the
// installed program (<prefix>/bin) or library (<prefix>/<libdir>) holding
// this code, whichever program loaded it (or <libdir>/flumora/page-process
// for an absolute library directory).
std::string pageProcessModuleDirectory() {
  std::string path = fileOfThisCode();
  if (path.empty()) return FLUMORA_PAGE_PROCESS_BUILD_DIR;
  std::string build = FLUMORA_BUILD_DIR "/";
  if (path.compare(0, build.size(), build) == 0) return FLUMORA_PAGE_PROCESS_BUILD_DIR;
  // An absolute library directory names the place itself.
  std::string installed = FLUMORA_PAGE_PROCESS_INSTALL_DIR;
  if (g_path_is_absolute(installed.c_str())) return installed;
  return installPrefixOfThisCode() + "/" + installed;
}

// Without the module in the page processes an outside page's processor time
// is not known (its limit is off) and our scripts do not run there.
void logPageProcessModuleMissing() {
  static bool logged = false;
  if (std::exchange(logged, true)) return;
  logLine("The page-process module is not in " + pageProcessModuleDirectory() +
          ": ads run without their processor limit and without the ad system's scripts");
}

// The web context of our views: the process's default one for the program
// that owns the process; a guest's own, so that the host's default context
// keeps its settings and its page processes load no module of ours.
WebKitWebContext* webContext() {
  static WebKitWebContext* context = GtkBackend::currentRole() == GtkBackend::Role::Guest
                                         ? webkit_web_context_new()
                                         : webkit_web_context_get_default();
  return context;
}

// The web context of outside pages: their processes apart from the
// application's, each ended when it holds more memory than the limit. The
// pages the ad system watches are measured at each of its samples, by our
// module in their process (a read of a few numbers); the engine itself
// measures every page process of the context at its own default pace (every
// 30 s) as well, for the pages nobody watches. Its measurement costs a page
// process some 20 ms of processor time each time (0.44 s a minute when it
// measured every 3 s).
WebKitWebContext* outsideWebContext() {
  static WebKitWebContext* context = [] {
    WebKitMemoryPressureSettings* memory = webkit_memory_pressure_settings_new();
    if (unsigned limit = ui::outsidePageMemoryLimit()) {
      webkit_memory_pressure_settings_set_memory_limit(memory, limit);
      webkit_memory_pressure_settings_set_kill_threshold(memory, 1.0);
    }
    auto* made = WEBKIT_WEB_CONTEXT(
        g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "memory-pressure-settings", memory, nullptr));
    webkit_memory_pressure_settings_free(memory);
    return made;
  }();
  return context;
}

// Before the first page process starts: every page process loads the module.
void loadPageProcessModule() {
  static bool loaded = false;
  if (loaded) return;
  loaded = true;
  std::string directory = pageProcessModuleDirectory();
  webkit_web_context_set_web_process_extensions_directory(webContext(), directory.c_str());
  webkit_web_context_set_web_process_extensions_directory(outsideWebContext(), directory.c_str());
  bool found = false;
  if (GDir* dir = g_dir_open(directory.c_str(), 0, nullptr)) {
    while (const char* name = g_dir_read_name(dir)) found = found || g_str_has_suffix(name, ".so");
    g_dir_close(dir);
  }
  if (!found) logPageProcessModuleMissing();
}

// Every view is made with the same settings from the start: pages sharing a
// process must agree on how they are drawn.
WebKitWebView* newView(WebKitWebView* relative, bool outside) {
  loadPageProcessModule();
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  throttleTimersWhenHidden(settings, true);
  // Media of an outside page plays with sound only after a press, whatever
  // the engine's default is.
  WebKitWebsitePolicies* policies =
      outside ? webkit_website_policies_new_with_policies(
                    "autoplay", WEBKIT_AUTOPLAY_ALLOW_WITHOUT_SOUND, nullptr)
              : webkit_website_policies_new();
  // A page from outside opens no socket: its bytes come by no resource the
  // engine reports, so they could not be counted against its network limit.
  // Its other connections (fetch, beacons, event streams) are resources.
  const char* policy = outside ? "connect-src http: https: data: blob:" : nullptr;
  GObject* view =
      relative
          ? G_OBJECT(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", relative, "settings",
                                  settings, "website-policies", policies,
                                  "default-content-security-policy", policy, nullptr))
          : G_OBJECT(g_object_new(
                WEBKIT_TYPE_WEB_VIEW, "web-context", outside ? outsideWebContext() : webContext(),
                "network-session",
                outside ? GtkWebEngine::outsideNetworkSession() : GtkWebEngine::networkSession(),
                "settings", settings, "website-policies", policies,
                "default-content-security-policy", policy, nullptr));
  g_object_unref(policies);
  g_object_unref(settings);
  g_object_ref_sink(view);
  return WEBKIT_WEB_VIEW(view);
}

}  // namespace

void GtkWebEngine::startEarly() {
  static bool started = false;
  if (started) return;
  started = true;
  earlyView = newView(nullptr, false);
  webkit_web_view_load_uri(earlyView, "about:blank");
}

GtkWebEngine::GtkWebEngine(ui::WebEngineClient& client, const GtkWebEngine* related,
                           ui::WebContentSource source)
    : client_(client),
      outside_(related ? related->outside_ : source == ui::WebContentSource::Outside) {
  // A related view runs in its relative's web process and session; the
  // first of the application's views takes the page process started early.
  WebKitWebView* relative = related ? related->view_ : outside_ ? nullptr : earlyView;
  view_ = newView(relative, outside_);
  if (relative && relative == earlyView) {
    g_object_unref(earlyView);
    earlyView = nullptr;
  }
  GdkRGBA clear{0, 0, 0, 0};
  webkit_web_view_set_background_color(view_, &clear);
  g_signal_connect(view_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
  g_signal_connect(view_, "load-failed-with-tls-errors",
                   G_CALLBACK(Signals::loadFailedWithTlsErrors), this);
  // The engine's menu on a long press or a right click is a desktop
  // browser's (new windows, downloads), its items too small for a finger:
  // no page of ours shows it, neither ads and their landing pages nor
  // content pages.
  g_signal_connect(view_, "context-menu",
                   G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, WebKitHitTestResult*,
                                  gpointer) -> gboolean { return TRUE; }),
                   nullptr);
  if (outside_)
    g_signal_connect(view_, "resource-load-started", G_CALLBACK(Signals::resourceLoadStarted),
                     this);
  g_signal_connect(view_, "script-dialog", G_CALLBACK(Signals::scriptDialog), this);
  g_signal_connect(view_, "print", G_CALLBACK(Signals::print), this);
  g_signal_connect(view_, "enter-fullscreen", G_CALLBACK(Signals::enterFullscreen), this);
  g_signal_connect(view_, "authenticate", G_CALLBACK(Signals::authenticate), this);
  g_signal_connect(view_, "run-file-chooser", G_CALLBACK(Signals::runFileChooser), this);
  g_signal_connect(view_, "permission-request", G_CALLBACK(Signals::permissionRequest), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(Signals::processTerminated), this);
  input_ = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input_, GTK_PHASE_CAPTURE);
  g_signal_connect(input_, "event", G_CALLBACK(Signals::inputEvent), this);
  gtk_widget_add_controller(GTK_WIDGET(view_), input_);
}

GtkWebEngine::~GtkWebEngine() {
  cancelTimeout();
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(input_, this);
  webkit_web_view_stop_loading(view_);
  g_object_unref(view_);
}

GtkWidget* GtkWebEngine::widget() const { return GTK_WIDGET(view_); }

void GtkWebEngine::forgetRetry() {
  retrying_ = false;
  retryUri_.clear();
  cancelledAgain_ = 0;
}

void GtkWebEngine::loadRequest(const net::UrlRequest& request) {
  if (clearing_) {
    afterClearing_ = [this, request] { loadRequest(request); };
    return;
  }
  forgetRetry();
  keepNothingOnceTheSharedCacheDoes();
  WebKitURIRequest* r = webkit_uri_request_new(request.urlString().c_str());
  if (SoupMessageHeaders* h = webkit_uri_request_get_http_headers(r)) {
    for (auto& [k, v] : request.allHttpHeaderFields().fields())
      soup_message_headers_replace(h, k.c_str(), v.c_str());
    // WebKit has no per-load cache policy; a request that must reach the
    // server says so itself, and no cache on the way may answer it.
    if (request.cachePolicy() == net::CachePolicy::ReloadIgnoringLocalCacheData) {
      soup_message_headers_replace(h, "Cache-Control", "no-cache");
      soup_message_headers_replace(h, "Pragma", "no-cache");
    }
  }
  webkit_web_view_load_request(view_, r);
  g_object_unref(r);
  startTimeout(request.timeoutInterval());
}

void GtkWebEngine::keepNothingOnceTheSharedCacheDoes() {
  static bool keepingNothing = false;
  auto shared = net::UrlCache::sharedUrlCache();
  if (keepingNothing || !shared || shared->memoryCapacity() != 0 || shared->diskCapacity() != 0)
    return;
  keepingNothing = true;
  // The cache model that keeps no responses, in memory or on disk, and
  // whatever the engine kept until now goes too.
  webkit_web_context_set_cache_model(webContext(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_set_cache_model(outsideWebContext(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_website_data_manager_clear(
      webkit_network_session_get_website_data_manager(networkSession()),
      WebKitWebsiteDataTypes(WEBKIT_WEBSITE_DATA_DISK_CACHE | WEBKIT_WEBSITE_DATA_MEMORY_CACHE), 0,
      nullptr, nullptr, nullptr);
}

// The engine has no time-out of its own for a load: ours stops the load when
// the server has not answered in time, and the failure is reported as a time-out.
void GtkWebEngine::startTimeout(double seconds) {
  cancelTimeout();
  timedOut_ = false;
  if (seconds <= 0) return;
  struct Watch {
    GtkWebEngine* engine;
    std::weak_ptr<bool> alive;
  };
  timeoutSource_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, guint(seconds * 1000),
      [](gpointer data) -> gboolean {
        auto* watch = static_cast<Watch*>(data);
        if (!watch->alive.lock()) return G_SOURCE_REMOVE;
        GtkWebEngine* engine = watch->engine;
        engine->timeoutSource_ = 0;
        if (webkit_web_view_is_loading(engine->view_)) {
          engine->timedOut_ = true;
          webkit_web_view_stop_loading(engine->view_);
        }
        return G_SOURCE_REMOVE;
      },
      new Watch{this, alive_}, [](gpointer data) { delete static_cast<Watch*>(data); });
}

void GtkWebEngine::cancelTimeout() {
  if (timeoutSource_) g_source_remove(timeoutSource_);
  timeoutSource_ = 0;
}

// A main response the engine cannot show (a playlist, say) goes to the
// desktop's application for its type, the platform's media player for audio;
// the view keeps its page and its load ends quietly. Content from outside
// gets the quiet end only.
gboolean GtkWebEngine::decideResponse(WebKitResponsePolicyDecision* decision) {
  if (webkit_response_policy_decision_is_mime_type_supported(decision) ||
      !webkit_response_policy_decision_is_main_frame_main_resource(decision))
    return FALSE;
  WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
  const char* uri = webkit_uri_response_get_uri(response);
  const char* mime = webkit_uri_response_get_mime_type(response);
  std::string type = mime ? mime : "";
  handedOff_ = true;
  cancelTimeout();
  webkit_policy_decision_ignore(WEBKIT_POLICY_DECISION(decision));
  // Content from outside starts no program: only its delegate's decisions
  // (a press, an allowed scheme) leave the application.
  if (outside_) {
    logLine("Refused to hand " + type +
            " from outside content to another application: " + std::string(uri ? uri : ""));
    return TRUE;
  }
  char* contentType = g_content_type_from_mime_type(type.c_str());
  GAppInfo* app = contentType ? g_app_info_get_default_for_type(contentType, FALSE) : nullptr;
  g_free(contentType);
  if (!app) {
    logLine("No application for " + type + " to open " + std::string(uri ? uri : ""));
    return TRUE;
  }
  GList* uris = g_list_append(nullptr, const_cast<char*>(uri));
  GAppLaunchContext* context =
      G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(gdk_display_get_default()));
  GError* e = nullptr;
  if (!g_app_info_launch_uris(app, uris, context, &e)) {
    logLine(std::string("Cannot hand ") + (uri ? uri : "") + " to " + g_app_info_get_name(app) +
            ": " + e->message);
    g_error_free(e);
  }
  g_object_unref(context);
  g_list_free(uris);
  g_object_unref(app);
  return TRUE;
}

void GtkWebEngine::loadHTMLString(const std::string& html, const std::string& baseURL) {
  if (clearing_) {
    afterClearing_ = [this, html, baseURL] { loadHTMLString(html, baseURL); };
    return;
  }
  forgetRetry();
  cancelTimeout();
  webkit_web_view_load_html(view_, html.c_str(), baseURL.empty() ? nullptr : baseURL.c_str());
}

void GtkWebEngine::evaluateScript(const std::string& script,
                                  std::function<void(std::string)> completion) {
  auto* fn = new std::function<void(std::string)>(std::move(completion));
  if (outside_) {
    // The engine runs a script the program evaluates as if the user had
    // just pressed: in an outside page that would lend the page a gesture
    // (full screen, pointer lock, the clipboard, a new window). Our module
    // in the page's process runs it as the page's own script instead.
    webkit_web_view_send_message_to_page(
        view_, webkit_user_message_new(kEvaluateMessage, g_variant_new("(s)", script.c_str())),
        nullptr,
        [](GObject* src, GAsyncResult* res, gpointer p) {
          std::unique_ptr<std::function<void(std::string)>> done(
              static_cast<std::function<void(std::string)>*>(p));
          GError* e = nullptr;
          WebKitUserMessage* reply =
              webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(src), res, &e);
          std::string out;
          if (reply) {
            GVariant* answer = webkit_user_message_get_parameters(reply);
            if (answer && g_variant_is_of_type(answer, G_VARIANT_TYPE("(s)"))) {
              const char* text = nullptr;
              g_variant_get(answer, "(&s)", &text);
              out = text ? text : "";
            }
            g_object_unref(reply);
          }
          g_clear_error(&e);
          if (*done) (*done)(out);
        },
        fn);
    return;
  }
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

void GtkWebEngine::refusedOnce(const std::string& what) {
  if (refused_.insert(what).second) logLine("Refused " + what + " to outside content");
}

ui::PageCost GtkWebEngine::pageCost() const {
  ui::PageCost cost;
  cost.networkBytes = *networkBytes_;
  if (!outside_) return cost;
  const ProcessTime& time = *processTime_;
  if (time.known) {
    cost.processorSeconds = time.carried + time.latest - time.baseline;
    cost.processorMeasuredAt = time.at;
  }
  if (time.asking) cost.unansweredSeconds = currentClock().monotonicSeconds() - time.askedAt;
  // Only a response that has begun to come counts: a request its server
  // leaves unanswered brings no bytes.
  double now = currentClock().monotonicSeconds();
  for (const auto& [resource, since] : *loading_) {
    auto* r = static_cast<WebKitWebResource*>(const_cast<void*>(resource));
    if (webkit_web_resource_get_response(r))
      cost.openResponseSeconds = std::max(cost.openResponseSeconds, now - since);
  }
  askProcessorTime();
  return cost;
}

void GtkWebEngine::terminatePageProcess() { webkit_web_view_terminate_web_process(view_); }

void GtkWebEngine::clearWebsiteData() {
  if (!outside_) return;
  // Cookies stay: they are the compartment's, as a browser's are.
  auto types = WebKitWebsiteDataTypes(
      WEBKIT_WEBSITE_DATA_MEMORY_CACHE | WEBKIT_WEBSITE_DATA_SESSION_STORAGE |
      WEBKIT_WEBSITE_DATA_LOCAL_STORAGE | WEBKIT_WEBSITE_DATA_INDEXEDDB_DATABASES |
      WEBKIT_WEBSITE_DATA_SERVICE_WORKER_REGISTRATIONS | WEBKIT_WEBSITE_DATA_DOM_CACHE |
      WEBKIT_WEBSITE_DATA_OFFLINE_APPLICATION_CACHE);
  // The clearing is done in the network process while this one goes on: a
  // page loaded before it ends would have what it stores wiped (or kept)
  // half-way, so the next load waits for it, a few seconds at most.
  struct Clearing {
    GtkWebEngine* engine;
    std::weak_ptr<bool> alive;
    unsigned generation;
  };
  ++clearing_;
  unsigned generation = ++clearingGeneration_;
  webkit_website_data_manager_clear(
      webkit_network_session_get_website_data_manager(outsideNetworkSession()), types, 0, nullptr,
      [](GObject* manager, GAsyncResult* result, gpointer p) {
        std::unique_ptr<Clearing> clearing(static_cast<Clearing*>(p));
        webkit_website_data_manager_clear_finish(WEBKIT_WEBSITE_DATA_MANAGER(manager), result,
                                                 nullptr);
        if (!clearing->alive.lock()) return;
        GtkWebEngine* self = clearing->engine;
        if (self->clearing_ > 0) --self->clearing_;
        if (self->clearing_ == 0) self->loadAfterClearing();
      },
      new Clearing{this, alive_, generation});
  g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, kClearingWaitSeconds,
      [](gpointer p) -> gboolean {
        auto* clearing = static_cast<Clearing*>(p);
        if (!clearing->alive.lock()) return G_SOURCE_REMOVE;
        // The network process did not answer in time: the load goes on
        // (unless a later clearing is under way, with its own wait).
        if (clearing->generation != clearing->engine->clearingGeneration_) return G_SOURCE_REMOVE;
        clearing->engine->clearing_ = 0;
        clearing->engine->loadAfterClearing();
        return G_SOURCE_REMOVE;
      },
      new Clearing{this, alive_, generation}, [](gpointer p) { delete static_cast<Clearing*>(p); });
}

void GtkWebEngine::loadAfterClearing() {
  if (!afterClearing_) return;
  std::function<void()> load = std::move(afterClearing_);
  afterClearing_ = nullptr;
  load();
}

void GtkWebEngine::askProcessorTime() const {
  if (processTime_->asking) return;
  processTime_->asking = true;
  processTime_->askedAt = currentClock().monotonicSeconds();
  webkit_web_view_send_message_to_page(
      view_, webkit_user_message_new(kProcessorTimeMessage, nullptr), nullptr,
      [](GObject* view, GAsyncResult* result, gpointer p) {
        std::unique_ptr<std::shared_ptr<ProcessTime>> owner(
            static_cast<std::shared_ptr<ProcessTime>*>(p));
        ProcessTime& time = **owner;
        time.asking = false;
        // No answer while no page has been loaded yet, or without the module.
        WebKitUserMessage* reply =
            webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, nullptr);
        if (!reply) return;
        GVariant* answer = webkit_user_message_get_parameters(reply);
        if (answer && g_variant_is_of_type(answer, G_VARIANT_TYPE("(tdt)"))) {
          guint64 identity = 0, memory = 0;
          double seconds = 0;
          g_variant_get(answer, "(tdt)", &identity, &seconds, &memory);
          // A page process holding more than outside pages may is ended
          // (the view still shows the page: its engine is alive).
          unsigned limit = ui::outsidePageMemoryLimit();
          if (limit && memory > guint64(limit) * 1024 * 1024 && owner->use_count() > 1 &&
              !std::exchange(time.endedForMemory, true)) {
            webkit_web_view_terminate_web_process(WEBKIT_WEB_VIEW(view));
          }
          if (!time.known || identity != time.identity) {
            // Another process shows the page now. What the one before used
            // up to its last answer is the page's; of the new one, all it
            // used before this first answer is the page's too (it was
            // started for the page), unless the page was in it before:
            // then from where it was left.
            if (time.known) {
              time.carried += time.latest - time.baseline;
              time.left[time.identity] = time.latest;
            }
            auto before = time.left.find(identity);
            time.baseline = !time.known ? seconds : before != time.left.end() ? before->second : 0;
            time.known = true;
            time.identity = identity;
          }
          time.latest = seconds;
          time.at = currentClock().monotonicSeconds();
        }
        g_object_unref(reply);
      },
      new std::shared_ptr<ProcessTime>(processTime_));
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
  cancelTimeout();
  afterClearing_ = nullptr;
  if (!retryUri_.empty()) {
    // Between a refused certificate and the load again: that load is cancelled.
    std::string uri = retryUri_;
    forgetRetry();
    GError cancelled{WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED,
                     const_cast<char*>("Load cancelled")};
    client_.engineDidFailLoad(mapError(&cancelled, uri));
    return;
  }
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
  throttleTimersWhenHidden(s, settings.throttlesTimersWhenHidden);
  // The engine applies the text scale as a zoom of the whole page, except
  // in text-only zoom, where it leaves it out; at zoom 1 that is the page at
  // its own sizes.
  if (webkit_settings_get_zoom_text_only(s) == settings.followsTextScale) {
    webkit_settings_set_zoom_text_only(s, !settings.followsTextScale);
    webkit_web_view_set_zoom_level(view_, 1);
  }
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

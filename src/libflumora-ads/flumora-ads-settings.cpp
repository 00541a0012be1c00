#include <gio/gio.h>

#include <memory>

#include "ads/foundation/ad_settings.h"
#include "ads/screens/ad_view_controller_factory.h"
#include "flumora-ads-private.h"
#include "platform/core/app_identity.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/backend.h"
#include "platform/ui/image.h"

struct _FlumoraAdsSettings {
  GObject parent_instance;
  char* application_id;
  char* ad_unit_id;
  char* ad_server_host;
  char* script_host;
  char* click_server_suffix;
  double refresh_floor;
  double build_timeout;
  double render_timeout;
  double fetch_timeout;
  gboolean gdpr_applies;
  char* consent_string;
  gboolean child_directed;
  gboolean limit_tracking;
};

G_DEFINE_FINAL_TYPE(FlumoraAdsSettings, flumora_ads_settings, G_TYPE_OBJECT)

G_DEFINE_QUARK(flumora - ads - error - quark, flumora_ads_error)

G_DEFINE_ENUM_TYPE(FlumoraAdsError, flumora_ads_error,
                   G_DEFINE_ENUM_VALUE(FLUMORA_ADS_ERROR_INVALID_REQUEST, "invalid-request"),
                   G_DEFINE_ENUM_VALUE(FLUMORA_ADS_ERROR_NO_FILL, "no-fill"),
                   G_DEFINE_ENUM_VALUE(FLUMORA_ADS_ERROR_NETWORK, "network"),
                   G_DEFINE_ENUM_VALUE(FLUMORA_ADS_ERROR_SERVER, "server"),
                   G_DEFINE_ENUM_VALUE(FLUMORA_ADS_ERROR_UNSUPPORTED_SYSTEM, "unsupported-system"),
                   G_DEFINE_ENUM_VALUE(FLUMORA_ADS_ERROR_TIMEOUT, "timeout"))

namespace {

enum {
  PROP_0,
  PROP_APPLICATION_ID,
  PROP_AD_UNIT_ID,
  PROP_AD_SERVER_HOST,
  PROP_SCRIPT_HOST,
  PROP_CLICK_SERVER_SUFFIX,
  PROP_REFRESH_FLOOR,
  PROP_BUILD_TIMEOUT,
  PROP_RENDER_TIMEOUT,
  PROP_FETCH_TIMEOUT,
  PROP_GDPR_APPLIES,
  PROP_CONSENT_STRING,
  PROP_CHILD_DIRECTED,
  PROP_LIMIT_TRACKING,
  N_PROPS
};
GParamSpec* props[N_PROPS];

char** stringField(FlumoraAdsSettings* s, guint id) {
  switch (id) {
    case PROP_APPLICATION_ID:
      return &s->application_id;
    case PROP_AD_UNIT_ID:
      return &s->ad_unit_id;
    case PROP_AD_SERVER_HOST:
      return &s->ad_server_host;
    case PROP_SCRIPT_HOST:
      return &s->script_host;
    case PROP_CLICK_SERVER_SUFFIX:
      return &s->click_server_suffix;
    case PROP_CONSENT_STRING:
      return &s->consent_string;
    default:
      return nullptr;
  }
}

double* numberField(FlumoraAdsSettings* s, guint id) {
  switch (id) {
    case PROP_REFRESH_FLOOR:
      return &s->refresh_floor;
    case PROP_BUILD_TIMEOUT:
      return &s->build_timeout;
    case PROP_RENDER_TIMEOUT:
      return &s->render_timeout;
    case PROP_FETCH_TIMEOUT:
      return &s->fetch_timeout;
    default:
      return nullptr;
  }
}

gboolean* flagField(FlumoraAdsSettings* s, guint id) {
  switch (id) {
    case PROP_GDPR_APPLIES:
      return &s->gdpr_applies;
    case PROP_CHILD_DIRECTED:
      return &s->child_directed;
    case PROP_LIMIT_TRACKING:
      return &s->limit_tracking;
    default:
      return nullptr;
  }
}

struct State {
  bool initialised = false;
  std::string adUnitId;
};
State& state() {
  static State s;
  return s;
}

}  // namespace

static void flumora_ads_settings_set_property(GObject* o, guint id, const GValue* v,
                                              GParamSpec* pspec) {
  auto* s = FLUMORA_ADS_SETTINGS(o);
  if (char** f = stringField(s, id)) {
    g_free(*f);
    *f = g_value_dup_string(v);
  } else if (double* n = numberField(s, id)) {
    *n = g_value_get_double(v);
  } else if (gboolean* b = flagField(s, id)) {
    *b = g_value_get_boolean(v);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(o, id, pspec);
  }
}

static void flumora_ads_settings_get_property(GObject* o, guint id, GValue* v, GParamSpec* pspec) {
  auto* s = FLUMORA_ADS_SETTINGS(o);
  if (char** f = stringField(s, id)) {
    g_value_set_string(v, *f);
  } else if (double* n = numberField(s, id)) {
    g_value_set_double(v, *n);
  } else if (gboolean* b = flagField(s, id)) {
    g_value_set_boolean(v, *b);
  } else {
    G_OBJECT_WARN_INVALID_PROPERTY_ID(o, id, pspec);
  }
}

static void flumora_ads_settings_finalize(GObject* o) {
  auto* s = FLUMORA_ADS_SETTINGS(o);
  for (guint id = PROP_APPLICATION_ID; id < N_PROPS; ++id) {
    if (char** f = stringField(s, id)) g_free(*f);
  }
  G_OBJECT_CLASS(flumora_ads_settings_parent_class)->finalize(o);
}

static void flumora_ads_settings_class_init(FlumoraAdsSettingsClass* k) {
  GObjectClass* object = G_OBJECT_CLASS(k);
  object->set_property = flumora_ads_settings_set_property;
  object->get_property = flumora_ads_settings_get_property;
  object->finalize = flumora_ads_settings_finalize;
  flumora::AdSettings defaults;
  // A test or a demo points any host at a stand-in of the ad network
  // without changing the host's code.
  if (const char* host = g_getenv("FLUMORA_ADS_AD_SERVER_HOST"); host && *host)
    defaults.adServerHost = host;
  if (const char* host = g_getenv("FLUMORA_ADS_SCRIPT_HOST"); host && *host)
    defaults.scriptHost = host;
  auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | G_PARAM_EXPLICIT_NOTIFY);
  auto text = [&](const char* name, const char* blurb, const char* value) {
    return g_param_spec_string(name, nullptr, blurb, value, flags);
  };
  auto seconds = [&](const char* name, const char* blurb, double value) {
    return g_param_spec_double(name, nullptr, blurb, 0.001, G_MAXDOUBLE, value, flags);
  };
  auto flag = [&](const char* name, const char* blurb) {
    return g_param_spec_boolean(name, nullptr, blurb, FALSE, flags);
  };
  /**
   * FlumoraAdsSettings:application-id:
   *
   * Whose state the banners keep (the ad-building script they cached,
   * their statistics, their identifiers): they keep it in this
   * application's folders. %NULL: the id of the process's default
   * #GApplication, else the program's name.
   */
  props[PROP_APPLICATION_ID] = text("application-id", "The application keeping the state", nullptr);
  /**
   * FlumoraAdsSettings:ad-unit-id:
   *
   * The ad unit the banners ask ads for.
   */
  props[PROP_AD_UNIT_ID] = text("ad-unit-id", "The ad unit", "a14f2c96e03b7d5");
  /**
   * FlumoraAdsSettings:ad-server-host:
   *
   * host[:port] of the ad server; http for loopback hosts, https otherwise.
   * Its default is `FLUMORA_ADS_AD_SERVER_HOST` from the environment when
   * set, else the stand-in on loopback.
   */
  props[PROP_AD_SERVER_HOST] =
      text("ad-server-host", "host[:port] of the ad server", defaults.adServerHost.c_str());
  /**
   * FlumoraAdsSettings:script-host:
   *
   * host[:port] serving the ad-building script; its default is
   * `FLUMORA_ADS_SCRIPT_HOST` from the environment when set.
   */
  props[PROP_SCRIPT_HOST] =
      text("script-host", "host[:port] of the script", defaults.scriptHost.c_str());
  /**
   * FlumoraAdsSettings:click-server-suffix:
   *
   * Hosts ending with it are the ad network's click servers.
   */
  props[PROP_CLICK_SERVER_SUFFIX] = text("click-server-suffix", "The click servers' host suffix",
                                         defaults.clickServerDomainSuffix.c_str());
  /**
   * FlumoraAdsSettings:refresh-floor:
   *
   * The shortest refresh interval, in seconds, taken from the ad server.
   */
  props[PROP_REFRESH_FLOOR] =
      seconds("refresh-floor", "Shortest refresh interval", defaults.refreshFloor);
  /**
   * FlumoraAdsSettings:build-timeout:
   *
   * Seconds within which the ad-building page starts, and its script answers.
   */
  props[PROP_BUILD_TIMEOUT] =
      seconds("build-timeout", "Time-out of the ad-building page", defaults.buildTimeout);
  /**
   * FlumoraAdsSettings:render-timeout:
   *
   * Seconds within which an ad page finishes loading.
   */
  props[PROP_RENDER_TIMEOUT] =
      seconds("render-timeout", "Time-out of an ad page", defaults.renderTimeout);
  /**
   * FlumoraAdsSettings:fetch-timeout:
   *
   * Seconds within which a fetch of the script or an ad ends.
   */
  props[PROP_FETCH_TIMEOUT] =
      seconds("fetch-timeout", "Time-out of a fetch", defaults.fetchTimeout);
  /**
   * FlumoraAdsSettings:gdpr-applies:
   *
   * Whether the user is one the GDPR protects; sent as `gdpr=1`.
   */
  props[PROP_GDPR_APPLIES] = flag("gdpr-applies", "Whether the GDPR applies");
  /**
   * FlumoraAdsSettings:consent-string:
   *
   * The user's TCF consent string, sent as `gdpr_consent`; %NULL sends none.
   */
  props[PROP_CONSENT_STRING] = text("consent-string", "The TCF consent string", nullptr);
  /**
   * FlumoraAdsSettings:child-directed:
   *
   * The application is directed at children: ads are asked for with
   * `tag_for_child_directed_treatment=1`, and nothing that
   * #FlumoraAdsSettings:limit-tracking keeps on the device leaves it.
   */
  props[PROP_CHILD_DIRECTED] = flag("child-directed", "Directed at children");
  /**
   * FlumoraAdsSettings:limit-tracking:
   *
   * No device identifier (hashed or not), no precise location and no press
   * timings leave the device; ads are asked for with `limit_ad_tracking=1`.
   */
  props[PROP_LIMIT_TRACKING] = flag("limit-tracking", "Limit ad tracking");
  g_object_class_install_properties(object, N_PROPS, props);
}

static void flumora_ads_settings_init(FlumoraAdsSettings* s) {
  for (guint id = PROP_APPLICATION_ID; id < N_PROPS; ++id) {
    GValue v = G_VALUE_INIT;
    g_value_init(&v, props[id]->value_type);
    g_param_value_set_default(props[id], &v);
    flumora_ads_settings_set_property(G_OBJECT(s), id, &v, props[id]);
    g_value_unset(&v);
  }
}

/**
 * flumora_ads_settings_new:
 *
 * Returns: (transfer full): new settings with every property at its default.
 */
FlumoraAdsSettings* flumora_ads_settings_new(void) {
  return FLUMORA_ADS_SETTINGS(g_object_new(FLUMORA_ADS_TYPE_SETTINGS, nullptr));
}

/**
 * flumora_ads_init:
 * @settings: (nullable): the settings of the process's banners; %NULL for
 *   the defaults
 * @error: the reason when it fails
 *
 * Readies the library inside the calling application; call it once, after
 * GTK is initialised (in your application's startup or activate handler)
 * and before the first banner. The library takes over nothing of the host:
 * it renames nothing, ends nothing, and leaves the process's default web
 * context as it is. A second call fails and changes nothing.
 *
 * Returns: %TRUE when the library is ready
 */
gboolean flumora_ads_init(FlumoraAdsSettings* settings, GError** error) {
  g_return_val_if_fail(settings == nullptr || FLUMORA_ADS_IS_SETTINGS(settings), FALSE);
  g_return_val_if_fail(error == nullptr || *error == nullptr, FALSE);
  State& st = state();
  if (st.initialised) {
    g_set_error_literal(error, FLUMORA_ADS_ERROR, FLUMORA_ADS_ERROR_INVALID_REQUEST,
                        "flumora_ads_init() was already called");
    return FALSE;
  }
  if (!gtk_is_initialized()) {
    g_set_error_literal(error, FLUMORA_ADS_ERROR, FLUMORA_ADS_ERROR_INVALID_REQUEST,
                        "GTK is not initialised yet");
    return FALSE;
  }
  g_autoptr(FlumoraAdsSettings) own =
      settings ? FLUMORA_ADS_SETTINGS(g_object_ref(settings)) : flumora_ads_settings_new();
  std::string appId;
  if (own->application_id) {
    appId = own->application_id;
  } else if (GApplication* app = g_application_get_default();
             app && g_application_get_application_id(app)) {
    appId = g_application_get_application_id(app);
  } else if (const char* name = g_get_prgname()) {
    appId = name;
  }
  if (appId.empty() || appId.find('/') != std::string::npos || appId == "." || appId == "..") {
    g_set_error(error, FLUMORA_ADS_ERROR, FLUMORA_ADS_ERROR_INVALID_REQUEST,
                "Not a usable application id: \"%s\"", appId.c_str());
    return FALSE;
  }
  flumora::setApplicationId(appId);
  flumora::ui::setResourcesName("flumora-ads-1");

  flumora::AdSettings ads;
  ads.adServerHost = own->ad_server_host ? own->ad_server_host : ads.adServerHost;
  ads.scriptHost = own->script_host ? own->script_host : ads.scriptHost;
  ads.clickServerDomainSuffix =
      own->click_server_suffix ? own->click_server_suffix : ads.clickServerDomainSuffix;
  ads.refreshFloor = own->refresh_floor;
  ads.buildTimeout = own->build_timeout;
  ads.renderTimeout = own->render_timeout;
  ads.fetchTimeout = own->fetch_timeout;
  ads.privacy.gdprApplies = own->gdpr_applies;
  ads.privacy.consentString = own->consent_string ? own->consent_string : "";
  ads.privacy.childDirected = own->child_directed;
  ads.privacy.limitTracking = own->limit_tracking;
  flumora::AdSettings::setCurrent(ads);
  st.adUnitId = own->ad_unit_id ? own->ad_unit_id : "";

  flumora::ui::Backend::install(
      std::make_shared<flumora::gtk::GtkBackend>(flumora::gtk::GtkBackend::Role::Guest));
  flumora::AdViewControllerFactory::install();
  st.initialised = true;
  return TRUE;
}

namespace flumora::ads_api {
bool initialised() { return state().initialised; }
const std::string& adUnitId() { return state().adUnitId; }
}  // namespace flumora::ads_api

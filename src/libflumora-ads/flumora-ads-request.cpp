#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ads/foundation/ad_request.h"
#include "flumora-ads-private.h"

namespace {
struct Location {
  double latitude, longitude, accuracy;
};
struct RequestData {
  std::vector<std::string> keywords;
  std::vector<std::string> testDevices;
  std::map<std::string, std::string> extras;
  std::optional<Location> location;
  std::optional<std::string> locationDescription;
  flumora::AdPrivacy privacy;
};
}  // namespace

struct _FlumoraAdsRequest {
  GObject parent_instance;
  RequestData* data;
};

G_DEFINE_FINAL_TYPE(FlumoraAdsRequest, flumora_ads_request, G_TYPE_OBJECT)

namespace {
enum {
  PROP_0,
  PROP_GDPR_APPLIES,
  PROP_CONSENT_STRING,
  PROP_CHILD_DIRECTED,
  PROP_LIMIT_TRACKING,
  N_PROPS
};
GParamSpec* props[N_PROPS];
}  // namespace

static void flumora_ads_request_set_property(GObject* o, guint id, const GValue* v,
                                             GParamSpec* pspec) {
  auto& p = FLUMORA_ADS_REQUEST(o)->data->privacy;
  switch (id) {
    case PROP_GDPR_APPLIES:
      p.gdprApplies = g_value_get_boolean(v);
      break;
    case PROP_CONSENT_STRING:
      p.consentString = g_value_get_string(v) ? g_value_get_string(v) : "";
      break;
    case PROP_CHILD_DIRECTED:
      p.childDirected = g_value_get_boolean(v);
      break;
    case PROP_LIMIT_TRACKING:
      p.limitTracking = g_value_get_boolean(v);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(o, id, pspec);
  }
}

static void flumora_ads_request_get_property(GObject* o, guint id, GValue* v, GParamSpec* pspec) {
  auto& p = FLUMORA_ADS_REQUEST(o)->data->privacy;
  switch (id) {
    case PROP_GDPR_APPLIES:
      g_value_set_boolean(v, p.gdprApplies);
      break;
    case PROP_CONSENT_STRING:
      g_value_set_string(v, p.consentString.empty() ? nullptr : p.consentString.c_str());
      break;
    case PROP_CHILD_DIRECTED:
      g_value_set_boolean(v, p.childDirected);
      break;
    case PROP_LIMIT_TRACKING:
      g_value_set_boolean(v, p.limitTracking);
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(o, id, pspec);
  }
}

static void flumora_ads_request_finalize(GObject* o) {
  delete FLUMORA_ADS_REQUEST(o)->data;
  G_OBJECT_CLASS(flumora_ads_request_parent_class)->finalize(o);
}

static void flumora_ads_request_class_init(FlumoraAdsRequestClass* k) {
  GObjectClass* object = G_OBJECT_CLASS(k);
  object->set_property = flumora_ads_request_set_property;
  object->get_property = flumora_ads_request_get_property;
  object->finalize = flumora_ads_request_finalize;
  auto flags = GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS);
  /**
   * FlumoraAdsRequest:gdpr-applies:
   *
   * The GDPR applies to this request (see #FlumoraAdsSettings:gdpr-applies).
   */
  props[PROP_GDPR_APPLIES] = g_param_spec_boolean("gdpr-applies", nullptr, nullptr, FALSE, flags);
  /**
   * FlumoraAdsRequest:consent-string:
   *
   * The TCF consent string for this request; when set it is sent instead of
   * #FlumoraAdsSettings:consent-string.
   */
  props[PROP_CONSENT_STRING] =
      g_param_spec_string("consent-string", nullptr, nullptr, nullptr, flags);
  /**
   * FlumoraAdsRequest:child-directed:
   *
   * This request is directed at a child (see #FlumoraAdsSettings:child-directed).
   */
  props[PROP_CHILD_DIRECTED] =
      g_param_spec_boolean("child-directed", nullptr, nullptr, FALSE, flags);
  /**
   * FlumoraAdsRequest:limit-tracking:
   *
   * Limit tracking for this request (see #FlumoraAdsSettings:limit-tracking).
   */
  props[PROP_LIMIT_TRACKING] =
      g_param_spec_boolean("limit-tracking", nullptr, nullptr, FALSE, flags);
  g_object_class_install_properties(object, N_PROPS, props);
}

static void flumora_ads_request_init(FlumoraAdsRequest* r) { r->data = new RequestData; }

/**
 * flumora_ads_request_new:
 *
 * Returns: (transfer full): an empty request
 */
FlumoraAdsRequest* flumora_ads_request_new(void) {
  return FLUMORA_ADS_REQUEST(g_object_new(FLUMORA_ADS_TYPE_REQUEST, nullptr));
}

/**
 * flumora_ads_request_add_keyword:
 * @request: a request
 * @keyword: a word the ad should be about
 */
void flumora_ads_request_add_keyword(FlumoraAdsRequest* request, const char* keyword) {
  g_return_if_fail(FLUMORA_ADS_IS_REQUEST(request) && keyword);
  request->data->keywords.emplace_back(keyword);
}

/**
 * flumora_ads_request_add_test_device:
 * @request: a request
 * @device_id: a device that gets test ads, as the ad network names it
 */
void flumora_ads_request_add_test_device(FlumoraAdsRequest* request, const char* device_id) {
  g_return_if_fail(FLUMORA_ADS_IS_REQUEST(request) && device_id);
  request->data->testDevices.emplace_back(device_id);
}

/**
 * flumora_ads_request_set_extra:
 * @request: a request
 * @key: the parameter's name
 * @value: (nullable): its value; %NULL removes it
 *
 * Sets a free parameter sent to the ad network with the request.
 */
void flumora_ads_request_set_extra(FlumoraAdsRequest* request, const char* key, const char* value) {
  g_return_if_fail(FLUMORA_ADS_IS_REQUEST(request) && key);
  if (value) {
    request->data->extras[key] = value;
  } else {
    request->data->extras.erase(key);
  }
}

/**
 * flumora_ads_request_set_location:
 * @request: a request
 * @latitude: degrees north
 * @longitude: degrees east
 * @accuracy: metres
 *
 * The user's precise location. It is sent only when the ad network's
 * location key is configured, and never under limited tracking.
 */
void flumora_ads_request_set_location(FlumoraAdsRequest* request, double latitude, double longitude,
                                      double accuracy) {
  g_return_if_fail(FLUMORA_ADS_IS_REQUEST(request));
  request->data->location = Location{latitude, longitude, accuracy};
}

/**
 * flumora_ads_request_set_location_description:
 * @request: a request
 * @description: a place in words ("Paris, France", a postcode)
 */
void flumora_ads_request_set_location_description(FlumoraAdsRequest* request,
                                                  const char* description) {
  g_return_if_fail(FLUMORA_ADS_IS_REQUEST(request) && description);
  request->data->locationDescription = description;
}

namespace flumora::ads_api {

std::shared_ptr<AdRequest> makeRequest(FlumoraAdsRequest* request) {
  auto r = AdRequest::request();
  if (request) {
    const RequestData& d = *request->data;
    for (const auto& k : d.keywords) r->addKeyword(k);
    if (!d.testDevices.empty()) r->setTestDevices(d.testDevices);
    if (!d.extras.empty()) {
      Dictionary extras;
      for (const auto& [k, v] : d.extras) extras.set(k, Value(v));
      r->setAdditionalParameters(std::move(extras));
    }
    if (d.location)
      r->setLocationWithLatitude(float(d.location->latitude), float(d.location->longitude),
                                 float(d.location->accuracy));
    if (d.locationDescription) r->setLocationWithDescription(*d.locationDescription);
    r->setPrivacy(d.privacy);
  }
  return r;
}

}  // namespace flumora::ads_api

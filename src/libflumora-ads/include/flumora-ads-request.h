#pragma once

#if !defined(FLUMORA_ADS_INSIDE) && !defined(FLUMORA_ADS_COMPILATION)
#error "Only <flumora-ads.h> can be included directly."
#endif

#include <glib-object.h>

G_BEGIN_DECLS

#define FLUMORA_ADS_TYPE_REQUEST (flumora_ads_request_get_type())
G_DECLARE_FINAL_TYPE(FlumoraAdsRequest, flumora_ads_request, FLUMORA_ADS, REQUEST, GObject)

/**
 * FlumoraAdsRequest:
 *
 * What a banner asks the ad network for: keywords, a location, the devices
 * that get test ads, free extra parameters, and the user's privacy choices
 * for this request (added to those of #FlumoraAdsSettings: a choice made in
 * either place holds).
 *
 * flumora_ads_banner_load() takes a copy: changing the request afterwards
 * changes nothing for that banner.
 */

FlumoraAdsRequest* flumora_ads_request_new(void);

void flumora_ads_request_add_keyword(FlumoraAdsRequest* request, const char* keyword);
void flumora_ads_request_add_test_device(FlumoraAdsRequest* request, const char* device_id);
void flumora_ads_request_set_extra(FlumoraAdsRequest* request, const char* key, const char* value);
void flumora_ads_request_set_location(FlumoraAdsRequest* request, double latitude, double longitude,
                                      double accuracy);
void flumora_ads_request_set_location_description(FlumoraAdsRequest* request,
                                                  const char* description);

G_END_DECLS

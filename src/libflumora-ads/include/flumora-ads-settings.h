#pragma once

#if !defined(FLUMORA_ADS_INSIDE) && !defined(FLUMORA_ADS_COMPILATION)
#error "Only <flumora-ads.h> can be included directly."
#endif

#include <glib-object.h>

G_BEGIN_DECLS

#define FLUMORA_ADS_TYPE_SETTINGS (flumora_ads_settings_get_type())
G_DECLARE_FINAL_TYPE(FlumoraAdsSettings, flumora_ads_settings, FLUMORA_ADS, SETTINGS, GObject)

/**
 * FlumoraAdsSettings:
 *
 * What the banners of the process need to know: which ad network to ask,
 * how long to wait for it, whose state they keep, and what the user agreed
 * to share.
 *
 * Set its properties, then hand it to flumora_ads_init(); changes made
 * afterwards have no effect. Every property has a default, so that
 * `flumora_ads_init (NULL)` runs against the ad network's stand-in on
 * loopback.
 *
 * Privacy:
 *
 * - #FlumoraAdsSettings:gdpr-applies and #FlumoraAdsSettings:consent-string
 *   are passed to the ad server and to the ad-building script as the
 *   parameters `gdpr` (1 or 0) and `gdpr_consent`;
 * - #FlumoraAdsSettings:child-directed sends `tag_for_child_directed_treatment=1`
 *   and withholds what #FlumoraAdsSettings:limit-tracking withholds;
 * - #FlumoraAdsSettings:limit-tracking sends `limit_ad_tracking=1` and keeps
 *   on the device every device identifier (hashed or not), the precise
 *   location and the timings of presses.
 */

FlumoraAdsSettings* flumora_ads_settings_new(void);

gboolean flumora_ads_init(FlumoraAdsSettings* settings, GError** error);

G_END_DECLS

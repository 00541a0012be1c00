#pragma once

#if !defined(FLUMORA_ADS_INSIDE) && !defined(FLUMORA_ADS_COMPILATION)
#error "Only <flumora-ads.h> can be included directly."
#endif

#include <glib-object.h>

G_BEGIN_DECLS

/**
 * FLUMORA_ADS_ERROR:
 *
 * The error domain of the banner's failures: the errors that
 * #FlumoraAdsBanner::ad-failed carries have this domain and a code of
 * #FlumoraAdsError.
 */
#define FLUMORA_ADS_ERROR (flumora_ads_error_quark())

/**
 * FlumoraAdsError:
 * @FLUMORA_ADS_ERROR_INVALID_REQUEST: the request or the settings are not
 *   usable (no ad unit, a parameter the ad server refused)
 * @FLUMORA_ADS_ERROR_NO_FILL: the ad server had no ad for this request
 * @FLUMORA_ADS_ERROR_NETWORK: the ad network could not be reached, or an ad
 *   page failed to load
 * @FLUMORA_ADS_ERROR_SERVER: the ad server answered with an error or with
 *   something that is not an ad
 * @FLUMORA_ADS_ERROR_UNSUPPORTED_SYSTEM: the ad needs a newer system
 * @FLUMORA_ADS_ERROR_TIMEOUT: the ad network did not answer in time
 *
 * Why a banner got no ad. The banner tries again by itself later unless its
 * refresh is stopped.
 */
typedef enum {
  FLUMORA_ADS_ERROR_INVALID_REQUEST = 0,
  FLUMORA_ADS_ERROR_NO_FILL = 1,
  FLUMORA_ADS_ERROR_NETWORK = 2,
  FLUMORA_ADS_ERROR_SERVER = 3,
  FLUMORA_ADS_ERROR_UNSUPPORTED_SYSTEM = 4,
  FLUMORA_ADS_ERROR_TIMEOUT = 5,
} FlumoraAdsError;

GQuark flumora_ads_error_quark(void);
GType flumora_ads_error_get_type(void);
#define FLUMORA_ADS_TYPE_ERROR (flumora_ads_error_get_type())

G_END_DECLS

#pragma once

#if !defined(FLUMORA_ADS_INSIDE) && !defined(FLUMORA_ADS_COMPILATION)
#error "Only <flumora-ads.h> can be included directly."
#endif

#include <gtk/gtk.h>

#include "flumora-ads-request.h"

G_BEGIN_DECLS

#define FLUMORA_ADS_TYPE_BANNER (flumora_ads_banner_get_type())
G_DECLARE_FINAL_TYPE(FlumoraAdsBanner, flumora_ads_banner, FLUMORA_ADS, BANNER, GtkWidget)

/**
 * FlumoraAdsBanner:
 *
 * A 320×50 strip that shows banner ads, for any place of a GTK 4 widget
 * tree. Make one after flumora_ads_init(), put it in a container of yours
 * and call flumora_ads_banner_load(): the banner then fetches an ad, shows
 * it and refreshes it at the interval the ad server names.
 *
 * A banner nobody can see does no work: while it is unmapped, less than half
 * inside its window, or its window is minimised, its refresh waits, and it
 * goes on when the banner can be seen again.
 *
 * A press on an ad opens the ad's page in a modal window over the window
 * holding the banner; its Done button (or closing that window) brings the
 * user back. Refreshes wait while it shows.
 *
 * The banner is an ordinary floating widget: its parent owns it. Letting it
 * go stops everything it started.
 */

GtkWidget* flumora_ads_banner_new(void);

void flumora_ads_banner_load(FlumoraAdsBanner* banner, FlumoraAdsRequest* request);
void flumora_ads_banner_stop_refresh(FlumoraAdsBanner* banner);
void flumora_ads_banner_resume_refresh(FlumoraAdsBanner* banner);

gboolean flumora_ads_banner_get_auto_refresh(FlumoraAdsBanner* banner);
void flumora_ads_banner_set_auto_refresh(FlumoraAdsBanner* banner, gboolean auto_refresh);
gboolean flumora_ads_banner_get_has_auto_refreshed(FlumoraAdsBanner* banner);
double flumora_ads_banner_get_refresh_interval(FlumoraAdsBanner* banner);

G_END_DECLS

/* Banner ads for GTK 4 applications: include this header only.
 *
 * Threading: every function of the library is called on the thread running
 * the default main context (GTK's thread), and every signal is emitted
 * there.
 *
 * Call order: flumora_ads_init() once, before the first banner is made;
 * then make banners, put them in your widgets and call
 * flumora_ads_banner_load() on each. */
#pragma once

#define FLUMORA_ADS_INSIDE
#include "flumora-ads-banner.h"
#include "flumora-ads-error.h"
#include "flumora-ads-request.h"
#include "flumora-ads-settings.h"
#include "flumora-ads-version.h"
#undef FLUMORA_ADS_INSIDE

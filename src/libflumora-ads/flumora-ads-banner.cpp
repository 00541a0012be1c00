#include <memory>

#include "ads/banner/ad_banner_loader.h"
#include "ads/banner/ad_banner_view.h"
#include "ads/foundation/ad_delegates.h"
#include "ads/foundation/ad_request.h"
#include "ads/messages/ad_screen_factory.h"
#include "flumora-ads-private.h"
#include "platform/core/error.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/window.h"

namespace {

constexpr int kWidth = 320, kHeight = 50;

enum {
  SIGNAL_AD_RECEIVED,
  SIGNAL_AD_FAILED,
  SIGNAL_IMPRESSION,
  SIGNAL_CLICK,
  SIGNAL_WILL_PRESENT_SCREEN,
  SIGNAL_DID_DISMISS_SCREEN,
  SIGNAL_WILL_LEAVE_APPLICATION,
  N_SIGNALS
};
guint signals[N_SIGNALS];

enum { PROP_0, PROP_AUTO_REFRESH, PROP_HAS_AUTO_REFRESHED, PROP_REFRESH_INTERVAL, N_PROPS };
GParamSpec* props[N_PROPS];

flumora::gtk::GtkBackend& backend() {
  return static_cast<flumora::gtk::GtkBackend&>(flumora::ui::Backend::current());
}

class Listener;

// The banner's model: a window of views embedded in the widget holding the
// ad view, and a second window, shown over the host's window only while an
// ad screen is open, whose root screen the ad screens are presented from.
struct BannerData {
  std::shared_ptr<flumora::ui::Window> strip;
  std::shared_ptr<flumora::ui::ViewController> stripRoot;
  std::shared_ptr<flumora::AdBannerView> view;
  std::shared_ptr<flumora::ui::Window> screens;
  std::shared_ptr<flumora::ui::ViewController> screensRoot;
  std::shared_ptr<Listener> listener;
  bool autoRefresh = true;
  bool screenOpen = false;
};

}  // namespace

struct _FlumoraAdsBanner {
  GtkWidget parent_instance;
  BannerData* data;
};

G_DEFINE_FINAL_TYPE(FlumoraAdsBanner, flumora_ads_banner, GTK_TYPE_WIDGET)

namespace {

void emit(FlumoraAdsBanner* self, guint signal) { g_signal_emit(self, signals[signal], 0); }

class Listener final : public flumora::AdBannerViewDelegate {
 public:
  explicit Listener(FlumoraAdsBanner* self)
      : AdBannerViewDelegate({flumora::AdBannerViewCallback::DidReceiveAd,
                              flumora::AdBannerViewCallback::DidFailToReceiveAd,
                              flumora::AdBannerViewCallback::WillPresentScreen,
                              flumora::AdBannerViewCallback::DidDismissScreen,
                              flumora::AdBannerViewCallback::WillLeaveApplication}),
        self_(self) {}

  void adViewDidReceiveAd(flumora::AdBannerView& view) override {
    // The impression pings start right after this call, and the next
    // refresh is scheduled: the signals go out once both are done.
    struct Received {
      FlumoraAdsBanner* banner;
      bool pinged;
    };
    auto* received = new Received{FLUMORA_ADS_BANNER(g_object_ref(self_)),
                                  !view.loader()->pendingTrackingURLs().empty()};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          auto* r = static_cast<Received*>(p);
          if (!r->banner->data) return G_SOURCE_REMOVE;
          g_object_notify_by_pspec(G_OBJECT(r->banner), props[PROP_HAS_AUTO_REFRESHED]);
          g_object_notify_by_pspec(G_OBJECT(r->banner), props[PROP_REFRESH_INTERVAL]);
          emit(r->banner, SIGNAL_AD_RECEIVED);
          if (r->pinged && r->banner->data) emit(r->banner, SIGNAL_IMPRESSION);
          return G_SOURCE_REMOVE;
        },
        received,
        [](gpointer p) {
          auto* r = static_cast<Received*>(p);
          g_object_unref(r->banner);
          delete r;
        });
  }

  void adViewDidFailToReceiveAdWithError(flumora::AdBannerView&,
                                         const flumora::ErrorPtr& error) override {
    long code = error ? error->code() : 0;
    if (code < FLUMORA_ADS_ERROR_INVALID_REQUEST || code > FLUMORA_ADS_ERROR_TIMEOUT) code = 0;
    std::string message = error ? std::string(error->localizedDescription()) : "No ad";
    GError* e = g_error_new_literal(FLUMORA_ADS_ERROR, int(code), message.c_str());
    g_signal_emit(self_, signals[SIGNAL_AD_FAILED], 0, e);
    g_error_free(e);
  }

  void adViewWillPresentScreen(flumora::AdBannerView&) override {
    BannerData& d = *self_->data;
    g_object_ref(self_);
    if (!d.screenOpen) emit(self_, SIGNAL_CLICK);
    d.screenOpen = true;
    emit(self_, SIGNAL_WILL_PRESENT_SCREEN);
    // The ad screen is presented right after this call, into this window.
    std::weak_ptr<flumora::ui::Window> screens = d.screens;
    backend().presentOver(*d.screens, GTK_WIDGET(self_), [screens] {
      auto w = screens.lock();
      auto* top = w ? w->topViewController() : nullptr;
      if (auto* screen = dynamic_cast<flumora::AdRelinquishableScreen*>(top))
        screen->relinquishScreen();
    });
    g_object_unref(self_);
  }

  void adViewDidDismissScreen(flumora::AdBannerView&) override {
    BannerData& d = *self_->data;
    d.screenOpen = false;
    backend().withdraw(*d.screens);
    emit(self_, SIGNAL_DID_DISMISS_SCREEN);
  }

  void adViewWillLeaveApplication(flumora::AdBannerView&) override {
    g_object_ref(self_);
    if (!self_->data->screenOpen) emit(self_, SIGNAL_CLICK);
    emit(self_, SIGNAL_WILL_LEAVE_APPLICATION);
    g_object_unref(self_);
  }

 private:
  FlumoraAdsBanner* self_;
};

void applyRefresh(FlumoraAdsBanner* self) {
  BannerData& d = *self->data;
  if (!d.view) return;
  if (d.autoRefresh) {
    d.view->loader()->resumeRefresh();
  } else {
    d.view->loader()->stopRefresh();
  }
}

}  // namespace

static void flumora_ads_banner_measure(GtkWidget*, GtkOrientation orientation, int, int* minimum,
                                       int* natural, int* minimum_baseline, int* natural_baseline) {
  *minimum = *natural = orientation == GTK_ORIENTATION_HORIZONTAL ? kWidth : kHeight;
  *minimum_baseline = *natural_baseline = -1;
}

static void flumora_ads_banner_size_allocate(GtkWidget* widget, int width, int height, int) {
  for (GtkWidget* c = gtk_widget_get_first_child(widget); c; c = gtk_widget_get_next_sibling(c))
    gtk_widget_allocate(c, width, height, -1, nullptr);
  flumora::gtk::GtkBackend::containerChanged();
}

static void flumora_ads_banner_dispose(GObject* object) {
  auto* self = FLUMORA_ADS_BANNER(object);
  if (BannerData* d = self->data) {
    self->data = nullptr;
    if (d->view) {
      d->view->setDelegate({});
      d->view->loader()->stopRefresh();
    }
    if (d->strip) backend().forgetWindow(*d->strip);
    if (d->screens) backend().forgetWindow(*d->screens);
    delete d;
  }
  G_OBJECT_CLASS(flumora_ads_banner_parent_class)->dispose(object);
}

static void flumora_ads_banner_get_property(GObject* object, guint id, GValue* value,
                                            GParamSpec* pspec) {
  auto* self = FLUMORA_ADS_BANNER(object);
  switch (id) {
    case PROP_AUTO_REFRESH:
      g_value_set_boolean(value, flumora_ads_banner_get_auto_refresh(self));
      break;
    case PROP_HAS_AUTO_REFRESHED:
      g_value_set_boolean(value, flumora_ads_banner_get_has_auto_refreshed(self));
      break;
    case PROP_REFRESH_INTERVAL:
      g_value_set_double(value, flumora_ads_banner_get_refresh_interval(self));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void flumora_ads_banner_set_property(GObject* object, guint id, const GValue* value,
                                            GParamSpec* pspec) {
  auto* self = FLUMORA_ADS_BANNER(object);
  switch (id) {
    case PROP_AUTO_REFRESH:
      flumora_ads_banner_set_auto_refresh(self, g_value_get_boolean(value));
      break;
    default:
      G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
  }
}

static void flumora_ads_banner_class_init(FlumoraAdsBannerClass* k) {
  GObjectClass* object = G_OBJECT_CLASS(k);
  GtkWidgetClass* widget = GTK_WIDGET_CLASS(k);
  object->dispose = flumora_ads_banner_dispose;
  object->get_property = flumora_ads_banner_get_property;
  object->set_property = flumora_ads_banner_set_property;
  widget->measure = flumora_ads_banner_measure;
  widget->size_allocate = flumora_ads_banner_size_allocate;
  gtk_widget_class_set_css_name(widget, "flumora-ads-banner");
  gtk_widget_class_set_accessible_role(widget, GTK_ACCESSIBLE_ROLE_GROUP);

  /**
   * FlumoraAdsBanner:auto-refresh:
   *
   * Whether the banner brings a new ad at the interval the ad server names.
   * %FALSE holds every refresh (the ad on show stays); %TRUE again goes on.
   * Even while %TRUE, a banner nobody can see does not refresh.
   */
  props[PROP_AUTO_REFRESH] = g_param_spec_boolean(
      "auto-refresh", nullptr, nullptr, TRUE,
      GParamFlags(G_PARAM_READWRITE | G_PARAM_STATIC_STRINGS | G_PARAM_EXPLICIT_NOTIFY));
  /**
   * FlumoraAdsBanner:has-auto-refreshed:
   *
   * Whether the ad on show came from a refresh rather than from
   * flumora_ads_banner_load().
   */
  props[PROP_HAS_AUTO_REFRESHED] =
      g_param_spec_boolean("has-auto-refreshed", nullptr, nullptr, FALSE,
                           GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  /**
   * FlumoraAdsBanner:refresh-interval:
   *
   * The refresh interval in seconds that the ad server named for the ad on
   * show (no shorter than #FlumoraAdsSettings:refresh-floor); 0 before the
   * first ad.
   */
  props[PROP_REFRESH_INTERVAL] =
      g_param_spec_double("refresh-interval", nullptr, nullptr, 0, G_MAXDOUBLE, 0,
                          GParamFlags(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS));
  g_object_class_install_properties(object, N_PROPS, props);

  auto simple = [&](const char* name) {
    return g_signal_new(name, G_TYPE_FROM_CLASS(k), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                        G_TYPE_NONE, 0);
  };
  /**
   * FlumoraAdsBanner::ad-received:
   * @banner: the banner
   *
   * An ad is on show (the first, or a refresh).
   */
  signals[SIGNAL_AD_RECEIVED] = simple("ad-received");
  /**
   * FlumoraAdsBanner::ad-failed:
   * @banner: the banner
   * @error: why, in the #FLUMORA_ADS_ERROR domain
   *
   * No ad came; the banner tries again later by itself (unless its refresh
   * is stopped) and keeps the ad it showed.
   */
  signals[SIGNAL_AD_FAILED] = g_signal_new("ad-failed", G_TYPE_FROM_CLASS(k), G_SIGNAL_RUN_LAST, 0,
                                           nullptr, nullptr, nullptr, G_TYPE_NONE, 1, G_TYPE_ERROR);
  /**
   * FlumoraAdsBanner::impression:
   * @banner: the banner
   *
   * The ad on show was counted: its impression pings left for the ad
   * network. Follows #FlumoraAdsBanner::ad-received.
   */
  signals[SIGNAL_IMPRESSION] = simple("impression");
  /**
   * FlumoraAdsBanner::click:
   * @banner: the banner
   *
   * The user pressed the ad and it is opening; followed by
   * #FlumoraAdsBanner::will-present-screen or
   * #FlumoraAdsBanner::will-leave-application.
   */
  signals[SIGNAL_CLICK] = simple("click");
  /**
   * FlumoraAdsBanner::will-present-screen:
   * @banner: the banner
   *
   * The ad's page is about to open in a modal window over yours.
   */
  signals[SIGNAL_WILL_PRESENT_SCREEN] = simple("will-present-screen");
  /**
   * FlumoraAdsBanner::did-dismiss-screen:
   * @banner: the banner
   *
   * The ad's window closed; your window is back.
   */
  signals[SIGNAL_DID_DISMISS_SCREEN] = simple("did-dismiss-screen");
  /**
   * FlumoraAdsBanner::will-leave-application:
   * @banner: the banner
   *
   * The ad is handing a link to another application (a store, the browser).
   */
  signals[SIGNAL_WILL_LEAVE_APPLICATION] = simple("will-leave-application");
}

static void flumora_ads_banner_init(FlumoraAdsBanner* self) {
  self->data = new BannerData;
  gtk_widget_set_halign(GTK_WIDGET(self), GTK_ALIGN_CENTER);
  gtk_widget_set_overflow(GTK_WIDGET(self), GTK_OVERFLOW_HIDDEN);
  if (!flumora::ads_api::initialised()) {
    g_critical("Call flumora_ads_init() before making a FlumoraAdsBanner");
    return;
  }
  namespace ui = flumora::ui;
  BannerData& d = *self->data;
  d.screensRoot = std::make_shared<ui::ViewController>();
  d.screens = std::make_shared<ui::Window>(ui::Rect(0, 0, kWidth, 480));
  d.screens->setRootViewController(d.screensRoot);
  d.stripRoot = std::make_shared<ui::ViewController>();
  d.strip = std::make_shared<ui::Window>(ui::Rect(0, 0, kWidth, kHeight));
  d.strip->setRootViewController(d.stripRoot);
  d.view = std::make_shared<flumora::AdBannerView>(ui::Rect(0, 0, kWidth, kHeight));
  d.view->setAutoresizingMask(ui::AutoresizingFlexibleLeftMargin |
                              ui::AutoresizingFlexibleRightMargin);
  d.view->setAdUnitID(flumora::ads_api::adUnitId());
  d.view->setRootViewController(d.screensRoot.get());
  d.listener = std::make_shared<Listener>(self);
  d.view->setDelegate(d.listener);
  d.stripRoot->view()->addSubview(d.view);
  backend().embedWindow(*d.strip, GTK_WIDGET(self));
  d.strip->makeVisible();
}

/**
 * flumora_ads_banner_new:
 *
 * Makes a banner; flumora_ads_init() must have run.
 *
 * Returns: (transfer floating): a new banner
 */
GtkWidget* flumora_ads_banner_new(void) {
  return GTK_WIDGET(g_object_new(FLUMORA_ADS_TYPE_BANNER, nullptr));
}

/**
 * flumora_ads_banner_load:
 * @banner: a banner
 * @request: (nullable): what to ask for; %NULL for an empty request
 *
 * Asks for an ad; #FlumoraAdsBanner::ad-received or
 * #FlumoraAdsBanner::ad-failed tells how it went. The banner keeps a copy
 * of the request for its refreshes. A load while one is under way is
 * ignored.
 */
void flumora_ads_banner_load(FlumoraAdsBanner* banner, FlumoraAdsRequest* request) {
  g_return_if_fail(FLUMORA_ADS_IS_BANNER(banner));
  g_return_if_fail(request == nullptr || FLUMORA_ADS_IS_REQUEST(request));
  BannerData* d = banner->data;
  if (!d || !d->view) {
    GError* e = g_error_new_literal(FLUMORA_ADS_ERROR, FLUMORA_ADS_ERROR_INVALID_REQUEST,
                                    "flumora_ads_init() was not called");
    g_signal_emit(banner, signals[SIGNAL_AD_FAILED], 0, e);
    g_error_free(e);
    return;
  }
  d->view->loadRequest(flumora::ads_api::makeRequest(request));
  applyRefresh(banner);
}

/**
 * flumora_ads_banner_stop_refresh:
 * @banner: a banner
 *
 * Holds every refresh until flumora_ads_banner_resume_refresh(); the ad on
 * show stays. The same as setting #FlumoraAdsBanner:auto-refresh to %FALSE.
 */
void flumora_ads_banner_stop_refresh(FlumoraAdsBanner* banner) {
  flumora_ads_banner_set_auto_refresh(banner, FALSE);
}

/**
 * flumora_ads_banner_resume_refresh:
 * @banner: a banner
 *
 * Lets the refresh go on after flumora_ads_banner_stop_refresh().
 */
void flumora_ads_banner_resume_refresh(FlumoraAdsBanner* banner) {
  flumora_ads_banner_set_auto_refresh(banner, TRUE);
}

/**
 * flumora_ads_banner_get_auto_refresh:
 * @banner: a banner
 *
 * Returns: the #FlumoraAdsBanner:auto-refresh property
 */
gboolean flumora_ads_banner_get_auto_refresh(FlumoraAdsBanner* banner) {
  g_return_val_if_fail(FLUMORA_ADS_IS_BANNER(banner), FALSE);
  return banner->data && banner->data->autoRefresh;
}

/**
 * flumora_ads_banner_set_auto_refresh:
 * @banner: a banner
 * @auto_refresh: whether to refresh
 *
 * Sets the #FlumoraAdsBanner:auto-refresh property.
 */
void flumora_ads_banner_set_auto_refresh(FlumoraAdsBanner* banner, gboolean auto_refresh) {
  g_return_if_fail(FLUMORA_ADS_IS_BANNER(banner));
  if (!banner->data || banner->data->autoRefresh == bool(auto_refresh)) return;
  banner->data->autoRefresh = auto_refresh;
  applyRefresh(banner);
  g_object_notify_by_pspec(G_OBJECT(banner), props[PROP_AUTO_REFRESH]);
}

/**
 * flumora_ads_banner_get_has_auto_refreshed:
 * @banner: a banner
 *
 * Returns: the #FlumoraAdsBanner:has-auto-refreshed property
 */
gboolean flumora_ads_banner_get_has_auto_refreshed(FlumoraAdsBanner* banner) {
  g_return_val_if_fail(FLUMORA_ADS_IS_BANNER(banner), FALSE);
  return banner->data && banner->data->view && banner->data->view->hasAutoRefreshed();
}

/**
 * flumora_ads_banner_get_refresh_interval:
 * @banner: a banner
 *
 * Returns: the #FlumoraAdsBanner:refresh-interval property, in seconds
 */
double flumora_ads_banner_get_refresh_interval(FlumoraAdsBanner* banner) {
  g_return_val_if_fail(FLUMORA_ADS_IS_BANNER(banner), 0);
  if (!banner->data || !banner->data->view) return 0;
  return banner->data->view->loader()->reloadSeconds();
}

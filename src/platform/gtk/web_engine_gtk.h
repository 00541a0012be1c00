#pragma once

// The web engine on WebKitGTK: one WebKitWebView per web view. The
// application's own pages share one network session whose cookies live in
// the application's cookies.txt; content from outside (ads) shares another,
// ephemeral one that keeps nothing on disk and sees nothing of the first.

#include <gtk/gtk.h>

#include <map>
#include <memory>
#include <set>
#include <string>

#include "platform/core/error.h"
#include "platform/ui/page_cost.h"
#include "platform/ui/web_engine.h"

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitResponsePolicyDecision WebKitResponsePolicyDecision;

namespace flumora::gtk {

class GtkWebEngine final : public ui::WebEngine, public ui::PageCostSource {
 public:
  explicit GtkWebEngine(ui::WebEngineClient& client, const GtkWebEngine* related = nullptr,
                        ui::WebContentSource source = ui::WebContentSource::Application);
  ~GtkWebEngine() override;

  GtkWidget* widget() const;

  void loadRequest(const net::UrlRequest& request) override;
  void loadHTMLString(const std::string& html, const std::string& baseURL) override;
  void evaluateScript(const std::string& script,
                      std::function<void(std::string)> completion) override;
  void goBack() override;
  void goForward() override;
  void reload() override;
  void stopLoading() override;
  bool canGoBack() const override;
  bool canGoForward() const override;
  bool isLoading() const override;
  void applySettings(const ui::WebViewSettings& settings) override;
  // Measured for content from outside only, in all since the view was made:
  // network bytes from the engine's resource events, processor time as the
  // page's process tells it (our module in each page process). The time is
  // the one of the last answer: each call asks anew.
  ui::PageCost pageCost() const override;
  void terminatePageProcess() override;
  void clearWebsiteData() override;

  // The process's session for the application's own pages, made on first use.
  static WebKitNetworkSession* networkSession();
  // The session of content from outside: ephemeral (cookies, storage and
  // cache in memory only), and any download it starts is cancelled.
  static WebKitNetworkSession* outsideNetworkSession();
  // Starts the engine's processes ahead of the first web view, which then
  // takes over the page process started here (later views get their own).
  static void startEarly();
  // $XDG_DATA_HOME/<application id>/cookies.txt
  static std::string cookieFilePath();

  // The engine's error as the web view reports it: refused navigations in
  // "WebKitErrorDomain" (102...), cancelled loads as -999 and network
  // failures with the URL-loading domain's codes.
  static ErrorPtr mapError(const GError* error, const std::string& failingURL);

 private:
  struct Signals;
  // Zooms out so that a page wider than the view fits its width.
  void fitPage();
  // Drops a load that was to be made again once its certificate was allowed.
  void forgetRetry();
  // Once the shared URL cache keeps nothing, neither does the engine.
  static void keepNothingOnceTheSharedCacheDoes();
  // The request's time-out, until the server answers the main resource.
  void startTimeout(double seconds);
  void cancelTimeout();
  // Asks the page's process for its processor time; the answer updates
  // processTime_ (one question at a time).
  void askProcessorTime() const;
  // The load that waited for the clearing of the stores, if any.
  void loadAfterClearing();
  // Logs, once per view and kind, that an outside page was refused `what`.
  void refusedOnce(const std::string& what);
  // True when the response was handled here (handed to another application).
  gboolean decideResponse(WebKitResponsePolicyDecision* decision);
  ui::WebEngineClient& client_;
  bool outside_;  // shows content from outside (see outsideNetworkSession)
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  WebKitWebView* view_;
  ui::WebViewSettings settings_;
  std::set<std::string> refused_;  // doors an outside page was refused (each logged once)
  bool failed_ = false;
  bool stopping_ = false;
  // A load refused for its certificate, which our own TLS database trusts:
  // retryUri_ is loaded again once the engine has finished the failed one.
  bool retrying_ = false;
  std::string retryUri_;
  std::string loadingUri_;  // the page of the load under way
  int cancelledAgain_ = 0;  // loads again after the engine cancelled one by itself
  std::string autoAllow_;   // a new-window navigation already allowed, loading here
  // Clearings of the outside session's stores under way, and the load that
  // waits for them to end (the last one asked for).
  int clearing_ = 0;
  unsigned clearingGeneration_ = 0;
  std::function<void()> afterClearing_;
  unsigned timeoutSource_ = 0;
  bool timedOut_ = false;   // stopped by our timer: reported as a time-out
  bool handedOff_ = false;  // the response went to another application
  // When the last real press or key on the page came (monotonic microseconds),
  // and whether the navigation under way was a user's.
  GtkEventController* input_ = nullptr;  // owned by the view
  gint64 lastInput_ = 0;
  bool gestureUnderWay_ = false;
  // What the pages of an outside view have cost in all: bytes received
  // (shared with the engine's resource signals), and processor time of the
  // processes that showed them, each counted from its first answer (carried
  // over when the page moves to another process).
  std::shared_ptr<uint64_t> networkBytes_ = std::make_shared<uint64_t>(0);
  // The resources still loading and when each started (monotonic seconds);
  // each leaves when it ends, fails or goes.
  std::shared_ptr<std::map<const void*, double>> loading_ =
      std::make_shared<std::map<const void*, double>>();
  struct ProcessTime {
    bool known = false;
    bool asking = false;
    guint64 identity = 0;  // of the process that answered last
    double baseline = 0;   // its time at its first answer
    double latest = 0;
    double carried = 0;           // from the processes before it
    double at = -1;               // monotonic second of the last answer
    double askedAt = 0;           // monotonic second the question under way was asked
    bool endedForMemory = false;  // its process ended by us for the memory it held
    // Where each process the page left stood at its last answer.
    std::map<guint64, double> left;
  };
  std::shared_ptr<ProcessTime> processTime_ = std::make_shared<ProcessTime>();
};

}  // namespace flumora::gtk

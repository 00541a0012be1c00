#pragma once

// A web engine that loads nothing by itself: the test says when a load
// finishes or fails, which navigations the page makes and what scripts
// answer. Navigations still go through the web view's delegate as in a
// real engine, and loads start on the next pass of the run loop.

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/web_view.h"

namespace flumora::sim {

class SimWebEngine final : public ui::WebEngine {
 public:
  explicit SimWebEngine(ui::WebEngineClient& client) : client_(client) {}
  ~SimWebEngine() override;

  // The engine of a web view made while the simulated backend was installed.
  static SimWebEngine* of(const ui::WebView& view);

  void loadRequest(const net::UrlRequest& request) override;
  void loadHTMLString(const std::string& html, const std::string& baseURL) override;
  void evaluateScript(const std::string& script,
                      std::function<void(std::string)> completion) override;
  void goBack() override;
  void goForward() override;
  void reload() override;
  void stopLoading() override;
  bool canGoBack() const override { return !back_.empty(); }
  bool canGoForward() const override { return !forward_.empty(); }
  bool isLoading() const override { return loading_; }
  void applySettings(const ui::WebViewSettings& settings) override { settings_ = settings; }
  void terminatePageProcess() override { endProcess(ui::PageProcessEnd::Terminated); }
  void clearWebsiteData() override { ++clearings_; }
  int websiteDataClearings() const { return clearings_; }

  // The page navigates (a link, a form, a script setting the location...);
  // `userGesture` says a user's click or key press led to it. Returns whether
  // the delegate let it load.
  bool navigate(const std::string& url, ui::NavigationType type = ui::NavigationType::LinkClicked,
                std::vector<std::pair<std::string, std::string>> headers = {},
                bool userGesture = false);
  // The server redirects the load under way (asked as a redirect, with the
  // user-gesture flag of the navigation it redirects); a refused redirect
  // fails the load with the engine's refused-navigation error, as a real
  // engine does.
  bool redirect(const std::string& url);
  void finishLoad();
  void failLoad(ErrorPtr error);
  // The page's process ends (a crash, say): the load under way, the page and
  // its pending scripts go without a word, and the client hears why.
  void endProcess(ui::PageProcessEnd why);
  int terminations() const { return terminations_; }
  // Loads finish by themselves on the pass after they start.
  void setAutoFinish(bool v) { autoFinish_ = v; }
  // Loads start this many seconds later instead of on the next pass.
  void setStartDelay(double seconds) { startDelay_ = seconds; }

  // Scripts are answered by the handler (default: ""), on a later pass.
  void setScriptHandler(std::function<std::string(const std::string&)> handler) {
    scripts_ = std::move(handler);
  }
  const std::vector<std::string>& evaluatedScripts() const { return evaluated_; }

  const net::UrlRequest& currentRequest() const { return current_; }
  // Every request the engine started, in order.
  const std::vector<net::UrlRequest>& startedRequests() const { return started_; }
  const std::string& lastHTML() const { return html_; }
  const std::string& lastBaseURL() const { return baseURL_; }
  const ui::WebViewSettings& settings() const { return settings_; }

 private:
  bool decideAndStart(const net::UrlRequest& request, const ui::NavigationAction& action,
                      bool keepHistory);
  void begin(const net::UrlRequest& request, bool keepHistory);
  void flushStart();

  ui::WebEngineClient& client_;
  net::UrlRequest current_;
  // Whether a user gesture led to the navigation under way (its redirects keep it).
  bool currentGesture_ = false;
  std::vector<net::UrlRequest> back_;
  std::vector<net::UrlRequest> forward_;
  std::vector<net::UrlRequest> started_;
  bool hasPage_ = false;
  bool loading_ = false;
  bool startPending_ = false;
  bool autoFinish_ = false;
  double startDelay_ = 0;
  std::string html_;
  std::string baseURL_;
  ui::WebViewSettings settings_;
  std::function<std::string(const std::string&)> scripts_;
  std::vector<std::string> evaluated_;
  unsigned long generation_ = 0;
  int terminations_ = 0;
  int clearings_ = 0;
};

}  // namespace flumora::sim

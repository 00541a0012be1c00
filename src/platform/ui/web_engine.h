#pragma once

// The engine behind a web view. A backend supplies one per web view; the web
// view is its client and turns its reports into the delegate's callbacks.

#include <functional>
#include <string>

#include "platform/core/error.h"
#include "platform/net/url_request.h"

namespace flumora::ui {

// The platform's navigation types.
enum class NavigationType {
  LinkClicked = 0,
  FormSubmitted = 1,
  BackForward = 2,
  Reload = 3,
  FormResubmitted = 4,
  Other = 5,
};

// What the engine knows of a navigation when it asks whether to start it. It
// knows nothing of frames at that moment: a subframe's navigation looks like
// the main frame's.
struct NavigationAction {
  NavigationType type = NavigationType::Other;
  // A user's click or key press led to it (not a script on its own).
  bool userGesture = false;
  // A server's redirect of a navigation already under way.
  bool isRedirect = false;
};

enum DataDetectorTypes : unsigned {
  DataDetectorNone = 0,
  DataDetectorPhoneNumber = 1 << 0,
  DataDetectorLink = 1 << 1,
  DataDetectorAddress = 1 << 2,
  DataDetectorCalendarEvent = 1 << 3,
  DataDetectorAll = ~0u,
};

// Whose content a web view shows. Content from outside (ads) runs in a
// compartment of its own: a network session and website data (cookies,
// storage, cache) apart from the application's own pages, where the user's
// logins are; and nothing it answers (a download, a type the engine cannot
// show) is handed to another program.
enum class WebContentSource { Application, Outside };

// Why the process that showed a view's page ended: it crashed, the system
// or the engine ended it for its memory, or the program ended it
// (WebEngine::terminatePageProcess).
enum class PageProcessEnd { Crashed, ExceededMemory, Terminated };

// The user's own input on a view's page that ends a press: the pointer or
// finger let go (after a press that began on the page), or an activation key
// (Enter or Space) while the page has the keyboard's focus.
enum class UserInput { Release, ActivationKey };

struct WebViewSettings {
  bool scalesPageToFit = false;
  unsigned dataDetectorTypes = DataDetectorPhoneNumber;
  bool allowsInlineMediaPlayback = false;
  bool mediaPlaybackRequiresUserAction = true;
  bool mediaPlaybackAllowsStreaming = false;
  bool scrollEnabled = true;
  // While the page cannot be seen the engine slows its timers down (to
  // about one a second), which saves the battery. A hidden page that must
  // keep its pace (a script answering through a chain of short timers)
  // turns this off.
  bool throttlesTimersWhenHidden = true;
  // The desktop's text scale zooms the page as a whole, as a browser's zoom
  // does. A page drawn for a frame of fixed size (a banner's creative) turns
  // this off: it is drawn at its own sizes and fits its frame.
  bool followsTextScale = true;
  bool operator==(const WebViewSettings&) const = default;
};

class WebEngineClient {
 public:
  virtual ~WebEngineClient() = default;
  // Asked before every navigation, the page's own included; false refuses it.
  virtual bool engineShouldStartLoad(const net::UrlRequest& request,
                                     const NavigationAction& action) = 0;
  virtual void engineDidStartLoad(const net::UrlRequest& request) = 0;
  // The load under way now shows `request` (after a server redirect, say).
  virtual void engineDidCommitLoad(const net::UrlRequest& request) = 0;
  virtual void engineDidFinishLoad() = 0;
  virtual void engineDidFailLoad(ErrorPtr error) = 0;
  // The process showing the page has ended: the view shows nothing (and
  // runs nothing) until its next load.
  virtual void enginePageProcessDidEnd(PageProcessEnd why) = 0;
  // The device's own input, never a page's script.
  virtual void engineDidReceiveUserInput(UserInput input) = 0;
};

// The memory an outside page's process may take, in MiB: past it the engine
// ends the process (reported as PageProcessEnd::ExceededMemory). Read when
// the first outside view is made; 0 leaves the engine's own default.
void setOutsidePageMemoryLimit(unsigned mebibytes);
unsigned outsidePageMemoryLimit();

class WebEngine {
 public:
  virtual ~WebEngine() = default;
  virtual void loadRequest(const net::UrlRequest& request) = 0;
  virtual void loadHTMLString(const std::string& html, const std::string& baseURL) = 0;
  // The completion receives the script's value as text ("" for none or an error).
  virtual void evaluateScript(const std::string& script,
                              std::function<void(std::string)> completion) = 0;
  virtual void goBack() = 0;
  virtual void goForward() = 0;
  virtual void reload() = 0;
  virtual void stopLoading() = 0;
  virtual bool canGoBack() const = 0;
  virtual bool canGoForward() const = 0;
  virtual bool isLoading() const = 0;
  virtual void applySettings(const WebViewSettings& settings) = 0;
  // Ends the process that shows the page (a page that hangs or costs too
  // much), reported to the client as any end is. Engines without processes
  // report it all the same.
  virtual void terminatePageProcess() = 0;
  // Forgets what the pages of this view's compartment stored (local and
  // session storage, IndexedDB, the Cache API, service workers, the memory
  // cache), for every view of that compartment. Only for content from
  // outside: the application's own pages keep theirs.
  virtual void clearWebsiteData() = 0;
};

}  // namespace flumora::ui

#pragma once

// The backend behind the view model: the process installs one (the
// application the GTK backend, tests the simulated one) before it creates
// views. Without one, views work as plain model objects, text is measured
// roughly, web views have no engine and nothing opens outside.

#include <memory>
#include <string_view>

#include "platform/ui/font.h"
#include "platform/ui/geometry.h"
#include "platform/ui/web_engine.h"

namespace flumora::ui {

class View;
class Window;

class Backend {
 public:
  virtual ~Backend() = default;

  static Backend& current();
  // Installs `backend` (nullptr: none) and returns the previous one.
  static std::shared_ptr<Backend> install(std::shared_ptr<Backend> backend);

  // A view has entered a window that this backend shows: give it a peer.
  virtual void attachPeer(View& view) { (void)view; }
  // A window asked to be shown (made key and visible).
  virtual void showWindow(Window& window) { (void)window; }
  // Whether the desktop shows the window now: shown and not minimised.
  // Backends tell VisibilityWatch when this changes.
  virtual bool isWindowOnScreen(const Window& window) const;

  // The engine of a new web view; null when there is none. `related`, when
  // given, is an engine whose process (and compartment) the new one should
  // share; otherwise `source` says which compartment it belongs to.
  virtual std::unique_ptr<WebEngine> createWebEngine(
      WebEngineClient& client, const WebEngine* related = nullptr,
      WebContentSource source = WebContentSource::Application) {
    (void)client;
    (void)related;
    (void)source;
    return nullptr;
  }

  // The size of `text` in `font`, wrapped at `maxWidth` (0: one line).
  virtual Size measureText(std::string_view text, const Font& font, double maxWidth);

  // Hands the URL to the desktop; false when nothing took it.
  virtual bool openURL(std::string_view url) {
    (void)url;
    return false;
  }
  virtual bool canOpenURL(std::string_view url);
  virtual void setIdleTimerDisabled(bool disabled) { (void)disabled; }
  virtual void playVibration() {}
  // Background work in progress keeps the process alive.
  virtual void holdProcess(bool hold) { (void)hold; }

  // Whether running animations should tell the peers of every frame.
  virtual bool wantsAnimationFrames() const { return false; }
};

}  // namespace flumora::ui

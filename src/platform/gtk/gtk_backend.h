#pragma once

// The backend of the application on GTK 4 and WebKitGTK: one application
// window, phone-sized by default and resizable, that shows the model's key
// window; web views on WebKit; URLs handed to the desktop's handlers.

#include <functional>
#include <memory>
#include <string>

#include "platform/core/error.h"
#include "platform/ui/application.h"
#include "platform/ui/backend.h"

typedef struct _GtkApplication GtkApplication;
typedef struct _GtkWidget GtkWidget;
typedef struct _GtkWindow GtkWindow;

namespace flumora::gtk {

class GtkBackend final : public ui::Backend {
 public:
  // Owner: the process is ours (names, the application's life). Guest: we
  // live in another program's process and its widget tree, and take over
  // nothing of it: no names, no ending its application, no closing its
  // windows; its toplevels decide what can be seen.
  enum class Role { Owner, Guest };

  // Initialises GTK when no application does (tests); fonts from the resources.
  explicit GtkBackend(Role role = Role::Owner);
  ~GtkBackend() override;

  Role role() const { return role_; }
  // The role of the backend installed, Owner when there is none.
  static Role currentRole();

  // A guest's window of views shown inside `container`, a widget of the
  // host's tree, instead of a toplevel: once the window is made visible its
  // content becomes the container's only child. It is on screen while the
  // container is mapped, at least half of it lies inside its toplevel and
  // that toplevel is not minimised; the container calls
  // containerChanged() when its allocation changes.
  void embedWindow(ui::Window& window, GtkWidget* container);
  // Lets go of a window's widgets (embedded or toplevel) before the model
  // window goes away.
  void forgetWindow(ui::Window& window);
  static void containerChanged();
  // Shows `window` as a modal toplevel over the host's window that holds
  // `over`, at that window's size; a close request runs `closeRequested`
  // (the window stays until withdrawn).
  void presentOver(ui::Window& window, GtkWidget* over, std::function<void()> closeRequested);
  void withdraw(ui::Window& window);

  void attachPeer(ui::View& view) override;
  void showWindow(ui::Window& window) override;
  bool isWindowOnScreen(const ui::Window& window) const override;
  std::unique_ptr<ui::WebEngine> createWebEngine(ui::WebEngineClient& client,
                                                 const ui::WebEngine* related,
                                                 ui::WebContentSource source) override;
  ui::Size measureText(std::string_view text, const ui::Font& font, double maxWidth) override;
  bool openURL(std::string_view url) override;
  bool canOpenURL(std::string_view url) override;
  void setIdleTimerDisabled(bool disabled) override;
  void playVibration() override;
  void holdProcess(bool hold) override;
  bool wantsAnimationFrames() const override { return true; }

  void setApplication(GtkApplication* app) { app_ = app; }
  // The toplevel that shows a model window (null before it is shown).
  GtkWindow* toplevelOf(const ui::Window& window) const;

  // Renders the toplevel of the window into a PNG file.
  ErrorPtr screenshot(const ui::Window& window, const std::string& pngPath) const;

  // Whether `url` may go to the desktop: never a local file that could run.
  static bool mayOpenOutside(std::string_view url);

 private:
  GtkApplication* app_ = nullptr;
  unsigned idleCookie_ = 0;
  Role role_;
};

// The program's main: a GTK application with the process's application id
// whose activation launches the delegate that `makeDelegate` returns.
int runApplication(int argc, char** argv,
                   std::function<std::shared_ptr<ui::ApplicationDelegate>()> makeDelegate);

}  // namespace flumora::gtk

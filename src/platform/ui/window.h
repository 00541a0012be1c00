#pragma once

// The application window: the top of the view tree, showing its root view
// controller's view and the screens presented over it.

#include <memory>

#include "platform/ui/view.h"

namespace flumora::ui {

class ViewController;

class Window : public View {
 public:
  explicit Window(Rect frame = {});
  ~Window() override;
  ViewKind kind() const override { return ViewKind::Window; }

  const std::shared_ptr<ViewController>& rootViewController() const { return root_; }
  // Puts the controller's view into the window, filling it.
  void setRootViewController(std::shared_ptr<ViewController> controller);

  // Shows the window and makes it the key window.
  void makeKeyAndVisible();
  // Shows the window without making it key: a window the backend places
  // inside another program's widgets.
  void makeVisible();
  bool isKeyWindow() const;
  bool isVisible() const { return visible_; }

  // The controller whose screen is on top: the root or the last one presented.
  ViewController* topViewController() const;

  // The backend reports a new size of the window's area; views resize by
  // their masks and the interface orientation follows the shape.
  void resizeByBackend(Size size);

 private:
  std::shared_ptr<ViewController> root_;
  bool visible_ = false;
};

}  // namespace flumora::ui

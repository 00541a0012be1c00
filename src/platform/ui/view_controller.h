#pragma once

// Screens: a view controller owns one view built from the layout named
// after the screen, hears the view's lifecycle, presents other screens
// modally over its own and answers rotation questions.

#include <functional>
#include <memory>
#include <string>

#include "platform/core/device.h"
#include "platform/ui/view.h"

namespace flumora::ui {

class ViewController;
class Window;

// The platform's modal transition style numbers.
enum class ModalTransitionStyle {
  CoverVertical = 0,
  FlipHorizontal = 1,
  CrossDissolve = 2,
  PartialCurl = 3
};

// The platform's modal presentation styles; this layer presents full screen.
enum class ModalPresentationStyle {
  FullScreen = 0,
  PageSheet = 1,
  FormSheet = 2,
  CurrentContext = 3
};

// A layout builds a screen's view and connects its outlets (members of the
// screen's class); it is registered under the screen's layout name.
using Layout = std::function<void(ViewController&)>;
void registerLayout(std::string name, Layout layout);
bool hasLayout(const std::string& name);

class ViewController : public std::enable_shared_from_this<ViewController> {
 public:
  explicit ViewController(std::string nibName = {});
  virtual ~ViewController();
  ViewController(const ViewController&) = delete;
  ViewController& operator=(const ViewController&) = delete;

  const std::string& nibName() const { return nibName_; }

  // Loads the view on first use (loadView, then viewDidLoad).
  const ViewPtr& view();
  bool isViewLoaded() const { return view_ != nullptr; }
  void setView(ViewPtr view);
  // Runs the registered layout, or makes a plain view the size of the window area.
  virtual void loadView();
  virtual void viewDidLoad() {}
  virtual void viewDidUnload() {}
  virtual void viewWillAppear(bool animated) { (void)animated; }
  virtual void viewDidAppear(bool animated) { (void)animated; }
  virtual void viewWillDisappear(bool animated) { (void)animated; }
  virtual void viewDidDisappear(bool animated) { (void)animated; }
  // Releases the view when it is loaded and not in a window (viewDidUnload follows).
  virtual void didReceiveMemoryWarning();

  // Upright portrait only unless overridden.
  virtual bool shouldAutorotateToInterfaceOrientation(InterfaceOrientation orientation) {
    return orientation == InterfaceOrientation::Portrait;
  }
  virtual void willRotateToInterfaceOrientation(InterfaceOrientation orientation, double duration) {
    (void)orientation;
    (void)duration;
  }
  virtual void didRotateFromInterfaceOrientation(InterfaceOrientation from) { (void)from; }
  InterfaceOrientation interfaceOrientation() const { return orientation_; }

  ModalTransitionStyle modalTransitionStyle() const { return transitionStyle_; }
  void setModalTransitionStyle(ModalTransitionStyle s) { transitionStyle_ = s; }
  ModalPresentationStyle modalPresentationStyle() const { return presentationStyle_; }
  void setModalPresentationStyle(ModalPresentationStyle s) { presentationStyle_ = s; }

  // Presents `controller` over this screen. The presenter holds the presented
  // screen until it is dismissed. Ignored while this screen already presents one.
  void presentModalViewController(std::shared_ptr<ViewController> controller, bool animated);
  // Dismisses the screen this one presents (with any it presents in turn);
  // on a presented screen without one of its own, asks its presenter.
  void dismissModalViewControllerAnimated(bool animated);
  ViewController* presentedViewController() const { return presented_.get(); }
  ViewController* modalViewController() const { return presented_.get(); }
  ViewController* presentingViewController() const { return presenting_; }
  // The presenter, for a presented screen.
  ViewController* parentViewController() const { return presenting_; }

  bool becomeFirstResponder();
  bool isFirstResponder() const;

  // Transition times.
  static constexpr double kTransitionDuration = 0.3;
  static constexpr double kFlipDuration = 0.5;

 private:
  friend class Window;
  friend class Application;
  friend struct Transitions;
  void setOrientation(InterfaceOrientation o) { orientation_ = o; }
  // A window going away takes its unfinished transition with it.
  static void forgetTransitionsOf(Window* window);

  std::string nibName_;
  ViewPtr view_;
  ModalTransitionStyle transitionStyle_ = ModalTransitionStyle::CoverVertical;
  ModalPresentationStyle presentationStyle_ = ModalPresentationStyle::FullScreen;
  std::shared_ptr<ViewController> presented_;
  ViewController* presenting_ = nullptr;
  InterfaceOrientation orientation_ = InterfaceOrientation::Portrait;
  bool loadingView_ = false;
};

}  // namespace flumora::ui

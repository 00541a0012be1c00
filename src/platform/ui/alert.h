#pragma once

// Alerts and action sheets: overlays in the key window built from our own
// views, so that every backend shows them and tests can tap their buttons.

#include <memory>
#include <string>
#include <vector>

#include "platform/core/delegate.h"
#include "platform/ui/controls.h"

namespace flumora::ui {

class AlertView;
class ActionSheet;
class Window;

enum class AlertViewCallback { ClickedButton, WillDismiss, DidDismiss };

// A delegate that goes away is forgotten by the alerts still pointing at it,
// so a late tap reaches no one.
class AlertViewDelegate : public OptionalCallbacks<AlertViewCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  ~AlertViewDelegate() override;
  virtual void clickedButtonAtIndex(AlertView& alert, long index) {
    (void)alert;
    (void)index;
  }
  virtual void willDismissWithButtonIndex(AlertView& alert, long index) {
    (void)alert;
    (void)index;
  }
  virtual void didDismissWithButtonIndex(AlertView& alert, long index) {
    (void)alert;
    (void)index;
  }
};

// The buttons are numbered in the platform's way: the cancel button first
// (0) when there is one, then the other buttons in order.
class AlertView : public View {
 public:
  AlertView(std::string title, std::string message, AlertViewDelegate* delegate,
            std::string cancelButtonTitle, std::vector<std::string> otherButtonTitles);
  ~AlertView() override;
  ViewKind kind() const override { return ViewKind::Alert; }

  const std::string& title() const { return title_; }
  const std::string& message() const { return message_; }
  AlertViewDelegate* delegate() const { return delegate_; }
  void setDelegate(AlertViewDelegate* d) { delegate_ = d; }
  long addButtonWithTitle(std::string title);
  long numberOfButtons() const { return long(buttons_.size()); }
  std::string buttonTitleAtIndex(long index) const;
  long cancelButtonIndex() const { return cancelIndex_; }
  long firstOtherButtonIndex() const { return firstOther_; }

  // Puts the alert over the key window; the application keeps it until
  // dismissed. Shown while no window is key, it appears as soon as one is.
  void show();
  bool isVisible() const { return visible_; }
  // What tapping the button does: tells the delegate, then dismisses.
  void tapButtonAtIndex(long index);
  void dismissWithClickedButtonIndex(long index, bool animated);
  // Escape taps the cancel button, or the only button there is.
  bool accessibilityPerformEscape() override;

  // The alerts shown and not dismissed, oldest first, including any still
  // waiting for a key window.
  static std::vector<std::shared_ptr<AlertView>> visibleAlerts();
  // Puts the alerts waiting for a key window into `window` (it just became key).
  static void showWaitingIn(Window& window);

  bool hasDrawing() const override { return true; }
  void drawRect(cairo_t* cr, Rect rect) override;

 private:
  void build();
  // Places the parts for a window of that size: never outside it, the
  // buttons always in sight, the text scrolling when it is taller.
  void fit(Size area);
  void putInto(Window& window);

  std::string title_;
  std::string message_;
  AlertViewDelegate* delegate_;
  std::vector<std::string> buttons_;
  long cancelIndex_ = -1;
  long firstOther_ = -1;
  bool visible_ = false;
  std::vector<ViewPtr> parts_;  // the scrolling text, then the buttons in order
  std::shared_ptr<ScrollView> scroller_;
  ViewPtr dimmer_;
};

enum class ActionSheetCallback { ClickedButton, DidDismiss };

// Forgotten by its sheets when it goes away, as alert delegates are.
class ActionSheetDelegate : public OptionalCallbacks<ActionSheetCallback> {
 public:
  using OptionalCallbacks::OptionalCallbacks;
  ~ActionSheetDelegate() override;
  virtual void clickedButtonAtIndex(ActionSheet& sheet, long index) {
    (void)sheet;
    (void)index;
  }
  virtual void didDismissWithButtonIndex(ActionSheet& sheet, long index) {
    (void)sheet;
    (void)index;
  }
};

// Buttons numbered in the platform's way: the destructive button first, then
// the other buttons, then the cancel button last.
class ActionSheet : public View {
 public:
  ActionSheet(std::string title, ActionSheetDelegate* delegate, std::string cancelButtonTitle,
              std::string destructiveButtonTitle, std::vector<std::string> otherButtonTitles);
  ~ActionSheet() override;
  ViewKind kind() const override { return ViewKind::ActionSheet; }

  const std::string& title() const { return title_; }
  ActionSheetDelegate* delegate() const { return delegate_; }
  void setDelegate(ActionSheetDelegate* d) { delegate_ = d; }
  long numberOfButtons() const { return long(buttons_.size()); }
  std::string buttonTitleAtIndex(long index) const;
  long cancelButtonIndex() const { return cancelIndex_; }
  long destructiveButtonIndex() const { return destructiveIndex_; }
  long firstOtherButtonIndex() const { return firstOther_; }

  // Slides the sheet up from the bottom of the window that holds `view` (the
  // key window when it has none); with no window at all, as soon as one is key.
  void showInView(View* view);
  bool isVisible() const { return visible_; }
  void tapButtonAtIndex(long index);
  void dismissWithClickedButtonIndex(long index, bool animated);
  // Escape taps the cancel button, when the sheet has one.
  bool accessibilityPerformEscape() override;

  static std::vector<std::shared_ptr<ActionSheet>> visibleSheets();
  static void showWaitingIn(Window& window);

 private:
  void putInto(Window& window);
  // Along the bottom edge of a window of that size, never taller than it.
  void fit(Size area);

  std::string title_;
  ActionSheetDelegate* delegate_;
  std::vector<std::string> buttons_;
  long cancelIndex_ = -1;
  long destructiveIndex_ = -1;
  long firstOther_ = -1;
  bool visible_ = false;
  std::shared_ptr<ScrollView> scroller_;
  ViewPtr dimmer_;
};

}  // namespace flumora::ui

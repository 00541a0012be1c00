#pragma once

// The view kinds with content of their own.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/ui/font.h"
#include "platform/ui/image.h"
#include "platform/ui/view.h"

namespace flumora::ui {

enum class TextAlignment { Left = 0, Center = 1, Right = 2 };

class Label : public View {
 public:
  explicit Label(Rect frame = {}) : View(frame) {}
  ViewKind kind() const override { return ViewKind::Label; }

  const std::string& text() const { return text_; }
  void setText(std::string text);
  const Color& textColor() const { return textColor_; }
  void setTextColor(const Color& c);
  const Font& font() const { return font_; }
  void setFont(Font f);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment a);
  // 0: as many lines as the text needs.
  int numberOfLines() const { return lines_; }
  void setNumberOfLines(int n);

  Size sizeThatFits(Size size) const override;

 private:
  std::string text_;
  Color textColor_ = Color::black();
  Font font_ = Font::system(17);
  TextAlignment alignment_ = TextAlignment::Left;
  int lines_ = 1;
};

// The platform's control events that the Parts use.
enum ControlEvents : unsigned {
  ControlEventTouchDown = 1 << 0,
  ControlEventTouchUpInside = 1 << 6,
  ControlEventValueChanged = 1 << 12,
};

enum class ControlState { Normal = 0, Highlighted = 1, Disabled = 2, Selected = 4 };

enum class ButtonType { Custom = 0, RoundedRect = 1 };

class Button : public View {
 public:
  explicit Button(ButtonType type = ButtonType::Custom, Rect frame = {});
  static std::shared_ptr<Button> buttonWithType(ButtonType type) {
    return std::make_shared<Button>(type);
  }
  ViewKind kind() const override { return ViewKind::Button; }
  ButtonType buttonType() const { return type_; }

  void setTitle(std::string title, ControlState state = ControlState::Normal);
  void setTitleColor(const Color& c, ControlState state = ControlState::Normal);
  void setImage(ImagePtr image, ControlState state = ControlState::Normal);
  void setBackgroundImage(ImagePtr image, ControlState state = ControlState::Normal);
  // The value for the current state, falling back to the normal state's.
  std::string currentTitle() const;
  Color currentTitleColor() const;
  ImagePtr currentImage() const;
  ImagePtr currentBackgroundImage() const;
  const Font& font() const { return font_; }
  void setFont(Font f);

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool e);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool h);
  bool isSelected() const { return selected_; }
  void setSelected(bool s);
  ControlState state() const;
  bool showsTouchWhenHighlighted() const { return showsTouch_; }
  void setShowsTouchWhenHighlighted(bool v) { showsTouch_ = v; }

  // Target and action as a callback for the given events.
  void addTarget(std::function<void()> action, unsigned events = ControlEventTouchUpInside);
  void removeAllTargets() { targets_.clear(); }
  // Runs the actions for `events` (what a tap does); nothing while disabled.
  void sendActionsForControlEvents(unsigned events);
  // Touch down then touch up inside, as a finger would.
  void tap();

  Size sizeThatFits(Size size) const override;

 private:
  template <class T>
  static T pick(const std::map<ControlState, T>& m, ControlState s, T fallback);

  ButtonType type_;
  std::map<ControlState, std::string> titles_;
  std::map<ControlState, Color> titleColors_;
  std::map<ControlState, ImagePtr> images_;
  std::map<ControlState, ImagePtr> backgrounds_;
  Font font_;
  bool enabled_ = true;
  bool highlighted_ = false;
  bool selected_ = false;
  bool showsTouch_ = false;
  std::vector<std::pair<unsigned, std::function<void()>>> targets_;
};

class ImageView : public View {
 public:
  explicit ImageView(ImagePtr image = nullptr);
  ViewKind kind() const override { return ViewKind::ImageView; }
  const ImagePtr& image() const { return image_; }
  void setImage(ImagePtr image);
  Size sizeThatFits(Size size) const override;

 private:
  ImagePtr image_;
};

enum class ActivityIndicatorStyle { WhiteLarge = 0, White = 1, Gray = 2 };

class ActivityIndicator : public View {
 public:
  explicit ActivityIndicator(ActivityIndicatorStyle style = ActivityIndicatorStyle::White);
  ViewKind kind() const override { return ViewKind::ActivityIndicator; }
  ActivityIndicatorStyle style() const { return style_; }
  void setStyle(ActivityIndicatorStyle s);
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animating_; }
  // When set (the default), the indicator is hidden while stopped.
  bool hidesWhenStopped() const { return hidesWhenStopped_; }
  void setHidesWhenStopped(bool v);
  Size sizeThatFits(Size size) const override;

 private:
  ActivityIndicatorStyle style_;
  bool animating_ = false;
  bool hidesWhenStopped_ = true;
};

// A scrolling area. Its content, when larger than the view, moves under it
// by finger, wheel or code: the offset is where the bounds begin in the
// content, never beyond its edges. Inside a web view it is the page's
// scrolling area, its subviews the page's decorations; the engine draws and
// scrolls the page itself.
class ScrollView : public View {
 public:
  explicit ScrollView(Rect frame = {}) : View(frame) {}
  ViewKind kind() const override { return ViewKind::ScrollView; }
  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset);
  // Scrolls the least that shows `rect` (in content coordinates), its top
  // when it is taller than the view.
  void scrollRectToVisible(Rect rect);
  void layoutSubviews() override;
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool v);
  bool bounces() const { return bounces_; }
  void setBounces(bool v);
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool v) { scrollsToTop_ = v; }
  // Told after scrolling or bouncing changed (the web view passes them on).
  void setChangeHandler(std::function<void()> fn) { changed_ = std::move(fn); }

 private:
  std::function<void()> changed_;
  Size contentSize_;
  bool scrollEnabled_ = true;
  bool bounces_ = true;
  bool scrollsToTop_ = true;
};

// An editable text, one line or many.
class TextField : public View {
 public:
  explicit TextField(Rect frame = {}, bool multiline = false)
      : View(frame), multiline_(multiline) {}
  ViewKind kind() const override { return ViewKind::TextField; }
  bool isMultiline() const { return multiline_; }
  const std::string& text() const { return text_; }
  void setText(std::string t);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(std::string p);
  const Font& font() const { return font_; }
  void setFont(Font f);
  bool isEditable() const { return editable_; }
  void setEditable(bool e);
  // The backend reports what the user typed (no Content notice back to it).
  void textEditedByUser(std::string t) { text_ = std::move(t); }
  // Whether the field has the keyboard; the backend reports it, the owner
  // hears it (to keep the field in sight).
  bool isEditing() const { return editing_; }
  void editingChangedByUser(bool editing);
  void setEditingHandler(std::function<void(bool editing)> fn) { editingChanged_ = std::move(fn); }

 private:
  bool multiline_;
  std::string text_;
  std::string placeholder_;
  Font font_ = Font::system(15);
  bool editable_ = true;
  bool editing_ = false;
  std::function<void(bool)> editingChanged_;
};

}  // namespace flumora::ui

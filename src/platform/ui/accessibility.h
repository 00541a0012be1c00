#pragma once

// What assistive technology is told about the views: the role a user
// expects of each view kind, its name and description, its state, and the
// order in which the keyboard walks a screen. Backends apply it; the
// simulated one lets tests read it.

#include <string>
#include <vector>

#include "platform/ui/view.h"

namespace flumora::ui {

class BarButtonItem;

enum class AccessibleRole {
  Group,   // a view that only holds others
  Button,  // buttons and toolbar items
  Toolbar,
  Label,  // static text
  Image,
  ProgressBar,  // activity indicators (busy while animating)
  TextEntry,
  Document,  // web views; the engine exposes the page inside
  Dialog,    // alerts, action sheets, screens presented modally
};

struct AccessibleElement {
  AccessibleRole role = AccessibleRole::Group;
  std::string name;
  std::string description;
  bool enabled = true;
  bool busy = false;
  bool modal = false;
  // Takes keyboard focus itself (a view whose content takes it, a text
  // field or a web page, answers false: the content is focused instead).
  bool focusable = false;
};

AccessibleElement accessibleElement(const View& view);
AccessibleElement accessibleElement(const BarButtonItem& item);

// The name of a system item, for items drawn as a symbol.
std::string systemItemName(int systemItem);

// The topmost shown subview that keeps focus inside it (an alert, a sheet,
// a presented screen), or null.
View* topModalSubview(const View& view);

// The subviews of `view` that the Tab key walks, in reading order: top to
// bottom, then left to right, by frame. Hidden, transparent and
// non-interactive views are left out; while a modal subview is shown it is
// the only one.
std::vector<View*> keyboardOrder(const View& view);

}  // namespace flumora::ui

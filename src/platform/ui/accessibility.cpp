/*
 * Derives what assistive technology is told about views and bar items. For each view kind, an
 * explicit accessibility label wins, and otherwise a kind-specific fallback supplies the name,
 * such as a button title, label text, a placeholder or a fixed word. The modal flag feeds
 * topModalSubview, which keyboardOrder uses to limit Tab to the topmost modal subview. Without
 * one, the Tab order is the shown, interactive subviews sorted by frame origin.
 */
#include "platform/ui/accessibility.h"

#include <algorithm>

#include "platform/ui/alert.h"
#include "platform/ui/controls.h"
#include "platform/ui/toolbar.h"

namespace flumora::ui {

namespace {

// The result refers to one of the arguments; the fixed fallbacks below are function statics, so
// they outlive the returned reference.
const std::string& firstOf(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

std::string firstText(const View& view) {
  // Only direct subviews are searched, in Tab order, so hidden or transparent labels are skipped
  // and a nested label is not found.
  for (const View* v : keyboardOrder(view)) {
    if (v->kind() == ViewKind::Label) {
      const std::string& text = static_cast<const Label*>(v)->text();
      if (!text.empty()) return text;
    }
  }
  return {};
}

}  // namespace

std::string systemItemName(int systemItem) {
  static const char* const names[] = {
      "Done",    "Cancel", "Edit",   "Save",     "Add",       "",       "",
      "Compose", "Reply",  "Action", "Organize", "Bookmarks", "Search", "Refresh",
      "Stop",    "Camera", "Trash",  "Play",     "Pause",     "Rewind", "Fast Forward",
  };
  // Negative and past-the-end values give an empty name, as do the table's empty entries.
  if (systemItem < 0 || size_t(systemItem) >= std::size(names)) return {};
  return names[systemItem];
}

AccessibleElement accessibleElement(const View& view) {
  AccessibleElement e;
  const std::string& label = view.accessibilityLabel();
  e.name = label;
  e.description = view.accessibilityHint();
  e.modal = view.accessibilityViewIsModal();
  switch (view.kind()) {
    case ViewKind::Button: {
      auto& b = static_cast<const Button&>(view);
      e.role = AccessibleRole::Button;
      e.name = firstOf(label, b.currentTitle());
      // A button that is disabled, or that ignores interaction, is neither enabled nor focusable.
      e.enabled = b.isEnabled() && b.isUserInteractionEnabled();
      e.focusable = e.enabled;
      break;
    }
    case ViewKind::Toolbar: {
      static const std::string toolbar = "Toolbar";
      e.role = AccessibleRole::Toolbar;
      e.name = firstOf(label, toolbar);
      break;
    }
    case ViewKind::Label:
      e.role = AccessibleRole::Label;
      e.name = firstOf(label, static_cast<const Label&>(view).text());
      break;
    case ViewKind::ImageView:
      e.role = AccessibleRole::Image;
      break;
    case ViewKind::ActivityIndicator: {
      static const std::string loading = "Loading";
      e.role = AccessibleRole::ProgressBar;
      e.name = firstOf(label, loading);
      e.busy = static_cast<const ActivityIndicator&>(view).isAnimating();
      break;
    }
    case ViewKind::TextField: {
      auto& f = static_cast<const TextField&>(view);
      e.role = AccessibleRole::TextEntry;
      e.name = firstOf(label, f.placeholder());
      // A text field's focusable flag stays false even when it is editable, because its content
      // takes the focus.
      e.enabled = f.isEditable();
      break;
    }
    case ViewKind::WebView: {
      static const std::string page = "Web page";
      e.role = AccessibleRole::Document;
      e.name = firstOf(label, page);
      break;
    }
    case ViewKind::Alert: {
      auto& a = static_cast<const AlertView&>(view);
      e.role = AccessibleRole::Dialog;
      // With title "Error" and message "Disk full" the name is "Error" and the description is
      // "Disk full"; with no title the name is "Disk full" and the description is left empty, so
      // the message is not read twice.
      e.name = firstOf(label, firstOf(a.title(), a.message()));
      e.description = firstOf(e.description, a.title().empty() ? std::string() : a.message());
      e.modal = true;
      break;
    }
    case ViewKind::ActionSheet: {
      static const std::string actions = "Actions";
      e.role = AccessibleRole::Dialog;
      e.name = firstOf(label, firstOf(static_cast<const ActionSheet&>(view).title(), actions));
      e.modal = true;
      break;
    }
    case ViewKind::Plain:
    case ViewKind::Window:
    case ViewKind::ScrollView:
      // These kinds are dialogs only when accessibilityViewIsModal is set on them.
      e.role = e.modal ? AccessibleRole::Dialog : AccessibleRole::Group;
      // A presented screen is called by its title: the first text on it.
      if (e.modal && e.name.empty()) e.name = firstText(view);
      break;
  }
  return e;
}

AccessibleElement accessibleElement(const BarButtonItem& item) {
  AccessibleElement e;
  e.role = AccessibleRole::Button;
  e.name = item.accessibilityLabel();
  // The name comes from the label, then the title for Title items, then the symbol's name for
  // System items.
  if (e.name.empty() && item.kind() == BarButtonItem::Kind::Title) e.name = item.title();
  if (e.name.empty() && item.kind() == BarButtonItem::Kind::System)
    e.name = systemItemName(int(item.systemItem()));
  e.enabled = item.isEnabled();
  e.focusable = e.enabled;
  return e;
}

View* topModalSubview(const View& view) {
  const auto& subs = view.subviews();
  // The walk runs from the last subview, so the topmost modal one wins.
  for (auto it = subs.rbegin(); it != subs.rend(); ++it) {
    if (!(*it)->isHidden() && accessibleElement(**it).modal) return it->get();
  }
  return nullptr;
}

std::vector<View*> keyboardOrder(const View& view) {
  if (View* modal = topModalSubview(view)) return {modal};
  std::vector<View*> order;
  for (const auto& s : view.subviews()) {
    // A view with alpha 0 or less is left out, as are hidden and non-interactive views.
    if (s->isHidden() || s->alpha() <= 0 || !s->isUserInteractionEnabled()) continue;
    order.push_back(s.get());
  }
  // The sort is stable, so views with the same origin keep their subview order; origins (0,10),
  // (50,0) and (0,0) come out as (0,0), (50,0), (0,10).
  std::stable_sort(order.begin(), order.end(), [](const View* a, const View* b) {
    Rect fa = a->frame(), fb = b->frame();
    if (fa.y() != fb.y()) return fa.y() < fb.y();
    return fa.x() < fb.x();
  });
  return order;
}

}  // namespace flumora::ui

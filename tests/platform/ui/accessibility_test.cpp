/*
 * Checks what the accessibility layer reports inside a simulated environment. It covers the role,
 * name, description and state of each kind of view and toolbar item, and how presenting a modal
 * screen turns that screen into a dialog. It also checks that keyboard order sorts controls into
 * reading order and stays within the topmost modal view, and which button escape picks on alerts
 * and action sheets. Expected values are compared field by field, so a failure names the field
 * that differs.
 */
#include "platform/ui/accessibility.h"

#include <gtest/gtest.h>

#include "platform/sim/sim_backend.h"
#include "platform/ui/alert.h"
#include "platform/ui/controls.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"

using namespace flumora;
using namespace flumora::ui;

namespace {

using R = AccessibleRole;

// The defaults describe an enabled, idle, non-modal, non-focusable element, so a case spells out
// only what differs; a label case lists just role, name and description.
struct Expected {
  R role;
  std::string name, description;
  bool enabled = true, busy = false, modal = false, focusable = false;
};

// One EXPECT per field rather than one comparison, so every mismatching field is reported.
void expectElement(const AccessibleElement& e, const Expected& x) {
  EXPECT_EQ(e.role, x.role);
  EXPECT_EQ(e.name, x.name);
  EXPECT_EQ(e.description, x.description);
  EXPECT_EQ(e.enabled, x.enabled);
  EXPECT_EQ(e.busy, x.busy);
  EXPECT_EQ(e.modal, x.modal);
  EXPECT_EQ(e.focusable, x.focusable);
}

// A rounded-rect button with a title, the common case in these tests.
std::shared_ptr<Button> button(const std::string& title) {
  auto b = std::make_shared<Button>(ButtonType::RoundedRect);
  b->setTitle(title);
  return b;
}

// What a reader is told about each kind of view: the role a user expects,
// the name (the accessibility label, else the visible text), the state.
TEST(Accessibility, EachViewKindMapsToTheRoleAUserExpects) {
  sim::Environment env;
  struct Case {
    const char* what;
    std::function<ViewPtr()> make;
    Expected expected;
  };
  const Case cases[] = {
      {"button by its title",
       [] { return button("Movies"); },
       {R::Button, "Movies", "", true, false, false, true}},
      {"button by its label over a symbol",
       [] {
         // The title is a symbol, so the accessibility label supplies the spoken name instead.
         auto b = button("\u21BB");
         b->setAccessibilityLabel("Reload");
         return b;
       },
       {R::Button, "Reload", "", true, false, false, true}},
      {"disabled button",
       [] {
         auto b = button("Send");
         // A disabled button reports enabled false and also stops being focusable.
         b->setEnabled(false);
         return b;
       },
       {R::Button, "Send", "", false, false, false, false}},
      {"button that takes no touches",
       [] {
         auto b = button("Send");
         // Ignoring touches has the same effect on the element as disabling the button.
         b->setUserInteractionEnabled(false);
         return b;
       },
       {R::Button, "Send", "", false, false, false, false}},
      {"picture-only button without a label",
       [] {
         // With neither a title nor a label, the name is left empty.
         auto b = std::make_shared<Button>(ButtonType::Custom);
         b->setImage(Image::named("Donkey.png"));
         return b;
       },
       {R::Button, "", "", true, false, false, true}},
      {"label",
       [] {
         auto l = std::make_shared<Label>();
         l->setText("Flumora News");
         return l;
       },
       {R::Label, "Flumora News", ""}},
      {"image with a description",
       [] {
         auto i = std::make_shared<ImageView>(Image::named("Donkey.png"));
         i->setAccessibilityLabel("Donkey");
         i->setAccessibilityHint("The mascot");
         return i;
       },
       {R::Image, "Donkey", "The mascot"}},
      {"image without one", [] { return std::make_shared<ImageView>(); }, {R::Image, "", ""}},
      {"spinning indicator",
       [] {
         auto a = std::make_shared<ActivityIndicator>();
         // A spinning indicator reports busy; both indicators are named Loading whatever their
         // state.
         a->startAnimating();
         return a;
       },
       {R::ProgressBar, "Loading", "", true, true}},
      {"stopped indicator",
       [] { return std::make_shared<ActivityIndicator>(); },
       {R::ProgressBar, "Loading", "", true, false}},
      {"text field by its placeholder",
       [] {
         auto f = std::make_shared<TextField>();
         f->setPlaceholder("Search");
         return f;
       },
       {R::TextEntry, "Search", ""}},
      {"text field by its label, read-only",
       [] {
         auto f = std::make_shared<TextField>();
         f->setPlaceholder("name@example.com");
         f->setAccessibilityLabel("To");
         // Not editable reports as disabled, while the label still wins over the placeholder.
         f->setEditable(false);
         return f;
       },
       {R::TextEntry, "To", "", false}},
      {"web view", [] { return std::make_shared<WebView>(); }, {R::Document, "Web page", ""}},
      {"toolbar", [] { return std::make_shared<Toolbar>(); }, {R::Toolbar, "Toolbar", ""}},
      {"alert",
       [] {
         return std::make_shared<AlertView>("No Internet", "Check the connection.", nullptr, "OK",
                                            std::vector<std::string>{});
       },
       {R::Dialog, "No Internet", "Check the connection.", true, false, true}},
      {"alert with a message only",
       [] {
         // With no title, the message becomes the name and the description is empty.
         return std::make_shared<AlertView>("", "Saved.", nullptr, "OK",
                                            std::vector<std::string>{});
       },
       {R::Dialog, "Saved.", "", true, false, true}},
      {"action sheet",
       [] {
         return std::make_shared<ActionSheet>("Feedback", nullptr, "Cancel", "",
                                              std::vector<std::string>{"Request"});
       },
       {R::Dialog, "Feedback", "", true, false, true}},
      {"plain view", [] { return std::make_shared<View>(); }, {R::Group, "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a new view, so no state carries over from the previous case.
    ViewPtr v = c.make();
    expectElement(accessibleElement(*v), c.expected);
  }
}

TEST(Accessibility, ToolbarItemsAreButtonsNamedByLabelTitleOrSystemItem) {
  struct Case {
    BarButtonItemPtr item;
    Expected expected;
  };
  // The label wins over the picture; the other items are named by their title or, for system
  // items, by the system item's name.
  auto labelled =
      BarButtonItem::withImage(Image::named("Donkey.png"), BarButtonItemStyle::Plain, [] {});
  labelled->setAccessibilityLabel("Back");
  auto disabled = BarButtonItem::withSystemItem(SystemItem::Stop, [] {});
  // Disabling a bar item clears enabled and focusable, as it does for a button.
  disabled->setEnabled(false);
  const Case cases[] = {
      {labelled, {R::Button, "Back", "", true, false, false, true}},
      {BarButtonItem::withTitle("Done", BarButtonItemStyle::Done, [] {}),
       {R::Button, "Done", "", true, false, false, true}},
      {BarButtonItem::withSystemItem(SystemItem::Refresh, [] {}),
       {R::Button, "Refresh", "", true, false, false, true}},
      {BarButtonItem::withSystemItem(SystemItem::Action, [] {}),
       {R::Button, "Action", "", true, false, false, true}},
      {disabled, {R::Button, "Stop", "", false, false, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected.name);
    expectElement(accessibleElement(*c.item), c.expected);
  }
}

TEST(Accessibility, APresentedScreenIsAModalDialogNamedByItsTitleUntilDismissed) {
  sim::Environment env;
  auto menu = std::make_shared<ViewController>("menu");
  env.window().setRootViewController(menu);
  auto screen = std::make_shared<ViewController>("screen");
  // The screen's name is taken from this title label, not from the Menu button added before it.
  auto title = std::make_shared<Label>(Rect(70, 0, 180, 44));
  title->setText("Radio");
  screen->view()->addSubview(button("Menu"));
  screen->view()->addSubview(title);
  menu->presentModalViewController(screen, false);
  // While presented, the screen's root view is a modal dialog and is the window's top modal
  // subview.
  expectElement(accessibleElement(*screen->view()), {R::Dialog, "Radio", "", true, false, true});
  EXPECT_EQ(topModalSubview(env.window()), screen->view().get());
  menu->dismissModalViewControllerAnimated(false);
  // After dismissal the same view goes back to a plain group with no name.
  expectElement(accessibleElement(*screen->view()), {R::Group, "", ""});
  EXPECT_EQ(topModalSubview(env.window()), nullptr);
}

// Spoken names of the views in the given order, so orders can be compared as text.
std::vector<std::string> names(const std::vector<View*>& views) {
  std::vector<std::string> out;
  for (View* v : views) out.push_back(accessibleElement(*v).name);
  return out;
}

TEST(Accessibility, KeyboardOrderIsReadingOrderAndStaysInsideTheTopModalView) {
  sim::Environment env;
  View& root = env.window();
  auto at = [&](const std::string& title, Rect frame) {
    auto b = button(title);
    b->setFrame(frame);
    root.addSubview(b);
    return b;
  };
  // Added in no particular order.
  at("Games", Rect(214, 328, 101, 29));
  at("Movies", Rect(4, 262, 101, 29));
  at("About", Rect(122, 200, 95, 26));
  at("Info", Rect(109, 262, 101, 29));
  // Hidden, fully transparent and touch-disabled controls are left out of the order.
  at("Hidden", Rect(0, 0, 10, 10))->setHidden(true);
  at("Faded", Rect(0, 5, 10, 10))->setAlpha(0);
  at("Inert", Rect(0, 8, 10, 10))->setUserInteractionEnabled(false);
  at("News", Rect(109, 328, 101, 29));
  // Top to bottom, then left to right: About (y 200), then Movies and Info (y 262, x 4 then 109),
  // then News and Games (y 328, x 109 then 214).
  EXPECT_EQ(names(keyboardOrder(root)),
            (std::vector<std::string>{"About", "Movies", "Info", "News", "Games"}));

  auto alert = std::make_shared<AlertView>("Flumora", "Welcome", nullptr, "Dismiss",
                                           std::vector<std::string>{"Tour"});
  alert->show();
  // While the alert shows, nothing beneath it is reachable from the keyboard.
  EXPECT_EQ(keyboardOrder(root), std::vector<View*>{alert.get()}) << "only the alert";
  // The text sits in a scrolling group of its own, read before the buttons.
  std::vector<std::string> order;
  for (View* v : keyboardOrder(*alert)) {
    // A scroll view stands for its contents, so its children's names are spliced in where it
    // appears.
    auto part =
        names(v->kind() == ViewKind::ScrollView ? keyboardOrder(*v) : std::vector<View*>{v});
    order.insert(order.end(), part.begin(), part.end());
  }
  EXPECT_EQ(order, (std::vector<std::string>{"Flumora", "Welcome", "Dismiss", "Tour"}))
      << "title, message, then the buttons left to right";
  // Tapping a button closes the alert, and the order falls back to the five visible controls on
  // the window.
  alert->tapButtonAtIndex(0);
  EXPECT_EQ(keyboardOrder(root).size(), 5u) << "the menu again";
}

// Records each clicked index, kept apart for alerts and action sheets, and subscribes only to the
// click callback of each.
struct Answers : AlertViewDelegate, ActionSheetDelegate {
  Answers()
      : AlertViewDelegate({AlertViewCallback::ClickedButton}),
        ActionSheetDelegate({ActionSheetCallback::ClickedButton}) {}
  void clickedButtonAtIndex(AlertView&, long i) override { alert.push_back(i); }
  void clickedButtonAtIndex(ActionSheet&, long i) override { sheet.push_back(i); }
  std::vector<long> alert, sheet;
};

TEST(Accessibility, EscapeAnswersWithTheCancelButtonOrTheOnlyOne) {
  sim::Environment env;
  struct Case {
    const char* what;
    std::string cancel;
    std::vector<std::string> others;
    bool handled;
    std::vector<long> answer;
  };
  // Escape picks the cancel button, or the only button when there is just one; with two plain
  // buttons it does nothing and the alert stays up.
  const Case cases[] = {
      {"cancel and another", "Dismiss", {"Keep Practicing"}, true, {0}},
      {"one plain button", "", {"OK"}, true, {0}},
      {"two plain buttons: neither is a way out", "", {"Delete", "Archive"}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answers answers;
    auto alert = std::make_shared<AlertView>("t", "m", &answers, c.cancel, c.others);
    // Before show() there is nothing on screen for escape to answer.
    EXPECT_FALSE(alert->accessibilityPerformEscape()) << "not shown yet";
    alert->show();
    EXPECT_EQ(alert->accessibilityPerformEscape(), c.handled);
    EXPECT_EQ(answers.alert, c.answer);
    EXPECT_EQ(alert->isVisible(), !c.handled);
    // An unhandled case still closes its alert, so it does not stay on screen during the next
    // case.
    if (alert->isVisible()) alert->dismissWithClickedButtonIndex(0, false);
  }
  Answers answers;
  auto sheet = std::make_shared<ActionSheet>("Feedback", &answers, "Dismiss", "",
                                             std::vector<std::string>{"Request", "Report"});
  sheet->showInView(&env.window());
  EXPECT_TRUE(sheet->accessibilityPerformEscape());
  // The cancel button's index is 2 here, after Request and Report, whereas in an alert the cancel
  // button was index 0.
  EXPECT_EQ(answers.sheet, std::vector<long>{2});
  auto noCancel =
      std::make_shared<ActionSheet>("Delete?", &answers, "", "Delete", std::vector<std::string>{});
  noCancel->showInView(&env.window());
  EXPECT_FALSE(noCancel->accessibilityPerformEscape()) << "the destructive button is no way out";
  EXPECT_TRUE(noCancel->isVisible());
  // Closes the sheet that escape left open.
  noCancel->dismissWithClickedButtonIndex(0, false);
}

}  // namespace

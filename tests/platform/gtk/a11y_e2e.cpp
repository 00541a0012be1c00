// Views on a real display as assistive technology and the keyboard meet
// them: the role, name and state of each view kind read over AT-SPI the way
// a screen reader reads them, Tab and Shift+Tab in reading order, Enter and
// Space on the focused button, alerts, sheets and presented screens that
// keep the focus inside and answer Escape, and the mail composer's fields.

#include <X11/keysym.h>
#include <cairo.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <array>
#include <functional>
#include <map>

#include "../core/temp_dir.h"
#include "a11y_tree.h"
#include "platform/core/run_loop.h"
#include "platform/gtk/gtk_backend.h"
#include "platform/ui/alert.h"
#include "platform/ui/controls.h"
#include "platform/ui/mail_composer.h"
#include "platform/ui/toolbar.h"
#include "platform/ui/view_controller.h"
#include "platform/ui/web_view.h"
#include "platform/ui/window.h"
#include "support/real_time.h"
#include "x11_keys.h"
#include "x11_pointer.h"
#include "x11_windows.h"

using namespace flumora;
using namespace flumora::ui;

using flumora::testing::waitFor;

namespace {

// One screen with a view of every kind, shown once for all the tests.
struct World {
  flumora::testing::TempDir dir;
  std::shared_ptr<gtk::GtkBackend> backend = std::make_shared<gtk::GtkBackend>();
  std::shared_ptr<Window> window = std::make_shared<Window>(Rect(0, 0, 320, 480));
  std::shared_ptr<ViewController> screen = std::make_shared<ViewController>("a11y screen");
  std::map<std::string, int> taps;
  GtkWindow* top = nullptr;

  std::shared_ptr<Button> button(const std::string& title, Rect frame) {
    auto b = std::make_shared<Button>(ButtonType::RoundedRect, frame);
    b->setTitle(title);
    b->addTarget([this, title] { ++taps[title]; });
    screen->view()->addSubview(b);
    return b;
  }

  World() {
    dir.useForXdg();
    Backend::install(backend);
    View& root = *screen->view();
    auto title = std::make_shared<Label>(Rect(0, 0, 320, 30));
    title->setText("Things to try");
    root.addSubview(title);
    // Added out of reading order on purpose: the keyboard follows the frames.
    button("Second", Rect(170, 40, 140, 30));
    button("First", Rect(10, 40, 140, 30));
    auto symbol = button("\u2699", Rect(10, 80, 60, 30));
    symbol->setAccessibilityLabel("Settings");
    button("Off", Rect(80, 80, 60, 30))->setEnabled(false);
    button("Last", Rect(170, 80, 140, 30));
    auto logo = std::make_shared<ImageView>(Image::named("Donkey.png"));
    logo->setFrame(Rect(10, 120, 40, 40));
    logo->setAccessibilityLabel("Donkey");
    logo->setAccessibilityHint("The application's mascot");
    root.addSubview(logo);
    auto spinner = std::make_shared<ActivityIndicator>(ActivityIndicatorStyle::Gray);
    spinner->setFrame(Rect(60, 130, 20, 20));
    spinner->startAnimating();
    root.addSubview(spinner);
    auto field = std::make_shared<TextField>(Rect(10, 170, 300, 30));
    field->setPlaceholder("Search");
    root.addSubview(field);
    auto web = std::make_shared<WebView>(Rect(0, 210, 320, 180));
    web->loadHTMLString("<html><body><p>A page with <a href='#there'>a link</a></p></body></html>",
                        "http://127.0.0.1/");
    root.addSubview(web);
    auto bar = std::make_shared<Toolbar>(Rect(0, 436, 320, 44));
    bar->setItems({
        BarButtonItem::withSystemItem(SystemItem::Refresh, [this] { ++taps["Refresh"]; }),
        BarButtonItem::withSystemItem(SystemItem::FlexibleSpace, nullptr),
        BarButtonItem::withImage(Image::named("Donkey.png"), BarButtonItemStyle::Plain,
                                 [this] { ++taps["Home"]; }),
        BarButtonItem::withTitle("Done", BarButtonItemStyle::Done, [this] { ++taps["Done"]; }),
    });
    bar->items()[2]->setAccessibilityLabel("Home");
    root.addSubview(bar);
    window->setRootViewController(screen);
    window->makeKeyAndVisible();
    top = backend->toplevelOf(*window);
    if (top) waitFor([&] { return gtk_widget_get_mapped(GTK_WIDGET(top)) != 0; }, 10);
  }
};

World& world() {
  static World* w = new World();  // outlives every test
  return *w;
}

class A11yE2E : public ::testing::Test {
 protected:
  World& w = world();
  void SetUp() override {
    ASSERT_TRUE(w.top) << "the window was not shown";
    ASSERT_TRUE(focus(w.top));
    ASSERT_TRUE(waitFor([&] { return gtk_window_is_active(w.top) != 0; }, 10))
        << "the window did not get the keyboard";
  }
  // The name of what has the keyboard focus, as the reader hears it.
  std::string focused() {
    AccessibleTree t = readAccessibleTree("Flumora", true);
    if (t.nodes.empty()) return "<nothing focused> " + t.error;
    return t.nodes.back().role + " " + t.nodes.back().name;
  }
  void key(unsigned keysym, bool shift = false) { ASSERT_TRUE(pressKey(keysym, shift)); }
  std::string tab(bool back = false) {
    if (!pressTab(back)) return "<Tab was not handled>";
    return focused();
  }
};

TEST_F(A11yE2E, EveryViewKindHasItsRoleNameAndState) {
  AccessibleTree tree = readAccessibleTree();
  ASSERT_FALSE(tree.nodes.empty()) << tree.error;
  EXPECT_EQ(tree.nodes[0].role, "application");
  EXPECT_EQ(tree.nodes[0].name, "Flumora") << "not unnamed";
  struct Case {
    std::string role, name, description;
    std::vector<std::string> states, notStates;
  };
  const Case cases[] = {
      {"frame", "Flumora", "", {}, {}},
      {"label", "Things to try", "", {}, {"focusable"}},
      {"push button", "First", "", {"focusable", "sensitive"}, {}},
      // A symbol for a title: the accessibility label is the name.
      {"push button", "Settings", "", {"focusable"}, {}},
      {"push button", "Off", "", {}, {"sensitive", "focusable"}},
      {"image", "Donkey", "The application's mascot", {}, {}},
      {"progress bar", "Loading", "", {"busy"}, {}},
      {"text", "Search", "", {"editable", "focusable"}, {}},
      {"tool bar", "Toolbar", "", {}, {}},
      // Toolbar items: a system item by its name, an image by its label, a title.
      {"push button", "Refresh", "", {"focusable"}, {}},
      {"push button", "Home", "", {"focusable"}, {}},
      {"push button", "Done", "", {"focusable"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.role + " " + c.name);
    const AccessibleNode* n = tree.find(c.role, c.name);
    ASSERT_TRUE(n) << tree.dump();
    EXPECT_EQ(n->description, c.description);
    for (const auto& state : c.states) EXPECT_TRUE(n->has(state)) << state;
    for (const auto& state : c.notStates) EXPECT_FALSE(n->has(state)) << state;
  }
  // The web view is a document (the engine puts the page inside it).
  bool document = false;
  for (const auto& n : tree.nodes) document = document || n.name == "Web page";
  EXPECT_TRUE(document) << tree.dump();
  EXPECT_TRUE(tree.all("dialog").empty()) << "no dialog before one is shown";
}

TEST_F(A11yE2E, TabWalksTheScreenInReadingOrderAndKeysPressTheFocusedButton) {
  gtk_root_set_focus(GTK_ROOT(w.top), nullptr);
  // Top to bottom, left to right; the disabled button and the label are skipped.
  const char* order[] = {"push button First", "push button Second", "push button Settings",
                         "push button Last", "text Search"};
  for (const char* expected : order) EXPECT_EQ(tab(), expected);
  EXPECT_EQ(tab(), "document text Web page");
  // The page walks its own link, then the keyboard leaves it for the toolbar.
  std::string next;
  for (int i = 0; i < 3 && (next = tab()) == "document text Web page"; ++i) {
  }
  EXPECT_EQ(next, "push button Refresh");
  EXPECT_EQ(tab(), "push button Home");
  EXPECT_EQ(tab(), "push button Done");
  EXPECT_EQ(tab(), "push button First") << "round again";
  EXPECT_EQ(tab(true), "push button Done") << "and back";
  EXPECT_EQ(tab(true), "push button Home");

  // Enter and Space press what has the focus, a toolbar item or a button.
  w.taps.clear();
  key(XK_Return);
  EXPECT_EQ(w.taps["Home"], 1);
  EXPECT_EQ(tab(), "push button Done");
  key(XK_space);
  EXPECT_EQ(w.taps["Done"], 1);
  EXPECT_EQ(tab(), "push button First");
  key(XK_KP_Enter);
  key(XK_space);
  EXPECT_EQ(w.taps["First"], 2);
  EXPECT_EQ(w.taps.size(), 3u) << "nothing else pressed";

  // A click on a button puts the keyboard there too.
  ASSERT_TRUE(clickAt(w.top, 240, 95));
  EXPECT_TRUE(waitFor([&] { return w.taps["Last"] == 1; }, 5));
  EXPECT_EQ(focused(), "push button Last");
  EXPECT_EQ(tab(), "text Search");
}

// The pixel at (x, y) of the window's picture once `wanted` holds for it, or
// the last one at the time-out; a picture not taken or not read is no answer.
std::array<int, 3> pixelOnce(World& w, int x, int y,
                             const std::function<bool(const std::array<int, 3>&)>& wanted) {
  std::string path = w.dir.path() + "/ring.png";
  std::array<int, 3> rgb{-1, -1, -1};
  // Another look every 50 ms even when nothing else wakes the loop.
  TimerPtr tick = RunLoop::main().scheduleTimer(0.05, true, [](Timer&) {});
  waitFor(
      [&] {
        if (w.backend->screenshot(*w.window, path)) return false;
        cairo_surface_t* png = cairo_image_surface_create_from_png(path.c_str());
        bool read = cairo_surface_status(png) == CAIRO_STATUS_SUCCESS;
        if (read) {
          cairo_surface_flush(png);
          const unsigned char* row =
              cairo_image_surface_get_data(png) + y * cairo_image_surface_get_stride(png);
          uint32_t argb = reinterpret_cast<const uint32_t*>(row)[x];
          rgb = {int((argb >> 16) & 0xff), int((argb >> 8) & 0xff), int(argb & 0xff)};
        }
        cairo_surface_destroy(png);
        return read && wanted(rgb);
      },
      10);
  tick->invalidate();
  return rgb;
}

TEST_F(A11yE2E, TheFocusedButtonShowsARing) {
  gtk_root_set_focus(GTK_ROOT(w.top), nullptr);
  auto ring = [](const std::array<int, 3>& rgb) { return rgb[2] > 180 && rgb[0] < 100; };
  // The left edge of "Settings" (10, 80, 60 x 30), halfway down.
  auto without = pixelOnce(w, 11, 95, [&](const auto& rgb) { return !ring(rgb); });
  EXPECT_EQ(tab(), "push button First");
  EXPECT_EQ(tab(), "push button Second");
  EXPECT_EQ(tab(), "push button Settings");
  auto with = pixelOnce(w, 11, 95, ring);
  EXPECT_NE(without[0], -1) << "no picture of the window";
  EXPECT_FALSE(ring(without)) << "a ring before the button had the focus";
  EXPECT_NE(with, without);
  EXPECT_GT(with[2], 180) << "the ring is blue";
  EXPECT_LT(with[0], 100);
}

struct AlertAnswers : AlertViewDelegate, ActionSheetDelegate {
  AlertAnswers()
      : AlertViewDelegate({AlertViewCallback::ClickedButton}),
        ActionSheetDelegate({ActionSheetCallback::ClickedButton}) {}
  void clickedButtonAtIndex(AlertView&, long index) override { alert.push_back(index); }
  void clickedButtonAtIndex(ActionSheet&, long index) override { sheet.push_back(index); }
  std::vector<long> alert, sheet;
};

TEST_F(A11yE2E, AnAlertIsAModalDialogThatKeepsTheFocusAndEscapeCancelsIt) {
  gtk_root_set_focus(GTK_ROOT(w.top), nullptr);
  EXPECT_EQ(tab(), "push button First");
  AlertAnswers answers;
  auto alert = std::make_shared<AlertView>("Delete the list?", "This cannot be undone.", &answers,
                                           "Keep", std::vector<std::string>{"Delete"});
  alert->show();
  AccessibleTree tree = readAccessibleTree();
  auto dialogs = tree.all("dialog");
  ASSERT_EQ(dialogs.size(), 1u) << tree.dump();
  EXPECT_EQ(dialogs[0]->name, "Delete the list?");
  EXPECT_EQ(dialogs[0]->description, "This cannot be undone.");
  EXPECT_TRUE(dialogs[0]->has("modal"));
  EXPECT_TRUE(tree.find("label", "This cannot be undone.")) << "the text is there to read";
  EXPECT_TRUE(tree.find("push button", "Delete"));

  // The focus went into the alert, and Tab goes round inside it.
  EXPECT_EQ(focused(), "push button Keep");
  EXPECT_EQ(tab(), "push button Delete");
  EXPECT_EQ(tab(), "push button Keep");
  EXPECT_EQ(tab(true), "push button Delete");
  EXPECT_EQ(tab(true), "push button Keep");

  key(XK_Escape);
  EXPECT_EQ(answers.alert, std::vector<long>{0}) << "the cancel button answered";
  EXPECT_FALSE(alert->isVisible());
  tree = readAccessibleTree();
  EXPECT_TRUE(tree.all("dialog").empty()) << tree.dump();
  EXPECT_EQ(focused(), "push button First") << "back where it was";

  // Two at once: the later one on top has the focus, then the earlier one.
  auto first = std::make_shared<AlertView>("First notice", "", &answers, "Close",
                                           std::vector<std::string>{});
  auto second = std::make_shared<AlertView>("Second notice", "", &answers, "Later",
                                            std::vector<std::string>{});
  first->show();
  second->show();
  EXPECT_EQ(focused(), "push button Later");
  key(XK_Escape);
  EXPECT_EQ(focused(), "push button Close") << "into the alert still shown, not under it";
  key(XK_Escape);
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(focused(), "push button First");
  answers.alert.clear();

  // Enter answers with the focused button.
  alert = std::make_shared<AlertView>("Sure?", "", &answers, "No", std::vector<std::string>{"Yes"});
  alert->show();
  EXPECT_EQ(focused(), "push button No");
  EXPECT_EQ(tab(), "push button Yes");
  key(XK_Return);
  EXPECT_EQ(answers.alert, std::vector<long>{1});
  EXPECT_FALSE(alert->isVisible());
}

TEST_F(A11yE2E, ASheetIsADialogAndEscapeTakesItsCancelButton) {
  AlertAnswers answers;
  auto sheet = std::make_shared<ActionSheet>("Send feedback", &answers, "Cancel", "",
                                             std::vector<std::string>{"Request", "Problem"});
  sheet->showInView(w.screen->view().get());
  AccessibleTree tree = readAccessibleTree();
  const AccessibleNode* dialog = tree.find("dialog", "Send feedback");
  ASSERT_TRUE(dialog) << tree.dump();
  EXPECT_TRUE(dialog->has("modal"));
  EXPECT_EQ(focused(), "push button Request");
  EXPECT_EQ(tab(), "push button Problem");
  EXPECT_EQ(tab(), "push button Cancel");
  EXPECT_EQ(tab(), "push button Request") << "kept inside";
  key(XK_Escape);
  EXPECT_EQ(answers.sheet, std::vector<long>{2});
  EXPECT_FALSE(sheet->isVisible());
}

TEST_F(A11yE2E, APresentedScreenIsModalUntilItGoes) {
  gtk_root_set_focus(GTK_ROOT(w.top), nullptr);
  EXPECT_EQ(tab(), "push button First");
  EXPECT_EQ(tab(), "push button Second");
  auto details = std::make_shared<ViewController>("details screen");
  auto title = std::make_shared<Label>(Rect(0, 0, 320, 40));
  title->setText("Details");
  details->view()->addSubview(title);
  for (const char* name : {"Close", "More"}) {
    auto b = std::make_shared<Button>(ButtonType::RoundedRect,
                                      Rect(name[0] == 'C' ? 10 : 170, 60, 140, 30));
    b->setTitle(name);
    if (name[0] == 'C') b->addTarget([&] { w.screen->dismissModalViewControllerAnimated(true); });
    details->view()->addSubview(b);
  }
  w.screen->presentModalViewController(details, true);
  ASSERT_TRUE(waitFor([&] { return !w.screen->view()->window(); }, 5)) << "presented";
  AccessibleTree tree = readAccessibleTree();
  const AccessibleNode* dialog = tree.find("dialog", "Details");
  ASSERT_TRUE(dialog) << tree.dump();
  EXPECT_TRUE(dialog->has("modal"));
  EXPECT_FALSE(tree.find("push button", "First")) << "the screen under it is gone";
  EXPECT_EQ(focused(), "push button Close");
  EXPECT_EQ(tab(), "push button More");
  EXPECT_EQ(tab(), "push button Close") << "kept inside";
  key(XK_Return);
  ASSERT_TRUE(waitFor([&] { return !details->view()->window(); }, 5)) << "dismissed";
  EXPECT_FALSE(readAccessibleTree().find("dialog", "Details"));
  EXPECT_EQ(focused(), "push button Second") << "back on the button that was focused";
}

TEST_F(A11yE2E, TheMailComposersFieldsAreNamedTextEntries) {
  auto composer = std::make_shared<MailComposeViewController>();
  composer->setSubject("Hello");
  w.screen->presentModalViewController(composer, false);
  AccessibleTree tree = readAccessibleTree();
  for (const char* name : {"To", "Cc", "Bcc", "Subject", "Message"}) {
    const AccessibleNode* field = tree.find("text", name);
    ASSERT_TRUE(field) << name << tree.dump();
    EXPECT_TRUE(field->has("editable")) << name;
  }
  for (const char* name : {"Cancel", "Save", "Send"}) EXPECT_TRUE(tree.find("push button", name));
  // The keyboard starts on the first control and reaches the fields.
  EXPECT_EQ(focused(), "push button Cancel");
  EXPECT_EQ(tab(), "push button Save");
  EXPECT_EQ(tab(), "push button Send");
  EXPECT_EQ(tab(), "text To");
  w.screen->dismissModalViewControllerAnimated(false);
}

}  // namespace

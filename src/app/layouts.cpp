#include "app/layouts.h"

#include <memory>

#include "app/app_texts.h"
#include "app/like_attachment.h"
#include "platform/ui/application.h"
#include "platform/ui/controls.h"
#include "platform/ui/web_view.h"

namespace flumora::app {

namespace {

using Kind = LayoutItem::Kind;
using ui::Rect;

constexpr double kWidth = 320;
constexpr double kHeight = 480;
constexpr double kBarHeight = 44;
// The strip along the bottom edge that banners take.
constexpr double kBannerHeight = 50;
constexpr double kRowHeight = 40;
constexpr double kRowTop = kHeight - kBannerHeight - kRowHeight;

constexpr unsigned kFill = ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight;
constexpr unsigned kTop = ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleBottomMargin;
constexpr unsigned kBottom = ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleTopMargin;
constexpr unsigned kFloat =
    ui::AutoresizingFlexibleLeftMargin | ui::AutoresizingFlexibleRightMargin |
    ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleBottomMargin;

struct ButtonSpec {
  const char* title;
  const char* action;
};

// The title bar: the screen's way back on the left, the title label (an
// outlet when the screen has one) across the rest.
std::vector<LayoutItem> titleBar(const char* title, bool labelOutlet,
                                 const char* back = "swapViews:") {
  std::vector<LayoutItem> items;
  items.push_back({Kind::Label,
                   Rect(70, 0, kWidth - 140, kBarHeight),
                   title,
                   {},
                   labelOutlet ? std::optional(Outlet::label) : std::nullopt,
                   kTop});
  items.push_back(
      {Kind::Button, Rect(4, 6, 62, 32), "Menu", back, {}, ui::AutoresizingFlexibleBottomMargin});
  return items;
}

LayoutItem page(Outlet outlet, Rect frame) { return {Kind::WebView, frame, {}, {}, outlet, kFill}; }
LayoutItem fullPage() {
  return page(Outlet::TheWebView, Rect(0, kBarHeight, kWidth, kRowTop - kBarHeight));
}

LayoutItem spinner(Outlet outlet, Rect frame) {
  return {Kind::Activity, frame, {}, {}, outlet, kFloat};
}
LayoutItem pageSpinner() { return spinner(Outlet::activity, Rect(kWidth - 34, 12, 20, 20)); }

// One row of equal buttons above the banner strip.
std::vector<LayoutItem> buttonRow(std::initializer_list<ButtonSpec> buttons, double top = kRowTop) {
  std::vector<LayoutItem> items;
  double w = kWidth / double(buttons.size());
  double x = 0;
  for (const ButtonSpec& b : buttons) {
    items.push_back({Kind::Button,
                     Rect(x + 2, top + 4, w - 4, kRowHeight - 8),
                     b.title,
                     b.action,
                     {},
                     kBottom});
    x += w;
  }
  return items;
}

std::vector<LayoutItem> join(std::initializer_list<std::vector<LayoutItem>> parts) {
  std::vector<LayoutItem> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

LayoutSpec screen(std::string name, std::vector<LayoutItem> items,
                  ui::Color background = ui::Color::gray(0.1)) {
  return {std::move(name), background, std::move(items)};
}

// The main menu: title, the news page, the Like button, then the buttons.
LayoutSpec menuLayout() {
  std::vector<LayoutItem> items;
  items.push_back({Kind::Label,
                   Rect(0, 0, kWidth, 40),
                   std::string(texts::kProductTitle),
                   {},
                   Outlet::label,
                   kTop});
  items.push_back(page(Outlet::TheWebView, Rect(0, 40, kWidth, 150)));
  items.push_back(spinner(Outlet::activity, Rect(150, 105, 20, 20)));
  items.push_back({Kind::LikeView,
                   Rect(6, 194, 110, 64),
                   {},
                   {},
                   Outlet::socialnetLikeView,
                   ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleRightMargin});
  const ButtonSpec side[] = {{"About", "alert:"}, {"Streaming", "alertm:"}};
  for (int i = 0; i < 2; ++i) {
    items.push_back({Kind::Button,
                     Rect(122 + i * 99, 200, 95, 26),
                     side[i].title,
                     side[i].action,
                     {},
                     ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleLeftMargin});
  }
  items.push_back({Kind::Button,
                   Rect(122, 230, 194, 26),
                   "Feedback",
                   "action:",
                   {},
                   ui::AutoresizingFlexibleTopMargin | ui::AutoresizingFlexibleLeftMargin});
  const ButtonSpec grid[] = {
      {"Movies", "swapViews2:"},     {"Info", "swapViews3:"},      {"Radio", "swapViews4:"},
      {"P-Sites", "swapViews5:"},    {"Docs", "swapViews6:"},      {"TV", "swapViews7:"},
      {"VIP", "swapViews10:"},       {"News", "swapViews11:"},     {"Games", "swapViews12:"},
      {"Microblog", "swapViews14:"}, {"Flash", "swapViews15:"},    {"Social", "swapViews16:"},
      {"UFC", "swapViews17:"},       {"Practice", "swapViewsm3:"}, {"More Apps", "swapViewsm4:"},
  };
  int i = 0;
  for (const ButtonSpec& b : grid) {
    double x = 4 + (i % 3) * 105.0;
    double y = 262 + (i / 3) * 33.0;
    items.push_back({Kind::Button, Rect(x, y, 101, 29), b.title, b.action, {}, kBottom});
    ++i;
  }
  return screen("VantreoViewController", std::move(items), ui::Color::black());
}

std::vector<LayoutSpec> makeLayouts() {
  std::vector<LayoutSpec> l;
  l.push_back(menuLayout());
  // Pages of the content site with a title and a way home.
  struct Titled {
    const char* name;
    const char* title;
    std::initializer_list<ButtonSpec> buttons;
  };
  const Titled titled[] = {
      {"TwelfthViewController", "Documentaries", {{"Home", "GoBack:"}}},
      {"ThirteenthViewController", "TV Stream", {{"Home", "GoBack:"}}},
      {"NineteenthViewController", "UFC", {{"Home", "GoBack:"}}},
      {"SixteenthViewController",
       "VIP Movies",
       {{"Home", "GoBack:"}, {"Films", "GoFilmDatabase:"}}},
      {"EleventhViewController",
       "P-Sites",
       {{"Back", "GoBack:"}, {"Home", "GoHome:"}, {"Forward", "GoForward:"}}},
      {"SeventeenthViewController",
       "Newspapers",
       {{"Back", "GoBack:"}, {"Home", "GoHome:"}, {"Forward", "GoForward:"}}},
      {"EighteenthViewController",
       "Games",
       {{"Back", "GoBack:"}, {"Home", "GoHome:"}, {"Forward", "GoForward:"}}},
  };
  for (const Titled& t : titled) {
    l.push_back(
        screen(t.name,
               join({titleBar(t.title, true), {fullPage(), pageSpinner()}, buttonRow(t.buttons)})));
  }
  // Two pages, one above the other.
  l.push_back(screen("ThirdViewController",
                     join({titleBar("Movies", true),
                           {page(Outlet::TheWebView, Rect(0, kBarHeight, kWidth, 200)),
                            page(Outlet::TheWebView2,
                                 Rect(0, kBarHeight + 200, kWidth, kRowTop - kBarHeight - 200)),
                            pageSpinner()},
                           buttonRow({{"Home", "GoBack:"}})})));
  l.push_back(screen(
      "FourthViewController",
      join({titleBar("Flash", false),
            {fullPage(), pageSpinner()},
            buttonRow({{"Back", "GoBack:"}, {"Forward", "GoForward:"}, {"Reload", "Refresh:"}})})));
  // The radio: its own way back, and a second indicator beside the playlist button.
  l.push_back(screen(
      "SeventhViewController",
      join({titleBar("Radio", true, "swapViewsMain:"),
            {fullPage(), pageSpinner(), spinner(Outlet::aaactivity, Rect(8, kRowTop - 26, 20, 20))},
            buttonRow(
                {{"Playlist", "swapViews3:"}, {"Reset", "Reset:"}, {"Reload", "Refresh:"}})})));
  const ButtonSpec browse[] = {{"Back", "GoBack:"},
                               {"Stop", "Stop:"},
                               {"Home", "GoHome:"},
                               {"Fwd", "GoForward:"},
                               {"Reload", "Refresh:"}};
  for (const char* name : {"MicroblogViewController", "tessivor"}) {
    l.push_back(screen(
        name, join({titleBar(name == std::string("tessivor") ? "Social" : "Microblog", false),
                    {fullPage(), pageSpinner()},
                    buttonRow({browse[0], browse[1], browse[2], browse[3], browse[4]})})));
  }
  l.push_back(screen("FilmDatabaseViewController", join({titleBar("Films", false),
                                                         {fullPage(), pageSpinner()},
                                                         buttonRow({{"Back", "GoBack:"},
                                                                    {"Home", "GoHome:"},
                                                                    {"Fwd", "GoForward:"},
                                                                    {"Reload", "Refresh:"}})})));
  // The screens without a page.
  std::vector<LayoutItem> store = titleBar("More Apps", false);
  const ButtonSpec links[] = {{"Flumora Radio", "storeLink1:"},
                              {"Flumora TV", "storeLink2:"},
                              {"Flumora Games", "storeLink3:"},
                              {"Flumora News", "storeLink4:"}};
  for (int i = 0; i < 4; ++i) {
    store.push_back({Kind::Button,
                     Rect(40, 90 + i * 60.0, 240, 44),
                     links[i].title,
                     links[i].action,
                     {},
                     kFloat});
  }
  l.push_back(screen("SixthViewController", std::move(store)));
  l.push_back(
      screen("NinthViewController", join({titleBar("Flumora", true),
                                          {{Kind::Label,
                                            Rect(20, 120, 280, 160),
                                            "Movies, TV, radio, news and games in one menu.",
                                            {},
                                            {},
                                            kFloat}}})));
  l.push_back(
      screen("TenthViewController",
             join({titleBar("Practice", false),
                   {{Kind::Button, Rect(60, 200, 200, 44), "Show me", "alert:", {}, kFloat}}})));
  return l;
}

ui::ViewPtr makeItemView(const LayoutItem& item, LayoutOwner& owner) {
  switch (item.kind) {
    case Kind::WebView:
      return std::make_shared<ui::WebView>(item.frame);
    case Kind::Label: {
      auto label = std::make_shared<ui::Label>(item.frame);
      label->setText(item.text);
      label->setTextColor(ui::Color::white());
      label->setTextAlignment(ui::TextAlignment::Center);
      label->setBackgroundColor(ui::Color::clear());
      label->setOpaque(false);
      if (!item.outlet) label->setNumberOfLines(0);
      return label;
    }
    case Kind::Activity: {
      auto a = std::make_shared<ui::ActivityIndicator>(ui::ActivityIndicatorStyle::White);
      a->setFrame(item.frame);
      return a;
    }
    case Kind::LikeView: {
      auto* events = dynamic_cast<LikeButtonEvents*>(&owner);
      auto button = events ? createLikeButton(*events) : nullptr;
      if (!button) return nullptr;
      owner.connectLikeButton(button);
      ui::ViewPtr v = button->view();
      v->setFrame(item.frame);
      return v;
    }
    case Kind::Button: {
      auto b = std::make_shared<ui::Button>(ui::ButtonType::RoundedRect, item.frame);
      b->setTitle(item.text);
      if (auto action = owner.actionNamed(item.action)) b->addTarget(std::move(action));
      return b;
    }
  }
  return nullptr;
}

}  // namespace

std::vector<std::string> LayoutSpec::buttonActions() const {
  std::vector<std::string> out;
  for (const LayoutItem& i : items) {
    if (i.kind == Kind::Button) out.push_back(i.action);
  }
  return out;
}

const std::vector<LayoutSpec>& allLayouts() {
  static const std::vector<LayoutSpec> layouts = makeLayouts();
  return layouts;
}

const LayoutSpec* layoutNamed(std::string_view name) {
  for (const LayoutSpec& s : allLayouts()) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

ui::ViewPtr buildLayout(const LayoutSpec& layout, LayoutOwner& owner) {
  auto root = std::make_shared<ui::View>(Rect(0, 0, kWidth, kHeight));
  root->setBackgroundColor(layout.background);
  root->setAutoresizingMask(kFill);
  for (const LayoutItem& item : layout.items) {
    ui::ViewPtr v = makeItemView(item, owner);
    if (!v) continue;
    v->setAutoresizingMask(item.autoresizing);
    root->addSubview(v);
    if (item.outlet && item.kind != Kind::LikeView) owner.connectOutlet(*item.outlet, v);
  }
  // The window area decides the final size; the masks do the rest.
  ui::Rect area = ui::Application::shared().windowArea();
  if (area.width() > 0 && area.height() > 0)
    root->setFrame(Rect(0, 0, area.width(), area.height()));
  return root;
}

void registerAppLayouts() {
  for (const LayoutSpec& layout : allLayouts()) {
    ui::registerLayout(layout.name, [&layout](ui::ViewController& controller) {
      if (auto* owner = dynamic_cast<LayoutOwner*>(&controller))
        controller.setView(buildLayout(layout, *owner));
    });
  }
}

}  // namespace flumora::app

#include "app/layouts.h"

#include <algorithm>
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
using ui::Size;

// The window the screens were drawn for.
constexpr double kWidth = 320;
constexpr double kHeight = 480;
constexpr double kBarHeight = 44;
// The strip along the bottom edge that banners take.
constexpr double kBannerWidth = 320;
constexpr double kBannerHeight = 50;
constexpr double kRowHeight = 40;
// Where there is room, a finger's target: 44 points and a 4-point margin.
constexpr double kTouch = 44;
constexpr double kComfortBar = kTouch + 8;
constexpr double kComfortRow = kTouch + 8;

// A window on its side still leaves the pages this much when its bands take
// touch heights.
constexpr double kLeastPageOnItsSide = 40;

// How far (0 to 1) the bands of a screen grow towards comfortable heights:
// the room beyond 480 points goes to them first, up to `wanted` points. A
// window on its side (wider than tall) is short: its bands take touch
// heights as soon as the page keeps its least height beside the `small`
// bands of 480 points.
double growth(Size s, double wanted, double small = 0) {
  double g = (s.height - kHeight) / wanted;
  if (s.width > s.height) g = std::max(g, (s.height - small - kLeastPageOnItsSide) / wanted);
  return std::clamp(g, 0.0, 1.0);
}
double towards(double from, double to, double g) { return from + (to - from) * g; }

// The bands of a screen with a title bar, a page, a row of buttons and the
// banner strip (a screen without a banner gives its strip to the page), at a
// window size.
struct ScreenBands {
  double width, bar, button, rowTop, row;
  double pageHeight() const { return std::max(0.0, rowTop - bar); }
};
ScreenBands screenBands(Size s, bool banner = true) {
  double strip = banner ? kBannerHeight : 0;
  double g = growth(s, (kComfortBar - kBarHeight) + (kComfortRow - kRowHeight),
                    kBarHeight + kRowHeight + strip);
  ScreenBands b;
  b.width = s.width;
  b.bar = towards(kBarHeight, kComfortBar, g);
  b.button = towards(32, kTouch, g);
  b.row = towards(kRowHeight, kComfortRow, g);
  b.rowTop = std::max(b.bar, s.height - strip - b.row);
  return b;
}

using Place = std::function<Rect(Size)>;

LayoutItem item(Kind kind, Place place, std::string text = {}, std::string action = {},
                std::optional<Outlet> outlet = std::nullopt) {
  return {kind, std::move(place), std::move(text), std::move(action), outlet};
}

struct ButtonSpec {
  const char* title;
  const char* action;
};

// The title bar: the screen's way back on the left, the title label (an
// outlet when the screen has one) across the rest.
std::vector<LayoutItem> titleBar(const char* title, bool labelOutlet,
                                 const char* back = "swapViews:") {
  std::vector<LayoutItem> items;
  items.push_back(item(
      Kind::Label,
      [](Size s) {
        ScreenBands b = screenBands(s);
        return Rect(70, 0, std::max(0.0, s.width - 140), b.bar);
      },
      title, {}, labelOutlet ? std::optional(Outlet::label) : std::nullopt));
  items.push_back(item(
      Kind::Button,
      [](Size s) {
        ScreenBands b = screenBands(s);
        return Rect(4, (b.bar - b.button) / 2, 62, b.button);
      },
      "Menu", back));
  return items;
}

LayoutItem page(Outlet outlet, Place place) {
  return item(Kind::WebView, std::move(place), {}, {}, outlet);
}
LayoutItem fullPage(bool banner = true) {
  return page(Outlet::TheWebView, [banner](Size s) {
    ScreenBands b = screenBands(s, banner);
    return Rect(0, b.bar, s.width, b.pageHeight());
  });
}

LayoutItem spinner(Outlet outlet, Place place) {
  return item(Kind::Activity, std::move(place), {}, {}, outlet);
}
LayoutItem pageSpinner() {
  return spinner(Outlet::activity, [](Size s) {
    ScreenBands b = screenBands(s);
    return Rect(s.width - 34, (b.bar - 20) / 2, 20, 20);
  });
}

// One row of equal buttons above the banner strip (on the bottom edge
// without a banner).
std::vector<LayoutItem> buttonRow(std::initializer_list<ButtonSpec> buttons, bool banner = true) {
  std::vector<LayoutItem> items;
  int count = int(buttons.size());
  int i = 0;
  for (const ButtonSpec& b : buttons) {
    items.push_back(item(
        Kind::Button,
        [i, count, banner](Size s) {
          ScreenBands r = screenBands(s, banner);
          double w = s.width / count;
          return Rect(i * w + 2, r.rowTop + 4, std::max(0.0, w - 4), r.row - 8);
        },
        b.title, b.action));
    ++i;
  }
  return items;
}

// A screen without a page: what was drawn between the title bar and the
// bottom of 480 points keeps its place in proportion to the room there.
double bodyY(Size s, double y) {
  ScreenBands b = screenBands(s);
  return b.bar + (y - kBarHeight) * std::max(0.0, s.height - b.bar) / (kHeight - kBarHeight);
}

std::vector<LayoutItem> join(std::initializer_list<std::vector<LayoutItem>> parts) {
  std::vector<LayoutItem> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

LayoutSpec screen(std::string name, std::vector<LayoutItem> items,
                  ui::Color background = ui::Color::gray(0.1), bool banner = true) {
  return {std::move(name), background, std::move(items), banner};
}

// The menu's bands at a window size. Top to bottom: the title, the news
// page, the block of the Like button beside three buttons, the grid of
// screens, the banner strip. Bands grow to touch heights before the page
// does; a landscape window lays the grid out in five columns and the three
// buttons beside the Like button in one line.
constexpr int kGridItems = 15;
struct MenuBands {
  double width, pageTop, pageHeight, blockTop, side, gridTop, cell;
  int columns;
  bool sideInOneLine;
  double cellWidth() const { return (width - 9 - 4 * (columns - 1)) / columns; }
};
MenuBands menuBands(Size s) {
  MenuBands m;
  m.width = s.width;
  m.sideInOneLine = s.width > s.height;
  m.columns = m.sideInOneLine ? 5 : 3;
  int rows = (kGridItems + m.columns - 1) / m.columns;
  // At 480: 40 title, 150 page, 4, 64 block, 4, 5 rows of 33, 3, 50 banner.
  // In one line the side buttons grow inside the block's 64 points.
  double wanted = (m.sideInOneLine ? 0 : (kTouch - 26) * 2) + (kTouch - 29) * rows;
  double g = growth(s, wanted, 40 + 4 + 64 + 4 + rows * 33 + 3 + kBannerHeight);
  m.side = towards(26, kTouch, g);
  m.cell = towards(29, kTouch, g);
  double block = m.sideInOneLine ? std::max(64.0, 6 + m.side + 2)
                                 : std::max(64.0, 6 + m.side + 4 + m.side + 2);
  double grid = rows * (m.cell + 4);
  m.pageTop = 40;
  m.pageHeight = std::max(0.0, s.height - kBannerHeight - 3 - grid - 4 - block - 4 - m.pageTop);
  m.blockTop = m.pageTop + m.pageHeight + 4;
  m.gridTop = m.blockTop + block + 4;
  return m;
}

// The main menu: title, the news page, the Like button, then the buttons.
LayoutSpec menuLayout() {
  std::vector<LayoutItem> items;
  items.push_back(item(
      Kind::Label, [](Size s) { return Rect(0, 0, s.width, 40); },
      std::string(texts::kProductTitle), {}, Outlet::label));
  items.push_back(page(Outlet::TheWebView, [](Size s) {
    MenuBands m = menuBands(s);
    return Rect(0, m.pageTop, s.width, m.pageHeight);
  }));
  items.push_back(spinner(Outlet::activity, [](Size s) {
    MenuBands m = menuBands(s);
    return Rect(s.width / 2 - 10, m.pageTop + m.pageHeight / 2 - 10, 20, 20);
  }));
  // The Like button's page is drawn for its own size.
  items.push_back(item(
      Kind::LikeView, [](Size s) { return Rect(6, menuBands(s).blockTop, 110, 64); }, {}, {},
      Outlet::socialnetLikeView));
  // Beside it: About and Streaming side by side, Feedback below across both
  // (on a window on its side all three in one line).
  auto side = [](Size s, int column, int line) {
    MenuBands m = menuBands(s);
    double area = std::max(0.0, s.width - 126);
    if (m.sideInOneLine) {
      double w = std::max(0.0, (area - 8) / 3);
      int at = column < 0 ? 2 : column;
      return Rect(122 + at * (w + 4), m.blockTop + 6, w, m.side);
    }
    double y = m.blockTop + 6 + line * (m.side + 4);
    if (column < 0) return Rect(122, y, area, m.side);
    double w = std::max(0.0, (area - 4) / 2);
    return Rect(122 + column * (w + 4), y, w, m.side);
  };
  items.push_back(item(
      Kind::Button, [side](Size s) { return side(s, 0, 0); }, "About", "alert:"));
  items.push_back(item(
      Kind::Button, [side](Size s) { return side(s, 1, 0); }, "Streaming", "alertm:"));
  items.push_back(item(
      Kind::Button, [side](Size s) { return side(s, -1, 1); }, "Feedback", "action:"));
  const ButtonSpec grid[kGridItems] = {
      {"Movies", "swapViews2:"},     {"Info", "swapViews3:"},      {"Radio", "swapViews4:"},
      {"P-Sites", "swapViews5:"},    {"Docs", "swapViews6:"},      {"TV", "swapViews7:"},
      {"VIP", "swapViews10:"},       {"News", "swapViews11:"},     {"Games", "swapViews12:"},
      {"Microblog", "swapViews14:"}, {"Flash", "swapViews15:"},    {"Social", "swapViews16:"},
      {"UFC", "swapViews17:"},       {"Practice", "swapViewsm3:"}, {"More Apps", "swapViewsm4:"},
  };
  int i = 0;
  for (const ButtonSpec& b : grid) {
    items.push_back(item(
        Kind::Button,
        [i](Size s) {
          MenuBands m = menuBands(s);
          double w = std::max(0.0, m.cellWidth());
          return Rect(4 + (i % m.columns) * (w + 4), m.gridTop + (i / m.columns) * (m.cell + 4), w,
                      m.cell);
        },
        b.title, b.action));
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
  // Two pages, one above the other: the first takes 200 of every 346 points.
  auto pageShare = [](Size s, bool second) {
    ScreenBands b = screenBands(s);
    double first = b.pageHeight() * 200 / 346;
    return second ? Rect(0, b.bar + first, s.width, b.pageHeight() - first)
                  : Rect(0, b.bar, s.width, first);
  };
  l.push_back(
      screen("ThirdViewController",
             join({titleBar("Movies", true),
                   {page(Outlet::TheWebView, [pageShare](Size s) { return pageShare(s, false); }),
                    page(Outlet::TheWebView2, [pageShare](Size s) { return pageShare(s, true); }),
                    pageSpinner()},
                   buttonRow({{"Home", "GoBack:"}})})));
  // Flash, Microblog and Social show no banner.
  l.push_back(screen(
      "FourthViewController",
      join({titleBar("Flash", false),
            {fullPage(false), pageSpinner()},
            buttonRow({{"Back", "GoBack:"}, {"Forward", "GoForward:"}, {"Reload", "Refresh:"}},
                      false)}),
      ui::Color::gray(0.1), false));
  // The radio: its own way back, and a second indicator beside the playlist button.
  l.push_back(screen(
      "SeventhViewController",
      join({titleBar("Radio", true, "swapViewsMain:"),
            {fullPage(), pageSpinner(),
             spinner(Outlet::aaactivity,
                     [](Size s) { return Rect(8, screenBands(s).rowTop - 26, 20, 20); })},
            buttonRow(
                {{"Playlist", "swapViews3:"}, {"Reset", "Reset:"}, {"Reload", "Refresh:"}})})));
  const ButtonSpec browse[] = {{"Back", "GoBack:"},
                               {"Stop", "Stop:"},
                               {"Home", "GoHome:"},
                               {"Fwd", "GoForward:"},
                               {"Reload", "Refresh:"}};
  for (const char* name : {"MicroblogViewController", "tessivor"}) {
    l.push_back(
        screen(name,
               join({titleBar(name == std::string("tessivor") ? "Social" : "Microblog", false),
                     {fullPage(false), pageSpinner()},
                     buttonRow({browse[0], browse[1], browse[2], browse[3], browse[4]}, false)}),
               ui::Color::gray(0.1), false));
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
    store.push_back(item(
        Kind::Button,
        [i](Size s) {
          // Spread with the room, but never closer than a finger's margin.
          double pitch = std::max(kTouch + 4, bodyY(s, 150) - bodyY(s, 90));
          return Rect(40, bodyY(s, 90) + i * pitch, std::max(0.0, s.width - 80), 44);
        },
        links[i].title, links[i].action));
  }
  l.push_back(screen("SixthViewController", std::move(store)));
  l.push_back(screen(
      "NinthViewController",
      join({titleBar("Flumora", true),
            {item(
                Kind::Label,
                [](Size s) { return Rect(20, bodyY(s, 120), std::max(0.0, s.width - 40), 160); },
                "Movies, TV, radio, news and games in one menu.")}})));
  l.push_back(
      screen("TenthViewController",
             join({titleBar("Practice", false),
                   {item(
                       Kind::Button,
                       [](Size s) { return Rect((s.width - 200) / 2, bodyY(s, 200), 200, 44); },
                       "Show me", "alert:")}})));
  return l;
}

// The root of a screen built from a layout: places its items from its own
// size whenever that changes, and the banner in its strip.
class LayoutView : public ui::View {
 public:
  explicit LayoutView(Rect frame) : View(frame) {}
  void add(const LayoutItem& item, const ui::ViewPtr& view) {
    placed_.push_back({&item, view});
    addSubview(view);
  }
  void setBanner(const ui::ViewPtr& banner) {
    banner_ = banner;
    layoutSubviews();
  }
  void layoutSubviews() override {
    Size size = bounds().size;
    for (auto& [item, weak] : placed_) {
      if (auto v = weak.lock()) v->setFrame(item->place(size));
    }
    if (auto b = banner_.lock()) b->setFrame(bannerFrameIn(size));
  }

 private:
  std::vector<std::pair<const LayoutItem*, std::weak_ptr<ui::View>>> placed_;
  std::weak_ptr<ui::View> banner_;
};

ui::ViewPtr makeItemView(const LayoutItem& item, LayoutOwner& owner) {
  switch (item.kind) {
    case Kind::WebView:
      return std::make_shared<ui::WebView>(item.place({kWidth, kHeight}));
    case Kind::Label: {
      auto label = std::make_shared<ui::Label>(item.place({kWidth, kHeight}));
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
      a->setFrame(item.place({kWidth, kHeight}));
      return a;
    }
    case Kind::LikeView: {
      auto* events = dynamic_cast<LikeButtonEvents*>(&owner);
      auto button = events ? createLikeButton(*events) : nullptr;
      if (!button) return nullptr;
      owner.connectLikeButton(button);
      ui::ViewPtr v = button->view();
      v->setFrame(item.place({kWidth, kHeight}));
      return v;
    }
    case Kind::Button: {
      auto b =
          std::make_shared<ui::Button>(ui::ButtonType::RoundedRect, item.place({kWidth, kHeight}));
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

std::optional<Rect> LayoutSpec::buttonFrame(std::string_view title, Size size) const {
  for (const LayoutItem& i : items) {
    if (i.kind == Kind::Button && i.text == title) return i.place(size);
  }
  return std::nullopt;
}

Rect bannerFrameIn(Size size) {
  return Rect((size.width - kBannerWidth) / 2, size.height - kBannerHeight, kBannerWidth,
              kBannerHeight);
}

void keepInBannerStrip(ui::View& screenView, const ui::ViewPtr& banner) {
  banner->setFrame(bannerFrameIn(screenView.bounds().size));
  if (auto* root = dynamic_cast<LayoutView*>(&screenView)) root->setBanner(banner);
}

ui::ViewPtr buildLayout(const LayoutSpec& layout, LayoutOwner& owner) {
  auto root = std::make_shared<LayoutView>(Rect(0, 0, kWidth, kHeight));
  root->setBackgroundColor(layout.background);
  root->setAutoresizingMask(ui::AutoresizingFlexibleWidth | ui::AutoresizingFlexibleHeight);
  for (const LayoutItem& item : layout.items) {
    ui::ViewPtr v = makeItemView(item, owner);
    if (!v) continue;
    root->add(item, v);
    if (item.outlet && item.kind != Kind::LikeView) owner.connectOutlet(*item.outlet, v);
  }
  // The window area decides the size the items are placed for.
  ui::Rect area = ui::Application::shared().windowArea();
  if (area.width() > 0 && area.height() > 0)
    root->setFrame(Rect(0, 0, area.width(), area.height()));
  root->layoutSubviews();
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

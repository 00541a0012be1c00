#pragma once

// A walk through the application for a look at every screen without a
// person at the controls: the welcome notice if it shows, the menu, each
// screen the menu opens (and the film database over its screen), the
// notices and the action menu, and the two full-screen ad screens. Each
// stop waits for its pages to load (within a time limit), saves a picture of
// the window and goes back.
//
// A soak walks the same way round and round for a set time, without
// pictures, so that screens and their banners are made and torn down many
// times over; every few minutes it has the menu's banner clicked and closes
// the browser the click opens.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/vantreo_view_controller.h"
#include "platform/core/error.h"

namespace flumora::app {

class Tour : public std::enable_shared_from_this<Tour> {
 public:
  struct Options {
    std::string folder;
    // Saves a PNG picture of the window (none: no pictures are taken).
    std::function<ErrorPtr(const std::string& path)> screenshot;
    // Seconds a stop waits for its pages before it is marked as not loaded.
    double pageTimeout = 20;
    // Seconds between a finished load and the picture (fade-ins, drawing).
    double settle = 0.8;
    // Told once with whether every stop loaded and was saved.
    std::function<void(bool ok)> done;

    // A soak: rounds start again until this many seconds have passed (0: one round).
    double soakSeconds = 0;
    // Seconds between banner clicks in a soak (0: none). The click comes from
    // outside, as a person's would: a "soak: click the banner at X Y" line
    // (window coordinates) asks for it.
    double clickEvery = 0;
    // Told at the start of each round of a soak, with the menu loaded and
    // left alone a moment; the menu then holds still a moment longer.
    std::function<void(int round)> roundStarted;
  };

  static std::shared_ptr<Tour> start(VantreoViewController& menu, Options options);

  struct Stop {
    std::string name;
    bool loaded = false;
    bool saved = false;
  };
  const std::vector<Stop>& stops() const { return stops_; }

 private:
  using Step = std::function<void()>;
  Tour(VantreoViewController& menu, Options options) : menu_(menu), options_(std::move(options)) {}
  void plan();
  void planAdScreens(int& n);
  void planSoakPoint();
  // The banner click of a soak, then `then`.
  void clickBanner(Step then);
  // The end of a soak: back on the menu, every banner on screen shows an ad.
  void finishSoak();
  void next();
  // Runs `action`, waits until `ready` (or the time-out), settles, saves the picture `name`.
  void visit(std::string name, std::function<void()> action, std::function<bool()> ready);
  void after(double seconds, Step step);
  void waitFor(std::function<bool()> ready, double deadline, std::function<void(bool)> then);
  // Saves the picture (trying again a few times), records the stop, then runs `then`.
  void picture(const std::string& name, bool loaded, std::function<void()> then, int attempt = 1);

  VantreoViewController& menu_;
  Options options_;
  std::vector<Step> steps_;
  size_t at_ = 0;
  std::vector<Stop> stops_;
  double soakEnd_ = 0;
  double lastClick_ = 0;
  int round_ = 1;
  bool allLoaded_ = true;
};

// Whether every page the screen shows has finished loading.
bool pagesLoaded(ui::ViewController& screen);

}  // namespace flumora::app

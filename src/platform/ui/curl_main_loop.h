#pragma once

// libcurl transfers driven by the main loop: the multi interface tells us
// which sockets to watch and when to wake, so nothing blocks the loop.

#include <curl/curl.h>

#include <functional>

namespace flumora::ui {

// Starts the transfer `easy` (configured, not yet started); `done` runs on the
// main loop with curl's result once it has finished. The easy handle stays
// the caller's and is not touched after `done`.
void performOnMainLoop(CURL* easy, std::function<void(CURLcode)> done);

}  // namespace flumora::ui

#pragma once

// The page-loading steps the menu and the content screens share.

#include <initializer_list>
#include <string>

#include "platform/ui/controls.h"
#include "platform/ui/web_view.h"

namespace flumora::app {

// A request that goes to the network whatever is cached (cache policy 1),
// with a 60-second time-out.
net::UrlRequest freshRequest(const std::string& url);

// Makes the application's shared URL cache one that keeps nothing.
void dropSharedUrlCache();

// Fresh load: the fresh request, the shared cache emptied first, and
// `delegate` made the web view's delegate again.
void freshLoad(ui::WebView& webView, const std::string& url, ui::WebViewDelegate* delegate);

// Plain load: the platform's default cache policy and time-out.
void plainLoad(ui::WebView& webView, const std::string& url);

// Scaled to fit, see-through, and the scroll area's decorations (its first
// ten subviews, as many as there are) hidden.
void applyWebViewAppearance(ui::WebView& webView, const ui::Color& background = ui::Color::clear());

// The views made see-through and `delegate` made their delegate, so that the
// first finished load can fade them in.
void hideUntilFirstLoad(std::initializer_list<ui::WebView*> views, ui::WebViewDelegate* delegate);

// The screens' title font on `label`, when there is one.
void applyTitleFont(ui::Label* label);

// Fades the views in together, in one animation block named "web".
void fadeInWebViews(std::initializer_list<ui::View*> views);

}  // namespace flumora::app

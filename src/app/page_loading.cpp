/*
 * Small helpers that load pages into web views, style them and fade them in. hideUntilFirstLoad
 * sets alpha to 0 and fadeInWebViews sets it back to 1, and freshLoad combines freshRequest with
 * dropSharedUrlCache.
 */
#include "app/page_loading.h"

#include <algorithm>
#include <memory>

#include "app/app_texts.h"
#include "platform/net/url_cache.h"

namespace flumora::app {

net::UrlRequest freshRequest(const std::string& url) {
  return net::UrlRequest(Url::fromString(url), net::CachePolicy::ReloadIgnoringLocalCacheData, 60);
}

void dropSharedUrlCache() {
  net::UrlCache::setSharedUrlCache(std::make_shared<net::UrlCache>(0, 0, std::nullopt));
}

void freshLoad(ui::WebView& webView, const std::string& url, ui::WebViewDelegate* delegate) {
  net::UrlRequest request = freshRequest(url);
  // The empty cache is put in place before the load starts, and the delegate is set only after
  // loadRequest.
  dropSharedUrlCache();
  webView.loadRequest(request);
  webView.setDelegate(delegate);
}

void plainLoad(ui::WebView& webView, const std::string& url) {
  webView.loadRequest(net::UrlRequest::withURL(url));
}

void applyWebViewAppearance(ui::WebView& webView, const ui::Color& background) {
  webView.setScalesPageToFit(true);
  webView.setOpaque(false);
  webView.setBackgroundColor(background);
  const auto& decorations = webView.scrollView().subviews();
  // Capped at ten: three subviews hide all three, and fifteen hide the first ten.
  size_t count = std::min<size_t>(10, decorations.size());
  for (size_t i = 0; i < count; ++i) decorations[i]->setHidden(true);
}

void hideUntilFirstLoad(std::initializer_list<ui::WebView*> views, ui::WebViewDelegate* delegate) {
  for (ui::WebView* w : views) {
    // Null entries are skipped.
    if (!w) continue;
    w->setDelegate(delegate);
    w->setAlpha(0);
  }
}

void applyTitleFont(ui::Label* label) {
  if (label)
    label->setFont(ui::Font::named(std::string(texts::kTitleFontFamily), texts::kTitleFontSize));
}

void fadeInWebViews(std::initializer_list<ui::View*> views) {
  ui::View::beginAnimations("web");
  for (ui::View* v : views) {
    // Null views are skipped, and the block is committed even if every entry was null.
    if (v) v->setAlpha(1);
  }
  ui::View::commitAnimations();
}

}  // namespace flumora::app

/*
 * Runs one HTTP load for a UrlConnection on libsoup and reports it to the delegate. start
 * schedules begin on an idle pass. send asks the delegate, may answer from the shared UrlCache, or
 * builds a SoupMessage and sends it asynchronously. onSent hands the stream to received, which
 * either follows a redirect back through send or passes the final answer to receiveFinal; readNext
 * and onRead then pull the body until finish or fail. Each asynchronous call carries a Step with a
 * strong reference and a generation, and live drops results of an older send or an ended
 * connection.
 */
#include "platform/net/url_connection.h"

#include <libsoup/soup.h>

#include "platform/net/gerror_mapping.h"
#include "platform/net/session.h"
#include "platform/net/soup_headers.h"
#include "platform/net/url_error.h"

namespace flumora::net {
namespace {

// Each read asks for at most 64 KiB, so a larger body reaches the delegate as several pieces, one
// per onRead.
constexpr gsize kReadChunk = 64 * 1024;
// Bodies larger than this are not copied for the cache.
constexpr size_t kMaxCachedBody = 1024 * 1024;

// Only these five statuses are followed, and only with a Location that parses; a 300 or 304 is a
// final answer.
bool isRedirect(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// ASCII-only lowering, so scheme and header checks do not depend on the locale.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = g_ascii_tolower(c);
  return out;
}

// Outside content (ads, pings) never enters the application's shared cache:
// it would take the application's room and outlive the ad.
bool cacheable(const UrlRequest& request, const HttpResponse& response) {
  if (request.isOutsideContent()) return false;
  if (request.httpMethod() != "GET" || response.statusCode() != 200) return false;
  // An absent Cache-Control allows storing; the no-store test is a substring search on the lowered
  // value, so "No-Store" or a directive list containing it blocks storing.
  auto control = response.valueForHttpHeaderField("Cache-Control");
  return !control || lower(*control).find("no-store") == std::string::npos;
}

}  // namespace

// Drives one connection through libsoup. Every asynchronous step carries a
// strong reference to the connection and the number of the send it belongs
// to, so that answers for a cancelled or replaced send are dropped.
struct UrlConnection::Loader {
  explicit Loader(UrlConnection* c) : c(c) {}
  ~Loader() { teardown(); }

  // Allocated per asynchronous call and passed as user data; the callback takes it into a
  // unique_ptr, and its strong reference keeps connection and loader alive until libsoup calls
  // back, even after cancel drops keepAlive_.
  struct Step {
    std::shared_ptr<UrlConnection> conn;
    unsigned generation;
  };

  // Back pointer to the owning connection, which owns this loader through loader_; it keeps
  // nothing alive.
  UrlConnection* c;
  // Raised on each network send; a Step made at 3 that arrives after a redirect raised it to 4 is
  // dropped.
  unsigned generation = 0;
  GCancellable* cancellable = nullptr;
  SoupMessage* msg = nullptr;
  GInputStream* stream = nullptr;
  guint timeoutSource = 0;
  // Not reset between sends, so the limit counts the whole redirect chain.
  int redirects = 0;
  HttpResponsePtr response;
  // Cleared for good once the copy would pass kMaxCachedBody.
  bool copyForCache = false;
  std::string cacheCopy;
  // The body length the final answer declared, when the bytes read can be
  // held against it, and the bytes read so far.
  std::optional<uint64_t> declaredLength;
  uint64_t bodyRead = 0;

  Step* step() { return new Step{c->shared_from_this(), generation}; }
  // A step is live only while the connection has not ended and no newer send has started.
  bool live(const Step& s) const { return !c->ended_ && s.generation == generation; }

  // Cancelling before unreferencing makes pending operations complete with an error, which their
  // callbacks discard once end or a new send has run; repeated calls do nothing more, since each
  // member is reset.
  void teardown() {
    disarmTimeout();
    if (cancellable) {
      g_cancellable_cancel(cancellable);
      g_clear_object(&cancellable);
    }
    g_clear_object(&stream);
    g_clear_object(&msg);
  }

  void disarmTimeout() {
    if (timeoutSource) g_source_remove(timeoutSource);
    timeoutSource = 0;
  }

  // The time-out counts from the last sign of progress.
  void armTimeout() {
    disarmTimeout();
    double seconds = c->current_.timeoutInterval();
    // A zero or negative interval falls back to 60 seconds; 0.5 seconds becomes a 500 ms source.
    if (seconds <= 0) seconds = UrlRequest::kDefaultTimeoutInterval;
    // The source holds only a weak reference, so a pending time-out never keeps the connection
    // alive; the destroy notify frees the heap weak_ptr.
    auto* weak = new std::weak_ptr<UrlConnection>(c->weak_from_this());
    timeoutSource = g_timeout_add_full(
        G_PRIORITY_DEFAULT, guint(seconds * 1000),
        [](gpointer data) -> gboolean {
          if (auto conn = static_cast<std::weak_ptr<UrlConnection>*>(data)->lock()) {
            // Zeroed before fail so its teardown does not remove the source being dispatched,
            // which G_SOURCE_REMOVE ends anyway.
            conn->loader_->timeoutSource = 0;
            conn->loader_->fail(makeUrlError(kUrlErrorTimedOut, conn->current_.url()));
          }
          return G_SOURCE_REMOVE;
        },
        weak, [](gpointer data) { delete static_cast<std::weak_ptr<UrlConnection>*>(data); });
  }

  void begin() {
    // A cancel between start and the idle pass leaves nothing to do.
    if (c->ended_) return;
    send(c->current_, nullptr);
  }

  // Asks the delegate about the request, then sends it, serves it from the
  // cache or fails it. redirectResponse is set when a redirect led here.
  void send(UrlRequest request, HttpResponsePtr redirectResponse) {
    // Local copies keep connection and delegate alive while a delegate callback may cancel, which
    // drops the connection's own references.
    auto self = c->shared_from_this();
    auto delegate = c->delegate_;
    if (delegate && delegate->implements(UrlConnectionCallback::WillSendRequest)) {
      auto next = delegate->willSendRequest(*c, request, redirectResponse);
      if (c->ended_) return;
      if (!next) {
        // Declining a redirect makes the redirect answer final; its body is read from the stream
        // that is still open.
        if (redirectResponse) return receiveFinal(redirectResponse);
        return end();
      }
      request = std::move(*next);
    }
    // The redirect's own body is not wanted any more.
    teardown();
    // current_ now holds the possibly rewritten request, so currentRequest reports it and later
    // redirects start from it.
    c->current_ = std::move(request);
    const UrlRequest& r = c->current_;
    // Missing URL, a scheme other than http or https (compared lowered) and an empty host each
    // fail through didFailWithError, not to the caller.
    if (!r.url()) return fail(makeUrlError(kUrlErrorBadUrl, std::nullopt));
    std::string scheme = lower(r.url()->scheme());
    if (scheme != "http" && scheme != "https")
      return fail(makeUrlError(kUrlErrorUnsupportedUrl, r.url()));
    if (r.url()->host().empty()) return fail(makeUrlError(kUrlErrorBadUrl, r.url()));
    // A cache answer, or a miss under ReturnCacheDataDontLoad, completes the load without the
    // network.
    if (serveFromCache()) return;

    GError* error = nullptr;
    GUri* uri =
        g_uri_parse(r.url()->absoluteString().c_str(), GUriFlags(SOUP_HTTP_URI_FLAGS), &error);
    if (!uri) {
      g_clear_error(&error);
      return fail(makeUrlError(kUrlErrorBadUrl, r.url()));
    }
    msg = soup_message_new_from_uri(r.httpMethod().c_str(), uri);
    g_uri_unref(uri);
    if (!msg) return fail(makeUrlError(kUrlErrorBadUrl, r.url()));
    auto contentType = r.valueForHttpHeaderField("Content-Type");
    if (!r.httpBody().empty()) {
      GBytes* body = g_bytes_new(r.httpBody().data(), r.httpBody().size());
      soup_message_set_request_body_from_bytes(msg, contentType ? contentType->c_str() : nullptr,
                                               body);
      g_bytes_unref(body);
    }
    SoupMessageHeaders* headers = soup_message_get_request_headers(msg);
    for (const auto& [name, value] : r.allHttpHeaderFields().fields()) {
      // Content-Length is left to libsoup, which frames the attached body; replace means a
      // repeated name keeps only its last value.
      if (headerNameEquals(name, "Content-Length")) continue;
      soup_message_headers_replace(headers, name.c_str(), value.c_str());
    }
    // Redirects are ours to follow: the delegate is asked before each one.
    soup_message_add_flags(msg, SOUP_MESSAGE_NO_REDIRECT);
    if (!r.httpShouldHandleCookies()) soup_message_disable_feature(msg, SOUP_TYPE_COOKIE_JAR);

    // Raised before the send so the Step made below carries the new generation.
    ++generation;
    cancellable = g_cancellable_new();
    armTimeout();
    // Own content uses the shared session; outside content uses one of two separate sessions,
    // picked by isBackground.
    SoupSession* session = !r.isOutsideContent() ? sharedSession()
                           : r.isBackground()    ? outsideBackgroundSession()
                                                 : outsideContentSession();
    soup_session_send_async(session, msg, G_PRIORITY_DEFAULT, cancellable, onSent, step());
  }

  // True when the load was fully handled here, false when the network must be used.
  // UseProtocolCachePolicy uses a hit only if fresh; the two ReturnCacheData policies use any hit;
  // a miss under ReturnCacheDataDontLoad fails as unavailable; reload, non-GET and outside content
  // never read the cache.
  bool serveFromCache() {
    const UrlRequest& r = c->current_;
    CachePolicy policy = r.cachePolicy();
    if (policy == CachePolicy::ReloadIgnoringLocalCacheData || r.httpMethod() != "GET" ||
        r.isOutsideContent())
      return false;
    CachedUrlResponsePtr cached = UrlCache::sharedUrlCache()->cachedResponseForRequest(r);
    bool use = cached && (policy != CachePolicy::UseProtocolCachePolicy || cached->isFresh());
    if (!use) {
      if (policy == CachePolicy::ReturnCacheDataDontLoad)
        fail(makeUrlError(kUrlErrorResourceUnavailable, r.url()));
      return policy == CachePolicy::ReturnCacheDataDontLoad;
    }
    auto self = c->shared_from_this();
    auto delegate = c->delegate_;
    response = cached->response();
    if (delegate && delegate->implements(UrlConnectionCallback::DidReceiveResponse))
      delegate->didReceiveResponse(*c, response);
    if (c->ended_) return true;
    const std::string& data = cached->data();
    // An empty cached body gives no didReceiveData call; the delegate may cancel in either
    // callback, so finish runs only if it did not.
    if (!data.empty() && delegate && delegate->implements(UrlConnectionCallback::DidReceiveData))
      delegate->didReceiveData(
          *c, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(data.data()), data.size()));
    if (!c->ended_) finish();
    return true;
  }

  static void onSent(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Step> s(static_cast<Step*>(data));
    GError* error = nullptr;
    GInputStream* body = soup_session_send_finish(SOUP_SESSION(source), result, &error);
    Loader& l = *s->conn->loader_;
    // A superseded or ended send only releases the stream and error it got.
    if (!l.live(*s)) {
      g_clear_object(&body);
      g_clear_error(&error);
      return;
    }
    if (!body) {
      ErrorPtr e = urlErrorFromGError(error, s->conn->current_.url());
      g_clear_error(&error);
      return l.fail(e);
    }
    l.stream = body;
    l.received();
  }

  void received() {
    const Url& url = *c->current_.url();
    int status = int(soup_message_get_status(msg));
    auto answer = std::make_shared<const HttpResponse>(
        url, status, headersFromSoup(soup_message_get_response_headers(msg)));
    auto location = answer->valueForHttpHeaderField("Location");
    std::optional<Url> target;
    // Location is resolved against the current URL, so a relative target works; a redirect status
    // without a parsable Location is final.
    if (isRedirect(status) && location) target = Url::fromString(*location, url);
    if (!target) return receiveFinal(answer);
    // With kMaxRedirects 16, the seventeenth redirect answer fails the load.
    if (redirects >= UrlConnection::kMaxRedirects)
      return fail(makeUrlError(kUrlErrorHttpTooManyRedirects, c->current_.url()));
    ++redirects;
    UrlRequest next = c->current_;
    next.setUrl(target);
    // As browsers do: 303, and 301/302 after a POST, continue as a GET without a body.
    if (status == 303 || ((status == 301 || status == 302) && next.httpMethod() == "POST")) {
      next.setHttpMethod("GET");
      next.setHttpBody({});
      next.setValueForHttpHeaderField(std::nullopt, "Content-Type");
    }
    // Only the timer stops here; send tears down the redirect's message and stream after asking
    // the delegate.
    disarmTimeout();
    send(std::move(next), answer);
  }

  void receiveFinal(HttpResponsePtr answer) {
    auto self = c->shared_from_this();
    auto delegate = c->delegate_;
    response = std::move(answer);
    copyForCache = cacheable(c->current_, *response);
    cacheCopy.clear();
    // Must follow the assignment of response, whose status checkableLength reads.
    declaredLength = checkableLength();
    bodyRead = 0;
    if (delegate && delegate->implements(UrlConnectionCallback::DidReceiveResponse))
      delegate->didReceiveResponse(*c, response);
    if (c->ended_) return;
    readNext();
  }

  // The transport takes the close of a connection for the end of the body
  // when the answer says "Connection: close", even short of the length it
  // declared: a body cut short must fail, not pass for the whole answer.
  // A decoded body has another length than the declared one: not checked.
  std::optional<uint64_t> checkableLength() const {
    // None for HEAD, for chunked or close-delimited answers, for any coding but identity and for
    // 1xx, 204 and 304; a 200 with Content-Length 1000 yields 1000.
    if (!msg || c->current_.httpMethod() == "HEAD") return std::nullopt;
    SoupMessageHeaders* headers = soup_message_get_response_headers(msg);
    if (soup_message_headers_get_encoding(headers) != SOUP_ENCODING_CONTENT_LENGTH)
      return std::nullopt;
    const char* coding = soup_message_headers_get_one(headers, "Content-Encoding");
    if (coding && g_ascii_strcasecmp(coding, "identity") != 0) return std::nullopt;
    int status = response ? response->statusCode() : 0;
    if (status < 200 || status == 204 || status == 304) return std::nullopt;
    return uint64_t(soup_message_headers_get_content_length(headers));
  }

  void readNext() {
    // Each read re-arms the time-out, so only a stalled read times out.
    armTimeout();
    g_input_stream_read_bytes_async(stream, kReadChunk, G_PRIORITY_DEFAULT, cancellable, onRead,
                                    step());
  }

  static void onRead(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Step> s(static_cast<Step*>(data));
    GError* error = nullptr;
    GBytes* bytes = g_input_stream_read_bytes_finish(G_INPUT_STREAM(source), result, &error);
    Loader& l = *s->conn->loader_;
    if (!l.live(*s)) {
      if (bytes) g_bytes_unref(bytes);
      g_clear_error(&error);
      return;
    }
    if (!bytes) {
      ErrorPtr e = urlErrorFromGError(error, s->conn->current_.url());
      g_clear_error(&error);
      return l.fail(e);
    }
    gsize size = 0;
    auto* p = static_cast<const uint8_t*>(g_bytes_get_data(bytes, &size));
    // End of stream: 600 bytes read against a declared 1000 fails as a lost connection; without a
    // declared length, or with all bytes read, the load finishes.
    if (size == 0) {
      g_bytes_unref(bytes);
      if (l.declaredLength && l.bodyRead < *l.declaredLength)
        return l.fail(makeUrlError(kUrlErrorNetworkConnectionLost, s->conn->current_.url()));
      return l.finish();
    }
    l.bodyRead += size;
    if (l.copyForCache) {
      // The copy holds up to exactly 1 MiB: 960 KiB plus a 64 KiB chunk is appended, the next
      // chunk stops copying and the swap frees the buffer, so the body is not cached.
      if (l.cacheCopy.size() + size > kMaxCachedBody) {
        l.copyForCache = false;
        std::string().swap(l.cacheCopy);
      } else {
        l.cacheCopy.append(reinterpret_cast<const char*>(p), size);
      }
    }
    // Read again each chunk because cancel clears delegate_; the span points into bytes and is
    // valid only during the call.
    auto delegate = l.c->delegate_;
    if (delegate && delegate->implements(UrlConnectionCallback::DidReceiveData))
      delegate->didReceiveData(*l.c, std::span<const uint8_t>(p, size));
    g_bytes_unref(bytes);
    // A cancel inside didReceiveData stops the loop.
    if (!l.c->ended_) l.readNext();
  }

  // Wraps response and collected body, moving the copy out, lets the delegate replace or veto it,
  // stores it under the current (final) request, then ends and reports didFinishLoading.
  void finish() {
    auto self = c->shared_from_this();
    auto delegate = c->delegate_;
    disarmTimeout();
    if (copyForCache) {
      CachedUrlResponsePtr cached =
          std::make_shared<const CachedUrlResponse>(response, std::move(cacheCopy));
      copyForCache = false;
      if (delegate && delegate->implements(UrlConnectionCallback::WillCacheResponse)) {
        cached = delegate->willCacheResponse(*c, cached);
        // A cancel here ends the load with nothing stored and no didFinishLoading.
        if (c->ended_) return;
      }
      if (cached) UrlCache::sharedUrlCache()->storeCachedResponse(cached, c->current_);
    }
    // end comes first so a cancel inside didFinishLoading finds the connection ended and does
    // nothing.
    end();
    if (delegate && delegate->implements(UrlConnectionCallback::DidFinishLoading))
      delegate->didFinishLoading(*c);
  }

  void fail(const ErrorPtr& error) {
    // A failure after the end is ignored, so the delegate never hears twice.
    if (c->ended_) return;
    auto self = c->shared_from_this();
    auto delegate = c->delegate_;
    end();
    if (delegate && delegate->implements(UrlConnectionCallback::DidFailWithError))
      delegate->didFailWithError(*c, error);
  }

  // No callback follows. The references are dropped here; the caller's
  // local copies keep connection and delegate alive until it returns.
  void end() {
    // Set first so every step checked against it, including those that teardown's cancellation
    // completes, is dropped.
    c->ended_ = true;
    teardown();
    c->delegate_.reset();
    c->keepAlive_.reset();
  }
};

std::shared_ptr<UrlConnection> UrlConnection::connectionWithRequest(
    const UrlRequest& request, std::shared_ptr<UrlConnectionDelegate> delegate,
    bool startImmediately) {
  // A request without a URL yields nullptr; the connection is owned by a shared_ptr before start
  // calls shared_from_this.
  if (!request.url()) return nullptr;
  std::shared_ptr<UrlConnection> c(new UrlConnection(request, std::move(delegate)));
  if (startImmediately) c->start();
  return c;
}

// Both start as the request; only current_ changes as the delegate rewrites it and redirects
// follow.
UrlConnection::UrlConnection(const UrlRequest& request,
                             std::shared_ptr<UrlConnectionDelegate> delegate)
    : original_(request),
      current_(request),
      delegate_(std::move(delegate)),
      loader_(std::make_unique<Loader>(this)) {}

UrlConnection::~UrlConnection() = default;

void UrlConnection::start() {
  // Starting twice, or after a cancel, does nothing.
  if (started_ || ended_) return;
  started_ = true;
  // The self-reference keeps a running connection alive after the caller drops its pointer; end
  // releases it.
  keepAlive_ = shared_from_this();
  // The idle data holds its own strong reference, freed by the destroy notify.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        auto conn = *static_cast<std::shared_ptr<UrlConnection>*>(data);
        conn->loader_->begin();
        return G_SOURCE_REMOVE;
      },
      new std::shared_ptr<UrlConnection>(shared_from_this()),
      [](gpointer data) { delete static_cast<std::shared_ptr<UrlConnection>*>(data); });
}

void UrlConnection::cancel() {
  if (ended_) return;
  auto self = keepAlive_;  // may be the last reference; released on return
  // Keeps the delegate alive through end, which clears delegate_; cancel reports nothing to it.
  auto delegate = delegate_;
  loader_->end();
}

}  // namespace flumora::net

#pragma once

// One remote file kept on disk in the caches folder and kept current with
// conditional HTTP requests (the ad-building script, ad HTML, pings). It
// remembers the final URL after redirects, the status and the header fields
// of the last answer, and tells its delegate when the file is ready or the
// fetch failed. A copy from an earlier success survives every failure.
// Each fetch ends within the ad settings' fetch time-out however slowly the
// server keeps sending (the connection's own time-out counts only the
// silence since the last byte).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"
#include "platform/core/run_loop.h"
#include "platform/core/url.h"
#include "platform/net/http_headers.h"
#include "platform/net/http_response.h"
#include "platform/net/url_request.h"

namespace flumora {

namespace net {
class UrlConnection;
}

class AdCachedFile;

// Every callback comes on the main loop; the file is idle again by the time
// one arrives, so the delegate may validate again or release the file.
class AdCachedFileDelegate {
 public:
  virtual ~AdCachedFileDelegate() = default;
  // The disk copy is current (freshly written, or confirmed by a 304).
  virtual void downloadDidEnd(AdCachedFile& file) = 0;
  // No error: no connection, or a status other than 200 and 304.
  virtual void downloadDidFail(AdCachedFile& file, const ErrorPtr& error) = 0;
  // Asked before a redirect is followed; an error stops the fetch and comes
  // back through downloadDidFail.
  virtual ErrorPtr shouldRedirectToURL(AdCachedFile& file, const Url& url) = 0;
};

// Reads and writes the HTTP date form "EEE, dd MMM yyyy HH:mm:ss" in GMT,
// English names, without a zone name.
class HttpDateFormatter {
 public:
  static constexpr std::string_view kDateFormat = "EEE, dd MMM yyyy HH:mm:ss";
  static constexpr std::string_view kLocaleIdentifier = "en_US_POSIX";

  // Seconds since 1970, cut to whole seconds.
  std::string stringFromDate(double secondsSince1970) const;
  // Surrounding blanks are ignored; absent unless the text is such a date.
  std::optional<double> dateFromString(std::string_view text) const;
};

class AdCachedFile {
 public:
  // Ad files are small; a body beyond this is refused rather than kept in memory.
  static constexpr size_t kDefaultMaximumBodyLength = 8 * 1024 * 1024;
  // The error code of that refusal, in the URL-loading domain.
  static constexpr long kErrorDataLengthExceedsMaximum = -1103;

  // The delegate is not owned: whoever set it clears it before it goes away.
  AdCachedFile(AdCachedFileDelegate* delegate, Url url);
  static std::shared_ptr<AdCachedFile> initWithDelegate(AdCachedFileDelegate* delegate, Url url);
  // Absent when the text is not a URL.
  static std::shared_ptr<AdCachedFile> initWithDelegate(AdCachedFileDelegate* delegate,
                                                        std::string_view urlText);
  // Stops any fetch without telling the delegate; the disk copy stays.
  ~AdCachedFile();
  AdCachedFile(const AdCachedFile&) = delete;
  AdCachedFile& operator=(const AdCachedFile&) = delete;

  // Start a conditional fetch unless one is running; the second form adds
  // "unique=<seconds since 2001>" so that no cache on the way can answer.
  void validate();
  void validateWithCacheBuster();
  // Stops a running fetch (the delegate hears nothing) and drops its data.
  void cancel();
  // The same, and deletes the disk copy unless another file of the same URL
  // still holds it (the last one to let go deletes it).
  void invalidate();
  bool isFetching() const { return connection_ != nullptr; }

  bool hasContent();
  // The disk copy as UTF-8 text; absent when missing or not UTF-8.
  std::optional<std::string> content();
  // <caches>/<host as a safe folder name>/<hash of the URL, lowercase hex>;
  // absent while there is no caches folder (asked again next time).
  const std::optional<std::string>& filePath();
  // The disk copy's modification time in the HTTP date form.
  std::optional<std::string> fileModificationDate();
  static HttpDateFormatter formatterForHTTPDate() { return {}; }
  std::string description();

  const Url& sourceURL() const { return sourceURL_; }
  // The URL of the last request sent: the final one after redirects.
  const Url& httpDestinationURL() const { return httpDestinationURL_; }
  int32_t httpStatusCode() const { return httpStatusCode_; }
  // Every field of the last answer or redirect answer.
  const net::HttpHeaders& httpHeaders() const { return httpHeaders_; }
  AdCachedFileDelegate* delegate() const { return delegate_; }
  void setDelegate(AdCachedFileDelegate* delegate) { delegate_ = delegate; }

  // A ping keeps no copy: it reads none, writes none and deletes none (its
  // URL may be the very one whose copy the loader keeps), and it ends as soon
  // as the answer's status has come, without holding the body.
  bool keepsCopy() const { return keepsCopy_; }
  void setKeepsCopy(bool keeps) { keepsCopy_ = keeps; }

  size_t maximumBodyLength() const { return maximumBodyLength_; }
  void setMaximumBodyLength(size_t bytes) { maximumBodyLength_ = bytes; }

  // The host as one path component: bytes other than ASCII letters, digits,
  // "." and "-" become "_", and "", "." and ".." gain a leading "_", so a
  // host from outside can never leave the caches folder.
  static std::string folderNameForHost(std::string_view host);
  // 32-bit FNV-1a of the text: stable across runs and builds.
  static uint32_t hashURLText(std::string_view text);

 private:
  struct Bridge;
  friend struct Bridge;

  void startFetch(bool cacheBuster);
  // Counts this file among the holders of its disk copy (once).
  void holdCopy();
  // Stops counting it; true when no file holds the copy any more.
  bool letGoOfCopy();
  void cleanUp();
  void failWith(const ErrorPtr& error);
  void deadlinePassed();
  ErrorPtr writeReceivedData();
  std::optional<net::UrlRequest> willSendRequest(net::UrlRequest request,
                                                 const net::HttpResponsePtr& redirectResponse);
  void didReceiveResponse(const net::HttpResponsePtr& response);
  void didReceiveData(std::string_view bytes);
  void didFinishLoading();
  void didFailWithError(const ErrorPtr& error);

  AdCachedFileDelegate* delegate_;
  Url sourceURL_;
  std::optional<std::string> filePath_;
  bool keepsCopy_ = true;
  bool holdsCopy_ = false;
  std::shared_ptr<net::UrlConnection> connection_;
  std::shared_ptr<Bridge> bridge_;
  TimerPtr deadline_;
  std::string receivedData_;
  std::optional<std::string> receivedModificationDate_;
  Url httpDestinationURL_;
  int32_t httpStatusCode_ = 0;
  net::HttpHeaders httpHeaders_;
  size_t maximumBodyLength_ = kDefaultMaximumBodyLength;
};

}  // namespace flumora

/*
 * Keeps one remote file as a disk copy and refreshes it with conditional requests. startFetch
 * builds the request, with If-Modified-Since taken from the copy's time and an optional cache
 * buster. The connection's callbacks reach the file through a Bridge whose owner pointer cleanUp
 * nulls, so late callbacks do nothing, and a timer enforces the overall deadline. A 200 body is
 * gathered in memory up to maximumBodyLength_, written on finish and stamped with the server's
 * Last-Modified time; a 304, or a ping's 200, ends at once. Files of the same URL share one path,
 * and a process-wide count of holders decides when invalidate may delete it.
 */
#include "ads/foundation/ad_cached_file.h"

#include <glib.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <unordered_map>

#include "ads/foundation/ad_network_utilities.h"
#include "ads/foundation/ad_settings.h"
#include "platform/core/clock.h"
#include "platform/core/files.h"
#include "platform/net/url_connection.h"
#include "platform/net/url_error.h"

namespace flumora {
namespace {

// Indexed by tm_wday (0 is Sunday) and tm_mon (0 is January) when formatting; when parsing, the
// index is found by name.
constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                       "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Files of one URL share one disk copy (two banners showing the same ad):
// how many of them hold each path. Main thread only.
std::unordered_map<std::string, int>& pathHolders() {
  // Allocated once and never destroyed, so it stays usable while other statics are torn down at
  // exit.
  static auto* holders = new std::unordered_map<std::string, int>();
  return *holders;
}

// A cursor over the date text.
struct Reader {
  std::string_view text;
  size_t pos = 0;

  // This is an exact, case-sensitive match at the cursor; the cursor moves only on success.
  bool literal(std::string_view s) {
    if (text.substr(pos, s.size()) != s) return false;
    pos += s.size();
    return true;
  }
  // One of the names, compared without case; its index or -1.
  int name(const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
      std::string_view n = names[i];
      // The length check keeps the compare inside the text. All names here have three letters and
      // none is a prefix of another, so the first match is the only one.
      if (text.size() - pos >= n.size() &&
          g_ascii_strncasecmp(text.data() + pos, n.data(), n.size()) == 0) {
        pos += n.size();
        return i;
      }
    }
    return -1;
  }
  // minDigits..maxDigits decimal digits.
  std::optional<int> number(size_t minDigits, size_t maxDigits) {
    size_t start = pos;
    long n = 0;
    // At most maxDigits are taken, so n cannot overflow. For example, number(1, 2) on "123" takes
    // "12" and leaves "3", which the next literal then refuses.
    while (pos < text.size() && pos - start < maxDigits && g_ascii_isdigit(text[pos])) {
      n = n * 10 + (text[pos++] - '0');
    }
    if (pos - start < minDigits) return std::nullopt;
    return int(n);
  }
};

int daysInMonth(int year, int month) {
  static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: 2000 is a leap year, 1900 is not.
  bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  // Callers pass month as a name index + 1, so it is 1 to 12 here.
  return month == 2 && leap ? 29 : days[month - 1];
}

bool isUtf8(std::string_view bytes) {
  // g_utf8_validate stops at a NUL byte, which is valid UTF-8: check around them.
  size_t start = 0;
  // The loop checks each piece between NULs. Because it uses <=, the piece after the last NUL,
  // even an empty one, is checked too. For example, "a\0b" checks "a" and then "b".
  while (start <= bytes.size()) {
    size_t nul = bytes.find('\0', start);
    size_t end = nul == std::string_view::npos ? bytes.size() : nul;
    if (!g_utf8_validate(bytes.data() + start, gssize(end - start), nullptr)) return false;
    if (nul == std::string_view::npos) break;
    start = nul + 1;
  }
  return true;
}

// Returns everything before the last '/'. With no '/', rfind gives npos and the whole path comes
// back.
std::string parentFolder(const std::string& path) { return path.substr(0, path.rfind('/')); }

}  // namespace

std::string HttpDateFormatter::stringFromDate(double secondsSince1970) const {
  // floor rounds a negative fraction to the earlier second (-0.5 becomes -1), where a cast would
  // round toward zero.
  time_t t = time_t(std::floor(secondsSince1970));
  struct tm tm {};
  // gmtime_r fails for times that struct tm cannot hold, and the result is then an empty string.
  if (!gmtime_r(&t, &tm)) return {};
  char buf[64];
  // For example, 0 gives "Thu, 01 Jan 1970 00:00:00". There is no "GMT" suffix, matching what
  // didReceiveResponse keeps of Last-Modified.
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d", kDayNames[tm.tm_wday],
                tm.tm_mday, kMonthNames[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return buf;
}

// Trimming lets a Last-Modified value cut before "GMT" still parse, since that cut leaves a
// trailing blank.
std::optional<double> HttpDateFormatter::dateFromString(std::string_view text) const {
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  Reader r{text};
  // The weekday is checked only as a name, never against the date it heads.
  if (r.name(kDayNames, 7) < 0 || !r.literal(", ")) return std::nullopt;
  auto day = r.number(1, 2);
  if (!day || !r.literal(" ")) return std::nullopt;
  int month = r.name(kMonthNames, 12) + 1;
  if (month == 0 || !r.literal(" ")) return std::nullopt;
  auto year = r.number(1, 4);
  if (!year || !r.literal(" ")) return std::nullopt;
  auto hour = r.number(1, 2);
  if (!hour || !r.literal(":")) return std::nullopt;
  auto minute = r.number(1, 2);
  if (!minute || !r.literal(":")) return std::nullopt;
  auto second = r.number(1, 2);
  // Any text left over, such as a zone name, refuses the date.
  if (!second || r.pos != text.size()) return std::nullopt;
  // The day is checked against the month's real length, so 29 Feb 2023 is refused. A leap second
  // (60) is refused too.
  if (*day < 1 || *day > daysInMonth(*year, month) || *hour > 23 || *minute > 59 || *second > 59)
    return std::nullopt;
  struct tm tm {};
  tm.tm_year = *year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = *day;
  tm.tm_hour = *hour;
  tm.tm_min = *minute;
  tm.tm_sec = *second;
  // timegm reads the fields as UTC, so the local time zone never shifts the result.
  return double(timegm(&tm));
}

// Forwards the connection's callbacks while the file still wants them.
struct AdCachedFile::Bridge : net::UrlConnectionDelegate {
  // The Bridge subscribes only to the five callbacks it overrides.
  explicit Bridge(AdCachedFile* file)
      : UrlConnectionDelegate({net::UrlConnectionCallback::WillSendRequest,
                               net::UrlConnectionCallback::DidReceiveResponse,
                               net::UrlConnectionCallback::DidReceiveData,
                               net::UrlConnectionCallback::DidFinishLoading,
                               net::UrlConnectionCallback::DidFailWithError}),
        owner(file) {}

  std::optional<net::UrlRequest> willSendRequest(net::UrlConnection&, net::UrlRequest request,
                                                 const net::HttpResponsePtr& redirect) override {
    if (!owner) return std::nullopt;
    return owner->willSendRequest(std::move(request), redirect);
  }
  void didReceiveResponse(net::UrlConnection&, const net::HttpResponsePtr& response) override {
    if (owner) owner->didReceiveResponse(response);
  }
  void didReceiveData(net::UrlConnection&, std::span<const uint8_t> data) override {
    if (owner) owner->didReceiveData({reinterpret_cast<const char*>(data.data()), data.size()});
  }
  void didFinishLoading(net::UrlConnection&) override {
    if (owner) owner->didFinishLoading();
  }
  void didFailWithError(net::UrlConnection&, const ErrorPtr& error) override {
    if (owner) owner->didFailWithError(error);
  }

  // cleanUp nulls this pointer before cancelling the connection, so any callback arriving after
  // that reaches no file.
  AdCachedFile* owner;
};

// Both URLs start as the given one; httpDestinationURL_ follows each request actually sent.
AdCachedFile::AdCachedFile(AdCachedFileDelegate* delegate, Url url)
    : delegate_(delegate), sourceURL_(url), httpDestinationURL_(std::move(url)) {}

std::shared_ptr<AdCachedFile> AdCachedFile::initWithDelegate(AdCachedFileDelegate* delegate,
                                                             Url url) {
  return std::make_shared<AdCachedFile>(delegate, std::move(url));
}

std::shared_ptr<AdCachedFile> AdCachedFile::initWithDelegate(AdCachedFileDelegate* delegate,
                                                             std::string_view urlText) {
  auto url = Url::fromString(urlText);
  if (!url) return nullptr;
  return initWithDelegate(delegate, std::move(*url));
}

// Teardown only uncounts this file among the copy's holders; only invalidate deletes the disk
// copy.
AdCachedFile::~AdCachedFile() {
  delegate_ = nullptr;
  cleanUp();
  letGoOfCopy();
}

void AdCachedFile::holdCopy() {
  // holdsCopy_ makes repeated calls count the file once. With no path yet, there is nothing to
  // count.
  if (holdsCopy_ || !filePath_) return;
  holdsCopy_ = true;
  ++pathHolders()[*filePath_];
}

bool AdCachedFile::letGoOfCopy() {
  if (!filePath_) return false;
  auto& holders = pathHolders();
  auto it = holders.find(*filePath_);
  bool held = holdsCopy_;
  holdsCopy_ = false;
  // A path missing from the map has no holders left, so the copy may be deleted.
  if (it == holders.end()) return true;
  // Only a file that was counted takes itself off, so a second release cannot take away another
  // file's count.
  if (held) --it->second;
  // For example, two banners hold one path (count 2). The first to let go leaves 1 and gets false;
  // the second leaves 0, erases the entry and gets true.
  if (it->second > 0) return false;
  holders.erase(it);
  return true;
}

void AdCachedFile::validate() { startFetch(false); }
void AdCachedFile::validateWithCacheBuster() { startFetch(true); }

void AdCachedFile::startFetch(bool cacheBuster) {
  // While a fetch is running, another validate does nothing.
  if (connection_) return;
  // On first use, filePath() computes the path and counts the file. holdCopy re-counts a file that
  // let go earlier, for instance through invalidate.
  if (filePath()) holdCopy();
  Url url = sourceURL_;
  if (cacheBuster) {
    char seconds[64];
    // The value is whole seconds since 2001. If the key cannot be appended, the unbusted URL is
    // fetched.
    std::snprintf(seconds, sizeof seconds, "%.0f", currentClock().secondsSince2001());
    if (auto busted = AdNetworkUtilities::appendQueryKey("unique", Value(seconds), sourceURL_)) {
      url = std::move(*busted);
    }
  }
  // Our own copy is the cache: the shared HTTP cache must not answer for the server.
  double timeout = AdSettings::current().fetchTimeout;
  net::UrlRequest request(url, net::CachePolicy::ReloadIgnoringLocalCacheData, timeout);
  request.setHttpShouldHandleCookies(true);
  // The ad network sees its own cookies only, never the user's logins.
  request.setOutsideContent(true);
  // A fetch that keeps no copy is a ping: nobody waits for it, and however
  // long it hangs it must not hold up the script or the next ad.
  request.setBackground(!keepsCopy_);
  const std::string& userAgent = AdNetworkUtilities::userAgentString();
  if (!userAgent.empty()) request.setValueForHttpHeaderField(userAgent, "User-Agent");
  // A ping sends no If-Modified-Since, so it is never answered for the copy another file keeps.
  // With no copy on disk, the request is unconditional.
  if (auto since = keepsCopy_ ? fileModificationDate() : std::nullopt) {
    request.setValueForHttpHeaderField(*since, "If-Modified-Since");
  }
  // The Bridge exists before the connection so that callbacks have a receiver; it points back at
  // this file without owning it.
  bridge_ = std::make_shared<Bridge>(this);
  connection_ = net::UrlConnection::connectionWithRequest(request, bridge_);
  // If no connection can be made, the file is left idle and the delegate gets downloadDidFail with
  // no error.
  if (!connection_) {
    bridge_->owner = nullptr;
    bridge_.reset();
    if (delegate_) delegate_->downloadDidFail(*this, nullptr);
    return;
  }
  receivedData_.clear();
  // Cancelled with the fetch, and at the latest when the file goes away.
  deadline_ = RunLoop::main().scheduleTimer(timeout, false, [this](Timer&) { deadlinePassed(); });
}

void AdCachedFile::deadlinePassed() {
  deadline_.reset();
  // If the fetch has already ended when the timer fires, nothing happens. Otherwise it fails with
  // a time-out error that names the last URL requested.
  if (connection_) failWith(net::makeUrlError(net::kUrlErrorTimedOut, httpDestinationURL_));
}

void AdCachedFile::cancel() { cleanUp(); }

void AdCachedFile::invalidate() {
  cleanUp();
  // cleanUp runs first, so no finishing fetch can write the copy after it is removed.
  if (!keepsCopy_) return;
  // Another file of the same URL may still be showing or checking the copy.
  if (filePath() && letGoOfCopy()) removeFile(*filePath_);
}

// Each step checks or resets its own member, so cancel, failWith, completion and the destructor
// may all call this, even twice.
void AdCachedFile::cleanUp() {
  if (deadline_) deadline_->invalidate();
  deadline_.reset();
  // owner is nulled before the cancel, so callbacks the cancel itself triggers find no file.
  if (bridge_) bridge_->owner = nullptr;
  if (connection_) connection_->cancel();
  connection_.reset();
  bridge_.reset();
  // Swapping with an empty string frees the buffer, which clear() would keep.
  std::string().swap(receivedData_);
  receivedModificationDate_.reset();
}

// The file is idle before the delegate hears of the end, so that the delegate
// may start again or let the file go; nothing of `this` is touched afterwards.
void AdCachedFile::failWith(const ErrorPtr& error) {
  cleanUp();
  if (delegate_) delegate_->downloadDidFail(*this, error);
}

std::optional<net::UrlRequest> AdCachedFile::willSendRequest(
    net::UrlRequest request, const net::HttpResponsePtr& redirectResponse) {
  // This is recorded for every request, not only redirects, so errors and httpDestinationURL name
  // the last URL asked.
  if (request.url()) httpDestinationURL_ = *request.url();
  if (redirectResponse) {
    // The redirect's fields replace the last answer's even when the redirect is then refused.
    httpHeaders_ = redirectResponse->allHeaderFields();
    if (delegate_ && request.url()) {
      if (ErrorPtr refusal = delegate_->shouldRedirectToURL(*this, *request.url())) {
        failWith(refusal);
        return std::nullopt;
      }
    }
  }
  return request;
}

void AdCachedFile::didReceiveResponse(const net::HttpResponsePtr& response) {
  httpStatusCode_ = response->statusCode();
  httpHeaders_ = response->allHeaderFields();
  receivedData_.clear();
  // A ping ends on the status alone; its body is never read.
  if (httpStatusCode_ == 200 && !keepsCopy_) {
    cleanUp();
    if (delegate_) delegate_->downloadDidEnd(*this);
    return;
  }
  if (httpStatusCode_ == 200) {
    if (auto lastModified = response->valueForHttpHeaderField("Last-Modified")) {
      // Only the text before "GMT" is kept. writeReceivedData later parses it, and dateFromString
      // trims the blank left behind.
      receivedModificationDate_ = lastModified->substr(0, lastModified->find("GMT"));
    }
    int64_t declared = response->expectedContentLength();
    // Only a declared positive length is checked here. An unknown length is caught byte by byte in
    // didReceiveData.
    if (declared > 0 && uint64_t(declared) > maximumBodyLength_) {
      failWith(net::makeUrlError(kErrorDataLengthExceedsMaximum, httpDestinationURL_));
    }
    return;
  }
  // On a 304 the disk copy stands as it is, and nothing is written.
  if (httpStatusCode_ == 304) {
    cleanUp();
    if (delegate_) delegate_->downloadDidEnd(*this);
    return;
  }
  // Any other status fails with no error, and the copy from an earlier success stays on disk.
  failWith(nullptr);
}

void AdCachedFile::didReceiveData(std::string_view bytes) {
  // The check comes before appending, so receivedData_ never exceeds the limit. With the 8 MiB
  // default, 8 MiB held plus one more byte fails.
  if (receivedData_.size() + bytes.size() > maximumBodyLength_) {
    failWith(net::makeUrlError(kErrorDataLengthExceedsMaximum, httpDestinationURL_));
    return;
  }
  receivedData_.append(bytes);
}

ErrorPtr AdCachedFile::writeReceivedData() {
  const std::optional<std::string>& path = filePath();
  if (!path)
    return Error::make(std::string(kFileErrorDomain), ENOENT, "There is no caches folder.");
  // This creates the per-host folder on the first write.
  if (ErrorPtr error = createDirectories(parentFolder(*path))) return error;
  if (ErrorPtr error = writeFileAtomically(*path, receivedData_)) return error;
  // The file carries the server's time, so that the next request asks
  // "modified since" exactly that; an unreadable time leaves the write time.
  if (receivedModificationDate_) {
    if (auto date = formatterForHTTPDate().dateFromString(*receivedModificationDate_)) {
      setFileTimes(*path, *date, *date);
    }
  }
  return nullptr;
}

void AdCachedFile::didFinishLoading() {
  // Only a 200 for a file that keeps its copy gets this far; a 304, or a ping's 200, has already
  // ended in didReceiveResponse.
  ErrorPtr error = writeReceivedData();
  if (error) {
    failWith(error);
    return;
  }
  cleanUp();
  if (delegate_) delegate_->downloadDidEnd(*this);
}

void AdCachedFile::didFailWithError(const ErrorPtr& error) { failWith(error); }

bool AdCachedFile::hasContent() {
  const auto& path = filePath();
  return path && fileExists(*path);
}

std::optional<std::string> AdCachedFile::content() {
  const auto& path = filePath();
  if (!path) return std::nullopt;
  auto bytes = readFile(*path);
  // NUL bytes are allowed, but any invalid UTF-8 sequence makes the whole copy absent.
  if (!bytes || !isUtf8(*bytes)) return std::nullopt;
  return bytes;
}

const std::optional<std::string>& AdCachedFile::filePath() {
  // The path is computed lazily and kept once found. While no caches folder exists it stays absent
  // and is tried again on each call. The first success also counts this file as a holder.
  if (!filePath_) {
    if (auto caches = cachesDirectory()) {
      char name[16];
      // %x gives lowercase hex with no padding and at most 8 digits, so 16 bytes hold the slash,
      // the digits and the NUL.
      std::snprintf(name, sizeof name, "/%x", unsigned(hashURLText(sourceURL_.absoluteString())));
      filePath_ = *caches + "/" + folderNameForHost(sourceURL_.host()) + name;
      holdCopy();
    }
  }
  return filePath_;
}

std::optional<std::string> AdCachedFile::fileModificationDate() {
  const auto& path = filePath();
  if (!path) return std::nullopt;
  auto attributes = fileAttributes(*path);
  if (!attributes) return std::nullopt;
  // The time is floored to whole seconds, the precision of an HTTP date.
  return formatterForHTTPDate().stringFromDate(std::floor(attributes->modificationTime));
}

std::string AdCachedFile::description() {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  // description() may compute the path and so count this file as a holder.
  const auto& path = filePath();
  return "<AdCachedFile: " + std::string(address) +
         "> HTTP code: " + std::to_string(httpStatusCode_) +
         "\n\turl: " + sourceURL_.absoluteString() + "\n\tfile: " + (path ? *path : "(null)");
}

std::string AdCachedFile::folderNameForHost(std::string_view host) {
  std::string name;
  name.reserve(host.size() + 1);
  for (char c : host) {
    // g_ascii_isalnum looks at ASCII only, so every byte of a non-ASCII host becomes '_'.
    bool safe = g_ascii_isalnum(c) || c == '.' || c == '-';
    name += safe ? c : '_';
  }
  // For example, "" becomes "_" and ".." becomes "_..", so the name never means the folder itself
  // or its parent.
  if (name.empty() || name == "." || name == "..") name.insert(0, "_");
  return name;
}

uint32_t AdCachedFile::hashURLText(std::string_view text) {
  // These are the standard 32-bit FNV offset basis and prime. Each byte is XORed in before the
  // multiply (the 1a order), and the product wraps modulo 2^32.
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

}  // namespace flumora

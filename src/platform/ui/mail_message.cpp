/*
 * Builds the text of an outgoing mail and files it into a Maildir folder. formatMailMessage writes
 * the headers, then picks a body encoding from the bytes the body holds, using the local helpers
 * and the exposed encoders for line ends, quoted-printable, base64 and RFC 2047 header words.
 * checkMailAddresses screens the sender and recipients with isSafeMailAddress before a transport
 * uses them. deliverToMaildir writes the finished text under tmp/ and then renames it into new/,
 * so a reader of new/ only finds whole files.
 */
#include "platform/ui/mail_message.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>

#include "platform/core/clock.h"
#include "platform/core/files.h"

namespace flumora::ui {

namespace {

// Tab is the only control byte let through, and any byte of 0x80 or more sends the value to
// encoded words.
bool isPlainAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80 || (c < 0x20 && c != '\t')) return false;
  }
  return true;
}

// LF, CRLF and lone CR all become CRLF.
std::string canonicalLines(std::string_view text) {
  std::string out;
  // The reserve leaves room for some added CRs; the string still grows past it when needed.
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r') {
      // A CR followed by LF is one line end, so the LF is skipped: "a\r\r\nb" becomes
      // "a\r\n\r\nb", two breaks and not three.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (c == '\n') {
      out += "\r\n";
    } else {
      out += c;
    }
  }
  return out;
}

std::string base64Lines(std::string_view bytes) {
  gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string all = b;
  g_free(b);
  std::string out;
  // Cuts the base64 into lines of at most 76 characters, each ending in CRLF; an empty input gives
  // an empty result.
  for (size_t i = 0; i < all.size(); i += 76) out += all.substr(i, 76) + "\r\n";
  return out;
}

std::string hostName() {
  const char* h = g_get_host_name();
  // When GLib gives no name or an empty one, "localhost" is used.
  return h && *h ? h : "localhost";
}

std::string madeUpId() {
  // The process-wide counter keeps two ids apart when this process makes them in the same
  // microsecond.
  static std::atomic<unsigned> counter{0};
  gchar* s = g_strdup_printf("%lld.%d.%u@%s", (long long)g_get_real_time(), int(getpid()),
                             ++counter, hostName().c_str());
  std::string out = s;
  g_free(s);
  return out;
}

std::string joined(const std::vector<std::string>& list) {
  std::string out;
  for (auto& a : list) {
    if (!out.empty()) out += ", ";
    out += a;
  }
  return out;
}

}  // namespace

std::string encodeQuotedPrintable(std::string_view text) {
  static const char* hex = "0123456789ABCDEF";
  // Line ends are made CRLF first, so the loop below only has to recognise one form of hard break.
  std::string canonical = canonicalLines(text);
  std::string out, line;
  auto flushSoft = [&] {
    out += line + "=\r\n";
    line.clear();
  };
  auto put = [&](const std::string& piece) {
    // A line is cut before it would pass 75 characters, which leaves room for the "=" of the soft
    // break within 76; an escape "=XX" is put as one piece, so it is never split across lines.
    if (line.size() + piece.size() > 75) flushSoft();
    line += piece;
  };
  for (size_t i = 0; i < canonical.size(); ++i) {
    unsigned char c = (unsigned char)canonical[i];
    if (c == '\r' && i + 1 < canonical.size() && canonical[i + 1] == '\n') {
      out += line + "\r\n";
      line.clear();
      ++i;
      continue;
    }
    // Space or tab just before a hard break or at the end of the text is escaped: "a \n" becomes
    // "a=20\r\n", because trailing white space may be stripped in transit.
    bool atLineEnd = i + 1 == canonical.size() || canonical[i + 1] == '\r';
    // "=" is always escaped, as "=3D".
    bool literal = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !atLineEnd);
    if (literal) {
      put(std::string(1, char(c)));
    } else {
      put(std::string{'=', hex[c >> 4], hex[c & 15]});
    }
  }
  out += line;
  return out;
}

std::string encodeHeaderValue(std::string_view name, std::string_view value) {
  if (isPlainAscii(value)) return std::string(value);
  // Encoded words of at most 75 characters, cut between UTF-8 characters.
  const size_t room = (75 - 12) / 4 * 3;  // "=?UTF-8?B?" + "?=" around the base64
  std::string out;
  size_t pos = 0;
  (void)name;
  while (pos < value.size()) {
    size_t end = std::min(value.size(), pos + room);
    while (end < value.size() && end > pos && ((unsigned char)value[end] & 0xC0) == 0x80) --end;
    // When every byte back to pos is a continuation byte, the cut stays at the full room so the
    // loop still moves forward.
    if (end == pos) end = std::min(value.size(), pos + room);
    gchar* b = g_base64_encode(reinterpret_cast<const guchar*>(value.data() + pos), end - pos);
    // Each word after the first goes on a folded continuation line: CRLF, then a space.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?";
    out += b;
    out += "?=";
    g_free(b);
    pos = end;
  }
  return out;
}

std::string formatMailDate(double secondsSince1970) {
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Fractions of a second are dropped; the time is broken down in UTC, hence the fixed +0000.
  time_t t = time_t(secondsSince1970);
  struct tm tm;
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %d %s %04d %02d:%02d:%02d +0000", days[tm.tm_wday],
                tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string formatMailMessage(const MailMessage& m, const MailFormatOptions& options) {
  double date = options.date > 0 ? options.date : currentClock().secondsSince1970();
  std::string id = options.messageId.empty() ? madeUpId() : options.messageId;
  std::string h;
  auto header = [&](std::string_view name, std::string_view value) {
    h += std::string(name) + ": " + std::string(value) + "\r\n";
  };
  header("Date", formatMailDate(date));
  // Without a sender, From is the local user name at the host name.
  header("From", m.from.empty() ? std::string(g_get_user_name()) + "@" + hostName() : m.from);
  if (!m.to.empty()) header("To", joined(m.to));
  if (!m.cc.empty()) header("Cc", joined(m.cc));
  if (options.includeBcc && !m.bcc.empty()) header("Bcc", joined(m.bcc));
  header("Subject", encodeHeaderValue("Subject", m.subject));
  header("Message-ID", "<" + id + ">");
  header("MIME-Version", "1.0");
  header("Content-Type", std::string(m.isHTML ? "text/html" : "text/plain") + "; charset=UTF-8");

  std::string body;
  size_t high = 0;
  bool longLine = false;
  size_t run = 0;
  // run counts the bytes since the last CR or LF; the 999th in a row sets longLine, because lines
  // over 998 characters cannot go as 7bit.
  for (unsigned char c : m.body) {
    high += c >= 0x80;
    run = (c == '\n' || c == '\r') ? 0 : run + 1;
    longLine = longLine || run > 998;
  }
  bool controls = false;
  for (unsigned char c : m.body)
    controls = controls || (c < 0x20 && c != '\t' && c != '\r' && c != '\n');
  // 7bit is used only when the body has no byte of 0x80 or more, no overlong line and no control
  // byte other than tab, CR and LF; the body then goes as it is, with CRLF line ends.
  if (high == 0 && !longLine && !controls) {
    header("Content-Transfer-Encoding", "7bit");
    return h + "\r\n" + canonicalLines(m.body);
  }
  // Mostly non-ASCII text (most scripts outside Latin) is shorter in base64.
  if (high * 3 > m.body.size()) {
    header("Content-Transfer-Encoding", "base64");
    body = base64Lines(canonicalLines(m.body));
  } else {
    header("Content-Transfer-Encoding", "quoted-printable");
    // encodeQuotedPrintable makes the line ends CRLF itself.
    body = encodeQuotedPrintable(m.body);
  }
  return h + "\r\n" + body;
}

bool isSafeMailAddress(std::string_view address) {
  for (unsigned char c : address) {
    // Only the bytes present are judged, so an empty address passes.
    if (c < 0x20 || c == 0x7f || c == '<' || c == '>') return false;
  }
  return true;
}

ErrorPtr checkMailAddresses(const MailMessage& m) {
  auto unsafe = [](const std::vector<std::string>& list) {
    for (const std::string& a : list)
      if (!isSafeMailAddress(a)) return true;
    return false;
  };
  // The sender is checked too; an empty one passes.
  if (isSafeMailAddress(m.from) && !unsafe(m.to) && !unsafe(m.cc) && !unsafe(m.bcc)) return nullptr;
  return Error::make(std::string(kMailErrorDomain), kMailErrorUnsafeAddress,
                     "A mail address holds a control character or an angle bracket");
}

std::optional<std::string> deliverToMaildir(std::string_view folder, std::string_view message,
                                            ErrorPtr* error) {
  std::string dir(folder);
  // All three Maildir subfolders are made before writing, and the first that cannot be made stops
  // the delivery with its error.
  for (const char* sub : {"tmp", "new", "cur"}) {
    if (auto e = createDirectories(dir + "/" + sub)) {
      if (error) *error = e;
      return std::nullopt;
    }
  }
  static std::atomic<unsigned> counter{0};
  gint64 now = g_get_real_time();
  std::string host = hostName();
  // '/' would add a path level and ':' starts the info part of a Maildir file name, so both become
  // '_' in the host part.
  for (char& c : host) {
    if (c == '/' || c == ':') c = '_';
  }
  // The name is made from seconds, microseconds, process id, a process-wide counter and the host.
  gchar* n = g_strdup_printf("%lld.M%06lldP%dQ%u.%s", (long long)(now / 1000000),
                             (long long)(now % 1000000), int(getpid()), ++counter, host.c_str());
  std::string name = n;
  g_free(n);
  std::string tmp = dir + "/tmp/" + name, fresh = dir + "/new/" + name;
  // O_EXCL makes a name clash fail instead of overwriting a file that is already there; 0600 lets
  // only the owner read the message.
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = fileError(errno, tmp);
    return std::nullopt;
  }
  size_t done = 0;
  // write may take only part of the buffer or be interrupted, so the loop goes on from done until
  // every byte is out.
  while (done < message.size()) {
    ssize_t w = ::write(fd, message.data() + done, message.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) {
      int e = errno;
      ::close(fd);
      ::unlink(tmp.c_str());
      if (error) *error = fileError(e, tmp);
      return std::nullopt;
    }
    done += size_t(w);
  }
  // The bytes are flushed to disk before the rename, so a file that shows up in new/ has all of
  // its content.
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    if (error) *error = fileError(e, tmp);
    return std::nullopt;
  }
  // The rename moves the file from tmp/ to new/ in one step, so a mail program watching new/ never
  // sees it half written.
  if (::rename(tmp.c_str(), fresh.c_str()) != 0) {
    int e = errno;
    ::unlink(tmp.c_str());
    if (error) *error = fileError(e, fresh);
    return std::nullopt;
  }
  return fresh;
}

}  // namespace flumora::ui

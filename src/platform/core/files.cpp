/*
 * Maps the application's folders onto the XDG base directories, which are read afresh from the
 * environment on each call. It also wraps POSIX file calls so that each failure becomes an Error
 * built by fileError from errno and the path, with nullptr meaning success. writeFileAtomically
 * and removeAtomicWriteLeftovers share one temporary-name pattern from temporaryPrefix, so the
 * cleanup finds exactly the names a write creates. The install-prefix helpers locate the loaded
 * object through dladdr.
 */
#include "platform/core/files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/core/app_identity.h"

namespace flumora {

namespace {

// Read from the environment each time (GLib caches its answers for the
// process, tests point these variables at temporary folders).
std::optional<std::string> xdgBase(const char* variable, const char* fallbackUnderHome) {
  const char* v = std::getenv(variable);
  // An unset, empty or relative value falls back to the home folder plus the fallback; an empty
  // HOME is treated like an unset one, and GLib's answer is used instead.
  if (v && v[0] == '/') return std::string(v);  // relative values are ignored, as XDG says
  const char* home = std::getenv("HOME");
  std::string h = home && home[0] ? home : g_get_home_dir();
  if (h.empty()) return std::nullopt;
  return h + "/" + fallbackUnderHome;
}

std::string parentOf(std::string_view path) {
  size_t slash = path.rfind('/');
  // Examples: "a/b" gives "a", "b" gives "." and "/b" gives "/".
  if (slash == std::string_view::npos) return ".";
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

bool writeAll(int fd, std::string_view bytes) {
  // write may take fewer bytes than asked, so the loop moves past what was written and retries
  // calls interrupted by a signal.
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

}  // namespace

ErrorPtr fileError(int errnoValue, std::string_view path) {
  Dictionary details;
  details.set(Error::kDescriptionKey, Value(std::strerror(errnoValue)));
  details.set("FilePath", Value(path));
  return Error::make(std::string(kFileErrorDomain), errnoValue, std::move(details));
}

std::optional<std::string> cachesDirectory() {
  auto base = xdgBase("XDG_CACHE_HOME", ".cache");
  if (!base) return std::nullopt;
  return *base + "/" + applicationId();
}

std::optional<std::string> dataDirectory() {
  auto base = xdgBase("XDG_DATA_HOME", ".local/share");
  if (!base) return std::nullopt;
  return *base + "/" + applicationId();
}

std::optional<std::string> documentsDirectory() {
  auto data = dataDirectory();
  if (!data) return std::nullopt;
  return *data + "/Documents";
}

std::optional<std::string> configDirectory() {
  auto base = xdgBase("XDG_CONFIG_HOME", ".config");
  if (!base) return std::nullopt;
  return *base + "/" + applicationId();
}

std::string standardizePath(std::string_view path) {
  std::string p(path);
  // With no base folder given, GLib resolves a relative path against the current directory, so the
  // result is absolute.
  char* c = g_canonicalize_filename(p.c_str(), nullptr);
  std::string out(c);
  g_free(c);
  return out;
}

ErrorPtr createDirectories(std::string_view path) {
  std::string p(path);
  // Folders created here are accessible only to their owner (0700).
  if (g_mkdir_with_parents(p.c_str(), 0700) != 0) return fileError(errno, path);
  return nullptr;
}

namespace {

// ".NAME.tmp-", which mkstemp's six characters complete.
std::string temporaryPrefix(std::string_view path) {
  size_t slash = path.rfind('/');
  // "/x/data.plist" gives ".data.plist.tmp-"; mkstemp then replaces the six X's that
  // writeFileAtomically appends.
  return "." + std::string(path.substr(slash == std::string_view::npos ? 0 : slash + 1)) + ".tmp-";
}

}  // namespace

ErrorPtr writeFileAtomically(std::string_view path, std::string_view bytes) {
  std::string target(path);
  std::string dir = parentOf(path);
  // The temporary file sits in the target's folder, so the rename stays on one file system and
  // replaces the target in a single step.
  std::string tmp = dir + "/" + temporaryPrefix(path) + "XXXXXX";
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) return fileError(errno, path);
  int err = 0;
  // Only the first errno is kept. Later steps still run so the descriptor is always closed, but
  // they never overwrite that first error.
  if (!writeAll(fd, bytes) || ::fsync(fd) != 0) err = errno;
  if (::fchmod(fd, 0600) != 0 && !err) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  // The rename happens only after a complete, flushed write; on any failure the temporary file is
  // unlinked and the target is left as it was.
  if (!err && ::rename(tmp.c_str(), target.c_str()) != 0) err = errno;
  if (err) {
    ::unlink(tmp.c_str());
    return fileError(err, path);
  }
  // Makes the rename itself durable.
  int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A failure to open or flush the folder is ignored, because the write itself has already
  // succeeded.
  if (dfd >= 0) {
    ::fsync(dfd);
    ::close(dfd);
  }
  return nullptr;
}

void removeAtomicWriteLeftovers(std::string_view path) {
  std::string dir = parentOf(path);
  std::string prefix = temporaryPrefix(path);
  GDir* listing = g_dir_open(dir.c_str(), 0, nullptr);
  if (!listing) return;
  while (const char* name = g_dir_read_name(listing)) {
    std::string_view n(name);
    // Only names of exactly the prefix plus six characters match, the shape mkstemp produces, so
    // other files sharing the prefix are kept.
    if (n.size() == prefix.size() + 6 && n.starts_with(prefix))
      g_remove((dir + "/" + std::string(n)).c_str());
  }
  g_dir_close(listing);
}

std::optional<std::string> readFile(std::string_view path, ErrorPtr* error) {
  std::string p(path);
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (error) *error = fileError(errno, path);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    // Reads in 64 KiB chunks until end of file and retries interrupted reads; the descriptor is
    // closed on every path out.
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      if (error) *error = fileError(e, path);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return out;
}

ErrorPtr removeFile(std::string_view path) {
  std::string p(path);
  // remove unlinks a file or deletes an empty folder.
  if (::remove(p.c_str()) != 0) return fileError(errno, path);
  return nullptr;
}

bool fileExists(std::string_view path) {
  std::string p(path);
  return ::access(p.c_str(), F_OK) == 0;
}

std::optional<FileAttributes> fileAttributes(std::string_view path, ErrorPtr* error) {
  std::string p(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) {
    if (error) *error = fileError(errno, path);
    return std::nullopt;
  }
  // The nanoseconds become the fractional part of the seconds.
  return FileAttributes{uint64_t(st.st_size),
                        double(st.st_mtim.tv_sec) + double(st.st_mtim.tv_nsec) / 1e9};
}

ErrorPtr setFileTimes(std::string_view path, double accessTime, double modificationTime) {
  auto toTimespec = [](double t) {
    struct timespec ts;
    // floor keeps the nanoseconds non-negative for times before 1970: -1.25 gives tv_sec -2 and
    // tv_nsec 750000000.
    double whole = std::floor(t);
    ts.tv_sec = time_t(whole);
    ts.tv_nsec = long((t - whole) * 1e9);
    return ts;
  };
  struct timespec times[2] = {toTimespec(accessTime), toTimespec(modificationTime)};
  std::string p(path);
  if (::utimensat(AT_FDCWD, p.c_str(), times, 0) != 0) return fileError(errno, path);
  return nullptr;
}

std::string fileOfThisCode() {
  Dl_info info{};
  // The address of this very function names the program or library containing this code; realpath
  // resolves links, and the unresolved name is the fallback.
  if (!dladdr(reinterpret_cast<void*>(&fileOfThisCode), &info) || !info.dli_fname) return {};
  char* resolved = realpath(info.dli_fname, nullptr);
  std::string path = resolved ? resolved : info.dli_fname;
  free(resolved);
  return path;
}

std::string installPrefixOfThisCode() {
  std::string path = fileOfThisCode();
  std::string dir = path.substr(0, path.rfind('/'));
  std::string libdir = "/" FLUMORA_INSTALL_LIBDIR;
  // Example, if the libdir were "lib": "/opt/f/lib/libx.so" gives "/opt/f", and a program at
  // "/opt/f/bin/app" takes the other branch and also gives "/opt/f". An empty file path gives an
  // empty prefix.
  if (dir.size() > libdir.size() &&
      dir.compare(dir.size() - libdir.size(), libdir.size(), libdir) == 0)
    return dir.substr(0, dir.size() - libdir.size());
  return dir.substr(0, dir.rfind('/'));
}

}  // namespace flumora

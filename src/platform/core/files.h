#pragma once

// The file system as the application uses it: its caches and documents
// folders under the XDG base directories, whole-file reads, atomic writes
// and file times. Failures return an Error in kFileErrorDomain whose code is
// the errno value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/error.h"

namespace flumora {

inline constexpr std::string_view kFileErrorDomain = "org.flumora.file";

// $XDG_CACHE_HOME/<application id>; absent when no home can be found.
std::optional<std::string> cachesDirectory();
// $XDG_DATA_HOME/<application id>: the application's own data (cookies...).
std::optional<std::string> dataDirectory();
// $XDG_DATA_HOME/<application id>/Documents.
std::optional<std::string> documentsDirectory();
// $XDG_CONFIG_HOME/<application id>.
std::optional<std::string> configDirectory();

// Resolves "." and ".." and repeated separators without touching the disk.
std::string standardizePath(std::string_view path);

// Creates the folder and any missing parents; an existing folder is fine.
ErrorPtr createDirectories(std::string_view path);
// Writes through a temporary file in the same folder, flushed to disk and
// renamed over the target, so readers see the old or the new file, never a
// part of one. The folder must exist.
ErrorPtr writeFileAtomically(std::string_view path, std::string_view bytes);
// Removes the temporary files that writes of `path` left behind when the
// process died before its rename. Another process writing `path` at that
// moment loses its write (its rename fails, and it can try again).
void removeAtomicWriteLeftovers(std::string_view path);
// The whole file, or absent (with the error in `error` when given).
std::optional<std::string> readFile(std::string_view path, ErrorPtr* error = nullptr);
// Removes a file (or an empty folder).
ErrorPtr removeFile(std::string_view path);
bool fileExists(std::string_view path);
// The program or shared library this code was linked into (its resolved
// path; empty when the loader cannot say): what installed files are found
// relative to, whichever program loaded us.
std::string fileOfThisCode();
// The installation prefix of that file: the folder above <prefix>/bin for a
// program, above <prefix>/<libdir> for a library.
std::string installPrefixOfThisCode();

struct FileAttributes {
  uint64_t size = 0;
  double modificationTime = 0;  // seconds since 1970
};
std::optional<FileAttributes> fileAttributes(std::string_view path, ErrorPtr* error = nullptr);
// Sets the access and modification times (seconds since 1970).
ErrorPtr setFileTimes(std::string_view path, double accessTime, double modificationTime);

// An Error for a failed system call on `path`.
ErrorPtr fileError(int errnoValue, std::string_view path);

}  // namespace flumora

/*
 * Decodes PNG bytes with cairo only to learn their pixel size, keeps the bytes in an Image, and
 * finds resource files on disk. fromPNGData streams the bytes to cairo through readChunk over a
 * Reader cursor. named tries a @2x file before the plain one. resourcePath searches, in order, the
 * environment directory or the installed directory (computed once), then a compiled-in source
 * directory.
 */
#include "platform/ui/image.h"

#include <cairo.h>
#include <glib.h>

#include <cstdlib>
#include <cstring>

#include "platform/core/app_identity.h"
#include "platform/core/files.h"

namespace flumora::ui {

namespace {

struct Reader {
  std::string_view bytes;
  size_t pos = 0;
};

cairo_status_t readChunk(void* closure, unsigned char* data, unsigned int length) {
  auto* r = static_cast<Reader*>(closure);
  // pos never passes the end of bytes. A request longer than what remains is reported as a read
  // error, so truncated data fails to decode.
  if (r->bytes.size() - r->pos < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, r->bytes.data() + r->pos, length);
  r->pos += length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

ImagePtr Image::fromPNGData(std::string_view png, double scale, ErrorPtr* error) {
  Reader reader{png};
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(readChunk, &reader);
  cairo_status_t status = cairo_surface_status(s);
  // On failure cairo still returns a surface in an error state, and it must be destroyed too.
  if (status != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    if (error)
      *error =
          Error::make(std::string(kImageErrorDomain), int(status), cairo_status_to_string(status));
    return nullptr;
  }
  auto img = std::shared_ptr<Image>(new Image());
  // Copies the bytes, since the string_view does not own them.
  img->png_ = std::string(png);
  img->width_ = cairo_image_surface_get_width(s);
  img->height_ = cairo_image_surface_get_height(s);
  // A non-positive scale becomes 1, so size() never divides by zero. Example: 64x32 pixels at
  // scale 2 are 32x16 points.
  img->scale_ = scale > 0 ? scale : 1;
  cairo_surface_destroy(s);
  return img;
}

ImagePtr Image::named(std::string_view name) {
  std::string n(name);
  // A name without a dot takes the "png" type. The split is at the last dot, so "a.b.png" gives
  // base "a.b".
  std::string base = n, ext = "png";
  if (auto dot = n.rfind('.'); dot != std::string::npos) {
    base = n.substr(0, dot);
    ext = n.substr(dot + 1);
  }
  // A @2x file that cannot be read falls through to the plain file. One that reads but fails to
  // decode returns null.
  if (auto p = resourcePath(base + "@2x", ext)) {
    if (auto bytes = readFile(*p)) return fromPNGData(*bytes, 2.0);
  }
  if (auto p = resourcePath(base, ext)) {
    if (auto bytes = readFile(*p)) return fromPNGData(*bytes, 1.0);
  }
  return nullptr;
}

namespace {
// A function-local static, so the name exists before any caller uses it.
std::string& resourcesName() {
  static std::string name;
  return name;
}
}  // namespace

void setResourcesName(std::string_view name) { resourcesName() = std::string(name); }

static std::string installedResourcesDir() {
  // Installed code finds its resources in <prefix>/share/<name>/resources,
  // <prefix> being where the program or library holding it is installed.
  std::string file = fileOfThisCode();
  if (file.empty()) return {};
  bool fromBuild = false;
#ifdef FLUMORA_BUILD_DIR
  // Code of the build tree uses the source's resources.
  std::string build = FLUMORA_BUILD_DIR;
  // Matches the build path followed by "/", so a sibling directory whose name merely starts with
  // the build path does not count.
  fromBuild = file.compare(0, build.size() + 1, build + "/") == 0;
#endif
  if (fromBuild) return {};
  std::string name = resourcesName().empty() ? applicationId() : resourcesName();
  return installPrefixOfThisCode() + "/share/" + name + "/resources";
}

std::optional<std::string> resourcePath(std::string_view name, std::string_view type) {
  std::string file(name);
  if (!type.empty()) file += "." + std::string(type);
  // Computed on the first lookup only.
  static const std::string installed = installedResourcesDir();
  std::string dirs[2];
  // A non-empty environment variable replaces the installed directory. The source directory is
  // searched second, and only when there is no installed directory.
  if (const char* env = std::getenv("FLUMORA_RESOURCES_DIR"); env && env[0]) {
    dirs[0] = env;
  } else if (!installed.empty()) {
    dirs[0] = installed;
  }
#ifdef FLUMORA_RESOURCES_DIR
  if (installed.empty()) dirs[1] = FLUMORA_RESOURCES_DIR;
#endif
  for (auto& d : dirs) {
    if (d.empty()) continue;
    std::string path = d + "/" + file;
    if (fileExists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace flumora::ui

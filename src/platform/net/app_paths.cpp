/*
 * Gives the application id and the per-user data folder named after it.
 */
#include "platform/net/app_paths.h"

#include <glib.h>
#include <glib/gstdio.h>

namespace flumora::net {

std::string applicationId() {
  const char* id = g_getenv("FLUMORA_APP_ID");
  // An unset or empty FLUMORA_APP_ID falls back to the default id.
  return id && *id ? id : "org.flumora.Flumora";
}

std::string applicationDataDirectory() {
  char* dir = g_build_filename(g_get_user_data_dir(), applicationId().c_str(), nullptr);
  std::string out = dir;
  g_free(dir);
  g_mkdir_with_parents(out.c_str(), 0700);
  return out;
}

}  // namespace flumora::net

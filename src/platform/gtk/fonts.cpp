/*
 * Registers font files with fontconfig for this process only and tells Pango's font map to reload,
 * finds families through Pango's default Cairo font map, and reads or writes the text scale
 * through the toolkit's gtk-xft-dpi setting.
 */
#include "platform/gtk/fonts.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <string>

#include "platform/core/files.h"
#include "platform/ui/image.h"

namespace flumora::gtk {

// A missing file is reported as ENOENT before fontconfig is asked, so code 1 of kFontErrorDomain
// means the file exists but is not a usable font.
ErrorPtr registerApplicationFont(std::string_view path) {
  std::string p(path);
  if (!fileExists(p)) return fileError(ENOENT, p);
  if (!FcConfigAppFontAddFile(FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(p.c_str()))) {
    return Error::make(std::string(kFontErrorDomain), 1, "Not a font file: " + p);
  }
  // Pango caches what fontconfig offered before.
  PangoFontMap* map = pango_cairo_font_map_get_default();
  if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  return nullptr;
}

// Suffixes are matched on a lower-cased copy, so "A.TTF" counts, while the path keeps the name as
// listed; a null ErrorPtr means success, so only registered files are counted.
int registerResourceFonts() {
  auto dir = ui::resourcePath("fonts");
  if (!dir) return 0;
  GDir* d = g_dir_open(dir->c_str(), 0, nullptr);
  if (!d) return 0;
  int count = 0;
  while (const char* name = g_dir_read_name(d)) {
    std::string n = name;
    for (auto& c : n) c = char(g_ascii_tolower(c));
    bool font = g_str_has_suffix(n.c_str(), ".ttf") || g_str_has_suffix(n.c_str(), ".otf");
    if (font && !registerApplicationFont(*dir + "/" + name)) ++count;
  }
  g_dir_close(d);
  return count;
}

bool hasFontFamily(std::string_view family) {
  PangoFontMap* map = pango_cairo_font_map_get_default();
  PangoFontFamily** families = nullptr;
  int n = 0;
  pango_font_map_list_families(map, &families, &n);
  bool found = false;
  for (int i = 0; i < n && !found; ++i) {
    found = g_ascii_strcasecmp(pango_font_family_get_name(families[i]),
                               std::string(family).c_str()) == 0;
  }
  g_free(families);
  return found;
}

// The setting is dots per inch times 1024: 98304 reads as 1.0 and 147456 as 1.5.
double textScale() {
  GtkSettings* settings = gtk_settings_get_default();
  if (!settings) return 1;
  int dpi = 0;  // 1024ths of a dot per inch; -1 for the default
  g_object_get(settings, "gtk-xft-dpi", &dpi, nullptr);
  if (dpi <= 0) return 1;
  return dpi / (96.0 * 1024);
}

// The inverse of textScale: 1.25 becomes int(1.25 × 96 × 1024) = 122880.
void setTextScale(double scale) {
  if (GtkSettings* settings = gtk_settings_get_default())
    g_object_set(settings, "gtk-xft-dpi", int(scale * 96 * 1024), nullptr);
}

}  // namespace flumora::gtk

#pragma once

// Fonts that come with the application: font files registered with
// fontconfig for this process, so that views can name their families.

#include <string_view>

#include "platform/core/error.h"

namespace flumora::gtk {

inline constexpr std::string_view kFontErrorDomain = "org.flumora.font";

// Registers one font file; an error when fontconfig does not take it.
ErrorPtr registerApplicationFont(std::string_view path);
// Registers every font file in the resources' fonts folder; returns how many.
int registerResourceFonts();
// Whether fontconfig knows a family of that name (after registration).
bool hasFontFamily(std::string_view family);

// The system's text scale (1 at the toolkit's 96 dots per inch; 1.5 when the
// desktop's text-scaling factor is 1.5): sizes of our own text are points
// at scale 1 and are multiplied by it, as the toolkit's own text is.
double textScale();
// Sets it for this process, as a desktop's text-scaling factor would (to try
// a large-text setting where no settings service provides one).
void setTextScale(double scale);

}  // namespace flumora::gtk

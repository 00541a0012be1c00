#pragma once

// Text placed into a page we write ourselves (element text or a quoted
// attribute value): markup in it stays text.

#include <string>
#include <string_view>

namespace flumora {

// & < > " ' as character references; every other byte as it is.
std::string escapeHtml(std::string_view text);

}  // namespace flumora

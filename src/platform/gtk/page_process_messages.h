#pragma once

// What the application asks the module in its page processes
// (page_process/page_process_extension.cpp), and where that module lives.

namespace flumora::gtk {

// Asked of a page: answered with (t identity of the process, d processor
// seconds the process has used since it started).
inline constexpr const char* kProcessorTimeMessage = "flumora.processor-time";

}  // namespace flumora::gtk

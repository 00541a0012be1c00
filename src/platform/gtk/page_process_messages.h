#pragma once

// What the application asks the module in its page processes
// (page_process/page_process_extension.cpp), and where that module lives.

namespace flumora::gtk {

// Asked of a page: answered with (t identity of the process, d processor
// seconds the process has used since it started, t bytes of its own memory
// resident now: what it holds beyond the files it shares with others).
inline constexpr const char* kProcessorTimeMessage = "flumora.processor-time";

// Asked of a page with (s script): the script runs in the page's main frame
// as the page's own script (no user gesture), answered with (s its value as
// text, "" for undefined, null or an exception).
inline constexpr const char* kEvaluateMessage = "flumora.evaluate";

// Asked of a page: answered with (us the process's id as it sees itself and
// its process-id namespace, "pid:[inode]"): inside a sandbox the id is the
// one in the sandbox's namespace, which each process may have of its own.
// Tests use it to find a page's process among the engine's.
inline constexpr const char* kProcessIdMessage = "flumora.process-id";

}  // namespace flumora::gtk

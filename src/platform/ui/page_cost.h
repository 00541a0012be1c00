#pragma once

// What a page costs the device, for engines that can tell: the bytes it has
// received over the network and the processor time of the process it runs
// in. The ad system unloads ads that cost too much.

#include <cstdint>

namespace flumora::ui {

struct PageCost {
  // Everything is counted since the view was made; a reader takes the
  // difference from its own starting point.
  // Bytes its pages have received over the network.
  uint64_t networkBytes = 0;
  // Processor seconds of the processes that showed its pages; negative while
  // the engine cannot tell (process not known yet).
  double processorSeconds = -1;
  // When processorSeconds was measured (currentClock()'s monotonic seconds;
  // an engine may answer a little after it is asked), or negative when it
  // is as of now.
  double processorMeasuredAt = -1;
  // How long the page's process has left the engine's question for its
  // time unanswered (0 when none is open): a process that answers nothing
  // for seconds is hung, its page spinning or blocked.
  double unansweredSeconds = 0;
  // How long the oldest response still coming (its answer begun, its body
  // not ended) has been loading since its request, 0 when none is. Its bytes cannot be counted
  // until it ends: one that never ends would never count.
  double openResponseSeconds = 0;
};

// An engine that measures its pages implements this beside ui::WebEngine.
class PageCostSource {
 public:
  virtual ~PageCostSource() = default;
  virtual PageCost pageCost() const = 0;
};

}  // namespace flumora::ui

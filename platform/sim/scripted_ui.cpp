#include <platform/sim/scripted_ui.h>

namespace derur {

LoopResult StayOpen(EventLoop& loop, std::int64_t ms) {
  // Each open box gets its own timer owner, so nested boxes do not collide.
  struct Owner {
    bool closed = false;
  } owner;
  WindowId window = reinterpret_cast<WindowId>(&owner);
  loop.setTimer(window, 1, ms, [&] {
    owner.closed = true;
    loop.killTimer(window, 1);
  });
  LoopResult r = loop.runNestedUntil([&] { return owner.closed; });
  loop.killTimer(window, 1);
  return r;
}

}  // namespace derur

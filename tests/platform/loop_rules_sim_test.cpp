// The loop rules on the virtual-time loop.
#include "loop_rules_suite.h"

#include <platform/sim/sim_event_loop.h>

namespace derur {
namespace {

struct SimHarness {
  static constexpr std::int64_t kPeriodMs = 10;
  static constexpr std::int64_t kGuardMs = 10 * 60 * 1000;

  EventLoop& loop() { return sim; }
  void stall(std::int64_t ms) { sim.advance(ms); }
  Channel makeChannel() {
    int fd = nextFd++;
    return Channel{fd, [this, fd] { sim.setReadable(fd, true); }, [this, fd] { sim.setReadable(fd, false); }};
  }

  SimEventLoop sim;
  int nextFd = 1000;  // fake descriptors, never opened
};

INSTANTIATE_TYPED_TEST_SUITE_P(Sim, LoopRules, SimHarness);

}  // namespace
}  // namespace derur

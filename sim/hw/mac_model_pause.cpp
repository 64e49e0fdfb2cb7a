// MAC model, classification quiesce hand-shake (see sim_mac_pause.h).
#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_pause.h"

namespace sim::hw::mac {
namespace {
// Answers a quiesce request from inside the register's write hook: the request is counted and,
// unless a test withholds the answer, the idle interrupt is raised before the hook returns.
constexpr uint32_t kQuiesceBit = 1u << 19;

struct Model {
  bool withhold[2] = {};
  uint64_t requests[2] = {};
};
Model& model() {
  static auto* m = new Model();
  return *m;
}
}  // namespace

void install_pause_layer() {
  model() = Model();
  for (uint32_t m = 0; m < 2; ++m)
    bus_hook(win(kBlock[m] + kCceBlockCtrl), 4, nullptr, [m](uint64_t, uint32_t old, uint32_t v) {
      // Only a rising bit is a request; writing it again while it is still set neither counts nor
      // answers.
      if ((v & kQuiesceBit) && !(old & kQuiesceBit)) {
        ++model().requests[m];
        if (!model().withhold[m]) raise(m, kCceIdleSecondary, kCceIdleBit);
      }
      return v;
    });
}

void withhold_cce_quiesce(uint32_t mac, bool withhold) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  model().withhold[mac & 1] = withhold;
}
uint64_t cce_quiesce_requests(uint32_t mac) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().requests[mac & 1];
}

}  // namespace sim::hw::mac

// The MAC model's error sources (sim_mac_err.h).
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac.h"
#include "hw/sim_mac_err.h"

namespace sim::hw::mac::err {
namespace {

// The firmware's error bits of each secondary (0: the unit has no error source).
constexpr uint32_t kErrorBits[kSecondaries] = {0x7, 0x3ee, 0x7b, 0xd7, 0x28000, 0xd7, 0, 0,
                                               0x7, 0,     0x3,  0,    0,       0x3,  0x3};
constexpr uint32_t kTraceSelect = 9;

struct TraceOverride {
  int hook = -1;
  uint32_t value = 0;
};
TraceOverride& trace(uint32_t mac) {
  static TraceOverride t[2];
  return t[mac & 1];
}

}  // namespace

bool raise(uint32_t mac, uint32_t unit, uint32_t cause) {
  if (mac > 1 || unit >= kSecondaries || !kErrorBits[unit] || !cause || (cause & ~kErrorBits[unit])) return false;
  // Under the bus lock the firmware sees every bit of the cause at once.
  std::lock_guard<detail::BusLock> g(detail::lock());
  for (uint32_t b = 0; b < 32; ++b)
    if (cause >> b & 1) mac::raise(mac, unit, b);
  return true;
}

void set_rxole_state(uint32_t mac, uint32_t state) {
  if (mac < 2) poke(win(kBlock[mac] + kRxoleState), state);
}

void set_rxole_trace(uint32_t mac, uint32_t value) {
  if (mac > 1) return;
  TraceOverride& t = trace(mac);
  if (t.hook >= 0) bus_unhook(t.hook);
  t.value = value;
  const uint32_t base = kBlock[mac];
  t.hook = bus_hook(win(base + kRxoleTrace), 4, [mac, base](uint64_t, uint32_t) {
    const uint32_t sel = peek(win(base + kRxoleSelect));
    return sel == kTraceSelect ? trace(mac).value : sel;
  }, nullptr);
}

}  // namespace sim::hw::mac::err

// Interrupt multiplexer model: the enabled set, the 40-source status and the
// line it drives (see sim_intmux.h).
#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_intmux.h"
#include "core/sim_intr.h"

namespace sim::hw::intmux {
namespace {

// Keeps enabled and pending interrupt sources as two 64-bit sets, which the firmware reaches as
// Lo/Hi register pairs through a bus hook, and fires one shared line for them. raise() sets a
// status bit from the model's side, on_write() changes the enables and clears status, and either
// can fire the line. Both work on the one Model under the bus lock.
constexpr uint64_t kStatusMask = (1ull << kSources) - 1;

struct Model {
  uint64_t enabled = 0;
  uint64_t status = 0;
  uint64_t fired = 0;
  int hook_id = 0;
};

Model& model() {
  static auto* m = new Model();
  return *m;
}

// Under the bus lock: the line fires for an enabled source whose status is set.
void fire_if_due(Model& m) {
  // Any pending enabled source counts, so unmasking one source fires again for another still
  // pending.
  if (m.status & m.enabled) {
    ++m.fired;
    sim::intr_fire_async(kIntrNum);
  }
}

uint32_t on_read(uint64_t addr, uint32_t) {
  Model& m = model();
  switch ((uint32_t)(addr - kWindowBase)) {
    case kUnmaskLo:
    case kMaskLo:
      return (uint32_t)m.enabled;
    case kUnmaskHi:
    case kMaskHi:
      return (uint32_t)(m.enabled >> 32);
    case kStatusLo:
      return (uint32_t)m.status;
    case kStatusHi:
      return (uint32_t)(m.status >> 32) & 0xffu;
    default:
      return 0;
  }
}

uint32_t on_write(uint64_t addr, uint32_t, uint32_t value) {
  Model& m = model();
  const uint32_t off = (uint32_t)(addr - kWindowBase);
  // Bit 2 of the offset picks the half: 0x1 written to a Hi register means source 32.
  const bool hi = (off & 4) != 0;
  const uint64_t bits = hi ? (uint64_t)value << 32 : value;
  switch (off & ~4u) {
    case kUnmaskLo:
      m.enabled |= bits;
      fire_if_due(m);
      break;
    case kMaskLo:
      m.enabled &= ~bits;
      break;
    case kClearLo:
      m.status &= ~bits;
      break;
    default:
      break;  // status registers are read-only
  }
  return 0;
}

}  // namespace

void install() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  Model& m = model();
  // The old hook must go before the reset below, which forgets its id.
  if (m.hook_id) bus_unhook(m.hook_id);
  m = Model();
  m.hook_id = bus_hook(win(kBase), kStatusHi + 4 - kBase, on_read, on_write);
}

bool raise(uint32_t source) {
  if (source >= kSources) return false;
  std::lock_guard<detail::BusLock> g(detail::lock());
  Model& m = model();
  m.status |= (1ull << source) & kStatusMask;
  // A masked source just stays in status until an unmask fires it.
  if (m.enabled & (1ull << source)) {
    ++m.fired;
    sim::intr_fire_async(kIntrNum);
  }
  return true;
}

uint64_t status() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().status;
}
uint64_t enabled() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().enabled;
}
uint64_t fired() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().fired;
}

}  // namespace sim::hw::intmux

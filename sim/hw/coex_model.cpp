// The coexistence-interface model: the two units of the interface that the
// crash callback halts, and the status the firmware reads back.
//
//   0x260E18  control and status. Control bits (written by the firmware) are
//             kept: a rising bit 0 while bit 4 is set halts unit 0, a rising
//             bit 1 halts unit 1 (each after its configured number of reads,
//             or never when switched off). Status bits are the model's:
//               unit 0: bit 15 halted, bit 16 ready, bits 17-19 state
//               unit 1: bit 21 halted, bit 22 ready, bits 23-25 state
//             Bits 27-31 read as ones, whatever was written.
//   0x260E1C  link status: the low 10 bits read 0x3FF unless set otherwise.
#include <array>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"

namespace sim::hw {
namespace {

constexpr uint32_t kCtrl = 0x260E18, kLink = 0x260E1C;
constexpr uint32_t kReservedHigh = 0xF8000000u;
constexpr uint32_t kStatusBits = 0x03FF8000u;  // bits 15-25
constexpr uint32_t kHaltEnable = 1u << 4;

struct Unit {
  bool ready = true;
  uint32_t state = 0;
  bool halt_requested = false;
  bool halt_on = true;
  uint64_t halt_after = 0;
  uint64_t reads = 0;
};

struct Model {
  std::array<Unit, 2> units;
  uint32_t link = 0x3FF;
};

Model& model() {
  static auto* m = new Model();
  return *m;
}

constexpr uint32_t kHaltedBit[2] = {1u << 15, 1u << 21};
constexpr uint32_t kReadyBit[2] = {1u << 16, 1u << 22};
constexpr uint32_t kStateShift[2] = {17, 23};

// Counts a read while the unit's halt is requested; true once it is given.
bool halted(Unit& u) {
  if (!u.halt_requested) return false;
  ++u.reads;
  return u.halt_on && u.reads > u.halt_after;
}

}  // namespace

namespace detail {
void coex_install() {
  model() = Model();
  bus_hook(
      win(kCtrl), 4,
      [](uint64_t, uint32_t v) {
        v &= ~(kStatusBits | kReservedHigh);
        for (uint32_t i = 0; i < 2; ++i) {
          Unit& u = model().units[i];
          if (halted(u)) v |= kHaltedBit[i];
          if (u.ready) v |= kReadyBit[i];
          v |= (u.state & 7u) << kStateShift[i];
        }
        return v | kReservedHigh;
      },
      [](uint64_t, uint32_t old, uint32_t v) {
        Model& m = model();
        if ((v & 1u) && !(old & 1u) && (v & kHaltEnable)) m.units[0].halt_requested = true;
        if ((v & 2u) && !(old & 2u)) m.units[1].halt_requested = true;
        return v;
      });
  bus_hook(win(kLink), 4, [](uint64_t, uint32_t v) { return (v & ~0x3FFu) | model().link; }, nullptr);
}
}  // namespace detail

void coex_unit(uint32_t unit, bool ready, uint32_t state) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  Unit& u = model().units[unit & 1u];
  u.ready = ready;
  u.state = state;
}

void coex_halt(uint32_t unit, bool on, uint64_t after_reads) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  Unit& u = model().units[unit & 1u];
  u.halt_on = on;
  u.halt_after = after_reads;
  u.reads = 0;
}

void coex_link(uint32_t low10) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  model().link = low10 & 0x3FFu;
}

bool coex_halt_requested(uint32_t unit) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().units[unit & 1u].halt_requested;
}

}  // namespace sim::hw

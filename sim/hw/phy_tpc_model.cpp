// The PHY model, fourth layer (see sim_phy.h): closed-loop power control
// converging. Once a test arms it, each read of TPC_TWO_WAY_CONTROLS is one
// packet of the per-packet CLPC decision: bits 0-1 read 0 (converging)
// for the armed number of packets, each chain's TPC_STAT_5 meanwhile shows
// a valid WSI power reading (bit 18, the power in bits 10-17) with the
// accumulated error in bits 0-9 (the thermal code in bits 20-27 stays as
// set); at the last packet the chosen error goes into bits 0-9 of word 0
// of every GLUT entry of both chains, and bits 0-1 read 2 (settled) until
// the firmware writes the register, which restarts convergence.
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"

namespace sim::hw::phy {
namespace {
constexpr uint32_t kStateMask = 3, kSettled = 2;
constexpr uint32_t kStatKeep = ~0x7ffffu, kStatValid = 1u << 18, kErrMask = 0x3ff;
constexpr uint32_t kGlutChain[2] = {0x4f80, 0x5020}, kGlutTables = 2, kGlutTableStride = 0x40, kGlutEntries = 8;

struct TpcModel {
  bool armed = false;
  uint32_t packets = 0;        // packets until convergence
  uint32_t seen = 0;           // packets since the arming or the last write
  int32_t err = 0;             // the error the loop converges to
  uint8_t wsi = 0;             // WSI power shown while converging
  uint32_t converged = 0;      // times the loop converged
};
TpcModel& tpc_model() {
  static auto* m = new TpcModel();
  return *m;
}
bool converging(const TpcModel& m) { return m.armed && m.seen < m.packets; }
}  // namespace

void install_tpc() {
  tpc_model() = TpcModel();
  bus_hook(win(kBlock + kTpcTwoWay), 4,
           [](uint64_t, uint32_t stored) {
             TpcModel& m = tpc_model();
             if (!m.armed) return stored;
             if (m.seen < m.packets && ++m.seen == m.packets) {
               // Converged: the loop's error in every GLUT entry of both chains and tables.
               for (uint32_t c = 0; c < 2; ++c)
                 for (uint32_t t = 0; t < kGlutTables; ++t)
                   for (uint32_t k = 0; k < kGlutEntries; ++k) {
                     const uint64_t a = win(kBlock + kGlutChain[c] + kGlutTableStride * t + 8 * k);
                     poke(a, (peek(a) & ~kErrMask) | ((uint32_t)m.err & kErrMask));
                   }
               ++m.converged;
               return (stored & ~kStateMask) | kSettled;
             }
             return (stored & ~kStateMask) | (m.seen >= m.packets ? kSettled : 0);
           },
           [](uint64_t, uint32_t, uint32_t v) {
             tpc_model().seen = 0;
             return v;
           });
  for (uint32_t c = 0; c < 2; ++c)
    bus_hook(win(kBlock + kTpcStat5[c]), 4,
             [](uint64_t, uint32_t stored) {
               const TpcModel& m = tpc_model();
               if (!converging(m)) return stored;
               // The accumulated error walks towards the final one.
               const int32_t acc = m.packets ? m.err * (int32_t)(m.seen + 1) / (int32_t)m.packets : m.err;
               return (stored & kStatKeep) | kStatValid | (uint32_t)m.wsi << 10 | ((uint32_t)acc & kErrMask);
             },
             nullptr);
}

void tpc_converge(uint32_t packets, int32_t err, uint8_t wsi) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  TpcModel& m = tpc_model();
  m.armed = true;
  m.packets = packets;
  m.seen = 0;
  m.err = err;
  m.wsi = wsi;
}

uint32_t tpc_converged() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return tpc_model().converged;
}

void set_gain_miss(uint32_t chain, uint8_t low, uint8_t high, uint8_t mid) {
  const uint64_t a = win(kBlock + kTpcStat1[chain ? 1 : 0]);
  std::lock_guard<detail::BusLock> g(detail::lock());
  poke(a, (peek(a) & 0xff000000u) | (uint32_t)mid << 16 | (uint32_t)high << 8 | low);
}

void set_pdadc(uint32_t chain, uint8_t value) {
  const uint64_t a = win(kBlock + kTpcFb12[chain ? 1 : 0]);
  std::lock_guard<detail::BusLock> g(detail::lock());
  poke(a, (peek(a) & ~0xffu) | value);
}

}  // namespace sim::hw::phy

// The PHY model, fourth layer (see sim_phy.h): the RX DC-offset measurement
// engine behind the shared control word at PHY +0x55C4.
#include <mutex>

#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"

namespace sim::hw::phy {
namespace {
// Simulates a measurement that a write starts and reads finish: rxdco_ctrl_write arms a countdown,
// and the rxdco_ctrl_read that finds it at zero calls finish to fill the result banks before
// returning the start bit clear. The setters shape those results through one shared model and take
// the bus lock; the control functions run inside the control word's bus hooks and take none
// themselves. install_rxdco replaces the whole model, so settings made before it are lost.
constexpr uint32_t kStartBit = 1u << 0;
constexpr uint32_t kBank1Bb = 0x200, kBank1Rf = 0x300, kBank2Bb = 0x7030, kBank2Rf = 0x70a0;
constexpr uint32_t kRangeReg = 0x250, kCountReg = 0x254, kChainSel = 0x46350;

struct RxdcoModel {
  uint32_t polls = 2;         // reads that still show the start bit
  bool never = false;         // the engine never finishes
  uint32_t left = 0;
  bool running = false;
  uint32_t starts = 0;
  int32_t bb_off[2][kRxdcoGains][2] = {};    // [chain][gain][I, Q] offset in range-0 steps
  int32_t rf_code[2][kRxdcoGains][2] = {};   // RF codes as read (signed)
  RxdcoOverride over[2][kRxdcoGains] = {};
  uint32_t noise = 0;         // +/- noise on the baseband codes
  uint32_t seed = 1;
  RxdcoStartScript script[kRxdcoScript] = {};
  uint32_t script_len = 0, script_at = 0;
};
RxdcoModel& model() {
  static auto* m = new RxdcoModel();
  return *m;
}
// Returns 0 to 2 * noise, which finish recentres: noise 3 gives 0 to 6, hence -3 to 3. With noise
// 0 the seed does not advance.
uint32_t next_noise(RxdcoModel& m) {
  if (!m.noise) return 0;
  m.seed = m.seed * 1103515245u + 12345u;
  const uint32_t span = 2 * m.noise + 1;
  return (m.seed >> 16) % span;
}
uint32_t clamp10(int32_t v) { return v < 0 ? 0u : v > 1023 ? 1023u : (uint32_t)v; }

// Fills the result banks: a gain's baseband code is mid-scale plus its
// offset divided by the range's step (2^range), plus noise.
void finish(RxdcoModel& m) {
  const uint32_t ranges = detail::window_peek(kBlock + kRangeReg);
  const uint32_t bb_range = ranges & 3;
  uint32_t n = detail::window_peek(kBlock + kCountReg) >> 14 & 0x1f;
  if (n > kRxdcoGains) n = kRxdcoGains;
  const uint32_t sel = detail::window_peek(kBlock + kChainSel) & 7;
  RxdcoStartScript step{};
  // A step is used up per finished measurement, not per start, so an abandoned run leaves its step
  // for the next one.
  if (m.script_at < m.script_len) step = m.script[m.script_at++];
  for (uint32_t bank = 0; bank < 2; ++bank) {
    uint32_t chain;
    // Selector 3 fills both banks, chain 0 in the first and chain 1 in the second. Otherwise only
    // the first is written, with chain 1 for selector 2 and chain 0 for other values.
    if (sel == 3) chain = bank;
    else if (bank == 0) chain = sel == 2 ? 1 : 0;
    else break;
    const uint32_t rf_at = bank ? kBank2Rf : kBank1Rf, bb_at = bank ? kBank2Bb : kBank1Bb;
    for (uint32_t i = 0; i < n; ++i) {
      const RxdcoOverride& o = m.over[chain][i];
      const int32_t noise = (int32_t)next_noise(m) - (int32_t)m.noise;
      // An offset of 40 at range 2 gives 256 + 10 = 266 before noise.
      int32_t bi = 256 + (m.bb_off[chain][i][0] >> bb_range) + noise;
      int32_t bq = 256 + (m.bb_off[chain][i][1] >> bb_range) + noise;
      if (i + 1 == n) {
        bi += step.last_delta;
        bq += step.last_delta;
      }
      if (o.code_set) bi = bq = o.code;
      if (step.fail && i == 0) bi = 2;
      const uint32_t rf = ((uint32_t)m.rf_code[chain][i][0] & 0x3ff) | ((uint32_t)m.rf_code[chain][i][1] & 0x3ff) << 10;
      const uint32_t bb = clamp10(bi) | clamp10(bq) << 10 | (o.no_done ? 0u : 1u << 31);
      detail::window_poke(kBlock + rf_at + 4 * i, rf);
      detail::window_poke(kBlock + bb_at + 4 * i, bb);
    }
  }
}
}  // namespace

// With polls at 2, two reads show the bit and the third fills the banks.
uint32_t rxdco_ctrl_read(uint32_t stored) {
  RxdcoModel& m = model();
  if (!m.running) return stored & ~kStartBit;
  if (m.never) return stored | kStartBit;
  if (m.left) {
    --m.left;
    return stored | kStartBit;
  }
  m.running = false;
  finish(m);
  return stored & ~kStartBit;
}

uint32_t rxdco_ctrl_write(uint32_t v) {
  RxdcoModel& m = model();
  if (v & kStartBit) {
    ++m.starts;
    m.running = true;
    m.left = m.polls;
    return v | kStartBit;
  }
  // Clearing the start bit abandons a running measurement, and the banks keep their old contents.
  m.running = false;
  return v;
}

void install_rxdco() { model() = RxdcoModel(); }

// never acts from the next read, while polls is copied at a start and leaves a running countdown
// alone.
void rxdco_set_polls(uint32_t polls, bool never) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  model().polls = polls;
  model().never = never;
}

void rxdco_set_offset(uint32_t chain, uint32_t gain, int32_t i, int32_t q) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  if (gain >= kRxdcoGains) return;
  model().bb_off[chain & 1][gain][0] = i;
  model().bb_off[chain & 1][gain][1] = q;
}

void rxdco_set_rf_codes(uint32_t chain, uint32_t gain, int32_t i, int32_t q) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  if (gain >= kRxdcoGains) return;
  model().rf_code[chain & 1][gain][0] = i;
  model().rf_code[chain & 1][gain][1] = q;
}

void rxdco_set_override(uint32_t chain, uint32_t gain, const RxdcoOverride& o) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  if (gain >= kRxdcoGains) return;
  model().over[chain & 1][gain] = o;
}

void rxdco_set_noise(uint32_t amplitude, uint32_t seed) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  model().noise = amplitude;
  model().seed = seed ? seed : 1;
}

// Copies at most kRxdcoScript steps and rewinds to the first; n of 0 removes the script.
void rxdco_set_script(const RxdcoStartScript* steps, uint32_t n) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);
  RxdcoModel& m = model();
  m.script_len = n < kRxdcoScript ? n : kRxdcoScript;
  m.script_at = 0;
  for (uint32_t i = 0; i < m.script_len; ++i) m.script[i] = steps[i];
}

uint32_t rxdco_starts() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return model().starts;
}

}  // namespace sim::hw::phy

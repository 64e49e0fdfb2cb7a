// The PHY model, predistortion training engine (see sim_phy_paprd.h): the
// training gain entries remember which chain and table index is trained, a
// training PPDU fills the capture registers from the chain's PA model, and
// the status register shows the done bit after the chosen number of reads.
// A memory-DPD training frame with the PHY debug capture on also writes the
// capture records of the chain's memory-polynomial model from the bus
// address the capture path was given.
#include <mutex>

#include "core/sim_core.h"
#include "core/sim_mem.h"
#include "hw/hw_internal.h"
#include "hw/sim_hw.h"
#include "hw/sim_phy.h"
#include "hw/sim_phy_mdpd.h"
#include "hw/sim_phy_paprd.h"

namespace sim::hw::phy::paprd {
namespace {
constexpr uint32_t kDoneBit = 1u << 0, kIncompleteBit = 1u << 1, kCorrErrBit = 1u << 2;
constexpr uint32_t kEnableBit = 1u << 0, kAxiArmed = 0x1d, kAxiErrorBit = 1u << 31;
constexpr uint32_t kCaptureEnableBit = 1u << 1;
constexpr uint32_t kIndexes = 8;
constexpr int32_t kRxGainMax = 24;

struct Engine {
  PaCurve pa[2];
  TrainSetup ramp;
  uint32_t done_after_us = 0;
  bool withheld = false, incomplete = false, corr_error = false;
  int32_t dc_i = 3, dc_q = -2;
  uint32_t sq_index = 8, sq_value = 0x1234;
  int32_t agc2 = kAgcAuto, agc_rx_gain = 12;
  bool empty = false, mem_cap_error = false;
  uint32_t keep = 0;
  int32_t ring = -1;
  uint32_t chain = 0, index = 0;   // the training gain entry written last
  uint64_t trained_at = 0;          // the clock at the last training
  bool pending = false;
  uint32_t trainings = 0;
  Training last;
  mdpd::Model mem_model[2];
  size_t mem_samples = kMemCaptureSamples;
};
Engine& engine() {
  static auto* e = new Engine();
  return *e;
}

uint32_t rd(uint32_t off) { return detail::window_peek(kBlock + off); }
void wr(uint32_t off, uint32_t v) { detail::window_poke(kBlock + off, v); }

// The bytes behind [bus, bus + n): a block of the memory stand-in, or the
// firmware image's data sections; null when nothing holds all of them.
uint8_t* memory_at(uint64_t bus, size_t n) {
  sim::MemBlock b;
  if (sim::mem_block_of_phys(bus, &b)) {
    if (bus - b.phys + n > b.size) return nullptr;
    return reinterpret_cast<uint8_t*>(b.virt + (uintptr_t)(bus - b.phys));
  }
  if (bus >= sim::kImageDataPhys && bus + n <= sim::kImageBssPhys + sim::kImageSectionMax) {
    const uintptr_t first = sim::mem_phys_to_virt(bus), last = sim::mem_phys_to_virt(bus + n - 1);
    if (first && last == first + n - 1) return reinterpret_cast<uint8_t*>(first);
  }
  return nullptr;
}

// The memory capture of a memory-DPD training frame: the PHY debug capture
// on, the records go from the programmed bus address (37 bits: the low word
// in PHYDBG2AXI_0, bits 32-36 in bits 24-28 of PHYDBG2AXI_1) on.
void write_mem_capture(Engine& e, Training& t) {
  if (!(detail::window_peek(kBlock + kPhyDbgControl3) & kCaptureEnableBit)) return;
  const uint64_t bus = detail::window_peek(kTrcAxi0) | (uint64_t)(detail::window_peek(kTrcAxi1) >> 24 & 0x1f) << 32;
  t.mem_bus = bus;
  uint8_t* first = memory_at(bus, mdpd::kBufferBytes);
  if (!first) return;
  t.mem_samples = (uint32_t)mdpd::write_capture_at(first, mdpd::kBufferBytes, e.mem_model[t.chain & 1], e.mem_samples);
}

uint32_t stat_read(uint32_t stored) {
  Engine& e = engine();
  if (!e.pending) return stored;
  if (e.withheld || sim::clock_ticks() - e.trained_at < sim::us_to_ticks(e.done_after_us)) return stored & ~kDoneBit;
  e.pending = false;
  const uint32_t v = stored | kDoneBit;
  wr(kTrainStat, v);
  return v;
}

// Under the bus lock.
void run_training() {
  Engine& e = engine();
  Training t;
  t.kind = (detail::window_peek(kTrcAxi2) & kAxiArmed) == kAxiArmed ? 3 : 1;
  t.chain = e.chain;
  t.index = e.index;
  const uint32_t entry = rd(kGainEntries + kGainEntryChainStride * e.chain + 4 * e.index);
  t.dac_gain = (int8_t)(entry >> 8 & 0xff);
  const int32_t programmed = (int32_t)(rd(kTrainRxGain) & 0x3f);
  t.rx_gain = programmed > kRxGainMax ? e.agc_rx_gain : programmed;
  TrainSetup s = e.ramp;
  s.dac_gain = t.dac_gain;
  s.rx_gain = t.rx_gain;
  t.capture = capture(e.pa[e.chain], s);
  Capture& c = t.capture;
  if (e.empty) {
    c.w1.fill(0);
    c.w2.fill(0);
    c.w3.fill(0);
    c.quality.fill(0);
  } else if (e.keep) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < kBins; ++i) {
      if (!(c.w1[i] & field_max(kCountBits))) continue;
      if (++kept <= e.keep) continue;
      c.w1[i] = c.w2[i] = c.w3[i] = 0;
    }
    for (uint32_t q = 0; q < 4; ++q)
      if (!(c.w1[kQualityBins[q]] & field_max(kCountBits))) c.quality[q] = 0;
  }
  t.agc2 = e.agc2 == kAgcAuto ? agc2_power(c.peak_y) : e.agc2;
  for (uint32_t i = 0; i < kBins; ++i) {
    wr(kBinWord1 + 8 * i, c.w1[i]);
    wr(kBinWord2 + 8 * i, c.w2[i]);
    wr(kBinWord3 + 4 * i, c.w3[i]);
  }
  for (uint32_t q = 0; q < 4; ++q) wr(kQualitySum0 + 4 * q, c.quality[q]);
  const uint32_t agc = (uint32_t)(t.agc2 + 256) & 0xff;
  uint32_t stat = rd(kTrainStat) & ~0x7ffffu;
  stat |= ((uint32_t)t.rx_gain & 0x3f) << 4 | agc << 10;
  if (e.incomplete) stat |= kIncompleteBit;
  if (e.corr_error) stat |= kCorrErrBit;
  wr(kTrainStat, stat);
  wr(kStat3, (rd(kStat3) & 0x07ffffffu) | (e.sq_index & 0x1f) << 27);
  wr(kDcEstimate, ((uint32_t)e.dc_i & 0x7ff) | ((uint32_t)e.dc_q & 0x7ff) << 11);
  wr(kStat4, (e.ramp.x_max & 0xfff) << 12);
  wr(kSqValue, e.sq_value & 0x7fffff);
  if (t.kind == 3) write_mem_capture(e, t);
  if (t.kind == 3 && e.mem_cap_error) detail::window_or(kTrcAxi1, kAxiErrorBit);
  e.pending = true;
  e.trained_at = sim::clock_ticks();
  ++e.trainings;
  e.last = t;
}

template <class F>
void locked(F f) {
  std::lock_guard<detail::BusLock> g(detail::lock());
  (void)peek(0);  // makes sure the models are installed before one is changed
  f(engine());
}
}  // namespace

void install() {
  engine() = Engine();
  for (mdpd::Model& m : engine().mem_model) m.coef[0] = 1.0;
  bus_hook(win(kBlock + kTrainStat), 4, [](uint64_t, uint32_t v) { return stat_read(v); }, nullptr);
  // The eight entries of each chain (the words between them are the
  // transmit gain look-up table of chain 1, not the engine's).
  for (uint32_t chain = 0; chain < 2; ++chain)
    bus_hook(win(kBlock + kGainEntries + kGainEntryChainStride * chain), 4 * kIndexes, nullptr,
             [chain](uint64_t addr, uint32_t, uint32_t v) {
               engine().chain = chain;
               engine().index = (uint32_t)(addr - win(kBlock + kGainEntries + kGainEntryChainStride * chain)) / 4;
               return v;
             });
}

void set_pa(uint32_t chain, const PaCurve& pa) {
  locked([&](Engine& e) { e.pa[chain & 1] = pa; });
}
void set_ramp(const TrainSetup& s) {
  locked([&](Engine& e) { e.ramp = s; });
}
void set_done_after_us(uint32_t us) {
  locked([&](Engine& e) { e.done_after_us = us; });
}
void withhold_done(bool on) {
  locked([&](Engine& e) { e.withheld = on; });
}
void set_flags(bool incomplete, bool corr_error) {
  locked([&](Engine& e) {
    e.incomplete = incomplete;
    e.corr_error = corr_error;
  });
}
void set_dc(int32_t i, int32_t q) {
  locked([&](Engine& e) {
    e.dc_i = i;
    e.dc_q = q;
  });
}
void set_sq(uint32_t index, uint32_t value) {
  locked([&](Engine& e) {
    e.sq_index = index;
    e.sq_value = value;
  });
}
void set_agc2(int32_t db) {
  locked([&](Engine& e) { e.agc2 = db; });
}
void set_agc_rx_gain(int32_t db) {
  locked([&](Engine& e) { e.agc_rx_gain = db; });
}
void empty_bins(bool on) {
  locked([&](Engine& e) { e.empty = on; });
}
void keep_bins(uint32_t n) {
  locked([&](Engine& e) { e.keep = n; });
}
void set_mem_cap_error(bool on) {
  locked([&](Engine& e) { e.mem_cap_error = on; });
}
void set_mem_capture(uint32_t chain, const mdpd::Model& m, size_t samples) {
  locked([&](Engine& e) {
    e.mem_model[chain & 1] = m;
    e.mem_samples = samples;
  });
}
void set_training_ring(int32_t ring) {
  locked([&](Engine& e) { e.ring = ring; });
}

void train() {
  locked([](Engine&) { run_training(); });
}

void on_ppdu(uint32_t, uint32_t ring) {
  Engine& e = engine();
  if (!(rd(kTrainCtrl) & kEnableBit)) return;
  if (e.ring >= 0 && (uint32_t)e.ring != ring) return;
  run_training();
}

uint32_t trainings() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return engine().trainings;
}
Training last_training() {
  std::lock_guard<detail::BusLock> g(detail::lock());
  return engine().last;
}

}  // namespace sim::hw::phy::paprd

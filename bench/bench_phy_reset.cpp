// Cost of putting phy 0 on a channel, per reset, on the synthetic initial
// register tables with the no-wait flag set: a full reset (the tables
// chosen again and written whole, the mode sequence, the calibration pass),
// a fast change between two 20 MHz channels (the frequency units) and a
// fast change to the channel the phy is on (no table unit). Each benchmark
// reports the register writes one reset makes (counter "writes", from the
// bus's access log on a reset before the timed loop).
#include <vector>

#include "bench/bench_common.h"
#include "core/sim_core.h"
#include "halphy/halphy_ani.h"
#include "halphy/halphy_api.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "os/whal_reg_write.h"
#include "tests/support/fw_boot.h"
#include "tests/support/rf_chip.h"

namespace {

std::vector<uint8_t> g_board;

bool rig() {
  static const bool ok = [] {
    sim::clock_set_mode(sim::ClockMode::Virtual);
    if (!test_boot::os_boot()) return false;
    sim::hw::set_hw_version(0x40010000);
    test_rf::set_chip(0x4001);
    halphy_attach();
    g_board.assign(HALPHY_BOARD_DATA_BYTES, 0);
    halphy_bdf_ctx.board_data = g_board.data();
    whal_reg_nowait = 1;
    halphy_phy_state_t& s = halphy_phy_state[0];
    s.tx_chainmask = s.rx_chainmask = 3;
    s.dev_caps.tx_chainmask_5g = s.dev_caps.rx_chainmask_5g = 3;
    return true;
  }();
  return ok;
}

halphy_channel chan(uint16_t mhz) {
  halphy_channel c{};
  c.mhz = c.band_center_freq1 = mhz;
  c.phy_mode = 0;
  c.max_power = 40;
  return c;
}

// The MAC hardware abstraction's full reset, in its order.
void full_reset(halphy_phy_handle* p, const halphy_channel& c) {
  halphy_phy_state_t& s = halphy_phy_state[0];
  uint32_t flags = 0x10, home = 0;
  halphy_reset_UpdateResetParms(p, &c, 0, 0, &flags, &home);
  halphy_reset_ProgIniTables(p, &s.cur_chan, flags);
  halphy_reset_device_ProgChanFlags(p, &s.cur_chan);
  halphy_reset_ProgChannelSettings(p, &s.cur_chan, 0, flags);
  halphy_reset_device_SetChannel(p, &s.cur_chan, flags);
  halphy_reset_CalibrateChannel(p, flags, home);
  halphy_ani_device_AniReset(p, flags, &s.cur_chan, 0);
}

// The WAL's fast channel change.
void fast_change(halphy_phy_handle* p, const halphy_channel& c) {
  halphy_phy_state_t& s = halphy_phy_state[0];
  uint32_t flags = 0x10000, home = 0;
  halphy_reset_UpdateResetParms(p, &c, 0, 0, &flags, &home);
  halphy_reset_ProgIniTables(p, &s.cur_chan, flags);
  halphy_reset_ProgChannelSettings(p, &s.cur_chan, 2, flags);
  halphy_reset_device_SetChannel(p, &s.cur_chan, flags);
  halphy_ani_device_AniReset(p, flags, &s.cur_chan, 0);
  halphy_reset_CalibrateChannel(p, flags, home);
}

template <typename Fn>
void run(benchmark::State& state, Fn&& reset) {
  if (!rig()) {
    state.SkipWithError("no rig");
    return;
  }
  halphy_phy_handle* p = &halphy_phy_list.phys[0];
  // The MAC abstraction resets the PHY under its lock, as here.
  halphy_lock_phy(p->phy_id);
  uint32_t i = 0;
  reset(p, i++);
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  reset(p, i++);
  state.counters["writes"] = (double)sim::hw::writes().size();
  sim::hw::set_access_log(false);
  for (auto _ : state) reset(p, i++);
  halphy_unlock_phy(p->phy_id);
  state.SetItemsProcessed(state.iterations());
}

// One reset of each kind, kept out of line: scripts/bench-icount counts
// inside them (less the calibration state machine's run, which the
// calibration framework's own entries measure).
__attribute__((noinline)) void phy_reset_full_once(halphy_phy_handle* p, uint32_t) { full_reset(p, chan(5180)); }
__attribute__((noinline)) void phy_reset_fast_once(halphy_phy_handle* p, uint32_t i) {
  fast_change(p, chan(i & 1 ? 5200 : 5180));
}
__attribute__((noinline)) void phy_reset_same_once(halphy_phy_handle* p, uint32_t) { fast_change(p, chan(5180)); }

void Phy_ResetFull(benchmark::State& state) { run(state, phy_reset_full_once); }
void Phy_ResetFast(benchmark::State& state) { run(state, phy_reset_fast_once); }
void Phy_ResetSame(benchmark::State& state) { run(state, phy_reset_same_once); }

}  // namespace

WLAN_BENCHMARK(Phy_ResetFull);
WLAN_BENCHMARK(Phy_ResetFast);
WLAN_BENCHMARK(Phy_ResetSame);
BENCHMARK_MAIN();

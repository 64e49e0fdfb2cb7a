// The channel change of one MAC: which path (full reset with its reason,
// fast switch, chain re-programming) each combination of flags and
// data-path answers takes, the events around it, what the PHY and the pdev
// keep, the coexistence ranges and band states, the calibration pass, and
// the check that refuses channels the change cannot take.
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "coex/wal/interim.h"
#include "coex/wal/wal_coex_api.h"
#include "coex/whal/interim.h"
#include "core/sim_core.h"
#include "halphy/cal/halphy_cal.h"
#include "halphy/halphy_bdf.h"
#include "hw/sim_hw.h"
#include "hw/sim_mac_sched.h"
#include "os/cmnos_assert.h"
#include "wal/core/interim.h"
#include "wlan/power/wal/interim.h"
#include "wal/core/wal_channel_change.h"
#include "wal/datapath/rx/rx_test_rings.h"
#include "wal/datapath/tx/tx_send.h"
#include "wal/datapath/tx/wal_tx_api.h"
#include "tests/support/plat_ops_double.h"
#include "wal_test_util.h"
#include "whal/whal_recv.h"
#include "whal/whal_reset.h"
#include "whal/whal_xmit.h"
#include "tests/support/rf_chip.h"

namespace {

std::mutex g_mu;
std::vector<std::pair<uint32_t, wal_chan_change_event>> g_events;

void on_event(void*, wal_pdev_event* ev, void*) {
  std::lock_guard<std::mutex> g(g_mu);
  wal_chan_change_event p{};
  memcpy(&p, ev->data, sizeof p);
  g_events.push_back({ev->type, p});
}

wal_channel chan(uint16_t mhz, uint32_t mode = 0, uint16_t c1 = 0, uint16_t c2 = 0, uint16_t flags = 0) {
  wal_channel c{};
  c.mhz = mhz;
  c.band_center_freq1 = c1 ? c1 : mhz;
  c.band_center_freq2 = c2;
  c.phy_mode = mode;
  c.flags = flags;
  return c;
}

// The first line of each DPD calibration entry (type 13).
constexpr char kDpdEntry[] = "halphy_cal_sm_dpd_Run: cfg";

class WalChan : public wal_test::WalFixture {
 protected:
  // The RF chip the model presents (the firmware reads its identity once).
  virtual void Chip() {}
  void SetUp() override {
    Chip();
    boot(wal_test::kTwoMacs);
    ASSERT_EQ(WAL_STATUS_OK, attach(wal_test::typical_cfg()));
    sim::diag_set_level(MSG_LEGACY_LOW);
    ASSERT_TRUE(test_boot::run_on(0, [&] {
      wal_pdev_register_event_handler(table_[0], on_event, nullptr,
                                      (uint32_t)WAL_PDEV_EVT_CHAN_CHANGE | WAL_PDEV_EVT_RESET_DONE);
    }));
  }
  // One change of MAC 0 on "WLAN RT"; the events it delivered.
  uint32_t change(const wal_channel& c, uint16_t flags, wal_channel_change_req req = {}) {
    {
      std::lock_guard<std::mutex> g(g_mu);
      g_events.clear();
    }
    req.channel = &c;
    uint32_t r = 0xff;
    EXPECT_TRUE(test_boot::run_on(0, [&] { r = wal_channel_change(table_[0], &req, flags); }));
    EXPECT_TRUE(sim::wait_idle());
    return r;
  }
  std::vector<uint32_t> event_types() {
    std::lock_guard<std::mutex> g(g_mu);
    std::vector<uint32_t> t;
    for (const auto& e : g_events) t.push_back(e.first);
    return t;
  }
  whal_reset_shadow& shadow() { return g_whal_reset_shadow[0]; }
  wal_pdev* pdev() { return table_[0]; }
  // The PHY's spectral-scan enable (PHY +0x1C4 bit 0) that the channel's
  // spectral setting programs.
  void SetScanEnableBit() { sim::hw::poke(sim::hw::win(pdev()->phy->phy_regs + 0x1c4), 1); }
  uint32_t ScanEnableBit() { return sim::hw::peek(sim::hw::win(pdev()->phy->phy_regs + 0x1c4)) & 1; }
};

// The path by flags and by what the transmit abort and the receive suspend
// report, with the reset reason whalReset is given and the events around it.
TEST_F(WalChan, PathsByFlagsAndStopResults) {
  struct Row {
    uint16_t flags;
    uint32_t abort, suspend;
    uint32_t reason;  // 0: no reset
    const char* what;
  };
  const Row rows[] = {
      {0, 1, 2, 0, "fast, already idle"},     {1, 1, 1, 0x18, "forced, stop fine"},
      {1, 0, 5, 0x18, "forced whatever the stop reports"},
      {0, 0, 1, 0x12, "abort failed"},        {0, 1, 3, 0x12, "suspend 3"},
      {0, 1, 6, 0x12, "suspend 6"},           {0, 1, 1, 0, "fast, stopped"},
      {2, 1, 1, 0, "chains only"},            {2, 1, 4, 0x12, "chains only but the suspend failed"},
  };
  uint16_t mhz = 2412;
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // A hung scheduler stops no queue: the abort's idle wait fails.
    sim::hw::mac::sched::set_hang(0, r.abort == 0);
    // Receive that never started answers 2; once started, the MAC model
    // gives the row's result.
    if (r.suspend != 2 && !wal_rx_hw_ready(pdev()->rx_ctxt)) rx_test::start_rings(pdev());
    rx_test::suspend_answer(0, r.suspend);
    sim::diag_clear();
    const uint32_t resets = shadow().reset_count, switches = shadow().chan_switch_counts[0];
    mhz = mhz == 2412 ? 2437 : 2412;
    const wal_channel c = chan(mhz);
    const uint32_t ret = change(c, r.flags);
    EXPECT_EQ(r.reason ? 1u : 0u, ret);
    EXPECT_EQ(resets + (r.reason ? 1 : 0), shadow().reset_count);
    if (r.reason) {
      char want[64];
      snprintf(want, sizeof want, "whal reset start (reset_cause:0x%x)", r.reason);
      EXPECT_TRUE(sim::diag_contains(want)) << want;
    }
    // Only the fast path counts a switch.
    EXPECT_EQ(switches + (!r.reason && !(r.flags & 2) ? 1 : 0), shadow().chan_switch_counts[0]);
    // 0x100 always, 0x8000 exactly when a reset ran.
    const std::vector<uint32_t> want_ev = ret ? std::vector<uint32_t>{0x100, 0x8000} : std::vector<uint32_t>{0x100};
    EXPECT_EQ(want_ev, event_types());
    EXPECT_EQ(mhz, pdev()->cur_chan.mhz);
    EXPECT_EQ(0, wal_test::pm_wal_client_held(table_[0])) << "the power request ends with the change";
    {
      // The default burst TXOP is back: 10000 us on the BE queue.
      const auto* ctx = static_cast<const wal_tx_pdev*>(pdev()->tx_send);
      EXPECT_EQ(10000u, ctx->hwq[tx_send_get_hw_queue_num(pdev(), 1)].burst);
    }
    rx_test::suspend_answer(0, 0);
    sim::hw::mac::sched::set_hang(0, false);
  }
}

TEST_F(WalChan, FastSwitchFallsBackToAResetWhenNeverResetOrNotDrained) {
  // A MAC that was never reset: reason 1.
  shadow().reset_count = 0;
  sim::diag_clear();
  EXPECT_EQ(1u, change(chan(2437), 0));
  EXPECT_TRUE(sim::diag_contains("whal reset start (reset_cause:0x1)"));
  EXPECT_EQ(1u, shadow().chan_switch_counts[0]);
  // The hardware queues do not drain within the switch's own abort wait
  // (the data path's abort before it still stops): reason 2, counted.
  sim::hw::mac::sched::withhold_abort(0, true, 1);
  sim::diag_clear();
  EXPECT_EQ(1u, change(chan(2462), 0));
  EXPECT_TRUE(sim::diag_contains("whal reset start (reset_cause:0x2)"));
  EXPECT_EQ(2u, shadow().chan_switch_counts[0]);
  EXPECT_EQ(1u, shadow().chan_switch_counts[1]);
  EXPECT_EQ((std::vector<uint32_t>{0x100, 0x8000}), event_types());
  sim::hw::mac::sched::withhold_abort(0, false);
  EXPECT_EQ(0u, change(chan(2412), 0));
  EXPECT_EQ(1u, shadow().chan_switch_counts[1]);
}

// Event 0x100 carries the old and the new channel; the receive filter is
// back at its value from before the change.
TEST_F(WalChan, EventCarriesOldAndNewChannelAndTheFilterComesBack) {
  const uint32_t filter = 0x487;
  ASSERT_TRUE(test_boot::run_on(0, [&] { whalSetRxFilter(pdev()->mac_ctx, filter); }));
  SetScanEnableBit();
  sim::diag_clear();
  change(chan(2437, 0, 2447), 0);
  {
    std::lock_guard<std::mutex> g(g_mu);
    ASSERT_EQ(1u, g_events.size());
    EXPECT_EQ(2412u, wal_chan_change_event_mhz(g_events[0].second.old_chan));
    EXPECT_EQ(2447u << 16 | 2437u, g_events[0].second.new_chan);
  }
  EXPECT_EQ(filter, g_whal_rx_cfg_shadow[0].rx_filter_mask);
  EXPECT_EQ(1u, rx_test::resumes());
  EXPECT_EQ(0u, ScanEnableBit()) << "the channel's spectral setting (off) re-applied";
}

// Phy mode 15: the PHY is tuned with centre 2 moved 40 MHz away from the
// primary (up also when they are equal); cur_chan keeps the caller's record.
TEST_F(WalChan, DualSegmentCentreMovesOnlyInTheWorkingCopy) {
  struct Row {
    uint16_t mhz, c2, tuned_c2;
    uint16_t flags;
  };
  for (const Row& r : {Row{5180, 5100, 5060, 0}, Row{5180, 5500, 5540, 0}, Row{5500, 5500, 5540, 1}}) {
    const wal_channel c = chan(r.mhz, 15, 5210, r.c2);
    change(c, r.flags);
    EXPECT_EQ(r.tuned_c2, halphy_phy_state[0].cur_chan.band_center_freq2) << r.mhz << " " << r.c2;
    EXPECT_EQ(r.c2, pdev()->cur_chan.band_center_freq2);
    EXPECT_EQ(1u, pdev()->dual_seg_chan);
  }
}

TEST_F(WalChan, ChainsOnlyReprogramsThePhyChainsAndNeverCalibrates) {
  const uint32_t ifs_before[WHAL_IFS_WORDS] = {shadow().ifs[0], shadow().ifs[1], shadow().ifs[2], shadow().ifs[3],
                                               shadow().ifs[4], shadow().ifs[5], shadow().ifs[6], shadow().ifs[7]};
  wal_channel_change_req req{};
  req.chain_update = 1;
  req.tx_chainmask = 1;
  req.rx_chainmask = 1;
  req.chain_cfg[0] = 7;
  req.chain_cfg[1] = 9;
  sim::hw::set_access_log(true);
  sim::hw::clear_log();
  sim::diag_clear();
  EXPECT_EQ(0u, change(chan(2412, 0, 0, 0, WAL_CHAN_F_CAL_PASS), 2, req));
  // The PHY held inactive around the change (PHY +0x46308 bit 0), and the
  // chains' receive configuration restored once (the override register +0x40594).
  const uint32_t block = halphy_phy_list.phys[0].phy_regs;
  std::vector<uint32_t> active = sim::hw::writes_to(sim::hw::win(block + 0x46308));
  ASSERT_EQ(2u, active.size());
  EXPECT_EQ(0u, active[0] & 1);
  EXPECT_EQ(1u, active[1] & 1);
  EXPECT_EQ(1u, sim::hw::writes_to(sim::hw::win(block + 0x40594)).size());
  EXPECT_EQ(1u, halphy_phy_state[0].tx_chainmask);
  EXPECT_EQ(0u, halphy_phy_state[0].chainmask_changed) << "set by the change, cleared when the PHY applied the masks";
  EXPECT_EQ(7, pdev()->chain_cfg[0]);
  EXPECT_EQ(9, pdev()->chain_cfg[1]);
  for (uint32_t i = 0; i < WHAL_IFS_WORDS; ++i) EXPECT_EQ(ifs_before[i], shadow().ifs[i]) << "no MAC timing change";
  EXPECT_FALSE(sim::diag_contains("CALDB Size")) << "no calibration pass";
  // The same channel flag on a fast switch runs the pass in the cold-boot
  // context (its sequence DPD, memory DPD, DC offset, combined; the DC
  // offset only when a DPD calibration is needed) and leaves the context idle.
  // The switch's PHY reset runs its own mission pass first; the cold-boot
  // pass follows it. Without a shared database every calibration is needed,
  // so the DC offset and the combined calibration run (built, not logged).
  sim::diag_watch(kDpdEntry);
  EXPECT_EQ(0u, change(chan(2437, 0, 0, 0, WAL_CHAN_F_CAL_PASS), 0));
  EXPECT_TRUE(sim::diag_contains("Incorrect memDPD configuration") || sim::diag_contains("memory dpd xPA"))
      << "the memory-DPD entry ran";
  EXPECT_EQ(1u, sim::diag_watch_count()) << "DPD only in the cold-boot pass";
  EXPECT_EQ((uint32_t)HALPHY_CAL_CTX_IDLE, halphy_cal_calling_context);
  // A failed transmit resume skips the pass; the change still completes.
  // Another requester (6) holds the abort over the change: its resume
  // answers 0 and transmission stays stopped.
  EXPECT_EQ(1u, tx_send_abort_tx(pdev(), 6));
  EXPECT_EQ(0u, change(chan(2412, 0, 0, 0, WAL_CHAN_F_CAL_PASS), 0));
  EXPECT_EQ(1u, sim::diag_watch_count());
  EXPECT_EQ(1u, tx_send_resume_tx(pdev(), 1, 6));
}

// The transmit power policy of a chain update: classes 0 and 1 from the
// overrides, the rest from tpc_chain_value, entry 4 kept.
TEST_F(WalChan, ChainUpdateSetsThePowerPolicy) {
  whal_tx_state* ts = whal_tx_state_of(pdev()->mac_ctx);
  ts->tpc_chain_cfg[4] = 0x55;
  wal_channel_change_req req{};
  req.chain_update = 1;
  req.tpc_chain_value = 3;
  req.tpc_chain_override[0] = 1;  // class 1
  EXPECT_EQ(0u, change(chan(2437), 0, req));
  EXPECT_EQ((std::vector<uint16_t>{3, 1, 3, 3, 0x55}), std::vector<uint16_t>(ts->tpc_chain_cfg, ts->tpc_chain_cfg + 5));
}

// Coexistence: the frequency range register of the mode class for a
// 2.4-GHz channel (none at 5 GHz), and MAC 0's band state at the 4900/4901
// boundary.
TEST_F(WalChan, CoexRangesAndBandStates) {
  struct Range {
    uint32_t mode;
    uint32_t reg, lo, hi;
  };
  for (const Range& r : {Range{0, 0x260158, 2427, 2447}, Range{6, 0x26015c, 2407, 2447},
                         Range{10, 0x260160, 2397, 2477}}) {
    sim::hw::poke(sim::hw::win(r.reg), 0xf000f000);
    change(chan(2437, r.mode), 0);
    EXPECT_EQ(0xf000f000u | r.hi << 16 | r.lo, sim::hw::peek(sim::hw::win(r.reg))) << r.mode;
  }
  sim::hw::poke(sim::hw::win(0x260158), 0);
  change(chan(5180), 0);
  EXPECT_EQ(0u, sim::hw::peek(sim::hw::win(0x260158))) << "no range at 5 GHz";
  EXPECT_EQ(5180, wal_coex_ctxt->cur_freq[0]);
  EXPECT_EQ(pdev(), wal_coex_sched_ctxt->mac[0].pdev);
  EXPECT_EQ((uint32_t)WAL_COEX_SCHED_CODE_CHAN, wal_coex_sched_ctxt->mac[0].code);

  // Band state: the 5180 move above switched MAC 0 to 5 GHz.
  EXPECT_EQ(WAL_COEX_BAND_5G, wal_coex_ctxt->band_state[0]);
  EXPECT_EQ(6u, interim_whal_coex_chan.last_band_code);
  change(chan(2412), 0);
  EXPECT_EQ(WAL_COEX_BAND_2G, wal_coex_ctxt->band_state[0]);
  EXPECT_EQ(WAL_COEX_BAND_NONE, wal_coex_ctxt->band_state[1]);
  EXPECT_EQ(7u, interim_whal_coex_chan.last_band_code);
  const uint32_t applies = interim_whal_coex_chan.band_applies;
  change(chan(4900), 0);
  EXPECT_EQ(WAL_COEX_BAND_2G, wal_coex_ctxt->band_state[0]) << "4900 MHz keeps 2.4 GHz";
  EXPECT_EQ(applies, interim_whal_coex_chan.band_applies);
  change(chan(4901), 0);
  EXPECT_EQ(WAL_COEX_BAND_5G, wal_coex_ctxt->band_state[0]);
  EXPECT_EQ(applies + 1, interim_whal_coex_chan.band_applies);
  EXPECT_EQ(interim_wal_coex_chan.notifies[0], interim_wal_coex_chan.notifies[1]) << "before and after each";
  EXPECT_EQ((uint32_t)WAL_MWSCOEX_EV_CHAN_CHANGE, interim_wal_coex_chan.last_mws_event);
  // A mode word above 1 leaves the band state alone.
  wal_coex_ctxt->mode = 2;
  change(chan(2412), 0);
  EXPECT_EQ(WAL_COEX_BAND_5G, wal_coex_ctxt->band_state[0]);
}

// A fast switch to a frequency the board does not support (5 GHz on the RF
// chip variant whose board has no 5 GHz on phy 0) is fatal after its
// message. Phy mode 15 without its second centre is fatal before anything
// is touched. (One assert per test: the crash reason keeps the first.)
// RF chip 0x4007 of variant 6: the variant that honours a board without 5 GHz.
class WalChan2gOnly : public WalChan {
  void Chip() override { test_rf::set_identity({.chip_id = 0x4007, .variant = 6}); }
};

TEST_F(WalChan2gOnly, FastSwitchToAnUnsupportedFrequencyIsFatal) {

  halphy_bdf_ctx.board_data[1040] = 2;
  EXPECT_EQ(0u, change(chan(2437), 0)) << "2.4 GHz is supported";
  EXPECT_EQ(0, sim::fatal_count());
  sim::diag_clear();
  change(chan(5865), 0);
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_TRUE(sim::diag_contains("FATAL ERROR. Frequency is not supported"));
  EXPECT_NE(nullptr, strstr(cmnos_assert_reason(), "whalChannelSwitch")) << cmnos_assert_reason();
}
TEST_F(WalChan, DualSegmentModeWithoutASecondCentreIsFatal) {
  const uint32_t switches = shadow().chan_switch_counts[0], resets = shadow().reset_count;
  wal_channel c = chan(5180, 15, 5210, 0);
  change(c, 0);
  ASSERT_EQ(1, sim::fatal_count());
  EXPECT_EQ(switches, shadow().chan_switch_counts[0]);
  EXPECT_EQ(resets, shadow().reset_count);
  EXPECT_EQ(2412u, pdev()->cur_chan.mhz) << "the pdev keeps its channel";
}

// The 2999/3000 MHz edge: the board's 2.4 GHz answer (slot 63 with 1 at
// most 2999 MHz, else 0), the coexistence range of each mode class (none
// above 2999 MHz and none for modes of no class) and MAC 0's band state
// (back to 2.4 GHz at 2999 MHz; 3000 MHz is not above 4900). The reset
// option follows channel flag 0x200; the chain value comes from slot 59;
// transient state 28 of the MAC is raised first and dropped last.
std::vector<std::vector<uint32_t>> g_transient;
uint32_t record_transient(uint32_t state, uint32_t start, uint32_t mac) {
  g_transient.push_back({state, start, mac});
  return 1;
}
TEST_F(WalChan, BandEdgeBoardValuesResetOptionAndTransientState) {
  halphy_bdf_ops_t ops = *g_halphy_bdf_ops;
  ops.GtxIsEnable = [](uint32_t is2g, uint32_t) { return is2g ? 0x21u : 0x35u; };
  ops.GetChainSwapCfg = [](halphy_phy_handle*, uint8_t* out) { *out = 0x5a; };
  const halphy_bdf_ops_t* saved_ops = g_halphy_bdf_ops;
  g_halphy_bdf_ops = &ops;
  test_plat::registered().transient_state_req = record_transient;
  struct Row {
    uint16_t mhz;
    uint32_t mode;
    uint16_t chan_flags;
    uint32_t reg, lo, hi;  // reg 0: no range register written
    uint8_t band_bdf, band_state;
    uint32_t reset_opt;
  };
  const Row rows[] = {
      {5180, 0, 0x200, 0, 0, 0, 0x35, WAL_COEX_BAND_5G, 2},
      {2999, 12, 0, 0x26015c, 2969, 3009, 0x21, WAL_COEX_BAND_2G, 0},
      {3000, 0, 0x200, 0, 0, 0, 0x35, WAL_COEX_BAND_2G, 2},
      {2999, 13, 0x100, 0x260160, 2959, 3039, 0x21, WAL_COEX_BAND_2G, 0},
      {2999, 11, 0, 0x260158, 2989, 3009, 0x21, WAL_COEX_BAND_2G, 0},
      {2437, 14, 0, 0, 0, 0, 0x21, WAL_COEX_BAND_2G, 0},
      {2462, 7, 0x201, 0x26015c, 2432, 2472, 0x21, WAL_COEX_BAND_2G, 2},
  };
  const uint32_t regs[] = {0x260158, 0x26015c, 0x260160};
  for (const Row& r : rows) {
    SCOPED_TRACE(std::to_string(r.mhz) + " mode " + std::to_string(r.mode));
    for (uint32_t reg : regs) sim::hw::poke(sim::hw::win(reg), 0xf000f000);
    pdev()->chain_bdf_value = 0;
    g_transient.clear();
    wal_channel c = chan(r.mhz, r.mode, r.mode == 14 ? 2447 : 0, r.mode == 14 ? 2517 : 0, r.chan_flags);
    change(c, 1);  // a full reset, so that any frequency is taken
    for (uint32_t reg : regs)
      EXPECT_EQ(reg == r.reg ? (0xf000f000u | r.hi << 16 | r.lo) : 0xf000f000u, sim::hw::peek(sim::hw::win(reg)))
          << std::hex << reg;
    EXPECT_EQ(r.band_bdf, pdev()->band_bdf_flag);
    EXPECT_EQ(r.band_state, wal_coex_ctxt->band_state[0]);
    EXPECT_EQ(r.reset_opt, pdev()->chan_reset_opt);
    EXPECT_EQ(0x5a, pdev()->chain_bdf_value);
    EXPECT_EQ(r.mhz, wal_coex_ctxt->cur_freq[0]);
    // The reset raises states of its own in between.
    std::vector<std::vector<uint32_t>> of28;
    for (const auto& t : g_transient)
      if (t[0] == 28) of28.push_back(t);
    EXPECT_EQ((std::vector<std::vector<uint32_t>>{{28, 1, 0}, {28, 0, 0}}), of28);
    ASSERT_FALSE(g_transient.empty());
    EXPECT_EQ((std::vector<uint32_t>{28, 1, 0}), g_transient.front()) << "first";
    EXPECT_EQ((std::vector<uint32_t>{28, 0, 0}), g_transient.back()) << "last";
  }
  test_plat::registered().transient_state_req = nullptr;
  g_halphy_bdf_ops = saved_ops;
  // The board table without the two slots: 0 for both.
  ops = *saved_ops;
  ops.GtxIsEnable = nullptr;
  ops.GetChainSwapCfg = nullptr;
  g_halphy_bdf_ops = &ops;
  change(chan(2412), 0);
  g_halphy_bdf_ops = saved_ops;
  EXPECT_EQ(0u, pdev()->band_bdf_flag);
  EXPECT_EQ(0u, pdev()->chain_bdf_value);
}

// A due calibration keeps reception stopped until after the pass; the
// calibration time of a channel is what the database's scheduler gives:
// 40 ms of combined calibration for a channel without RX-IQ records (DPD
// and memory DPD off on the board), none for one with them.
TEST_F(WalChan, DueCalibrationDelaysTheReceiveRestart) {
  std::vector<uint8_t> db(639208, 0);
  halphy_caldb = reinterpret_cast<t_caldb_file*>(db.data());
  uint8_t* board = const_cast<uint8_t*>(halphy_bdf_image());
  ASSERT_NE(nullptr, board);
  board[496] = 0;
  board[4188] = board[4216] = 0;
  board[4344] = board[4374] = 0;
  // 2462 MHz is rfsub 4: its RX-IQ records (at 45456, 480 bytes) on both chains.
  const uint32_t one = 1;
  for (uint32_t c = 0; c < 2; ++c) memcpy(&db[45456 + (c * 47 + 4) * 480], &one, 4);
  // The scheduler judges a channel with phy 0's chains when phy 0 is on
  // its first centre, else with phy 1's (none on this single-phy board).
  uint16_t& centre = halphy_phy_state[0].cur_chan.band_center_freq1;
  const uint16_t centre_was = centre;
  const wal_channel c = chan(2437);
  EXPECT_EQ(0u, wal_channel_change_get_cal_time(&c)) << "judged with phy 1's chains: none";
  centre = 2437;
  EXPECT_EQ(40000u, wal_channel_change_get_cal_time(&c));
  const wal_channel other = chan(2462);
  centre = 2462;
  EXPECT_EQ(0u, wal_channel_change_get_cal_time(&other));
  centre = centre_was;
  SetScanEnableBit();
  sim::diag_clear();
  sim::diag_watch(kDpdEntry);
  change(chan(2437, 0, 0, 0, WAL_CHAN_F_CAL_PASS), 0);
  EXPECT_EQ(1u, sim::diag_watch_count()) << "one pass";
  EXPECT_EQ(1u, rx_test::resumes());
  EXPECT_EQ(0u, ScanEnableBit()) << "the channel's spectral setting (off) re-applied";
  halphy_caldb = nullptr;
}

// The wide-mode bookkeeping of the packet-info sample record.
TEST_F(WalChan, WideModeFlagFollowsTheOldAndNewModes) {
  wal_pkt_info_wide_mode* w = wal_soc_pkt_info_wide_mode(0);
  change(chan(5180, 9, 5190), 0);  // from 20 MHz to a wide mode: cleared
  EXPECT_EQ(0u, w->flag);
  change(chan(5180, 0), 0);        // from the wide mode 9 to 20 MHz: set, 9 saved
  EXPECT_EQ(1u, w->flag);
  EXPECT_EQ(9u, w->saved_mode);
  for (uint32_t m : {6u, 7u, 9u, 10u, 12u, 13u, 14u, 15u}) {
    change(chan(5180, 0), 0);
    change(chan(5180, m, 5210, m == 15 ? 5530 : 0), 0);
    EXPECT_EQ(0u, w->flag) << "mode " << m << " is wide";
  }
  // The modes that are not wide set the flag on leaving a wide mode (each
  // from a different wide mode, which is the one saved).
  struct Row {
    uint32_t from, to;
  };
  for (const Row& r : {Row{6, 1}, Row{7, 2}, Row{12, 3}, Row{10, 4}, Row{13, 5}, Row{9, 8}, Row{14, 11}}) {
    change(chan(5180, r.from, 5210, r.from == 14 ? 5530 : 0), 0);
    ASSERT_EQ(0u, w->flag);
    change(chan(5180, r.to), 0);
    EXPECT_EQ(1u, w->flag) << "mode " << r.to << " is not wide";
    EXPECT_EQ(r.from, w->saved_mode) << r.to;
    // From one mode that is not wide to another: the flag and the saved mode stay.
    change(chan(5180, 0), 0);
    EXPECT_EQ(1u, w->flag);
    EXPECT_EQ(r.from, w->saved_mode);
  }
}

// The channels the change refuses before anything is touched.
TEST_F(WalChan, CheckRefusesWhatTheChangeCannotTake) {
  struct Row {
    wal_channel c;
    uint32_t want;
  };
  const Row rows[] = {
      {chan(2412, 0), WAL_STATUS_OK},
      {chan(5180, 15, 5210, 5530), WAL_STATUS_OK},
      {chan(2412, 16), WAL_STATUS_BAD_ARG},
      {chan(2412, 63), WAL_STATUS_BAD_ARG},
      {chan(5180, 15, 5210, 0), WAL_STATUS_BAD_ARG},
      // A primary that is not one of segment 1's 20 MHz channels contradicts the segments.
      {chan(5180, 14, 5210, 5250), WAL_STATUS_OK},
      {chan(5180, 14, 5170, 5250), WAL_STATUS_OK},
      {chan(5180, 14, 5290, 5250), WAL_STATUS_BAD_ARG},
      {chan(5180, 15, 5530, 5210), WAL_STATUS_BAD_ARG},
      {chan(5180, 15, 5140, 5530), WAL_STATUS_BAD_ARG},
      {chan(5180, 15, 5175, 5530), WAL_STATUS_BAD_ARG},
      {[] {
         wal_channel c = chan(5180, 15, 0, 5530);
         c.band_center_freq1 = 0;
         return c;
       }(),
       WAL_STATUS_BAD_ARG},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.want, wal_channel_change_check(pdev(), &r.c)) << r.c.mhz << " mode " << r.c.phy_mode;
}

// A board without 5 GHz on phy 0, on the RF chip variant that honours it.
TEST_F(WalChan2gOnly, CheckRefusesWhatTheBoardCannotTake) {
  halphy_bdf_ctx.board_data[1040] = 2;
  const wal_channel five = chan(5865, 0), two = chan(2412, 0);
  EXPECT_EQ(WAL_STATUS_BAD_ARG, wal_channel_change_check(pdev(), &five));
  EXPECT_EQ(WAL_STATUS_OK, wal_channel_change_check(pdev(), &two));
  EXPECT_EQ(WAL_STATUS_BAD_ARG, wal_channel_change_check(nullptr, &two));
}

}  // namespace
